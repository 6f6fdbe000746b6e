// The VNC session against real servers: Xtigervnc (VncAuth, VeNCrypt TLSVnc, X509Vnc, TLSNone and
// X509None, the X509 ones with a test CA) and x11vnc over Xvfb (RFB 3.3, anonymous TLS of type 18,
// VeNCrypt only). The frame buffer is
// compared with a screenshot of the server's display, keys and pointer events are checked with X
// clients on that display, and the reconnect series runs against a server that is killed and
// started again, under a waiter that records the delays instead of sleeping them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connection/QDConnectionOptions.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "peers/OpenSSLPeers.h"
#include "peers/VNCPeers.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBLinkSpeed.h"
#include "rfb/decoders/RFBDecoderFactory.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "support/Waiting.h"

namespace {

constexpr char kPassword[] = "secret12";
constexpr double kLongWait = 60.0;

// Everything the session reports, for the test to look at (written on the session thread).
class Events : public NObject {
    N_OBJECT(Events)
public:
    void* cast(const char* token) override {
        N_CAST_AS(Events)
        return NObject::cast(token);
    }
    std::mutex mutex;
    std::vector<int32_t> errors;
    std::vector<int32_t> auth;
    int ready = 0;
    int reconnectStarted = 0;
    int reconnectFinished = 0;
    std::vector<std::string> certificates;
    bool trustCertificate = false;
    int settingsChanged = 0;

    template <typename T>
    T read(T Events::*field) {
        std::lock_guard<std::mutex> guard(mutex);
        return this->*field;
    }
};

void onError(Events* events, QDRemoteConnection::Ref, int32_t code) {
    std::lock_guard<std::mutex> guard(events->mutex);
    events->errors.push_back(code);
}

void onAuth(Events* events, QDRemoteConnection::Ref connection, int32_t code) {
    {
        std::lock_guard<std::mutex> guard(events->mutex);
        events->auth.push_back(code);
    }
    if (code == 0) connection->continueWithInit();
}

void onReady(Events* events, QDRemoteConnection::Ref connection) {
    {
        std::lock_guard<std::mutex> guard(events->mutex);
        events->ready++;
    }
    connection->continueWithInit();
}

void onReconnectStarted(Events* events, QDRemoteConnection::Ref, NRef<NString>) {
    std::lock_guard<std::mutex> guard(events->mutex);
    events->reconnectStarted++;
}

void onReconnectFinished(Events* events, QDRemoteConnection::Ref) {
    std::lock_guard<std::mutex> guard(events->mutex);
    events->reconnectFinished++;
}

void onSettingsChanged(Events* events, QDRemoteConnection::Ref) {
    std::lock_guard<std::mutex> guard(events->mutex);
    events->settingsChanged++;
}

void onCertificate(Events* events, QDRemoteConnection::Ref connection, NRef<NString> fingerprint) {
    bool trust;
    {
        std::lock_guard<std::mutex> guard(events->mutex);
        events->certificates.push_back(fingerprint ? fingerprint->UTF8String() : "");
        trust = events->trustCertificate;
    }
    ncast<RFBConnection>(connection.get())->setCertificateTrusted(trust);
}

// Records each reconnect delay; a hook decides what happens in the wait (the server restarted, or
// the wait held until a cancel ends it).
class RecordingWaiter : public NObject, public MRFBReconnectWaiter {
    N_OBJECT(RecordingWaiter)
public:
    void* cast(const char* token) override {
        N_CAST_AS(RecordingWaiter)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MRFBReconnectWaiter)
        return nullptr;
    }
    void waitBeforeReconnect(NConditionEvent& wake, NRecursiveLock& lock, double seconds) override {
        size_t index;
        {
            std::lock_guard<std::mutex> guard(mutex);
            delays.push_back(seconds);
            index = delays.size();
        }
        if (index == holdAt) {
            (void)wake.waitWithTimeout(lock, -1);  // only a cancel ends it
            return;
        }
        if (onWait) onWait(index);
    }
    std::vector<double> recorded() {
        std::lock_guard<std::mutex> guard(mutex);
        return delays;
    }
    std::mutex mutex;
    std::vector<double> delays;
    size_t holdAt = 0;  // the wait (1-based) that is held without limit
    std::function<void(size_t)> onWait;
};

struct SessionSetup {
    std::string host = "127.0.0.1";
    int port = 0;
    int32_t securityType = kRFBSecurityNone;
    std::string password;
    uint32_t options = 0;
    std::string trustedCertificates;
    bool trustWhenAsked = false;
    std::string pinned;  // a certificate fingerprint pinned earlier
    bool cloud = false;
    MRFBReconnectWaiter* waiter = nullptr;
};

// A session made as the application makes it, with a plain frame-buffer holder as its renderer.
struct Session {
    NRef<Events> events = nnew<Events>();
    NRef<RFBFrameBufferHolder> holder = nnew<RFBFrameBufferHolder>();
    NRef<RFBConnection> connection;
    NRef<RFBSettings> settings;

