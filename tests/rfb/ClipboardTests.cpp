// The VNC clipboard: the conversions of RFBClipboard (plain cut text in both directions, the extended
// clipboard's capabilities and Provide payloads, rich types), and the session's clipboard against
// real servers: x11vnc over Xvfb with plain cut text, Xtigervnc with the extended clipboard, each
// checked with xclip on the server's display.
#include <gtest/gtest.h>
#include <zlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "connection/QDConnectionOptions.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "peers/VNCPeers.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBClipboard.h"
#include "rfb/RFBConnection.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "support/LogCapture.h"
#include "support/Waiting.h"

namespace {

constexpr double kClipboardLongWait = 60.0;
constexpr double kX11vncSelectionWait = 180.0;

std::string clipboardUTF8(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string("<null>");
}

NRef<NString> clipboardStr(const char* text) {
    return NString::stringWithUTF8String(text);
}

// A sync-flushed zlib stream inflated with one call that must answer plain success.
std::string inflated(const std::string& compressed) {
    std::vector<uint8_t> out(1 << 20);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return "<no zlib>";
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = uInt(compressed.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int status = inflate(&z, Z_SYNC_FLUSH);
    size_t length = out.size() - z.avail_out;
    (void)inflateEnd(&z);
    if (status != Z_OK || z.avail_in != 0) return "<bad zlib>";
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

std::string deflated(const std::string& plain) {
    std::vector<uint8_t> out(compressBound(plain.size()));
    uLongf length = out.size();
    EXPECT_EQ(compress(out.data(), &length, reinterpret_cast<const Bytef*>(plain.data()), plain.size()),
              Z_OK);
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

TEST(RFBClipboardText, CutTextIsLatin1OrUTF8BothWays) {
    struct Case {
        const char* text;
        bool utf8;
        std::string bytes;
    };
    const Case cases[] = {
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         false,
         "Gr\xFC\xDF"
         "e"},
        {"\xE2\x82\xAC 5 \xF0\x9F\x98\x80", false, "? 5 ?"},
        {"\xC3\x84", true, "\xC3\x84"},
        {"a\nb", false, "a\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RFBClipboard::cutTextBytes(clipboardStr(c.text).get(), c.utf8), c.bytes);
    }
    // Received: valid UTF-8 as UTF-8, anything else as Latin-1; nothing is dropped.
    const std::string valid = "\xC3\x84rger";
    EXPECT_EQ(
        clipboardUTF8(
            RFBClipboard::textOfCutText(reinterpret_cast<const uint8_t*>(valid.data()), valid.size()).get()),
        valid);
    const std::string latin1 =
        "Gr\xFC\xDF"
        "e";
    EXPECT_EQ(clipboardUTF8(
                  RFBClipboard::textOfCutText(reinterpret_cast<const uint8_t*>(latin1.data()), latin1.size())
                      .get()),
              "Gr\xC3\xBC\xC3\x9F"
              "e");
}

TEST(RFBClipboardUltra, CapabilitiesAndProvidePayloads) {
    std::string data;
    EXPECT_EQ(RFBClipboard::ultraClientCapabilities(true, &data), 0x1B000003u);
    EXPECT_EQ(data, std::string("\x00\x10\x00\x00\x00\x10\x00\x00", 8));
    (void)RFBClipboard::ultraClientCapabilities(false, &data);
    EXPECT_EQ(data, std::string(8, '\0'));

    NRef<RFBClipboard> clipboard = nnew<RFBClipboard>();
    ASSERT_FALSE(clipboard->setString(clipboardStr("a\nb").get()).failed());
    ASSERT_FALSE(clipboard->setHTMLData(NData::dataWithBytes("<b>", 3).get()).failed());
    uint32_t flags = 0;
    // No capabilities from the server yet: no format, an empty sync-flushed stream.
    ASSERT_FALSE(clipboard->ultraProvidePayload(&flags, &data).failed());
    EXPECT_EQ(flags, 0x10000000u);
    EXPECT_EQ(inflated(data), "");
    // A server of text only gets the text entry, with CR LF and a zero byte.
    clipboard->setUltraCapabilities(kRFBClipboardCaps | kRFBClipboardText, 1000, 0, 0, 0);
    ASSERT_FALSE(clipboard->ultraProvidePayload(&flags, &data).failed());
    EXPECT_EQ(flags, 0x10000001u);
    EXPECT_EQ(inflated(data), std::string("\x00\x00\x00\x05"
                                          "a\r\nb\x00",
                                          9));

    NRef<RFBClipboard> received = nnew<RFBClipboard>();
    std::string payload =
        deflated(std::string("\x00\x00\x00\x05"
                             "a\r\nb\x00"
                             "\x00\x00\x00\x03<i>",
                             16));
    ASSERT_FALSE(received
                     ->readUltraProvidePayload(kRFBClipboardText | kRFBClipboardHTML,
                                               reinterpret_cast<const uint8_t*>(payload.data()),
                                               payload.size())
                     .failed());
    EXPECT_EQ(clipboardUTF8(received->string().get()), "a\nb");
    NRef<NData> html = received->htmlData();
    ASSERT_TRUE(html);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(html->bytes()), html->length()),
              "<i>");  // last byte kept
}

TEST(RFBClipboardUltra, DamagedPayloadsFailAndKeepWhatWasRead) {
    NRef<RFBClipboard> clipboard = nnew<RFBClipboard>();
    // The HTML entry claims more bytes than the stream holds.
    std::string payload =
        deflated(std::string("\x00\x00\x00\x02x\x00"
                             "\xFF\xFF\xFF\xF0",
                             10));
    NResult r =
        clipboard->readUltraProvidePayload(kRFBClipboardText | kRFBClipboardHTML,
                                           reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(clipboardUTF8(clipboard->string().get()), "x");
    const std::string garbage = "not zlib at all";
    EXPECT_TRUE(clipboard
                    ->readUltraProvidePayload(
                        kRFBClipboardText, reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size())
                    .failed());
    // A bomb: far more output than the limit allows is refused before it is kept.
    std::string bomb = deflated(std::string(RFBClipboard::kMaxProvideLength + 1, 'a'));
    EXPECT_TRUE(clipboard
                    ->readUltraProvidePayload(kRFBClipboardText,
                                              reinterpret_cast<const uint8_t*>(bomb.data()), bomb.size())
                    .failed());
}

TEST(RFBClipboardRich, OnlyAcceptedTypesBecomePromises) {
    NRef<RFBClipboard> clipboard = nnew<RFBClipboard>();
    NRef<NMutableArray> types = NMutableArray::array();
    types->addObject(clipboardStr("public.html").get());
    types->addObject(clipboardStr("public.png").get());
    EXPECT_FALSE(clipboard->setPromisedRichTypes(types.get()).failed());
    ASSERT_EQ(clipboard->types()->count(), 1u);
    EXPECT_EQ(clipboardUTF8(ncast<NString>(clipboard->types()->objectAtIndexNoRetain(0))), "public.png");
    EXPECT_TRUE(clipboard->isPromiseOnly());
    EXPECT_TRUE(clipboard->setPromisedRichTypes(nullptr).failed());
    EXPECT_TRUE(clipboard->isEmpty());
}

// ---- against real servers ----

class ClipboardEvents : public NObject {
    N_OBJECT(ClipboardEvents)
public:
    void* cast(const char* token) override {
        N_CAST_AS(ClipboardEvents)
        return NObject::cast(token);
    }
    std::mutex mutex;
    int ready = 0;
    std::vector<std::string> texts;
    int promises = 0;
    std::vector<int32_t> sent;
    std::vector<std::string> received() {
        std::lock_guard<std::mutex> guard(mutex);
        return texts;
    }
};

void clipboardOnAuth(ClipboardEvents*, QDRemoteConnection::Ref connection, int32_t code) {
    if (code == 0) connection->continueWithInit();
}

void clipboardOnReady(ClipboardEvents* events, QDRemoteConnection::Ref connection) {
    {
        std::lock_guard<std::mutex> guard(events->mutex);
        events->ready++;
    }
    connection->continueWithInit();
}

void clipboardOnData(ClipboardEvents* events, QDRemoteConnection::Ref, NRef<QDClipboard> clipboard,
                     int32_t status) {
    std::lock_guard<std::mutex> guard(events->mutex);
    if (status == 0) events->texts.push_back(clipboardUTF8(clipboard->string().get()));
}

// As the application does with automatic synchronisation: promised text is asked for at once.
void clipboardOnPromises(ClipboardEvents* events, QDRemoteConnection::Ref connection,
                         NRef<QDClipboard> clipboard) {
    {
        std::lock_guard<std::mutex> guard(events->mutex);
        events->promises++;
    }
    (void)ncast<RFBConnection>(connection.get())
        ->sendClipboardDataRequest(clipboard.get());  // failure shows as no data
}

void clipboardOnSent(ClipboardEvents* events, QDRemoteConnection::Ref, int32_t status) {
    std::lock_guard<std::mutex> guard(events->mutex);
    events->sent.push_back(status);
}

struct ClipboardSession {
    NRef<ClipboardEvents> events = nnew<ClipboardEvents>();
    NRef<RFBFrameBufferHolder> holder = nnew<RFBFrameBufferHolder>();
    NRef<RFBConnection> connection = nnew<RFBConnection>();

    ClipboardSession(int port, int32_t securityType, const char* password, bool autoSync = true) {
        NRef<RFBSettings> computer = nnew<RFBSettings>();
        computer->setAddress(clipboardStr("127.0.0.1").get());
        computer->setPort(port);
        computer->setSecurityType(securityType);
        if (password) computer->setVNCPassword(clipboardStr(password).get());
        computer->setPreferredBpp(NNumber::numberWithInt(32).get());
        (void)computer->setObjectForKey(NNumber::numberWithBool(autoSync).get(),
                                        kRFBKeyClipboardIsAutoSyncEnabled);  // always 0
        NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
        args->settings = computer;
        args->options = kQDConnectionOptionClipboard | kQDConnectionOptionNoConnectionReports;
        EXPECT_FALSE(connection->initWithArgs(args.get()).failed());
        connection->setRenderer(holder.get());
        NObject* target = events.get();
        connection->callbacks().initFinished.addFunction(target, &clipboardOnAuth);
        connection->callbacks().validated.addFunction(target, &clipboardOnReady);
        auto& lists = connection->clipboardCallbacks();
        lists.dataReceived.addFunction(target, &clipboardOnData);
        lists.promisesReceived.addFunction(target, &clipboardOnPromises);
        lists.dataSent.addFunction(target, &clipboardOnSent);
    }
    ~ClipboardSession() {
        connection->cancel();
        if (started) {
            EXPECT_TRUE(waitUntil([&] { return connection->isThreadFinished(); }, kClipboardLongWait));
        }
    }
    bool started = false;
    bool startAndWait() {
        started = true;
        return !connection->start().failed() &&
               waitUntil(
                   [&] {
                       int ready;
                       {
                           std::lock_guard<std::mutex> guard(events->mutex);  // never with the session lock
                           ready = events->ready;
                       }
                       return ready > 0 || connection->isThreadFinished();
                   },
                   kClipboardLongWait) &&
               waitUntil([&] { return connection->threadState() == kRFBThreadRunning; }, kClipboardLongWait);
    }
    bool send(const char* text) {
        NRef<QDClipboard> clipboard = connection->newClipboard();
        return clipboard && !clipboard->setString(clipboardStr(text).get()).failed() &&
               !connection->sendClipboardData(clipboard.get()).failed();
    }
    bool receivedText(const std::string& text, double seconds = kClipboardLongWait) {
        return waitUntil(
            [&] {
                for (const std::string& t : events->received())
                    if (t == text) return true;
                return false;
            },
            seconds);
    }
};

// The server's clipboard through xclip: the owner process stays up until the test ends.
bool ownClipboard(peers::PeerProcess& owner, const std::string& display, const std::string& folder,
                  const std::string& text) {
    const std::string file = folder + "/clip.txt";
    return peers::writeFile(file, text) && owner.start({"env", "DISPLAY=" + display, "xclip", "-quiet",
                                                        "-selection", "clipboard", "-i", file},
                                                       folder + "/xclip.log");
}

bool clipboardReads(const std::string& display, const std::string& text, double seconds) {
    return waitUntil(
        [&] {
            return peers::runOnDisplay(display, {"xclip", "-selection", "clipboard", "-o"}).output == text;
        },
        seconds);
}

TEST(VNCClipboard, X11vncPlainCutTextBothWays) {
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid());
    peers::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.start(folder.path()));
    ASSERT_TRUE(peers::runCommand({"x11vnc", "-storepasswd", "secret12", folder.file("x11vnc.passwd")}).ok());
    peers::X11vncServer x11vnc;
    ASSERT_TRUE(x11vnc.start(folder.path(), xvfb.display(), folder.file("x11vnc.passwd"),
                             {"-nonap", "-noscr", "-nowf"}));
    ClipboardSession session(x11vnc.port(), kRFBSecurityVNCPassword, "secret12");
    ASSERT_TRUE(session.startAndWait()) << x11vnc.log();

    // Server to client: x11vnc sends Latin-1, which arrives whole.
    peers::PeerProcess owner;
    ASSERT_TRUE(ownClipboard(owner, xvfb.display(), folder.path(),
                             "Gr\xC3\xBC\xC3\x9F"
                             "e vom Server"));
    // x11vnc looks at the selection only now and then (tens of seconds).
    EXPECT_TRUE(
        session.receivedText("Gr\xC3\xBC\xC3\x9F"
                             "e vom Server",
                             kX11vncSelectionWait))
        << ::testing::PrintToString(session.events->received());
    (void)owner.stop();

    // Client to server: x11vnc announces the extended clipboard (without notifications), so the text
    // goes provided and as UTF-8 cut text, and arrives whole.
    ASSERT_TRUE(session.send("caf\xC3\xA9 \xE2\x82\xAC"));
    EXPECT_TRUE(clipboardReads(xvfb.display(), "caf\xC3\xA9 \xE2\x82\xAC", kClipboardLongWait))
        << x11vnc.log();
}

TEST(VNCClipboard, TigerVNCExtendedClipboardBothWaysWithLineEnds) {
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid());
    peers::TigerVNCServer tiger;
    ASSERT_TRUE(tiger.start(folder.path(), peers::TigerVNCOptions{})) << tiger.log();
    ClipboardSession session(tiger.port(), kRFBSecurityNone, nullptr);
    ASSERT_TRUE(session.startAndWait()) << tiger.log();

