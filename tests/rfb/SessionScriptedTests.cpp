// The VNC session's security negotiation against servers written out in advance: VeNCrypt versions,
// refusals and sub-type lists, the type-18 scheme taking precedence, the Apple pre-authentication
// left out, a 3.3 server choosing the type itself, and a whole start-up through the first frame.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/text/NString.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBConnection.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RFBSettings.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes scriptText(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes u32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What the owner saw.
class Owner : public NObject {
    N_OBJECT(Owner)
public:
    void* cast(const char* token) override {
        N_CAST_AS(Owner)
        return NObject::cast(token);
    }
    std::mutex mutex;
    std::vector<int32_t> auth;
    std::vector<std::vector<int32_t>> asked;
    int ready = 0;
};

void scriptedOnAuth(Owner* owner, QDRemoteConnection::Ref connection, int32_t code) {
    {
        std::lock_guard<std::mutex> guard(owner->mutex);
        owner->auth.push_back(code);
    }
    if (code == 0) connection->continueWithInit();
}

void scriptedOnReady(Owner* owner, QDRemoteConnection::Ref connection) {
    {
        std::lock_guard<std::mutex> guard(owner->mutex);
        owner->ready++;
    }
    connection->continueWithInit();
}

// The owner cancels instead of answering.
void onAsk(Owner* owner, QDRemoteConnection::Ref connection, NRef<NArray> offered) {
    std::vector<int32_t> types;
    for (uint64_t i = 0; i < offered->count(); ++i)
        types.push_back(ncast<NNumber>(offered->objectAtIndexNoRetain(i))->intValue());
    {
        std::lock_guard<std::mutex> guard(owner->mutex);
        owner->asked.push_back(types);
    }
    connection->cancel();
}

struct SessionRun {
    NResult result;
    Bytes written;
    NRef<Owner> owner;
    NRef<RFBConnection> connection;
};

SessionRun runSession(const Bytes& server, int32_t securityType) {
    NRef<RFBSettings> computer = nnew<RFBSettings>();
    computer->setAddress(NSTR("127.0.0.1"));
    computer->setSecurityType(securityType);
    computer->setVNCPassword(NSTR("secret12"));
    computer->setPreferredBpp(NNumber::numberWithInt(32).get());
    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = computer;
    SessionRun run;
    run.owner = nnew<Owner>();
    run.connection = nnew<RFBConnection>();
    EXPECT_FALSE(run.connection->initWithArgs(args.get()).failed());
    run.connection->setRenderer(nnew<RFBFrameBufferHolder>().get());
    NObject* target = run.owner.get();
    run.connection->callbacks().initFinished.addFunction(target, &scriptedOnAuth);
    run.connection->callbacks().validated.addFunction(target, &scriptedOnReady);
    run.connection->rfbCallbacks().securityTypeRequest.addFunction(target, &onAsk);
    NRef<NMutableData> output = NMutableData::data();
    NRef<NData> input = NData::dataWithBytes(server.data(), server.size());
    run.result = run.connection->runOnStreams(NDataInputStream::streamWithData(input.get()).get(),
                                              NDataOutputStream::streamWithData(output.get()).get());
    run.written.assign(output->bytes(), output->bytes() + output->length());
    return run;
}

const Bytes kVersion38 = scriptText("RFB 003.008\n");

// The bytes the client wrote after its version.
Bytes afterVersion(const SessionRun& run) {
    if (run.written.size() < 12) return {};
    return Bytes(run.written.begin() + 12, run.written.end());
}