    explicit Session(const SessionSetup& setup) {
        NRef<RFBSettings> computer = nnew<RFBSettings>();
        computer->setAddress(NString::stringWithUTF8String(setup.host.c_str()).get());
        computer->setPort(setup.port);
        computer->setSecurityType(setup.securityType);
        if (!setup.password.empty())
            computer->setVNCPassword(NString::stringWithUTF8String(setup.password.c_str()).get());
        computer->setPreferredBpp(NNumber::numberWithInt(32).get());
        if (setup.cloud) computer->setAgentUseAgentKind(kRFBAgentUseCloud);
        if (!setup.pinned.empty()) {
            (void)computer->setObjectForKey(NString::stringWithUTF8String(setup.pinned.c_str()).get(),
                                            kRFBKeyPinnedCertificate);  // always 0
        }
        NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
        args->settings = computer;
        args->options = setup.options | kQDConnectionOptionNoConnectionReports;
        connection = nnew<RFBConnection>();
        EXPECT_FALSE(connection->initWithArgs(args.get()).failed());
        settings = NRef<RFBSettings>(ncast<RFBSettings>(connection->settings().get()));
        connection->setRenderer(holder.get());
        if (!setup.trustedCertificates.empty())
            connection->setTrustedCertificatesFile(
                NString::stringWithUTF8String(setup.trustedCertificates.c_str()).get());
        if (setup.waiter) connection->setReconnectWaiter(setup.waiter);
        events->trustCertificate = setup.trustWhenAsked;
        NObject* target = events.get();
        auto& lists = connection->callbacks();
        lists.error.addFunction(target, &onError);
        lists.initFinished.addFunction(target, &onAuth);
        lists.validated.addFunction(target, &onReady);
        lists.reconnectStarted.addFunction(target, &onReconnectStarted);
        lists.reconnectFinished.addFunction(target, &onReconnectFinished);
        lists.settingsChanged.addFunction(target, &onSettingsChanged);
        connection->rfbCallbacks().certificateTrust.addFunction(target, &onCertificate);
    }
    ~Session() {
        connection->cancel();
        EXPECT_TRUE(waitUntil([&] { return connection->isThreadFinished(); }, kLongWait));
    }
    bool start() { return !connection->start().failed(); }
    // A value of the settings the session runs with, read under the lock it changes them under.
    NRef<NObject> setting(NString* key) {
        NLockGuard guard(connection->lock());
        return settings->objectForKey(key);
    }
    int32_t preferredBpp() {
        NLockGuard guard(connection->lock());
        return settings->preferredBppValue();
    }
    bool waitReady() {
        return waitUntil([&] { return events->read(&Events::ready) > 0 || connection->isThreadFinished(); },
                         kLongWait) &&
               events->read(&Events::ready) > 0 &&
               waitUntil([&] { return connection->threadState() == kRFBThreadRunning; }, kLongWait);
    }
    std::string encryption() {
        NRef<NDictionary> stats = connection->connectionStatistics();
        NRef<NObject> value = stats ? stats->objectForKey(NSTR("kRemoteConnectionEncryption")) : nullptr;
        NString* text = value ? ncast<NString>(value.get()) : nullptr;
        return text ? text->UTF8String() : "";
    }
};

// The session's frame buffer against a screenshot of the display: the first difference, or empty.
std::string compareWithDisplay(Session& session, const std::string& display, const std::string& folder) {
    peers::Screenshot shot;
    if (!peers::grabDisplay(display, folder, &shot)) return "no screenshot";
    NRef<MQDPFrameBufferLayer> layer = session.connection->frameBufferLayer();
    if (!layer) return "no layer";
    NRef<RFBFramebuffer> fb = layer->frameBuffer();
    if (session.holder->shownFrameBuffer() != fb) return "layer not shown";
    NLockGuard pixelGuard(fb->lock());  // the decoders write the pixels under it
    NIntSize size = fb->physicalSize();
    if (size.width != shot.width || size.height != shot.height) return "size differs";
    for (int64_t y = 0; y < size.height; ++y) {
        for (int64_t x = 0; x < size.width; ++x) {
            const uint8_t* p = fb->pixelData() + y * fb->bytesPerRow() + x * 4;  // blue, green, red
            const uint8_t* q = shot.rgb.data() + (y * shot.width + x) * 3;
            uint8_t drawn[3];
            peers::testPatternPixel(int(x), int(y), drawn);
            if (p[2] != q[0] || p[1] != q[1] || p[0] != q[2] || q[0] != drawn[0] || q[2] != drawn[2])
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return "";
}

// The frame buffer against a screenshot of the display, whatever the display shows, outside `skip`:
// the first difference, or empty.
std::string differenceFromDisplay(Session& session, const std::string& display, const std::string& folder,
                                  NIntRect skip = NIntRect{{0, 0}, {0, 0}}) {
    peers::Screenshot shot;
    if (!peers::grabDisplay(display, folder, &shot)) return "no screenshot";
    NRef<MQDPFrameBufferLayer> layer = session.connection->frameBufferLayer();
    if (!layer) return "no layer";
    NRef<RFBFramebuffer> fb = layer->frameBuffer();
    NLockGuard pixelGuard(fb->lock());  // the decoders write the pixels under it
    NIntSize size = fb->physicalSize();
    return peers::differenceFromScreenshot(fb->pixelData(), fb->bytesPerRow(), int(size.width),
                                           int(size.height), shot, int(skip.origin.x), int(skip.origin.y),
                                           int(skip.size.width), int(skip.size.height));
}

// A count of the session's statistics (-1 without statistics or without the key).
int64_t statisticOf(Session& session, const char* key) {
    NRef<NDictionary> statistics = session.connection->connectionStatistics();
    NRef<NNumber> value =
        statistics ? statistics->numberForKey(NString::stringWithUTF8String(key).get()) : nullptr;
    return value ? value->longLongValue() : -1;
}

// Waits on the session's update notification until `done` holds (checked after every update, and
// first at once): true then; false when `seconds` pass first.
bool untilAfterUpdates(Session& session, const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const uint64_t seen = session.connection->completedUpdates();
        if (done()) return true;
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        (void)session.connection->waitForUpdates(seen + 1, left);  // the loop looks again either way
    }
}

// An x11vnc case: a server of its own with `extra` options, the host the session names, the encryption
// the session must report.
struct X11vncCase {
    std::vector<std::string> extra;
    const char* host;
    const char* encryption;
};

class VNCSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(peers::writeVNCPasswordFile(passwordFile(), kPassword));
    }
    std::string passwordFile() const { return folder.file("vncpasswd"); }
    bool startTiger(const std::string& types, bool certificate = false, int port = 0) {
        peers::TigerVNCOptions options;
        options.securityTypes = types;
        options.passwordFile = passwordFile();
        if (certificate) {
            if (pki.folder.empty() && !pki.make(folder.path())) return false;
            options.certificate = pki.file("server-chain.crt");
            options.key = pki.file("server.key");
        }
        return tiger.start(folder.path(), options, port) &&
               peers::drawTestPattern(tiger.display(), folder.path());
    }

    // x11vnc over a display with the test pattern, each case a server of its own; the session logs in
    // with VNC authentication and must show the display over the encryption named.
    void expectX11vncCases(const std::vector<X11vncCase>& cases);
    // The test CA's server key and chain in one file, as x11vnc's -ssl takes them; empty on failure.
    std::string x11vncKeyAndChain();

    peers::TempDir folder;
    peers::TestPKI pki;
    peers::TigerVNCServer tiger;
};