    // Server to client: a notification, our request, the provided text with its LF line ends.
    peers::PeerProcess owner;
    ASSERT_TRUE(ownClipboard(owner, tiger.display(), folder.path(), "eins\nzwei \xE2\x82\xAC\n"));
    EXPECT_TRUE(session.receivedText("eins\nzwei \xE2\x82\xAC\n")) << tiger.log();
    (void)owner.stop();

    // Client to server: announced, asked for by the server when xclip reads it, provided as UTF-8.
    ASSERT_TRUE(session.send("drei\nvier \xE2\x82\xAC"));
    EXPECT_TRUE(clipboardReads(tiger.display(), "drei\nvier \xE2\x82\xAC", kClipboardLongWait))
        << tiger.log();
}

// Automatic synchronisation off: the server hears that the client takes nothing unasked, so a copy
// on the server only announces itself; the client's own clipboard is not offered; the user's "Get
// clipboard" brings the server's text.
TEST(VNCClipboard, TigerVNCWithAutoSyncOffTheClipboardMovesOnlyWhenAsked) {
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid());
    peers::TigerVNCServer tiger;
    ASSERT_TRUE(tiger.start(folder.path(), peers::TigerVNCOptions{})) << tiger.log();
    LogCapture log;
    ClipboardSession session(tiger.port(), kRFBSecurityNone, nullptr, false);
    ASSERT_TRUE(session.startAndWait()) << tiger.log();

    peers::PeerProcess owner;
    ASSERT_TRUE(ownClipboard(owner, tiger.display(), folder.path(), "stays there"));
    ASSERT_TRUE(waitUntil([&] { return log.mentions("Ultra: clipnotify"); }, kClipboardLongWait))
        << log.text() << tiger.log();
    EXPECT_TRUE(session.events->received().empty()) << ::testing::PrintToString(session.events->received());
    {
        std::lock_guard<std::mutex> guard(session.events->mutex);
        EXPECT_EQ(session.events->promises, 0);
    }

    // The local clipboard offered as promises (as a local change offers it) does not go.
    NRef<QDClipboard> local = session.connection->newClipboard();
    ASSERT_TRUE(local && !local->setString(clipboardStr("stays here").get()).failed());
    ASSERT_FALSE(session.connection->sendClipboardPromises(local.get()).failed());

    ASSERT_FALSE(session.connection->sendClipboardDataRequest(nullptr).failed());
    EXPECT_TRUE(session.receivedText("stays there")) << log.text() << tiger.log();
    EXPECT_EQ(peers::runOnDisplay(tiger.display(), {"xclip", "-selection", "clipboard", "-o"}).output,
              "stays there");
    (void)owner.stop();
}

