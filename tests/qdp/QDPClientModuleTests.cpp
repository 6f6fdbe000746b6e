// The channel client base: cutting a channel's bytes into messages however they are split, stopping
// at a message that fails to decode, refusing impossible lengths; channel ids and ChannelOpen /
// ChannelClose through the control channel; and a whole round against the test server over loopback
// (open, confirm, a message each way, close).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QDPHandshakeClient.h"
#include "QDPTestControlServer.h"
#include "QDPTestSupport.h"
#include "qdp/QDPControlMessages.h"
#include "qdp/QDPTransportDest.h"
#include "qdp/channels/QDPClientModule.h"

namespace {

// Records the errors a module reports.
class ErrorRecorder : public NObject {
    N_OBJECT(ErrorRecorder)
public:
    struct Error {
        int32_t status;
        std::string text;
    };
    std::vector<Error> errors;
    static void onError(ErrorRecorder* self, QDPClientModule*, int32_t status, NRef<NString> text) {
        self->errors.push_back({status, text ? text->UTF8String() : "null"});
    }
};

// A channel client that keeps every message; a message whose first byte is 0xEE fails with -10.
class RecordingModule : public QDPClientModule {
    N_OBJECT(RecordingModule)
public:
    static constexpr uint8_t kFailingByte = 0xEE;
    static constexpr int32_t kFailure = -10;

    RecordingModule() { errorCallbacks.addFunction(recorder.get(), &ErrorRecorder::onError); }
    void* cast(const char* token) override {
        N_CAST_AS(RecordingModule)
        return QDPClientModule::cast(token);
    }
    void channelDidOpen(QDPTransportDest* destination, int64_t channel, int64_t status) override {
        openStatuses.push_back(status);
        if (status == 0) streamTaken = takeOutputStream(destination, channel);
    }
    void channelDidClose() override {}

    NRef<ErrorRecorder> recorder = nnew<ErrorRecorder>();
    std::vector<Bytes> messages;
    std::vector<int64_t> openStatuses;
    NResult streamTaken = NResultFail;

protected:
    NResult handleMessage(const uint8_t* bytes, uint64_t length) override {
        messages.emplace_back(bytes, bytes + length);
        return length > 0 && bytes[0] == kFailingByte ? NResult(kFailure) : NResultOK;
    }
};

struct Delivery {
    const char* name;
    std::vector<std::string> pieces;  // hex, delivered one after the other
    std::vector<std::string> messages;
    std::vector<int32_t> errors;
};

TEST(QDPClientModule, CutsDeliveriesIntoMessagesWhereverTheyAreSplit) {
    std::string sixtyFour;
    for (int i = 0; i < 64; ++i) sixtyFour += "5a ";
    const Delivery cases[] = {
        {"two messages and the first byte of a third",
         {"04 aa bb 02 cc 06", "dd ee ff"},
         {"aa bb", "cc", "dd ee ff"},
         {}},
        {"a length split across deliveries", {"80", "01 " + sixtyFour}, {sixtyFour}, {}},
        {"a message split byte by byte", {"06", "01", "02", "03"}, {"01 02 03"}, {}},
        {"a message of length 0", {"00 02 07"}, {"", "07"}, {}},
        {"a failing message stops the delivery and later ones",
         {"02 01 02 ee 02 03", "02 04"},
         {"01", "ee"},
         {RecordingModule::kFailure}},
        {"a negative length", {"02 01 01 05"}, {"01"}, {NResultQDPMalformed.code()}},
        {"a length beyond the limit", {"80 80 80 80 01"}, {}, {NResultQDPMalformed.code()}},
    };
    for (const Delivery& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<RecordingModule> module = nnew<RecordingModule>();
        for (const std::string& piece : c.pieces) {
            Bytes bytes = hexBytes(piece.c_str());
            (void)module->didReceiveChannelData(1, bytes.data(), bytes.size());  // errors are recorded below
        }
        std::vector<Bytes> expected;
        for (const std::string& m : c.messages) expected.push_back(hexBytes(m.c_str()));
        EXPECT_EQ(module->messages, expected);
        ASSERT_EQ(module->recorder->errors.size(), c.errors.size());
        for (size_t i = 0; i < c.errors.size(); ++i) {
            EXPECT_EQ(module->recorder->errors[i].status, c.errors[i]);
            EXPECT_EQ(module->recorder->errors[i].text, kQDPChannelDecodeFailureText);
        }
    }
}

TEST(QDPClientModule, ChannelIdsComeFromTheSourceAndPlaybackSendsNothing) {
    NRef<QDPTransportDest> unused = nnew<QDPTransportDest>();
    NRef<QDPTransportSrc> source = nnew<QDPTransportSrc>(unused.get(), nullptr, nullptr);
    NRef<RecordingModule> first = nnew<RecordingModule>();
    NRef<RecordingModule> second = nnew<RecordingModule>();
    EXPECT_EQ(first->channelId(), -1);
    NRef<NData> name = NData::dataWithBytes(kQDPChannelNameInput, 5);
    int64_t firstId = 0, secondId = 0;
    ASSERT_EQ(first->openChannel(source.get(), nullptr, name.get(), &firstId), NResultOK);
    ASSERT_EQ(second->openChannel(source.get(), nullptr, nullptr, &secondId), NResultOK);
    EXPECT_EQ(firstId, 1);
    EXPECT_EQ(secondId, 2);
    EXPECT_EQ(first->channelId(), 1);
    EXPECT_EQ(second->channelId(), 2);
    NRef<QDPTransportChannelInfo> info = source->channelInfoForId(1);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->handler(), static_cast<MQDPTransportCallback*>(first.get()));
    EXPECT_EQ(info->descriptor(), name.get());
    // Before the channel is confirmed there is no stream to send on.
    uint8_t message[] = {0, 0};
    EXPECT_EQ(first->sendMessageData(message, sizeof message), NResultNotReady);
    // Without a destination (playback) closing only removes the handler.
    ASSERT_EQ(first->closeChannel(1), NResultOK);
    EXPECT_FALSE(source->channelInfoForId(1));
    EXPECT_TRUE(source->channelInfoForId(2));
    ASSERT_EQ(second->closeChannel(2), NResultOK);
    source->cancel();
    unused->cancel();
}