TEST_F(VNCSessionTest, TigerVNCFrameBufferEqualsTheDisplayForEachSecurity) {
    struct Case {
        const char* types;
        int32_t type;
        bool certificate;
        const char* host;
        const char* encryption;
    };
    const Case cases[] = {
        {"VncAuth", kRFBSecurityVNCPassword, false, "127.0.0.1", "None"},
        {"TLSVnc", kRFBSecurityVNCPassword, false, "127.0.0.1", "TLS (anonymous)"},
        {"X509Vnc", kRFBSecurityVNCPassword, true, "localhost", "TLS"},
        {"TLSNone", kRFBSecurityNone, false, "127.0.0.1", "TLS (anonymous)"},
        {"X509None", kRFBSecurityNone, true, "localhost", "TLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.types);
        ASSERT_TRUE(startTiger(c.types, c.certificate)) << tiger.log();
        SessionSetup setup;
        setup.host = c.host;
        setup.port = tiger.port();
        setup.securityType = c.type;
        setup.password = kPassword;
        if (c.certificate) setup.trustedCertificates = pki.file("ca.crt");
        {
            Session session(setup);
            ASSERT_TRUE(session.start());
            ASSERT_TRUE(session.waitReady()) << tiger.log();
            EXPECT_EQ(compareWithDisplay(session, tiger.display(), folder.path()), "");
            EXPECT_EQ(session.encryption(), c.encryption);
            EXPECT_EQ(session.events->read(&Events::auth), std::vector<int32_t>{0});
            EXPECT_TRUE(session.events->read(&Events::certificates).empty());
        }
        tiger.stop();
    }
}

// A certificate that does not lead to a trusted authority: the owner is asked once; an accepted
// certificate is pinned in the computer's settings and passes the next connect without asking.
TEST_F(VNCSessionTest, AnUntrustedCertificateIsAskedOnceAndPinned) {
    ASSERT_TRUE(startTiger("X509Vnc", true)) << tiger.log();
    SessionSetup setup;
    setup.host = "localhost";
    setup.port = tiger.port();
    setup.securityType = kRFBSecurityVNCPassword;
    setup.password = kPassword;
    setup.trustWhenAsked = true;
    Session first(setup);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitReady());
    ASSERT_EQ(first.events->read(&Events::certificates).size(), 1u);
    NRef<NObject> pinned = first.setting(kRFBKeyPinnedCertificate);
    ASSERT_TRUE(pinned);
    const std::string fingerprint = first.events->read(&Events::certificates)[0];
    EXPECT_EQ(std::string(ncast<NString>(pinned.get())->UTF8String()), fingerprint);

    setup.trustWhenAsked = false;
    Session refused(setup);
    ASSERT_TRUE(refused.start());
    ASSERT_TRUE(waitUntil([&] { return refused.connection->isThreadFinished(); }, kLongWait));
    EXPECT_EQ(refused.events->read(&Events::certificates).size(), 1u);
    EXPECT_EQ(refused.events->read(&Events::errors),
              std::vector<int32_t>{NResultSSLInvalidCertificateChain.code()});
    EXPECT_EQ(refused.events->read(&Events::ready), 0);

    setup.pinned = fingerprint;
    Session pinnedBefore(setup);
    ASSERT_TRUE(pinnedBefore.start());
    ASSERT_TRUE(pinnedBefore.waitReady());
    EXPECT_TRUE(pinnedBefore.events->read(&Events::certificates).empty());
}