void clipboardOnLock(ClipboardEvents* events, QDRemoteConnection::Ref, bool locked) {
    std::lock_guard<std::mutex> guard(events->mutex);
    events->texts.push_back(locked ? "locked" : "unlocked");
}

// A lock asked for before the session runs waits; a report of the other state has it asked for again
// (no report to the owner); the matching report reaches the owner.
TEST(VNCScreenLock, ALockAskedForEarlyIsReappliedUntilTheServerReportsIt) {
    ClipboardSession session(1, kRFBSecurityNone, nullptr);
    RFBConnection* c = session.connection.get();
    c->lockStateCallbacks().addFunction(session.events.get(), &clipboardOnLock);
    EXPECT_FALSE(c->isLockStateKnown());
    EXPECT_FALSE(c->setScreenLocked(true, clipboardStr("away").get()).failed());
    c->rfbClientLockStateChanged(nullptr, false);
    EXPECT_TRUE(session.events->received().empty());
    EXPECT_FALSE(c->isLockStateKnown());
    c->rfbClientLockStateChanged(nullptr, true);
    EXPECT_EQ(session.events->received(), (std::vector<std::string>{"locked"}));
    EXPECT_TRUE(c->isLockStateKnown());
    EXPECT_TRUE(c->isScreenLocked());
}