TEST(VNCSessionScripted, VeNCryptNegotiationFailures) {
    struct Case {
        const char* name;
        Bytes server;
        NResult result;
        Bytes written;
    };
    const Bytes offer19 = {1, 19};
    const Case cases[] = {
        {"version 0.1 is refused before writing a version",
         join({kVersion38, offer19, {0, 1}}),
         NResultRFBVeNCryptVersion,
         {19}},
        {"the server refuses version 0.2",
         join({kVersion38, offer19, {0, 2}, {1}}),
         NResultRFBVeNCryptVersion,
         {19, 0, 2}},
        {"zero sub-types", join({kVersion38, offer19, {0, 2}, {0}, {0}}), NResultFail, {19, 0, 2}},
        {"only unknown sub-types",
         join({kVersion38, offer19, {0, 2}, {0}, {2}, u32(300), u32(5)}),
         NResultRFBVeNCryptNoSubtype,
         {19, 0, 2}},
        {"a truncated sub-type list",
         join({kVersion38, offer19, {0, 2}, {0}, {3}, u32(258), {0, 0}}),
         NResultEOF,
         {19, 0, 2}},
        {"the chosen sub-type is refused", join({kVersion38, offer19, {0, 2}, {0}, {1}, u32(258), {0}}),
         NResultFail, join({{19, 0, 2}, u32(258)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRun run = runSession(c.server, kRFBSecurityVNCPassword);
        EXPECT_EQ(run.result.code(), c.result.code());
        EXPECT_EQ(afterVersion(run), c.written);
        EXPECT_TRUE(run.owner->auth.empty());
    }
}

// With TLSVnc and X509Vnc offered, the certificate sub-type is chosen; the TLS handshake then meets
// the end of the script.
TEST(VNCSessionScripted, VeNCryptChoosesTheCertificateSubtype) {
    SessionRun run = runSession(join({kVersion38, {1, 19}, {0, 2}, {0}, {2}, u32(258), u32(261), {1}}),
                                kRFBSecurityVNCPassword);
    EXPECT_TRUE(run.result.failed());
    Bytes written = afterVersion(run);
    ASSERT_GE(written.size(), 7u);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 7), join({{19, 0, 2}, u32(261)}));
}

TEST(VNCSessionScripted, TypeEighteenWinsOverVeNCrypt) {
    SessionRun run = runSession(join({kVersion38, {2, 18, 19}}), kRFBSecurityVNCPassword);
    EXPECT_TRUE(run.result.failed());
    Bytes written = afterVersion(run);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written[0], 18);
}

// The Apple pre-authentication cannot be completed here, so it is not offered to the owner.
TEST(VNCSessionScripted, ApplePreAuthenticationIsNotOffered) {
    SessionRun run = runSession(join({kVersion38, {2, 34, 2}}), -1);
    EXPECT_EQ(run.result.code(), NResultCancelled.code());
    ASSERT_EQ(run.owner->asked.size(), 1u);
    EXPECT_EQ(run.owner->asked[0], std::vector<int32_t>{kRFBSecurityVNCPassword});
}

// A 3.3 server hears 3.3 back and chooses the type itself; a failed result is reported once.
TEST(VNCSessionScripted, ProtocolThreeThreeServerChoosesVncAuth) {
    Bytes challenge(16, 0x5a);
    SessionRun run =
        runSession(join({scriptText("RFB 003.003\n"), u32(2), challenge, u32(1)}), kRFBSecurityVNCPassword);
    EXPECT_EQ(run.result.code(), NResultCancelled.code());
    EXPECT_EQ(run.owner->auth, std::vector<int32_t>{NResultRFBAuthFailed.code()});
    ASSERT_EQ(run.written.size(), 12u + 16u);  // the version and the DES response, no type byte
    EXPECT_EQ(Bytes(run.written.begin(), run.written.begin() + 12), scriptText("RFB 003.003\n"));
}