void VNCSessionTest::expectX11vncCases(const std::vector<X11vncCase>& cases) {
    peers::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.start(folder.path()));
    ASSERT_TRUE(peers::drawTestPattern(xvfb.display(), folder.path()));
    ASSERT_TRUE(peers::runCommand({"x11vnc", "-storepasswd", kPassword, folder.file("x11vnc.passwd")}).ok());
    for (const X11vncCase& c : cases) {
        SCOPED_TRACE(c.extra.back());
        peers::X11vncServer x11vnc;
        ASSERT_TRUE(x11vnc.start(folder.path(), xvfb.display(), folder.file("x11vnc.passwd"), c.extra,
                                 {"OPENSSL_CONF=" + peers::writeSecurityLevel0Config(folder.path())}));
        SessionSetup setup;
        setup.host = c.host;
        setup.port = x11vnc.port();
        setup.securityType = kRFBSecurityVNCPassword;
        setup.password = kPassword;
        setup.trustedCertificates = pki.file("ca.crt");
        Session session(setup);
        ASSERT_TRUE(session.start());
        ASSERT_TRUE(session.waitReady()) << x11vnc.log();
        EXPECT_EQ(compareWithDisplay(session, xvfb.display(), folder.path()), "");
        EXPECT_EQ(session.encryption(), c.encryption);
    }
}

std::string VNCSessionTest::x11vncKeyAndChain() {
    if (!pki.make(folder.path())) return {};
    const std::string pem = folder.file("key-chain.pem");
    if (!peers::writeFile(
            pem, peers::readFile(pki.file("server.key")) + peers::readFile(pki.file("server-chain.crt"))))
        return {};
    return pem;
}

TEST_F(VNCSessionTest, X11vncWithVersion33AndVeNCrypt) {
    const std::string pem = x11vncKeyAndChain();
    ASSERT_FALSE(pem.empty());
    expectX11vncCases({
        {{"-rfbversion", "3.3"}, "127.0.0.1", "None"},
        {{"-ssl", pem, "-vencrypt", "only"}, "localhost", "TLS"},
    });
}

// x11vnc's anonymous TLS (security type 18) takes only anonymous finite-field Diffie-Hellman ciphers
// ("ADH"); a machine whose TLS library leaves them out (a build or system policy without DHE key
// exchange) cannot serve it at all, whatever the client offers: the test says so and skips.
TEST_F(VNCSessionTest, X11vncAnonymousTLS) {
    const std::string pem = x11vncKeyAndChain();
    ASSERT_FALSE(pem.empty());
    if (!peers::tlsLibraryOffersAnonymousFiniteFieldDH(folder.path()))
        GTEST_SKIP()
            << "this machine's TLS library offers no anonymous finite-field Diffie-Hellman cipher "
               "(\"openssl ciphers ADH:@SECLEVEL=0\" finds none), which x11vnc's anonymous TLS needs";
    expectX11vncCases({{{"-ssl", pem, "-anontls", "only"}, "127.0.0.1", "TLS (anonymous)"}});
}

