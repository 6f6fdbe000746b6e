// The relay client against the relay side of a QDP agent on 127.0.0.1: the bytes of its requests in
// both framings, the agent's answers as the client reports them, stream encryption by connection
// kind, the virtual dispatcher with channel zero and separate relays, encrypted relays, and cancel.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "QDPTestRelayAgent.h"
#include "peerlink/RelayTestSupport.h"
#include "peers/ProxyPeers.h"

namespace relayclienttest {
namespace {

using peertest::testKey;
using relaytest::ClientRig;
using relaytest::FakePath;

std::vector<uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// ---- the wire ----

struct FramingCase {
    const char* label;
    int32_t minor;
    int32_t port;
    bool inPlace;
    std::vector<uint8_t> wire;  // the whole frame of the RelayRequest
};

class RelayRequestWire : public testing::TestWithParam<FramingCase> {};

TEST_P(RelayRequestWire, FrameAndRelayInPlace) {
    const FramingCase& c = GetParam();
    ClientRig rig;
    std::future<NResult> hello =
        std::async(std::launch::async, [&] { return rig.client->sendClientHello(false); });
    ASSERT_EQ(rig.server.answerHello(1, c.minor, 0), NResultOK);
    ASSERT_EQ(hello.get(), NResultOK);
    EXPECT_EQ(rig.client->usesVarintFraming(), c.minor > 2);

    NRef<NInputStream> input;
    NRef<NOutputStream> output;
    std::future<NResult> relay = std::async(
        std::launch::async, [&] { return rig.client->startRelay(c.port, c.inPlace, &input, &output); });
    std::vector<uint8_t> wire;
    ASSERT_EQ(rig.server.receive(c.wire.size(), &wire), NResultOK);
    EXPECT_EQ(wire, c.wire);
    ASSERT_EQ(rig.server.sendFramed(3, bytes({0, 0, 0, 0, 0})), NResultOK);
    ASSERT_EQ(relay.get(), NResultOK);
    // In place the relay is the connection itself: bytes reach the server unframed.
    ASSERT_TRUE(input && output);
    ASSERT_EQ(output->write("VNC", 3), NResultOK);
    ASSERT_EQ(rig.server.receive(3, &wire), NResultOK);
    EXPECT_EQ(wire, bytes({'V', 'N', 'C'}));
    EXPECT_FALSE(rig.client->hasVirtualDispatcher());
}

INSTANTIATE_TEST_SUITE_P(
    Framings, RelayRequestWire,
    testing::Values(FramingCase{"LegacyVNC", 2, 5900, true, bytes({2, 0, 4, 0, 0, 1, 0x0C, 0x17})},
                    FramingCase{"VarintVNC", 4, 5900, true, bytes({0x0A, 0x04, 0, 1, 0x0C, 0x17})},
                    FramingCase{"VarintHighPort", 4, 65535, true, bytes({0x0A, 0x04, 0, 1, 0xFF, 0xFF})}),
    [](const testing::TestParamInfo<FramingCase>& caseInfo) { return std::string(caseInfo.param.label); });

// ---- the agent's answers ----

struct AnswerCase {
    const char* label;
    int32_t type;  // -1: the server drops the connection; -2: the body goes out raw
    std::vector<uint8_t> body;
    int32_t expected;
};

class RelayAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(RelayAnswer, ReportedAs) {
    const AnswerCase& c = GetParam();
    ClientRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.greet());
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
    std::future<NResult> relay =
        std::async(std::launch::async, [&] { return rig.client->startRelay(5900, true, &input, &output); });
    int32_t type = 0;
    std::vector<uint8_t> body;
    ASSERT_EQ(rig.server.receiveFramed(&type, &body), NResultOK);
    EXPECT_EQ(type, 2);
    if (c.type == -2) {
        ASSERT_EQ(rig.server.send(c.body), NResultOK);
    } else if (c.type < 0) {
        rig.server.dropConnection();
    } else {
        ASSERT_EQ(rig.server.sendFramed(c.type, c.body), NResultOK);
    }
    EXPECT_EQ(relay.get(), c.expected);
    EXPECT_FALSE(input);
    EXPECT_FALSE(output);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RelayAnswer,
    testing::Values(
        AnswerCase{"ServerError", 101, bytes({0xBF, 0x9D, 0x01, 0x08, 'b', 'u', 's', 'y'}), -10080},
        AnswerCase{"StatusRefused", 3, bytes({0xFB, 0xFF, 0xFF, 0xFF, 0}), -5},
        AnswerCase{"ShortReply", 3, bytes({0, 0, 0, 0}), -10},
        AnswerCase{"WrongType", 9, bytes({0, 0, 0, 0}), -1},
        AnswerCase{"ConnectionLost", -1, {}, NResultQDPRelayFailed.code()},
        // A length of 2^30 announced: refused before anything is read or allocated for it.
        AnswerCase{"HugeLength", -2, bytes({0x80, 0x80, 0x80, 0x80, 0x08, 0x06}),
                   NResultQDPRelayFailed.code()},
        AnswerCase{"EndlessLengthVarint", -2,
                   bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}),
                   NResultQDPRelayFailed.code()},
        // The agent would send encrypted bytes, and without the key they can be neither read nor
        // written: the relay fails instead of handing back plain streams.
        AnswerCase{"EncryptedWithoutKey", 3, bytes({0, 0, 0, 0, 1}), NResultQDPRelayFailed.code()}),
    [](const testing::TestParamInfo<AnswerCase>& caseInfo) { return std::string(caseInfo.param.label); });

