// The control channel byte by byte against the raw test server: the hello pair and the switch to 1.3
// framing in hand-written bytes, the login ending without a key or with unsound parameters, echo in
// the error state, and the message decoders' edge cases.
#include <gtest/gtest.h>

#include "QDPHandshakeClient.h"
#include "QDPTestServer.h"
#include "QDPTestSupport.h"
#include "foundation/NClassFactory.h"
#include "qdp/QDPClientAsyncImpl.h"

namespace {

const Bytes kClientHello = concat({hexBytes("00 00 0f 00"), textBytes(std::string("QDP001.004.000\0", 15))});

// A client on the raw server, the hello pair done.
struct RawLink {
    QDPTestServer server;
    NRef<HandshakeClient> client = nnew<HandshakeClient>();

    ~RawLink() { client->stop(); }
    void start(int32_t major, int32_t minor, int32_t patch) {
        NRef<NSocket> socket = server.connectClient();
        ASSERT_TRUE(socket);
        ASSERT_EQ(client->start(socket.get()), NResultOK);
        ASSERT_EQ(server.answerHello(major, minor, patch), NResultOK);
        ASSERT_TRUE(
            client->driveUntil([&] { return client->state() == QDPClientAsyncImpl::kStateAuthTypes; }));
    }
    Bytes receiveFramed(int32_t expectedType) {
        int32_t type = -1;
        Bytes body;
        EXPECT_EQ(server.receiveFramed(&type, &body), NResultOK);
        EXPECT_EQ(type, expectedType);
        return body;
    }
};

TEST(QDPControlChannel, HelloPairAndAuthTypesRequestInHandWrittenBytes) {
    struct Case {
        int32_t version[3];
        Bytes authTypesRequest;
    };
    const Case cases[] = {
        {{1, 2, 9}, hexBytes("0b 00 02 00 02 65")},  // legacy framing stays
        {{1, 3, 0}, hexBytes("06 16 02 65")},        // 1.3 framing from here on
        {{2, 0, 0}, hexBytes("06 16 02 65")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version[0] * 100 + c.version[1] * 10 + c.version[2]);
        QDPTestServer server;
        NRef<HandshakeClient> client = nnew<HandshakeClient>();
        NRef<NSocket> socket = server.connectClient();
        ASSERT_TRUE(socket);
        ASSERT_EQ(client->start(socket.get()), NResultOK);
        Bytes hello;
        ASSERT_EQ(server.receive(kClientHello.size(), &hello), NResultOK);
        EXPECT_EQ(hello, kClientHello);
        char text[kQDPVersionTextLength];
        qdpFormatVersionText(c.version[0], c.version[1], c.version[2], text);
        ASSERT_EQ(server.send(concat({hexBytes("01 00 0f 00"), Bytes(text, text + sizeof(text))})),
                  NResultOK);
        ASSERT_TRUE(
            client->driveUntil([&] { return client->state() == QDPClientAsyncImpl::kStateAuthTypes; }));
        Bytes request;
        ASSERT_EQ(server.receive(c.authTypesRequest.size(), &request), NResultOK);
        EXPECT_EQ(request, c.authTypesRequest);
        client->stop();
    }
}

TEST(QDPControlChannel, EncryptionReplyWithoutAKeyEndsTheHandshake) {
    RawLink link;
    link.client->credentials = makeCredentials(kQDPAuthNone, nullptr, nullptr);
    link.start(1, 4, 0);
    link.receiveFramed(kQDPControlAuthTypesRequest);
    ASSERT_EQ(link.server.sendFramed(kQDPControlAuthTypes, hexBytes("02 00")), NResultOK);
    ASSERT_TRUE(
        link.client->driveUntil([&] { return link.client->state() == QDPClientAsyncImpl::kStateLogin; }));
    link.receiveFramed(kQDPControlAuthRequest);
    // A login without DHParameters: no key comes of it.
    ASSERT_EQ(link.server.sendFramed(kQDPControlAuthResult, hexBytes("00000000 00")), NResultOK);
    ASSERT_TRUE(link.client->driveUntil(
        [&] { return link.client->state() == QDPClientAsyncImpl::kStateEncryption; }));
    link.receiveFramed(kQDPControlEncryptionRequest);
    ASSERT_EQ(link.server.sendFramed(kQDPControlEncryptionReply, hexBytes("00000000 01")), NResultOK);
    ASSERT_TRUE(link.client->driveToEnd());
    EXPECT_EQ(link.client->errors, std::vector<int32_t>{NResultFail.code()});
    EXPECT_EQ(link.client->state(), QDPClientAsyncImpl::kStateError);
    // Nothing follows in the clear: the client's streams are cancelled, no ClientInfo was written.
    EXPECT_TRUE(link.client->client()->isCancelled());
    // Whatever the client wrote is in the socket before its close: the server reads only the end.
    link.client->stop();
    int32_t type = -1;
    Bytes body;
    EXPECT_NE(link.server.receiveFramed(&type, &body), NResultOK);
}

TEST(QDPControlChannel, UnsoundDHParametersSendNoLoginData) {
    RawLink link;
    link.client->credentials = makeCredentials(kQDPAuthSystemLogon, "alice", "secret");
    link.start(1, 4, 0);
    link.receiveFramed(kQDPControlAuthTypesRequest);
    ASSERT_EQ(link.server.sendFramed(kQDPControlAuthTypes, hexBytes("02 06")), NResultOK);
    ASSERT_TRUE(
        link.client->driveUntil([&] { return link.client->state() == QDPClientAsyncImpl::kStateLogin; }));
    link.receiveFramed(kQDPControlAuthRequest);
    // g = 1 with a 1-byte group: a trivial agreement.
    ASSERT_EQ(link.server.sendFramed(kQDPControlDHParameters, hexBytes("0100 0100 17 05")), NResultOK);
    ASSERT_TRUE(link.client->driveToEnd());
    EXPECT_EQ(link.client->errors, std::vector<int32_t>{NResultQDPMalformed.code()});
    EXPECT_EQ(link.client->state(), QDPClientAsyncImpl::kStateError);
    // Whatever the client wrote is in the socket before its close: the server reads only the end.
    link.client->stop();
    int32_t type = -1;
    Bytes body;
    EXPECT_NE(link.server.receiveFramed(&type, &body), NResultOK);
}

TEST(QDPControlChannel, TruncatedMessagesInTheEarlyStates) {
    struct Case {
        const char* name;
        int32_t type;
        Bytes body;
        int32_t error;
    };
    const Case cases[] = {
        {"auth types missing bytes", kQDPControlAuthTypes, hexBytes("06 05"), NResultInsufficientData.code()},
        {"server error missing text", kQDPControlServerError, hexBytes("05 0a 61"),
         NResultInsufficientData.code()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawLink link;
        link.start(1, 4, 0);
        link.receiveFramed(kQDPControlAuthTypesRequest);
        ASSERT_EQ(link.server.sendFramed(c.type, c.body), NResultOK);
        ASSERT_TRUE(link.client->driveToEnd());
        EXPECT_EQ(link.client->errors, std::vector<int32_t>{c.error});
    }
}

TEST(QDPControlChannel, ServerErrorIsReportedAndEchoIsAnsweredInEveryState) {
    RawLink link;
    link.client->credentials = makeCredentials(99, nullptr, nullptr);  // not an auth type
    link.start(1, 4, 0);
    link.receiveFramed(kQDPControlAuthTypesRequest);
    ASSERT_EQ(link.server.sendFramed(kQDPControlServerError, hexBytes("8b 9e 01 08 62 75 73 79")), NResultOK);
    ASSERT_TRUE(link.client->driveUntil([&] { return !link.client->errors.empty(); }));
    EXPECT_EQ(link.client->errors, std::vector<int32_t>{-10118});
    EXPECT_EQ(std::string(link.client->client()->serverErrorText()->UTF8String()), "busy");
    EXPECT_EQ(link.client->state(), QDPClientAsyncImpl::kStateAuthTypes);  // a server error changes no state
    // An unknown auth type: the error state, without a callback and without a request.
    ASSERT_EQ(link.server.sendFramed(kQDPControlAuthTypes, hexBytes("02 06")), NResultOK);
    ASSERT_TRUE(
        link.client->driveUntil([&] { return link.client->state() == QDPClientAsyncImpl::kStateError; }));
    EXPECT_EQ(link.client->errors.size(), 1u);
    ASSERT_EQ(link.server.sendFramed(kQDPControlEchoRequest, {}), NResultOK);
    int32_t type = -1;
    Bytes body;
    int steps = 0;
    ASSERT_TRUE(link.client->driveUntil([&] { return steps++ == 1; }));  // one step reads one message
    ASSERT_EQ(link.server.receiveFramed(&type, &body), NResultOK);
    EXPECT_EQ(type, kQDPControlEchoReply);
    EXPECT_TRUE(body.empty());
}

TEST(QDPControlChannel, CloseIsWrittenAndTheClientLivesOnForItsDelay) {
    RawLink link;
    link.start(1, 4, 0);
    link.receiveFramed(kQDPControlAuthTypesRequest);
    QDPClientAsync* client = link.client->client();
    NRef<NClassFactory> factory = NClassFactory::shared();
    uint64_t held = factory->delayedReleaseCount();
    EXPECT_EQ(client->sendNotifyObserve(true), NResultOK);  // no ServerInfo: nothing is sent
    EXPECT_EQ(client->closeWithReason(-10141), NResultOK);
    Bytes body = link.receiveFramed(kQDPControlClose);
    EXPECT_EQ(body, hexBytes("b9 9e 01"));
    EXPECT_EQ(factory->delayedReleaseCount(), held + 1);
    factory->cancelDelayedRelease(client);
}

}  // namespace