// A scrolling xterm and a moved window reach the session as CopyRect rectangles (the session asks
// for them; the statistics count them), and the frame buffer still equals the display. Every wait is
// on the session's update notification.
TEST_F(VNCSessionTest, ScrollingAndAMovedWindowArriveAsCopyRect) {
    ASSERT_TRUE(startTiger("None")) << tiger.log();
    SessionSetup setup;
    setup.port = tiger.port();
    Session session(setup);
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(session.waitReady());
    const std::string go = folder.file("go"), stop = folder.file("stop"), done = folder.file("done");
    peers::PeerProcess xterm;
    // Without jump scrolling (+j) the terminal scrolls line by line, moving its lines up with copies.
    // It prints a line every 50 ms from `go` until `stop`: slowly enough that the session sees the
    // scrolling between its updates (a whole screen scrolled away between two updates is no copy).
    const std::string script = "while [ ! -e '" + go + "' ]; do sleep 0.05; done; i=0; while [ ! -e '" +
                               stop + "' ]; do i=$((i+1)); echo line $i; sleep 0.05; done; touch '" + done +
                               "'; exec sleep 600";
    ASSERT_TRUE(xterm.start({"env", "DISPLAY=" + tiger.display(), "xterm", "+j", "-geometry", "60x20+0+0",
                             "-e", "sh", "-c", script},
                            folder.file("xterm.log")));
    std::string window;
    ASSERT_TRUE(waitUntil(
        [&] {
            peers::CommandResult found = peers::runOnDisplay(
                tiger.display(), {"xdotool", "search", "--onlyvisible", "--class", "XTerm"});
            window = found.ok() ? found.output.substr(0, found.output.find('\n')) : "";
            return !window.empty();
        },
        kLongWait))
        << xterm.log();
    // The server paints the pointer's shape into the picture of a session that does not take cursor
    // shapes, and screenshots never show it: the pointer is parked in a corner the terminal never
    // reaches, and the corner is left out of the comparison.
    ASSERT_TRUE(peers::runOnDisplay(tiger.display(), {"xdotool", "mousemove", "630", "470"}).ok());
    const NIntRect pointer{{630 - 40, 470 - 40}, {80, 80}};
    const auto showsDisplay = [&] {
        return differenceFromDisplay(session, tiger.display(), folder.path(), pointer).empty();
    };
    ASSERT_TRUE(untilAfterUpdates(session, showsDisplay, kLongWait))
        << differenceFromDisplay(session, tiger.display(), folder.path(), pointer);
    const int64_t before = statisticOf(session, "kRemoteConnectionVNCCopyRects");
    ASSERT_GE(before, 0);

    // The terminal scrolls until CopyRect rectangles have come, then stops.
    ASSERT_TRUE(peers::writeFile(go, ""));
    EXPECT_TRUE(untilAfterUpdates(
        session, [&] { return statisticOf(session, "kRemoteConnectionVNCCopyRects") > before; }, kLongWait));
    ASSERT_TRUE(peers::writeFile(stop, ""));
    ASSERT_TRUE(waitUntil([&] { return ::access(done.c_str(), F_OK) == 0; }, kLongWait));
    ASSERT_TRUE(untilAfterUpdates(session, showsDisplay, kLongWait))
        << differenceFromDisplay(session, tiger.display(), folder.path(), pointer);
    const int64_t scrolled = statisticOf(session, "kRemoteConnectionVNCCopyRects");

    // The window moves. A server may send a copied area as pixels when they take fewer bytes, so it
    // moves again until a move comes as CopyRect.
    bool copied = false;
    for (int step = 1; step <= 10 && !copied; ++step) {
        ASSERT_TRUE(
            peers::runOnDisplay(tiger.display(), {"xdotool", "windowmove", window, std::to_string(20 * step),
                                                  std::to_string(15 * step)})
                .ok());
        ASSERT_TRUE(untilAfterUpdates(session, showsDisplay, kLongWait)) << "after move " << step;
        copied = statisticOf(session, "kRemoteConnectionVNCCopyRects") > scrolled;
    }
    EXPECT_TRUE(copied);
    EXPECT_GT(statisticOf(session, "kRemoteConnectionVNCUpdates"), 0);

    // The figures are there in every state once the transport is up, paused too.
    session.connection->pause();
    ASSERT_TRUE(waitUntil([&] { return session.connection->threadState() == kRFBThreadPaused; }));
    EXPECT_TRUE(session.connection->connectionStatistics());
    EXPECT_FALSE(session.connection->resume().failed());
    (void)xterm.stop();
}

// Keys and pointer events reach an X client on the server's display.
TEST_F(VNCSessionTest, KeysAndPointerEventsReachAnXClient) {
    ASSERT_TRUE(startTiger("None")) << tiger.log();
    peers::PeerProcess xev;
    ASSERT_TRUE(
        xev.start({"env", "DISPLAY=" + tiger.display(), "stdbuf", "-oL", "xev", "-geometry", "300x200+0+0"},
                  folder.file("xev.log")));
    ASSERT_TRUE(waitUntil([&] {
        return peers::runOnDisplay(tiger.display(), {"xdotool", "search", "--name", "Event Tester"}).ok();
    }));
    SessionSetup setup;
    setup.port = tiger.port();
    Session session(setup);
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(session.waitReady());
    ASSERT_FALSE(session.connection->sendPointerEvent(0, 123, 77, false).failed());
    EXPECT_TRUE(waitUntil([&] {
        return peers::runOnDisplay(tiger.display(), {"xdotool", "getmouselocation"})
                   .output.find("x:123 y:77") != std::string::npos;
    }));
    ASSERT_FALSE(session.connection->sendXKeysym('q', 0, QDKeysymAction::press()).failed());
    ASSERT_FALSE(session.connection->sendXKeysym('q', 0, QDKeysymAction::release()).failed());
    EXPECT_TRUE(waitUntil([&] {
        std::string log = xev.log();
        return log.find("KeyPress event") != std::string::npos &&
               log.find("keysym 0x71, q") != std::string::npos &&
               log.find("KeyRelease event") != std::string::npos;
    })) << xev.log();
    (void)xev.stop();
}

// Text typed while the user holds Shift arrives as typed: capitals and shifted signs are their own
// keysyms, which the server types with the Shift held ("H" and "!", not the unshifted "h" and "1").
TEST_F(VNCSessionTest, TextTypedWithShiftHeldArrivesAsTyped) {
    ASSERT_TRUE(startTiger("None")) << tiger.log();
    peers::PeerProcess xev;
    ASSERT_TRUE(xev.start({"env", "DISPLAY=" + tiger.display(), "stdbuf", "-oL", "xev", "-geometry",
                           "300x200+0+0", "-event", "keyboard"},
                          folder.file("xev.log")));
    ASSERT_TRUE(waitUntil([&] {
        return peers::runOnDisplay(tiger.display(), {"xdotool", "search", "--name", "Event Tester"}).ok();
    }));
    SessionSetup setup;
    setup.port = tiger.port();
    Session session(setup);
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(session.waitReady());
    // The keys go to the window under the pointer.
    ASSERT_FALSE(session.connection->sendPointerEvent(0, 100, 100, false).failed());
    // What XLookupString gave for each key press, in order.
    auto typed = [&] {
        std::string text, log = xev.log();
        for (size_t at = log.find("KeyPress event"); at != std::string::npos;
             at = log.find("KeyPress event", at + 1)) {
            const size_t lookup = log.find("XLookupString gives ", at);
            const size_t open = log.find('"', lookup), end = log.find('\n', lookup);
            if (lookup == std::string::npos || open == std::string::npos || open > end) continue;
            const size_t close = log.rfind('"', end);
            if (close > open) text += log.substr(open + 1, close - open - 1);
        }
        return text;
    };
    ASSERT_FALSE(session.connection->changeKeyModifierState(NSTR("modifier_shift"), true).failed());
    ASSERT_FALSE(session.connection->sendString(NSTR("Hi!"), nullptr, 0).failed());
    ASSERT_FALSE(session.connection->changeKeyModifierState(NSTR("modifier_shift"), false).failed());
    ASSERT_FALSE(session.connection->sendString(NSTR("A+b"), nullptr, 0).failed());
    EXPECT_TRUE(waitUntil([&] { return typed() == "Hi!A+b"; })) << typed() << "\n" << xev.log();
    (void)xev.stop();
}