struct HelloCase {
    const char* label;
    std::vector<uint8_t> body;
    int32_t expected;
};

class ServerHelloCheck : public testing::TestWithParam<HelloCase> {};

TEST_P(ServerHelloCheck, Refused) {
    ClientRig rig;
    std::future<NResult> hello =
        std::async(std::launch::async, [&] { return rig.client->sendClientHello(false); });
    int32_t type = -1;
    std::vector<uint8_t> body;
    ASSERT_EQ(rig.server.receiveFramed(&type, &body), NResultOK);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(body, bytes({'Q', 'D', 'P', '0', '0', '1', '.', '0', '0', '4', '.', '0', '0', '0', 0}));
    ASSERT_EQ(rig.server.sendFramed(1, GetParam().body), NResultOK);
    EXPECT_EQ(hello.get(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Hellos, ServerHelloCheck,
    testing::Values(
        HelloCase{"Short", bytes({'Q', 'D', 'P', '0', '0', '1', '.', '0', '0', '4', '.', '0', '0', '0'}),
                  -10},
        HelloCase{"WrongPrefix",
                  bytes({'X', 'D', 'P', '0', '0', '1', '.', '0', '0', '4', '.', '0', '0', '0', 0}), -1},
        HelloCase{"NoNumbers",
                  bytes({'Q', 'D', 'P', 'a', 'b', 'c', '.', '0', '0', '4', '.', '0', '0', '0', 0}), -1}),
    [](const testing::TestParamInfo<HelloCase>& caseInfo) { return std::string(caseInfo.param.label); });

// ---- stream encryption by connection kind ----

struct EncryptionCase {
    const char* label;
    int32_t mode;  // 0: a direct connection without information
    bool key;
    bool flag;
    bool encrypts;
};

class StreamEncryption : public testing::TestWithParam<EncryptionCase> {};

TEST_P(StreamEncryption, SwitchedOnOnlyOverACloudPathWithItsKey) {
    const EncryptionCase& c = GetParam();
    NRef<NData> key = testKey(3);
    NRef<FakePath> path = c.mode ? nnew<FakePath>(c.mode, c.key ? key.get() : nullptr) : nullptr;
    ClientRig rig(path.get());
    std::future<NResult> hello =
        std::async(std::launch::async, [&] { return rig.client->sendClientHello(c.flag); });
    ASSERT_EQ(rig.server.answerHello(1, 4, 0), NResultOK);
    if (c.encrypts) {
        int32_t type = -1;
        std::vector<uint8_t> body;
        ASSERT_EQ(rig.server.receiveFramed(&type, &body), NResultOK);
        EXPECT_EQ(type, 6);
        EXPECT_EQ(body, bytes({1}));
        ASSERT_EQ(rig.server.sendFramed(7, bytes({0, 0, 0, 0, 1})), NResultOK);
        ASSERT_EQ(rig.server.startEncryption(key.get()), NResultOK);
    }
    ASSERT_EQ(hello.get(), NResultOK);
    // The next request arrives readable for the server only in the agreed form.
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
    std::future<NResult> relay =
        std::async(std::launch::async, [&] { return rig.client->startRelay(3389, true, &input, &output); });
    int32_t type = -1;
    std::vector<uint8_t> body;
    ASSERT_EQ(rig.server.receiveFramed(&type, &body), NResultOK);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(body, bytes({0, 1, 0x3D, 0x0D}));
    ASSERT_EQ(rig.server.sendFramed(3, bytes({0, 0, 0, 0, 0})), NResultOK);
    EXPECT_EQ(relay.get(), NResultOK);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StreamEncryption,
    testing::Values(EncryptionCase{"DirectWithFlag", 0, false, true, false},
                    EncryptionCase{"CloudTCPWithKey", kQDHyperModeTCP, true, true, false},
                    EncryptionCase{"CloudUDPWithKey", kQDHyperModeUDP, true, true, true},
                    EncryptionCase{"CloudTunnelWithKey", kQDHyperModeRelay, true, true, true},
                    EncryptionCase{"CloudUDPFlagOff", kQDHyperModeUDP, true, false, false},
                    EncryptionCase{"CloudTunnelWithoutKey", kQDHyperModeRelay, false, true, false}),
    [](const testing::TestParamInfo<EncryptionCase>& caseInfo) { return std::string(caseInfo.param.label); });

TEST(StreamEncryptionRefusal, ServerErrorKeepsItsText) {
    NRef<FakePath> path = nnew<FakePath>(kQDHyperModeRelay, testKey(3).get());
    ClientRig rig(path.get());
    std::future<NResult> hello =
        std::async(std::launch::async, [&] { return rig.client->sendClientHello(true); });
    ASSERT_EQ(rig.server.answerHello(1, 4, 0), NResultOK);
    int32_t type = -1;
    std::vector<uint8_t> body;
    ASSERT_EQ(rig.server.receiveFramed(&type, &body), NResultOK);
    ASSERT_EQ(
        rig.server.sendFramed(101, bytes({0xFF, 0x9F, 0x01, 0x10, 'n', 'o', ' ', 'k', 'e', 'y', 's', '!'})),
        NResultOK);
    EXPECT_EQ(hello.get(), -10240);
    EXPECT_EQ(peertest::sv(rig.client->lastServerError()), "no keys!");
}

// ---- separate relays over the virtual dispatcher ----

void expectEcho(NInputStream* input, NOutputStream* output, const std::vector<uint8_t>& data) {
    peertest::expectCarried(output, input, data);
}

struct DispatcherCase {
    const char* label;
    bool encryptRelays;
    int32_t mode;  // of the data path: separate relays share the path in every mode
};

class SeparateRelays : public testing::TestWithParam<DispatcherCase> {};

TEST_P(SeparateRelays, ChannelZeroAndTwoConcurrentRelaysShareOneDispatcher) {
    peers::EchoServer echo;
    ASSERT_TRUE(echo.valid());
    NRef<NData> key = testKey(9);
    NRef<FakePath> path = nnew<FakePath>(GetParam().mode, key.get());
    ClientRig rig(path.get());
    QDPTestRelayAgent::Options options;
    options.key = key;
    options.encryptRelays = GetParam().encryptRelays;
    QDPTestRelayAgent agent(rig.server, options);
    agent.start();
    ASSERT_EQ(rig.client->sendClientHello(false), NResultOK);

    NRef<NInputStream> in1, in2;
    NRef<NOutputStream> out1, out2;
    ASSERT_EQ(rig.client->startRelay(echo.port(), false, &in1, &out1), NResultOK);
    EXPECT_TRUE(rig.client->hasVirtualDispatcher());
    ASSERT_EQ(rig.client->startRelay(echo.port(), false, &in2, &out2), NResultOK);
    EXPECT_TRUE(rig.client->relayAddress()->isEqual(NSocketEndpoint::endpointWithIPv4(0, 1).get()));

    // Both relays at once, each with bytes larger than a virtual socket's window.
    const std::vector<uint8_t> first(300000, 0x5A);
    std::vector<uint8_t> second(70000);
    for (size_t i = 0; i < second.size(); ++i) second[i] = uint8_t(i * 7);
    std::thread other([&] { expectEcho(in2.get(), out2.get(), second); });
    expectEcho(in1.get(), out1.get(), first);
    other.join();
    EXPECT_EQ(echo.connections(), 2);

    // One dispatcher request for both relays; the requests went over channel zero.
    int dispatcherRequests = 0, relayRequests = 0;
    for (const auto& message : agent.received()) {
        dispatcherRequests += message.first == 8;
        if (message.first == 2) {
            ++relayRequests;
            EXPECT_EQ(message.second, bytes({0, 0, echo.port() & 0xff, echo.port() >> 8}));
        }
    }
    EXPECT_EQ(dispatcherRequests, 1);
    EXPECT_EQ(relayRequests, 2);
    EXPECT_TRUE(agent.dispatcherStarted());
    rig.client->cancel();
    agent.stop();
}

INSTANTIATE_TEST_SUITE_P(Relays, SeparateRelays,
                         testing::Values(DispatcherCase{"Plain", false, kQDHyperModeRelay},
                                         DispatcherCase{"Encrypted", true, kQDHyperModeRelay},
                                         // The direct TCP path: its peer takes no second connection.
                                         DispatcherCase{"DirectTCP", false, kQDHyperModeTCP},
                                         DispatcherCase{"DirectTCPEncrypted", true, kQDHyperModeTCP}),
                         [](const testing::TestParamInfo<DispatcherCase>& caseInfo) {
                             return std::string(caseInfo.param.label);
                         });

TEST(DirectRelayAddress, AgentPortOnLoopbackAndNoDispatcher) {
    ClientRig rig;
    EXPECT_EQ(peertest::describeObject(rig.client->relayAddress().get()), "127.0.0.1:5800");
    EXPECT_FALSE(rig.client->hasVirtualDispatcher());
}

// ---- cancel ----

TEST(RelayCancel, BlockedRequestEndsCancelled) {
    ClientRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.greet());
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
    std::future<NResult> relay =
        std::async(std::launch::async, [&] { return rig.client->startRelay(5900, true, &input, &output); });
    int32_t type = -1;
    std::vector<uint8_t> body;
    ASSERT_EQ(rig.server.receiveFramed(&type, &body), NResultOK);  // the request is out, no answer comes
    rig.client->cancel();
    EXPECT_EQ(relay.get(), NResultCancelled);
    EXPECT_TRUE(rig.client->isCancelled());
    EXPECT_EQ(rig.client->startRelay(5900, true, &input, &output), NResultCancelled);
}

}  // namespace
}  // namespace relayclienttest