// Input against an X client: a pointer outside the desktop is clipped, three precise scroll deltas
// of 4 make one wheel-up click (the rest waits), a wheel step down is button 5, and typed text
// arrives as keysyms.
TEST(VNCInput, PointerScrollAndTextReachAnXClient) {
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid());
    peers::TigerVNCServer tiger;
    ASSERT_TRUE(tiger.start(folder.path(), peers::TigerVNCOptions{})) << tiger.log();
    peers::PeerProcess xev;
    ASSERT_TRUE(
        xev.start({"env", "DISPLAY=" + tiger.display(), "stdbuf", "-oL", "xev", "-geometry", "640x480+0+0"},
                  folder.file("xev.log")));
    ASSERT_TRUE(waitUntil([&] {
        return peers::runOnDisplay(tiger.display(), {"xdotool", "search", "--name", "Event Tester"}).ok();
    }));
    ClipboardSession session(tiger.port(), kRFBSecurityNone, nullptr);
    ASSERT_TRUE(session.startAndWait()) << tiger.log();
    RFBConnection* c = session.connection.get();
    ASSERT_FALSE(c->sendPointerEvent(0, -5, 5000, false).failed());
    EXPECT_TRUE(waitUntil([&] {
        return peers::runOnDisplay(tiger.display(), {"xdotool", "getmouselocation"})
                   .output.find("x:0 y:479") != std::string::npos;
    }));
    auto count = [&](const std::string& what) {
        std::string log = xev.log();
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    ASSERT_FALSE(c->sendPointerEvent(0, 100, 100, false).failed());
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(c->sendScrollEvent(100, 100, 0, 4, true).failed());
    ASSERT_FALSE(c->sendScrollEvent(100, 100, 0, -1, false).failed());
    ASSERT_FALSE(c->sendString(clipboardStr("hi").get(), nullptr, 0).failed());
    EXPECT_TRUE(waitUntil([&] { return xev.log().find("keysym 0x69, i") != std::string::npos; }))
        << xev.log();
    EXPECT_EQ(count("button 4,"), 2u) << xev.log();  // one press and its release
    EXPECT_EQ(count("button 5,"), 2u);
    EXPECT_NE(xev.log().find("keysym 0x68, h"), std::string::npos);
    (void)xev.stop();
}