// Pause and resume, and changed settings applied by the running loop: a 16-bit depth reaches the
// server and the local frame buffer, and the picture arrives again.
TEST_F(VNCSessionTest, PauseResumeAndLiveSettings) {
    ASSERT_TRUE(startTiger("None")) << tiger.log();
    SessionSetup setup;
    setup.port = tiger.port();
    Session session(setup);
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(session.waitReady());
    EXPECT_TRUE(session.connection->resume().failed());  // not paused
    session.connection->pause();
    ASSERT_TRUE(waitUntil([&] { return session.connection->threadState() == kRFBThreadPaused; }));
    EXPECT_FALSE(session.connection->resume().failed());
    EXPECT_EQ(session.connection->threadState(), kRFBThreadRunning);

    NRef<RFBServerSettings> changed = session.connection->serverSettings();
    NRef<RFBSettings> vnc(ncast<RFBSettings>(changed.get()));
    ASSERT_TRUE(vnc);
    vnc->setPreferredBpp(NNumber::numberWithInt(16).get());
    EXPECT_FALSE(session.connection->applyLiveSettings(changed.get()).failed());
    ASSERT_TRUE(waitUntil([&] { return session.events->read(&Events::settingsChanged) == 1; }));
    NRef<MQDPFrameBufferLayer> layer = session.connection->frameBufferLayer();
    ASSERT_TRUE(waitUntil([&] {
        NRef<RFBFramebuffer> fb = layer->frameBuffer();
        NLockGuard pixelGuard(fb->lock());
        return fb->bytesPerRow() == fb->physicalSize().width * 2;
    }));
    EXPECT_EQ(session.preferredBpp(), 16);
    EXPECT_TRUE(session.events->read(&Events::errors).empty());
}

// A server that goes away and comes back: reconnect started, waits of 2 s then 4 s (recorded, not
// slept), reconnect finished, and the picture is there again.
TEST_F(VNCSessionTest, AKilledServerIsReconnectedAfterTwoAndFourSeconds) {
    ASSERT_TRUE(startTiger("None")) << tiger.log();
    const int port = tiger.port();
    NRef<RecordingWaiter> waiter = nnew<RecordingWaiter>();
    std::atomic<bool> stopped{false};
    waiter->onWait = [&](size_t index) {
        if (index == 2) {
            EXPECT_TRUE(waitUntil([&] { return stopped.load(); }));
            EXPECT_TRUE(startTiger("None", false, port)) << tiger.log();
        }
    };
    SessionSetup setup;
    setup.port = port;
    setup.options = kQDConnectionOptionAutoReconnect;
    setup.waiter = waiter.get();
    Session session(setup);
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(session.waitReady());
    tiger.stop();
    stopped = true;
    ASSERT_TRUE(waitUntil([&] { return session.events->read(&Events::reconnectFinished) == 1; }, kLongWait));
    EXPECT_EQ(waiter->recorded(), (std::vector<double>{2.0, 4.0}));
    EXPECT_EQ(session.events->read(&Events::reconnectStarted), 1);
    EXPECT_EQ(session.events->read(&Events::ready), 1);  // a reconnect does not ask the owner again
    EXPECT_TRUE(session.events->read(&Events::errors).empty());
    ASSERT_TRUE(
        waitUntil([&] { return compareWithDisplay(session, tiger.display(), folder.path()).empty(); }));
}

// A cancel in either wait ends the session thread without waiting out the delay.
TEST_F(VNCSessionTest, CancelDuringAReconnectWaitEndsTheThread) {
    for (size_t holdAt : {size_t(1), size_t(2)}) {
        SCOPED_TRACE(holdAt);
        ASSERT_TRUE(startTiger("None")) << tiger.log();
        NRef<RecordingWaiter> waiter = nnew<RecordingWaiter>();
        waiter->holdAt = holdAt;
        SessionSetup setup;
        setup.port = tiger.port();
        setup.options = kQDConnectionOptionAutoReconnect;
        setup.waiter = waiter.get();
        Session session(setup);
        ASSERT_TRUE(session.start());
        ASSERT_TRUE(session.waitReady());
        tiger.stop();
        ASSERT_TRUE(waitUntil([&] { return waiter->recorded().size() == holdAt; }, kLongWait));
        session.connection->cancel();
        EXPECT_TRUE(waitUntil([&] { return session.connection->isThreadFinished(); }, kLongWait));
        EXPECT_EQ(waiter->recorded().size(), holdAt);
        EXPECT_TRUE(session.events->read(&Events::errors).empty());
    }
}