// The owner asks for the connection's figures while the session waits for its answer in the middle
// of the handshake: they are there (the transport is up), though the session is not running yet.
TEST(VNCSessionScripted, StatisticsAnswerDuringTheHandshake) {
    struct Seen {
        NRef<NDictionary> statistics;
        int32_t state = -1;
    };
    static Seen seen;
    seen = Seen{};
    NRef<RFBSettings> computer = nnew<RFBSettings>();
    computer->setAddress(NSTR("127.0.0.1"));
    computer->setPreferredBpp(NNumber::numberWithInt(32).get());
    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = computer;
    NRef<RFBConnection> connection = nnew<RFBConnection>();
    ASSERT_FALSE(connection->initWithArgs(args.get()).failed());
    NRef<Owner> owner = nnew<Owner>();
    connection->rfbCallbacks().securityTypeRequest.addFunction(
        owner.get(), +[](Owner*, QDRemoteConnection::Ref c, NRef<NArray>) {
            RFBConnection* rfb = ncast<RFBConnection>(c.get());
            seen.statistics = rfb->connectionStatistics();
            seen.state = rfb->threadState();
            c->cancel();
        });
    Bytes server = join({kVersion38, {1, 2}});
    NRef<NMutableData> output = NMutableData::data();
    NRef<NData> input = NData::dataWithBytes(server.data(), server.size());
    EXPECT_EQ(connection->runOnStreams(NDataInputStream::streamWithData(input.get()).get(),
                                       NDataOutputStream::streamWithData(output.get()).get()),
              NResultCancelled);
    EXPECT_EQ(seen.state, kRFBThreadIdle);
    ASSERT_TRUE(seen.statistics);
    NRef<NObject> encryption = seen.statistics->objectForKey(NSTR("kRemoteConnectionEncryption"));
    ASSERT_TRUE(encryption && ncast<NString>(encryption.get()));
    EXPECT_STREQ(ncast<NString>(encryption.get())->UTF8String(), "None");
    seen = Seen{};
}

// A session whose owner listens to nothing (no `validated` observer) reads every update of a server
// that sends twelve; the owner waits on the update count, and hears every update through
// `updateFinished`, the CopyRect ones counted in the statistics.
TEST(VNCSessionScripted, AllUpdatesArriveWithoutAValidatedObserver) {
    constexpr int kUpdates = 12;
    Bytes script = join({kVersion38,
                         {1, 1},
                         u32(0),
                         {0, 4, 0, 2},
                         {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0},
                         u32(1),
                         scriptText("d")});
    for (int n = 1; n <= kUpdates; ++n) {
        // A whole 4 x 2 picture of the value n; every third update also copies its left half right.
        Bytes pixels;
        for (int i = 0; i < 8; ++i) pixels.insert(pixels.end(), {uint8_t(n), uint8_t(n), uint8_t(i), 0});
        const bool copy = n % 3 == 0;
        script = join({script, {0, 0, 0, uint8_t(copy ? 2 : 1)}, {0, 0, 0, 0, 0, 4, 0, 2}, u32(0), pixels});
        if (copy) script = join({script, {0, 2, 0, 0, 0, 2, 0, 2}, u32(1), {0, 0, 0, 0}});
    }
    NRef<RFBSettings> computer = nnew<RFBSettings>();
    computer->setAddress(NSTR("127.0.0.1"));
    computer->setSecurityType(kRFBSecurityNone);
    computer->setPreferredBpp(NNumber::numberWithInt(32).get());
    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = computer;
    NRef<RFBConnection> connection = nnew<RFBConnection>();
    ASSERT_FALSE(connection->initWithArgs(args.get()).failed());
    NRef<RFBFrameBufferHolder> holder = nnew<RFBFrameBufferHolder>();
    connection->setRenderer(holder.get());

    struct UpdatesHeard {
        std::mutex mutex;
        std::vector<uint64_t> counts;
        NRef<NDictionary> last;
    };
    static UpdatesHeard heard;
    {
        std::lock_guard<std::mutex> guard(heard.mutex);
        heard.counts.clear();
        heard.last = nullptr;
    }
    NRef<Owner> owner = nnew<Owner>();
    connection->rfbCallbacks().updateFinished.addFunction(
        owner.get(), +[](Owner*, QDRemoteConnection::Ref c, uint64_t count) {
            NRef<NDictionary> statistics = ncast<RFBConnection>(c.get())->connectionStatistics();
            std::lock_guard<std::mutex> guard(heard.mutex);
            heard.counts.push_back(count);
            heard.last = statistics;
        });
    NRef<NMutableData> output = NMutableData::data();
    NRef<NData> input = NData::dataWithBytes(script.data(), script.size());
    NResult result = NResultOK;
    std::thread session([&] {
        result = connection->runOnStreams(NDataInputStream::streamWithData(input.get()).get(),
                                          NDataOutputStream::streamWithData(output.get()).get());
    });
    const bool all = connection->waitForUpdates(kUpdates, 60.0);
    if (!all) connection->cancel();  // a session stuck at the first frame would never end by itself
    session.join();
    EXPECT_TRUE(all) << connection->completedUpdates() << " updates";
    EXPECT_EQ(result, NResultEOF);
    EXPECT_EQ(connection->completedUpdates(), uint64_t(kUpdates));
    std::vector<uint64_t> counts;
    NRef<NDictionary> last;
    {
        // Taken apart from the session's calls: the callback holds the session lock while it takes this.
        std::lock_guard<std::mutex> guard(heard.mutex);
        counts = heard.counts;
        last = heard.last;
        heard.last = nullptr;
    }
    std::vector<uint64_t> expected;
    for (uint64_t n = 1; n <= kUpdates; ++n) expected.push_back(n);
    EXPECT_EQ(counts, expected);
    ASSERT_TRUE(last);
    NRef<NNumber> copies = last->numberForKey(NSTR("kRemoteConnectionVNCCopyRects"));
    NRef<NNumber> updates = last->numberForKey(NSTR("kRemoteConnectionVNCUpdates"));
    ASSERT_TRUE(copies && updates);
    EXPECT_EQ(copies->longLongValue(), 4);
    EXPECT_EQ(updates->longLongValue(), kUpdates);
    // The layer heard of each whole update once (what makes a view draw it at once).
    auto* plainLayer = ncast<RFBFrameBufferLayer>(connection->frameBufferLayer()->self());
    ASSERT_TRUE(plainLayer);
    EXPECT_EQ(plainLayer->finishedUpdates(), uint64_t(kUpdates));
    // The last picture: green and blue 12, red the pixel's index, the left half copied right.
    NRef<RFBFramebuffer> fb = connection->frameBufferLayer()->frameBuffer();
    EXPECT_EQ(fb->pixelAt(3, 1) & 0xFFFFFF, 0x050C0Cu);
    EXPECT_EQ(fb->pixelAt(2, 0) & 0xFFFFFF, 0x000C0Cu);
    EXPECT_EQ(fb->pixelAt(1, 0) & 0xFFFFFF, 0x010C0Cu);
}