// The server's desktop resized with xrandr: the session follows (frame buffer and desktop), keeps
// running and draws the new size.
TEST(VNCDesktopSize, XtigervncResizeIsFollowed) {
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid());
    peers::TigerVNCServer tiger;
    ASSERT_TRUE(tiger.start(folder.path(), peers::TigerVNCOptions{})) << tiger.log();
    ClipboardSession session(tiger.port(), kRFBSecurityNone, nullptr);
    ASSERT_TRUE(session.startAndWait()) << tiger.log();
    ASSERT_TRUE(peers::runOnDisplay(tiger.display(), {"xrandr", "-s", "800x600"}).ok());
    EXPECT_TRUE(waitUntil(
        [&] {
            NRef<MQDPFrameBufferLayer> layer = session.connection->frameBufferLayer();
            NIntSize size = layer->frameBuffer()->physicalSize();
            return size.width == 800 && size.height == 600;
        },
        kClipboardLongWait));
    EXPECT_TRUE(
        waitUntil([&] { return session.holder->frameBufferRect().size.width == 800; }, kClipboardLongWait));
    // A pointer at the new bottom right reaches the server: the session still runs at the new size.
    ASSERT_FALSE(session.connection->sendPointerEvent(0, 799, 599, false).failed());
    EXPECT_TRUE(waitUntil([&] {
        return peers::runOnDisplay(tiger.display(), {"xdotool", "getmouselocation"})
                   .output.find("x:799 y:599") != std::string::npos;
    }));
    EXPECT_EQ(session.connection->threadState(), kRFBThreadRunning);
}

}  // namespace