// The thread the session's callbacks reach the owner on: the session's own.
class ThreadCatcher : public NObject {
    N_OBJECT(ThreadCatcher)
public:
    static void onReady(ThreadCatcher* self, QDRemoteConnection::Ref) {
        std::lock_guard<std::mutex> guard(self->mutex_);
        if (!self->thread_) self->thread_ = NThread::currentThread();
    }
    NRef<NThread> thread() {
        std::lock_guard<std::mutex> guard(mutex_);
        return thread_;
    }

protected:
    ~ThreadCatcher() override = default;

private:
    std::mutex mutex_;
    NRef<NThread> thread_;
};

// A session its owner lets go is torn down by its thread before that thread ends, renderer and all:
// whoever joins the thread (the program joins every managed thread while its application object,
// which the renderer's GL objects need, still exists) finds the renderer let go, even while the thread
// object itself is still held. Before, the thread's body arguments held the session until the thread
// object's own last release, after the thread had left the registry that shutdown joins.
TEST_F(VNCSessionTest, ASessionLetGoIsGoneOnceItsThreadIsJoined) {
    ASSERT_TRUE(startTiger("None")) << tiger.log();
    SessionSetup setup;
    setup.port = tiger.port();
    auto session = std::make_unique<Session>(setup);
    NRef<ThreadCatcher> catcher = nnew<ThreadCatcher>();
    session->connection->callbacks().validated.addFunction(catcher.get(), &ThreadCatcher::onReady);
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(session->waitReady());
    NRef<NThread> thread = catcher->thread();
    ASSERT_TRUE(thread);
    NRef<RFBFrameBufferHolder> renderer = session->holder;
    session.reset();  // cancels, waits for the body's end and lets the session go
    thread->join();
    EXPECT_EQ(renderer->retainCount(), 1u);
}

// A wrong password is reported once through the authentication list and never retried.
TEST_F(VNCSessionTest, AWrongPasswordIsReportedOnceWithoutRetry) {
    ASSERT_TRUE(startTiger("VncAuth")) << tiger.log();
    NRef<RecordingWaiter> waiter = nnew<RecordingWaiter>();
    SessionSetup setup;
    setup.port = tiger.port();
    setup.securityType = kRFBSecurityVNCPassword;
    setup.password = "wrong-pw";
    setup.options = kQDConnectionOptionAutoReconnect;
    setup.waiter = waiter.get();
    Session session(setup);
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(waitUntil([&] { return session.connection->isThreadFinished(); }, kLongWait));
    EXPECT_EQ(session.events->read(&Events::auth), std::vector<int32_t>{NResultRFBAuthFailed.code()});
    EXPECT_TRUE(session.events->read(&Events::errors).empty());
    EXPECT_TRUE(waiter->recorded().empty());
    EXPECT_EQ(session.events->read(&Events::reconnectStarted), 0);
}

// A cloud computer is reached through the gateway and its agent; a program without the gateway
// connector gets a clear error, never a direct connection to the computer's address.
TEST(VNCSessionCloud, ACloudComputerIsNotConnectedDirectly) {
    peers::RefusingLoopbackPort refusing;
    SessionSetup setup;
    setup.port = refusing.port();
    setup.cloud = true;
    Session session(setup);
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(waitUntil([&] { return session.connection->isThreadFinished(); }, kLongWait));
    EXPECT_EQ(session.events->read(&Events::errors), std::vector<int32_t>{NResultNotImplemented.code()});
}

// ---- encodings and scale rules ----

TEST(VNCSessionEncodings, OnlyDecodableEncodingsAreRequested) {
    NRef<RFBSettings> settings = nnew<RFBSettings>();
    NRef<NMutableArray> pairs = NMutableArray::array();
    for (auto [name, on] : {std::pair{"Ultra", true}, std::pair{"ZlibHex", true}, std::pair{"RRE", false},
                            std::pair{"Hextile", true}, std::pair{"CoRRE", true}}) {
        pairs->addObject(NMutableArray::arrayWithObjects(NString::stringWithUTF8String(name).get(),
                                                         NNumber::numberWithBool(on).get())
                             .get());
    }
    settings->setPreferredEncodings(pairs.get());
    settings->setWantsCursorPosition(true);
    settings->setWantsCursorBitmap(false);
    NRef<NArray> list = RFBConnection::encodingList(settings.get(), false);
    std::vector<int32_t> got;
    for (uint64_t i = 0; i < list->count(); ++i)
        got.push_back(ncast<NNumber>(list->objectAtIndexNoRetain(i))->intValue());
    // Ultra has no decoder, so it is not asked for; the others are, in the settings' order, then the
    // reader's own CopyRect and ExtendedDesktopSize.
    EXPECT_EQ(got, (std::vector<int32_t>{kRFBEncodingZlibHex, kRFBEncodingHextile, kRFBEncodingCoRRE,
                                         kRFBEncodingCopyRect, kRFBEncodingExtendedDesktopSize, -224, -223}));
    EXPECT_EQ(RFBConnection::framebufferBpp(settings.get()), 16);

    // Settings that already name CopyRect (by number) keep its place, and it is not asked for twice.
    NRef<NMutableArray> withCopy = NMutableArray::array();
    withCopy->addObject(NMutableArray::arrayWithObjects(NString::stringWithUTF8String("Hextile").get(),
                                                        NNumber::numberWithBool(true).get())
                            .get());
    withCopy->addObject(NMutableArray::arrayWithObjects(NNumber::numberWithInt(kRFBEncodingCopyRect).get(),
                                                        NNumber::numberWithBool(true).get())
                            .get());
    settings->setPreferredEncodings(withCopy.get());
    list = RFBConnection::encodingList(settings.get(), false);
    got.clear();
    for (uint64_t i = 0; i < list->count(); ++i)
        got.push_back(ncast<NNumber>(list->objectAtIndexNoRetain(i))->intValue());
    EXPECT_EQ(got, (std::vector<int32_t>{kRFBEncodingHextile, kRFBEncodingCopyRect,
                                         kRFBEncodingExtendedDesktopSize, -224, -223}));
}