// None, ServerInit of a 4 x 2 desktop and one raw update: the first frame is reported, the picture
// is in the frame buffer, and the end of the script ends the connection.
TEST(VNCSessionScripted, StartUpThroughTheFirstFrame) {
    Bytes serverInit = join(
        {{0, 4, 0, 2}, {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0}, u32(1), scriptText("d")});
    Bytes pixels;
    for (int i = 0; i < 8; ++i)
        pixels.insert(pixels.end(), {uint8_t(i), uint8_t(10 * i), uint8_t(20 * i), 0});
    Bytes update = join({{0, 0, 0, 1}, {0, 0, 0, 0, 0, 4, 0, 2}, u32(0), pixels});
    SessionRun run = runSession(join({kVersion38, {1, 1}, u32(0), serverInit, update}), kRFBSecurityNone);
    EXPECT_EQ(run.owner->ready, 1);
    EXPECT_EQ(run.owner->auth, std::vector<int32_t>{0});
    Bytes written = afterVersion(run);
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written[0], 1);  // security type None
    EXPECT_EQ(written[1], 1);  // ClientInit, shared
    NRef<MQDPFrameBufferLayer> layer = run.connection->frameBufferLayer();
    ASSERT_TRUE(layer);
    NRef<RFBFramebuffer> fb = layer->frameBuffer();
    ASSERT_EQ(fb->physicalSize().width, 4);
    const uint8_t* p = fb->pixelData() + 1 * fb->bytesPerRow() + 3 * 4;  // pixel 7: blue, green, red
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(p[1], 70);
    EXPECT_EQ(p[2], 140);
}

}  // namespace