// The next channel-data packet on the channel, skipping acks and other packets.
NResult receiveChannelPayload(QDPTestServer& server, int64_t channel, Bytes* payload) {
    for (;;) {
        QDPPacketHeader header;
        NResult r = server.receivePacket(&header, payload);
        if (r != NResultOK) return r;
        if ((header.type & ~kQDPPacketTimestampFlag) == kQDPPacketChannelData && header.channel == channel)
            return NResultOK;
    }
}

Bytes framedControl(int32_t type, const Bytes& body) {
    Bytes out;
    EXPECT_EQ(qdpAppendFramedMessage(out, true, type, body.data(), body.size()), NResultOK);
    return out;
}

TEST(QDPClientModule, OpensExchangesAndClosesAChannelWithTheTestServer) {
    QDPTestControlServer::Config config;
    QDPTestControlServer server(config);
    NRef<HandshakeClient> client = nnew<HandshakeClient>();
    client->credentials = makeCredentials(kQDPAuthSystemLogon, "alice", "Wonderland-7");
    NRef<NSocket> socket = server.connectAndStart();
    ASSERT_TRUE(socket);
    ASSERT_EQ(client->start(socket.get()), NResultOK);
    ASSERT_TRUE(
        client->driveUntil([&] { return client->client()->lastRoundTripTime() == config.roundTripTime; }));
    ASSERT_EQ(server.finish().status, NResultOK);
    QDPTestServer& wire = server.server();

    // ChannelOpen for the first channel: [varint 1][varint 5]["INPUT"] on the control channel.
    NRef<RecordingModule> module = nnew<RecordingModule>();
    NRef<NData> name = NData::dataWithBytes(kQDPChannelNameInput, 5);
    int64_t channel = 0;
    ASSERT_EQ(module->openChannel(client->source(), client->destination(), name.get(), &channel), NResultOK);
    EXPECT_EQ(channel, 1);
    Bytes payload;
    ASSERT_EQ(receiveChannelPayload(wire, 0, &payload), NResultOK);
    EXPECT_EQ(payload,
              framedControl(kQDPControlChannelOpen, concat({hexBytes("02 0a"), textBytes("INPUT")})));

    // The confirmation reaches the module, which takes the channel's stream.
    ASSERT_EQ(
        wire.sendPacket(kQDPPacketChannelData, 0, framedControl(kQDPControlOpenConfirm, hexBytes("02 00"))),
        NResultOK);
    ASSERT_TRUE(client->driveUntil([&] { return !module->openStatuses.empty(); }));
    EXPECT_EQ(module->openStatuses, std::vector<int64_t>{0});
    ASSERT_EQ(module->streamTaken, NResultOK);

    // A message each way, framed [varint length][message].
    const uint8_t hello[] = {0x00, 0x00};
    ASSERT_EQ(module->sendMessageData(hello, sizeof hello), NResultOK);
    ASSERT_EQ(receiveChannelPayload(wire, 1, &payload), NResultOK);
    EXPECT_EQ(payload, hexBytes("04 00 00"));
    ASSERT_EQ(wire.sendPacket(kQDPPacketChannelData, 1, hexBytes("04 00 02 04 00 04")), NResultOK);
    ASSERT_TRUE(client->driveUntil([&] { return module->messages.size() == 2; }));
    EXPECT_EQ(module->messages, (std::vector<Bytes>{hexBytes("00 02"), hexBytes("00 04")}));

    // ChannelClose [varint 1]; the handler is gone.
    ASSERT_EQ(module->closeChannel(channel), NResultOK);
    ASSERT_EQ(receiveChannelPayload(wire, 0, &payload), NResultOK);
    EXPECT_EQ(payload, framedControl(kQDPControlChannelClose, hexBytes("02")));
    EXPECT_FALSE(client->source()->channelInfoForId(channel));
    EXPECT_TRUE(module->recorder->errors.empty());
    client->stop();
}

}  // namespace