// The automatic levels: each speed's step, and what it takes to move: updates too small to measure
// move nothing, one odd update moves nothing, a speed held for a second over three updates moves the
// choice, and a reset starts at the fastest step again.
TEST(VNCSessionEncodings, TheLinkSpeedMovesTheLevelsOnlyWhenItHolds) {
    struct Step {
        double megabits;
        int32_t level, quality;
    };
    for (const Step& step : {Step{1000, 1, 8}, Step{40, 1, 8}, Step{39, 2, 7}, Step{8, 2, 7}, Step{7.9, 6, 6},
                             Step{1.5, 6, 6}, Step{1.4, 9, 5}, Step{0, 9, 5}}) {
        const RFBLinkSpeed::Choice choice = RFBLinkSpeed::choiceForSpeed(step.megabits);
        EXPECT_EQ(choice.compressionLevel, step.level) << step.megabits;
        EXPECT_EQ(choice.jpegQuality, step.quality) << step.megabits;
    }
    EXPECT_TRUE(RFBLinkSpeed::initialChoice() == RFBLinkSpeed::choiceForSpeed(1000));
    EXPECT_EQ(RFBLinkSpeed::compressionPseudoEncoding(1), -255);
    EXPECT_EQ(RFBLinkSpeed::qualityPseudoEncoding(9), -23);

    constexpr int64_t kSecond = 1000000;
    const uint64_t big = 100 * 1000;  // 100 kB: 800,000 bits
    RFBLinkSpeed speed;
    int64_t now = 0;
    // Small updates, however slow, are the round trip's.
    for (int i = 0; i < 20; ++i, now += kSecond)
        EXPECT_FALSE(speed.noteUpdate(RFBLinkSpeed::kSmallUpdateBytes - 1, 10 * kSecond, now));
    EXPECT_EQ(speed.estimate(), 0);
    // A fast link: 800 Mbit/s, nothing moves.
    EXPECT_FALSE(speed.noteUpdate(big, 1000, now));
    // One slow update (0.8 Mbit/s) pulls the estimate down, but a fast one follows at once.
    EXPECT_FALSE(speed.noteUpdate(big, kSecond, now += 1000));
    EXPECT_FALSE(speed.noteUpdate(big, 1000, now += 1000));
    EXPECT_TRUE(speed.choice() == RFBLinkSpeed::initialChoice());
    // A slow link held: three updates within a second do not move it, the fourth, a second after the
    // first, does.
    RFBLinkSpeed slow;
    const int64_t start = 10 * kSecond;
    EXPECT_FALSE(slow.noteUpdate(big, 200000, start));  // 4 Mbit/s
    EXPECT_FALSE(slow.noteUpdate(big, 200000, start + 200000));
    EXPECT_FALSE(slow.noteUpdate(big, 200000, start + 400000));
    EXPECT_TRUE(slow.noteUpdate(big, 200000, start + kSecond));
    EXPECT_EQ(slow.choice().compressionLevel, 6);
    EXPECT_EQ(slow.choice().jpegQuality, 6);
    EXPECT_NEAR(slow.estimate(), 4.0, 0.01);
    // Held in its step, it stays.
    EXPECT_FALSE(slow.noteUpdate(big, 200000, start + 3 * kSecond));
    slow.reset();
    EXPECT_TRUE(slow.choice() == RFBLinkSpeed::initialChoice());
    EXPECT_EQ(slow.estimate(), 0);
}

TEST(VNCSessionEncodings, ScaleFactorsAndX11vncHeights) {
    const std::pair<double, int> scales[] = {{1.0, 1}, {0.5, 2}, {0.34, 3}, {0.3, 3},
                                             {0.7, 1}, {2.0, 1}, {0.0, 1}};
    for (auto [scale, factor] : scales) EXPECT_EQ(RFBConnection::ultraScaleFactor(scale), factor) << scale;
    EXPECT_EQ(RFBConnection::x11vncVisibleHeight(1024, 2304), 768);
    EXPECT_EQ(RFBConnection::x11vncVisibleHeight(1000, 2100), 750);
    EXPECT_EQ(RFBConnection::x11vncVisibleHeight(1280, 1024), 1024);
}

}  // namespace
