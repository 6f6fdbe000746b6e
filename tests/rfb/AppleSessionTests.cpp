// The VNC session against an Apple-protocol server half written in the test: a loopback listener that
// sends the handshake and whatever the test gives, and keeps what the client writes, cut into client
// messages. Covered: the clipboard (AutoPasteboard, promises asked for on a pasteboard change, data
// asked for, local content sent, paste-typing), encrypted keys with Mac key codes, the button and
// Caps Lock rules, gestures, drag and drop, display information (display re-selection, the desktop
// resized, the lock bit, an implausible size ending the connection) and the user's name. Against the
// plain 3.8 server half: a new desktop size, the encodings a computer at its default settings asks
// for, the next update request sent as an update begins, and the levels a slow link moves to.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RFBTestSupport.h"
#include "connection/QDConnectionOptions.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "keyboard/QDKeysyms.h"
#include "peers/PeerProcess.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBLinkSpeed.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "support/Waiting.h"

namespace {

constexpr double kWait = 60.0;

Bytes appleBE16(uint16_t v) {
    return Bytes{uint8_t(v >> 8), uint8_t(v)};
}
Bytes appleBE32(uint32_t v) {
    return Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
Bytes appleText(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
uint32_t u32At(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint16_t u16At(const Bytes& b, size_t at) {
    return uint16_t(b[at] << 8 | b[at + 1]);
}
Bytes appleDeflated(const Bytes& plain) {
    Bytes out(compressBound(plain.size()));
    uLongf length = out.size();
    EXPECT_EQ(compress(out.data(), &length, plain.data(), plain.size()), Z_OK);
    out.resize(length);
    return out;
}
std::string appleInflated(const Bytes& compressed, size_t size) {
    std::string out(size, '\0');
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return "<no zlib>";
    z.next_in = const_cast<Bytef*>(compressed.data());
    z.avail_in = uInt(compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    (void)inflate(&z, Z_SYNC_FLUSH);
    out.resize(size - z.avail_out);
    (void)inflateEnd(&z);
    return out;
}

Bytes appleUpdateOf(const Bytes& rectangle) {
    return Bytes{0, 0} + appleBE16(1) + rectangle;
}
Bytes appleRectHeader(uint16_t w, uint16_t h, int32_t encoding) {
    return appleBE16(0) + appleBE16(0) + appleBE16(w) + appleBE16(h) + appleBE32(uint32_t(encoding));
}
Bytes displayInfo(uint16_t w, uint16_t h, uint32_t flags, uint32_t id) {
    return appleUpdateOf(appleRectHeader(w, h, 1101) + appleBE16(w) + appleBE16(h) + appleBE32(flags) +
                         appleBE16(1) + appleBE32(id) + appleBE16(w) + appleBE16(h) + appleBE32(0) +
                         Bytes(16, 0));
}
// DisplayInfo2 of one display: its logical rectangle, the scaled one half its size.
Bytes displayInfo2(uint16_t w, uint16_t h, uint32_t flags, uint32_t id) {
    Bytes record = Bytes(16, 0) + appleBE32(id) + appleBE16(0) + appleBE16(0) + appleBE16(h) + appleBE16(w) +
                   appleBE16(0) + appleBE16(0) + appleBE16(uint16_t(h / 2)) + appleBE16(uint16_t(w / 2)) +
                   appleBE32(0) + Bytes(16, 0);
    return appleUpdateOf(appleRectHeader(1, 1, 1105) + appleBE16(22) + appleBE16(1) + appleBE16(w) +
                         appleBE16(h) + appleBE16(uint16_t(w / 2)) + appleBE16(uint16_t(h / 2)) +
                         appleBE32(id) + appleBE32(flags) + appleBE16(1) + record);
}
Bytes appleMisc(uint16_t code) {
    return Bytes{20, 0, 0, 0, 0, 0} + appleBE16(code);
}
Bytes appleScrap(QDClipboard* clipboard) {
    NRef<NMutableData> scrap = clipboard->appleScrapData();
    return Bytes(scrap->bytes(), scrap->bytes() + scrap->length());
}
// ServerClipboardResponse (or, with type 32, ServerDragEvent) carrying the scrap.
Bytes scrapMessage(uint8_t type, uint32_t id, const Bytes& scrap) {
    Bytes packed = appleDeflated(scrap);
    return Bytes{type, 0, 0, 0} + appleBE32(id) + appleBE32(uint32_t(scrap.size())) +
           appleBE32(uint32_t(packed.size())) + packed;
}

// The server half: accepts one client on 127.0.0.1, sends the handshake (of an Apple server with the
// commands it allows, or of a plain 3.8 server) and what the test adds, and keeps the client's bytes.
class AppleServerHalf {
public:
    explicit AppleServerHalf(const std::vector<int>& commands, bool apple = true) : apple_(apple) {
        listener_ = peers::listenOnLoopbackPort(1, &port_);
        if (listener_ < 0) return;
        thread_ = std::thread([this, commands] { run(commands); });
    }
    ~AppleServerHalf() {
        ::shutdown(listener_, SHUT_RDWR);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (peer_ >= 0) ::shutdown(peer_, SHUT_RDWR);
        }
        if (thread_.joinable()) thread_.join();
        if (peer_ >= 0) close(peer_);
        close(listener_);
    }
    int port() const { return port_; }
    void send(const Bytes& bytes) {
        int peer;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            peer = peer_;
        }
        size_t at = 0;
        while (peer >= 0 && at < bytes.size()) {
            ssize_t n = ::send(peer, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += size_t(n);
        }
    }
    // The client's messages after its version, security type and ClientInit, in order.
    std::vector<Bytes> messages() {
        Bytes all;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            all = received_;
        }
        std::vector<Bytes> out;
        for (size_t at = kHandshakeLength; at < all.size();) {
            size_t length = messageLength(all, at);
            if (length == 0 || at + length > all.size()) break;
            out.emplace_back(all.begin() + at, all.begin() + at + length);
            at += length;
        }
        return out;
    }
    std::vector<Bytes> messagesOfType(uint8_t type) {
        std::vector<Bytes> out;
        for (const Bytes& m : messages())
            if (m[0] == type) out.push_back(m);
        return out;
    }
    bool waitForCount(uint8_t type, size_t count) {
        return waitUntil([&] { return messagesOfType(type).size() >= count; }, kWait);
    }

private:
    static constexpr size_t kHandshakeLength = 12 + 1 + 1;

    // The length of the client message at `at`, 0 when unknown or not yet whole enough to tell.
    static size_t messageLength(const Bytes& b, size_t at) {
        auto need = [&](size_t n) { return at + n <= b.size(); };
        switch (b[at]) {
            case 0:
                return 20;
            case 2:
                return need(4) ? 4 + 4 * size_t(u16At(b, at + 2)) : 0;
            case 3:
                return 10;
            case 4:
            case 11:
            case 13:
            case 14:
            case 20:
            case 21:
                return 8;
            case 5:
                return 6;
            case 6:
                return need(8) ? 8 + size_t(u32At(b, at + 4)) : 0;
            case 9:
                return 16;
            case 10:
                return 4;
            case 12:
                return need(6) ? 6 + size_t(u16At(b, at + 4)) : 0;
            case 16:
                return 18;
            case 18:
                return need(4) ? (u16At(b, at + 2) == 1 ? 12 : 8) : 0;
            case 23:
                return need(4) ? 4 + size_t(u16At(b, at + 2)) : 0;
            case 31:
            case 32:
                return need(16) ? 16 + size_t(u32At(b, at + 12)) : 0;
            case 33:
                return 66;
            case 131:
            case 132:
                return countedLength(b, at, 2);
            case 133:
                return countedLength(b, at, 3);
            default:
                return 0;
        }
    }
    // A rich-clipboard message: 8 header bytes, then `fields` U32-counted fields.
    static size_t countedLength(const Bytes& b, size_t at, int fields) {
        size_t length = 8;
        for (int i = 0; i < fields; ++i) {
            if (at + length + 4 > b.size()) return 0;
            length += 4 + size_t(u32At(b, at + length));
        }
        return length;
    }

    Bytes handshake(const std::vector<int>& commands) {
        const Bytes format = {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
        Bytes pixels(4 * 2 * 4, 0x40);
        if (!apple_) {
            return appleText("RFB 003.008\n") + Bytes{1, 1} + appleBE32(0) + appleBE16(4) + appleBE16(2) +
                   format + appleBE32(3) + appleText("box") +
                   appleUpdateOf(appleRectHeader(4, 2, 0) + pixels);
        }
        Bytes bitmap(16, 0);
        for (int k : commands) bitmap[size_t(k / 8)] |= uint8_t(0x80 >> (k % 8));
        const Bytes name = Bytes{0, 0} + appleBE32(2) + bitmap + appleText("mac");
        return appleText("RFB 003.889\n") + Bytes{1, 1} + appleBE32(0) + appleBE16(4) + appleBE16(2) +
               format + appleBE32(uint32_t(name.size())) + name + displayInfo(4, 2, 0, 7) +
               appleUpdateOf(appleRectHeader(4, 2, 0) + pixels);
    }

    void run(const std::vector<int>& commands) {
        int peer = accept(listener_, nullptr, nullptr);
        if (peer < 0) return;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            peer_ = peer;
        }
        send(handshake(commands));
        uint8_t buffer[4096];
        for (;;) {
            ssize_t n = recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            std::lock_guard<std::mutex> guard(mutex_);
            received_.insert(received_.end(), buffer, buffer + n);
        }
    }

    const bool apple_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    int peer_ = -1;
    Bytes received_;
};

// What the owner heard.
class Heard : public NObject {
    N_OBJECT(Heard)
public:
    void* cast(const char* token) override {
        N_CAST_AS(Heard)
        return NObject::cast(token);
    }
    std::mutex mutex;
    int ready = 0;
    std::vector<std::string> events;
    void note(const std::string& line) {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back(line);
    }
    bool heard(const std::string& line) {
        return waitUntil(
            [&] {
                std::lock_guard<std::mutex> guard(mutex);
                for (const std::string& e : events)
                    if (e == line) return true;
                return false;
            },
            kWait);
    }
};

std::string typesOf(QDClipboard* clipboard) {
    std::string out;
    NRef<NMutableArray> types = clipboard->types();
    for (uint64_t i = 0; i < types->count(); ++i)
        out +=
            (i ? "," : "") + ncast<NString>(types->objectAtIndexNoRetain(i))->stdString(NStringEncodingUTF8);
    return out;
}

void appleOnAuth(Heard*, QDRemoteConnection::Ref connection, int32_t code) {
    if (code == 0) connection->continueWithInit();
}
void appleOnReady(Heard* heard, QDRemoteConnection::Ref connection) {
    {
        std::lock_guard<std::mutex> guard(heard->mutex);
        heard->ready++;
    }
    connection->continueWithInit();
}
void appleOnError(Heard* heard, QDRemoteConnection::Ref, int32_t code) {
    heard->note("error " + std::to_string(code));
}
void appleOnPromises(Heard* heard, QDRemoteConnection::Ref, NRef<QDClipboard> clipboard) {
    heard->note("promises " + typesOf(clipboard.get()));
}
void appleOnData(Heard* heard, QDRemoteConnection::Ref, NRef<QDClipboard> clipboard, int32_t status) {
    NRef<NString> s = clipboard->string();
    heard->note("data " + (s ? s->stdString(NStringEncodingUTF8) : std::string("-")) + " " +
                std::to_string(status));
}
void appleOnSent(Heard* heard, QDRemoteConnection::Ref, int32_t status) {
    heard->note("sent " + std::to_string(status));
}
void onBell(Heard* heard, QDRemoteConnection::Ref) {
    heard->note("bell");
}
void onSize(Heard* heard, QDRemoteConnection::Ref, int32_t w, int32_t h) {
    heard->note("size " + std::to_string(w) + "x" + std::to_string(h));
}
void appleOnLock(Heard* heard, QDRemoteConnection::Ref, bool locked) {
    heard->note(locked ? "locked" : "unlocked");
}
void onUser(Heard* heard, QDRemoteConnection::Ref, NRef<NString> user, NRef<NObject>) {
    heard->note("user " + user->stdString(NStringEncodingUTF8));
}
void onDrag(Heard* heard, QDRemoteConnection::Ref, NRef<QDAppleDrag> drag) {
    heard->note("drag " + typesOf(drag->clipboard().get()));
}

// The server asks for data of a promised type: the owner answers with its text.
void onAsked(Heard* heard, QDRemoteConnection::Ref connection, NRef<QDClipboard> wanted) {
    heard->note("asked " + (wanted ? typesOf(wanted.get()) : std::string("-")));
    RFBConnection* session = ncast<RFBConnection>(connection.get());
    NRef<QDClipboard> answer = session->newClipboard();
    if (answer && !answer->setString(NSTR("lokal")).failed()) (void)session->sendClipboardData(answer.get());
}

Bytes appleCounted(const std::string& s) {
    return appleBE32(uint32_t(s.size())) + appleText(s);
}
Bytes rich(uint8_t type, uint32_t id, const std::vector<std::string>& fields) {
    Bytes out = Bytes{type, 0, 0, 0} + appleBE32(id);
    for (const std::string& f : fields) out = out + appleCounted(f);
    return out;
}

// Commands an Apple server allows: session visibility (lock), drag, AutoPasteboard, gestures, drop.
const std::vector<int> kCommands = {12, 14, 21, 23, 32};

struct AppleSession {
    AppleServerHalf server;
    NRef<Heard> heard = nnew<Heard>();
    NRef<RFBFrameBufferHolder> holder = nnew<RFBFrameBufferHolder>();
    NRef<RFBConnection> connection = nnew<RFBConnection>();

    explicit AppleSession(const std::vector<int>& commands = kCommands, bool apple = true)
        : server(commands, apple) {
        NRef<RFBSettings> computer = nnew<RFBSettings>();
        computer->setAddress(NSTR("127.0.0.1"));
        computer->setPort(server.port());
        computer->setPreferredBpp(NNumber::numberWithInt(32).get());
        if (apple) computer->setServerType(kRFBServerTypeApple);
        computer->setSecurityType(kRFBSecurityNone);
        (void)computer->setObjectForKey(kRFBAppleQualityLevelHighest, kRFBKeyAppleQualityLevel);  // always 0
        (void)computer->setObjectForKey(NNumber::numberWithBool(false).get(),
                                        kRFBKeyAppleAutoUpdateFramebuffer);  // always 0
        (void)computer->setObjectForKey(NNumber::numberWithBool(true).get(),
                                        kRFBKeyClipboardIsAutoSyncEnabled);  // always 0
        NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
        args->settings = computer;
        args->options = kQDConnectionOptionClipboard | kQDConnectionOptionDragAndDrop |
                        kQDConnectionOptionNoConnectionReports;
        EXPECT_FALSE(connection->initWithArgs(args.get()).failed());
        connection->setRenderer(holder.get());
        NObject* t = heard.get();
        connection->callbacks().initFinished.addFunction(t, &appleOnAuth);
        connection->callbacks().validated.addFunction(t, &appleOnReady);
        connection->callbacks().error.addFunction(t, &appleOnError);
        connection->callbacks().sizeChanged.addFunction(t, &onSize);
        connection->callbacks().bell.addFunction(t, &onBell);
        connection->clipboardCallbacks().promisesReceived.addFunction(t, &appleOnPromises);
        connection->clipboardCallbacks().dataReceived.addFunction(t, &appleOnData);
        connection->clipboardCallbacks().dataSent.addFunction(t, &appleOnSent);
        connection->lockStateCallbacks().addFunction(t, &appleOnLock);
        connection->rfbCallbacks().userInfo.addFunction(t, &onUser);
        connection->dragEventCallbacks().addFunction(t, &onDrag);
        connection->clipboardCallbacks().dataRequested.addFunction(t, &onAsked);
    }
    ~AppleSession() {
        connection->cancel();
        EXPECT_TRUE(waitUntil([&] { return connection->isThreadFinished(); }, kWait));
    }
    bool start() {
        return !connection->start().failed() && waitUntil(
                                                    [&] {
                                                        std::lock_guard<std::mutex> guard(heard->mutex);
                                                        return heard->ready > 0;
                                                    },
                                                    kWait);
    }
    // A settings value of the running session, set under its lock.
    void set(NString* key, NObject* value) {
        NLockGuard guard(connection->lock());
        (void)connection->settings()->setObjectForKey(value, key);  // always 0
    }
    bool boolSetting(const char* key) {
        NLockGuard guard(connection->lock());
        return connection->settings()->boolForKey(NString::stringWithUTF8String(key).get());
    }
};

TEST(VNCAppleSession, ClipboardPromisesDataAndLocalContent) {
    AppleSession s;
    ASSERT_TRUE(s.start());
    // Automatic synchronisation on: AutoPasteboard 1, promises may be sent, nothing asked by hand.
    ASSERT_TRUE(s.server.waitForCount(21, 1));
    EXPECT_EQ(s.server.messagesOfType(21)[0], (Bytes{21, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_TRUE(s.boolSetting("clipboard.canSendPromises"));
    EXPECT_FALSE(s.boolSetting("clipboard.canUserRequest"));

    // The server's pasteboard changed: promises are asked for under a fresh id, the answer with that
    // id is a list of promises.
    s.server.send(appleMisc(2));
    ASSERT_TRUE(s.server.waitForCount(11, 1));
    const Bytes request = s.server.messagesOfType(11)[0];
    EXPECT_EQ(request[1], 1);
    const uint32_t id = u32At(request, 4);
    EXPECT_NE(id, 0u);
    NRef<QDClipboard> promised = nnew<QDClipboard>();
    promised->setPromisedTypes(NArray::arrayWithObject(NSTR("public.utf8-plain-text")).get());
    s.server.send(scrapMessage(31, id, appleScrap(promised.get())));
    EXPECT_TRUE(s.heard->heard("promises public.utf8-plain-text"));

    // The data asked for (id 0 after a promises request, else 0x12345678): the answer is data, not
    // promises, whatever id it carries.
    ASSERT_FALSE(s.connection->sendClipboardDataRequest(promised.get()).failed());
    ASSERT_FALSE(s.connection->sendClipboardDataRequest(promised.get()).failed());
    ASSERT_TRUE(s.server.waitForCount(11, 3));
    EXPECT_EQ(s.server.messagesOfType(11)[1], (Bytes{11, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.server.messagesOfType(11)[2], (Bytes{11, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}));
    NRef<QDClipboard> remote = nnew<QDClipboard>();
    ASSERT_FALSE(remote->setString(NSTR("vom Mac")).failed());
    s.server.send(scrapMessage(31, 0, appleScrap(remote.get())));
    EXPECT_TRUE(s.heard->heard("data vom Mac 0"));

    // Local content goes out as scrap data in ClipboardSend, and the owner hears it was sent.
    NRef<QDClipboard> local = s.connection->newClipboard();
    ASSERT_TRUE(local);
    ASSERT_FALSE(local->setString(NSTR("hier")).failed());
    ASSERT_FALSE(s.connection->sendClipboardData(local.get()).failed());
    ASSERT_TRUE(s.server.waitForCount(31, 1));
    const Bytes send = s.server.messagesOfType(31)[0];
    EXPECT_EQ(send[2], 0);  // not only promises
    NRef<QDClipboard> check = nnew<QDClipboard>();
    const std::string scrap = appleInflated(Bytes(send.begin() + 16, send.end()), u32At(send, 8));
    ASSERT_FALSE(
        check->fillWithAppleScrapData(NData::dataWithBytes(scrap.data(), scrap.size()).get()).failed());
    EXPECT_EQ(check->string()->stdString(NStringEncodingUTF8), "hier");
    EXPECT_TRUE(s.heard->heard("sent 0"));
}

// Keys after the Apple authentication (type 31) are encrypted with the Mac key code of the keysym
// (Insert arrives as Help); the pointer is not (it is for types 30 and 32), its middle and right
// buttons are exchanged and it is clipped to the desktop; Caps Lock is a held key.
TEST(VNCAppleSession, EncryptedKeysButtonsAndCapsLock) {
    AppleSession s;
    ASSERT_TRUE(s.start());
    const Bytes key = bytesOf("00112233445566778899aabbccddeeff");
    ASSERT_EQ(s.connection->client()->createCryptors(key.data()), NResultOK);
    s.set(kRFBKeySecurityType, NNumber::numberWithInt(kRFBSecurityApple31).get());
    EXPECT_TRUE(s.connection->sendsKeysEncrypted());

    ASSERT_FALSE(s.connection->sendXKeysym(kXK_Insert, 0, QDKeysymAction::press()).failed());
    ASSERT_FALSE(s.connection->sendPointerEvent(4, -5, 5000, false).failed());
    ASSERT_FALSE(s.connection->changeCapsLockState(QDCapsLockChange{true, true, false}).failed());
    ASSERT_FALSE(
        s.connection->changeCapsLockState(QDCapsLockChange{true, true, false}).failed());  // no second press
    ASSERT_FALSE(s.connection->changeCapsLockState(QDCapsLockChange{false, false, false}).failed());
    ASSERT_TRUE(s.server.waitForCount(16, 3));
    ASSERT_TRUE(s.server.waitForCount(5, 1));
    EXPECT_EQ(s.server.messagesOfType(5).back(), (Bytes{5, 2, 0, 0, 0, 1}));
    const std::vector<Bytes> events = s.server.messagesOfType(16);
    ASSERT_EQ(events.size(), 3u);
    ReferenceAES open(key, nullptr, false);
    struct Expected {
        uint8_t flag;
        uint8_t down;
        uint32_t keysym;
    };
    const Expected expected[] = {{1, 1, 0xFF6A}, {1, 1, 0xFFE5}, {1, 0, 0xFFE5}};
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i][1], expected[i].flag);
        const Bytes block = open.run(Bytes(events[i].begin() + 2, events[i].end()));
        EXPECT_EQ(block[0], 0xFF);
        EXPECT_EQ(block[1], expected[i].down);
        EXPECT_EQ(u32At(block, 2), expected[i].keysym);
        EXPECT_EQ(u16At(block, 12), 44);  // a Mac key code follows
    }
    EXPECT_EQ(u16At(open.run(Bytes(events[0].begin() + 2, events[0].end())), 14), 0x72);  // the Help key
}

// Gestures reach a server that takes them and are refused by one that does not; text is pasted
// through the clipboard when the computer asks for it; a drag's reply reaches the owner.
TEST(VNCAppleSession, GesturesPasteTypingAndDrag) {
    {
        AppleSession refusing(std::vector<int>{12});
        ASSERT_TRUE(refusing.start());
        EXPECT_FALSE(refusing.connection->gesturesSupported());
        EXPECT_EQ(refusing.connection->sendGestureMagnify(1.5, 1, 1).code(), NResultFail.code());
        EXPECT_EQ(refusing.connection->startDrag(), NResultOK);  // no dragging: nothing sent
    }
    AppleSession s;
    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.connection->gesturesSupported());
    ASSERT_FALSE(s.connection->sendGestureSmartMagnify(3, 1).failed());
    ASSERT_TRUE(s.server.waitForCount(23, 1));

    s.set(kRFBKeyAppleKeyboardModeSendClipboard, NNumber::numberWithBool(true).get());
    ASSERT_FALSE(s.connection->sendString(NSTR("getippt"), nullptr, 0).failed());
    ASSERT_TRUE(s.server.waitForCount(31, 1));
    const Bytes send = s.server.messagesOfType(31)[0];
    const std::string scrap = appleInflated(Bytes(send.begin() + 16, send.end()), u32At(send, 8));
    NRef<QDClipboard> pasted = nnew<QDClipboard>();
    ASSERT_FALSE(
        pasted->fillWithAppleScrapData(NData::dataWithBytes(scrap.data(), scrap.size()).get()).failed());
    EXPECT_EQ(pasted->string()->stdString(NStringEncodingUTF8), "getippt");
    EXPECT_TRUE(s.server.waitForCount(4, 2));  // the paste shortcut's keys

    ASSERT_FALSE(s.connection->startDrag().failed());
    ASSERT_TRUE(s.server.waitForCount(14, 1));
    const uint32_t dragId = u32At(s.server.messagesOfType(14)[0], 4);
    EXPECT_NE(dragId, 0u);
    NRef<QDClipboard> dragged = nnew<QDClipboard>();
    ASSERT_FALSE(dragged->setString(NSTR("x")).failed());
    s.server.send(scrapMessage(32, dragId, appleScrap(dragged.get())));
    EXPECT_TRUE(s.heard->heard("drag " + typesOf(dragged.get())));
}

// The first display information names display 7 while the settings hold the combined view: the
// combined view is asked for again. Later ones resize the desktop and carry the lock bit; the user's
// name arrives; a size no server has ends the connection.
TEST(VNCAppleSession, DisplaysLockUserAndAnImplausibleSize) {
    AppleSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.server.waitForCount(13, 1));
    EXPECT_EQ(s.server.messagesOfType(13)[0], (Bytes{13, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(s.heard->heard("unlocked"));

    s.server.send(displayInfo2(8, 4, 1, 0xFFFFFFFF));
    EXPECT_TRUE(s.heard->heard("size 8x4"));
    EXPECT_TRUE(s.heard->heard("locked"));
    {
        NRef<RFBFramebuffer> fb = s.connection->frameBufferLayer()->frameBuffer();
        NLockGuard pixelGuard(fb->lock());  // the size and the scale as the session set them together
        EXPECT_EQ(fb->physicalSize().width, 4);
        EXPECT_DOUBLE_EQ(fb->scale(), 0.5);
    }
    EXPECT_EQ(s.holder->frameBufferRect().size.width, 8);

    s.server.send(appleUpdateOf(appleRectHeader(0, 0, 1102) + appleBE16(4) + appleText("anna")));
    EXPECT_TRUE(s.heard->heard("user anna"));

    s.server.send(displayInfo(5120, 5124, 0, 7));
    EXPECT_TRUE(s.heard->heard("error " + std::to_string(NResultRFBBadServerInit.code())));
}

// A lock asked for before the session runs is sent when the first display information reports the
// screen unlocked (that report does not reach the owner); the next report, locked, does.
TEST(VNCAppleSession, AnEarlyLockIsAppliedAtTheFirstReport) {
    AppleSession s;
    ASSERT_FALSE(s.connection->setScreenLocked(true, NSTR("away")).failed());
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.server.waitForCount(12, 1));
    EXPECT_EQ(s.server.messagesOfType(12)[0], (Bytes{12, 0, 0, 0, 0, 4} + appleText("away")));
    s.server.send(displayInfo(4, 2, 1, 7));
    EXPECT_TRUE(s.heard->heard("locked"));
    EXPECT_TRUE(s.connection->isScreenLocked());
    std::lock_guard<std::mutex> guard(s.heard->mutex);
    for (const std::string& e : s.heard->events) EXPECT_NE(e, "unlocked");
}

// A server of the rich clipboard: a first announcement without types makes it one (the menu's keys
// change and are reported); local promises are announced with a growing sequence number and the data
// of a requested type follows; the server's announced types are filtered, asked for and delivered.
TEST(VNCRichClipboard, PromisesRequestsAndData) {
    AppleSession s({}, false);
    ASSERT_TRUE(s.start());
    EXPECT_FALSE(s.boolSetting("clipboard.canSendPromises"));
    s.server.send(rich(131, 0, {}));
    ASSERT_TRUE(waitUntil([&] { return s.boolSetting("clipboard.canSendPromises"); }, kWait));
    {
        NLockGuard guard(s.connection->lock());
        EXPECT_EQ(s.connection->settings()->stringForKey(kRFBKeyServerType)->stdString(NStringEncodingUTF8),
                  "serverType.vine");
    }

    NRef<QDClipboard> promises = s.connection->newClipboard();
    promises->setPromisedTypes(NArray::arrayWithObject(NSTR("public.utf8-plain-text")).get());
    ASSERT_FALSE(s.connection->sendClipboardPromises(promises.get()).failed());
    ASSERT_TRUE(s.server.waitForCount(131, 1));
    ASSERT_FALSE(s.connection->sendClipboardPromises(promises.get()).failed());
    ASSERT_TRUE(s.server.waitForCount(131, 2));
    const std::vector<Bytes> announced = s.server.messagesOfType(131);
    EXPECT_EQ(announced[0], rich(131, 1, {"Apple CFPasteboard general", "public.utf8-plain-text"}));
    EXPECT_EQ(u32At(announced[1], 4), 2u);

    s.server.send(rich(132, 9, {"general", "public.utf8-plain-text"}));
    EXPECT_TRUE(s.heard->heard("asked public.utf8-plain-text"));
    ASSERT_TRUE(s.server.waitForCount(133, 1));
    EXPECT_EQ(s.server.messagesOfType(133)[0], rich(133, 2, {"general", "public.utf8-plain-text", "lokal"}));

    s.server.send(rich(131, 5, {"general", "public.html\tpublic.utf8-plain-text"}));
    EXPECT_TRUE(s.heard->heard("promises public.utf8-plain-text"));
    NRef<QDClipboard> wanted = nnew<QDClipboard>();
    wanted->setPromisedTypes(NArray::arrayWithObject(NSTR("public.utf8-plain-text")).get());
    ASSERT_FALSE(s.connection->sendClipboardDataRequest(wanted.get()).failed());
    ASSERT_TRUE(s.server.waitForCount(132, 1));
    EXPECT_EQ(s.server.messagesOfType(132)[0], rich(132, 0xFFFFFFFF, {"general", "public.utf8-plain-text"}));
    s.server.send(rich(133, 6, {"general", "public.utf8-plain-text", "hallo"}));
    EXPECT_TRUE(s.heard->heard("data hallo 0"));
}

// A new desktop size resizes the frame buffer, so the rectangles of the new size are drawn, and the
// owner hears the size.
TEST(VNCDesktopSize, TheFrameBufferFollowsTheServer) {
    AppleSession s({}, false);
    ASSERT_TRUE(s.start());
    Bytes pixels(8 * 6 * 4, 0x7f);
    s.server.send(appleUpdateOf(appleRectHeader(8, 6, -223)) +
                  appleUpdateOf(appleRectHeader(8, 6, 0) + pixels));
    EXPECT_TRUE(s.heard->heard("size 8x6"));
    ASSERT_TRUE(waitUntil(
        [&] {
            // The pixels are read under the frame buffer's lock, which the decoders hold while they
            // write them.
            NRef<RFBFramebuffer> fb = s.connection->frameBufferLayer()->frameBuffer();
            NLockGuard pixelGuard(fb->lock());
            return fb->physicalSize().width == 8 && fb->pixelData()[(5 * 8 + 7) * 4] == 0x7f;
        },
        kWait));
    EXPECT_EQ(s.holder->frameBufferRect().size.height, 6);
    s.server.send(appleUpdateOf(appleRectHeader(1, 1, 0) + Bytes(4, 0)) +
                  Bytes{2});  // still in step: the bell follows
    EXPECT_TRUE(s.heard->heard("bell"));
    std::lock_guard<std::mutex> guard(s.heard->mutex);
    for (const std::string& e : s.heard->events) EXPECT_EQ(e.find("error"), std::string::npos) << e;
}

// The encodings of the client's SetEncodings messages, in order.
std::vector<std::vector<int32_t>> setEncodingsLists(AppleServerHalf& server) {
    std::vector<std::vector<int32_t>> lists;
    for (const Bytes& m : server.messagesOfType(2)) {
        std::vector<int32_t> list;
        for (size_t at = 4; at + 4 <= m.size(); at += 4) list.push_back(int32_t(u32At(m, at)));
        lists.push_back(list);
    }
    return lists;
}

size_t countOf(const std::vector<int32_t>& list, int32_t value) {
    return size_t(std::count(list.begin(), list.end(), value));
}

// A computer whose encodings are at their default: Tight first, then ZRLE, with the fastest step's
// compression level and JPEG quality, and with no depth chosen the fastest step's (full colour); one
// with a list of its own gets that list and the highest quality alone, as before, and its depth.
TEST(VNCSessionEncodings, TheDefaultAsksForTightWithLevelsAnOwnListAsItIs) {
    {
        AppleSession s({}, false);
        {
            NLockGuard guard(s.connection->lock());
            ncast<RFBSettings>(s.connection->settings().get())->setPreferredBpp(nullptr);  // never chosen
        }
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.server.waitForCount(2, 1));
        ASSERT_TRUE(s.server.waitForCount(0, 1));
        EXPECT_EQ(s.server.messagesOfType(0)[0][4], RFBLinkSpeed::kAutomaticDepth);
        const std::vector<int32_t> list = setEncodingsLists(s.server)[0];
        ASSERT_GE(list.size(), 2u);
        EXPECT_EQ(list[0], kRFBEncodingTight);
        EXPECT_EQ(list[1], kRFBEncodingZRLE);
        const RFBLinkSpeed::Choice first = RFBLinkSpeed::initialChoice();
        EXPECT_EQ(countOf(list, RFBLinkSpeed::compressionPseudoEncoding(first.compressionLevel)), 1u);
        EXPECT_EQ(countOf(list, RFBLinkSpeed::qualityPseudoEncoding(first.jpegQuality)), 1u);
        for (int32_t quality = -32; quality <= -23; ++quality) {
            if (quality != RFBLinkSpeed::qualityPseudoEncoding(first.jpegQuality)) {
                EXPECT_EQ(countOf(list, quality), 0u) << quality;
            }
        }
    }
    {
        AppleSession s({}, false);
        NRef<NMutableArray> own = NMutableArray::array();
        own->addObject(
            NMutableArray::arrayWithObjects(NSTR("ZRLE"), NNumber::numberWithBool(true).get()).get());
        {
            NLockGuard guard(s.connection->lock());
            RFBSettings* settings = ncast<RFBSettings>(s.connection->settings().get());
            settings->setPreferredEncodings(own.get());
            settings->setPreferredBpp(NNumber::numberWithInt(16).get());
        }
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.server.waitForCount(2, 1));
        ASSERT_TRUE(s.server.waitForCount(0, 1));
        EXPECT_EQ(s.server.messagesOfType(0)[0][4], 16);
        const std::vector<int32_t> list = setEncodingsLists(s.server)[0];
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list[0], kRFBEncodingZRLE);
        EXPECT_EQ(countOf(list, kRFBEncodingTight), 0u);
        EXPECT_EQ(countOf(list, -23), 1u);
        for (int32_t level = -256; level <= -247; ++level) EXPECT_EQ(countOf(list, level), 0u) << level;
    }
}

// The next request goes out as soon as an update's header is in, before its rectangles: the server
// prepares the next update while this one is read.
TEST(VNCSessionUpdates, TheNextRequestGoesAsSoonAsAnUpdateBegins) {
    AppleSession s({}, false);
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.connection->waitForUpdates(1, kWait));
    ASSERT_TRUE(s.server.waitForCount(3, 1));
    const size_t before = s.server.messagesOfType(3).size();
    // The header and the rectangle's header, the pixels held back.
    s.server.send(appleUpdateOf(appleRectHeader(4, 2, 0)));
    ASSERT_TRUE(s.server.waitForCount(3, before + 1));
    const Bytes early = s.server.messagesOfType(3)[before];
    EXPECT_EQ(early[1], 1);  // incremental
    EXPECT_EQ(s.connection->completedUpdates(), 1u);
    s.server.send(Bytes(4 * 2 * 4, 0x55));
    EXPECT_TRUE(s.connection->waitForUpdates(2, kWait));
}

// Updates that come slowly over the link (big ones, each sent in pieces with pauses between them)
// move the automatic choice to more compression and a lower JPEG quality, told to the server in a
// SetEncodings of its own.
TEST(VNCSessionEncodings, ASlowLinkMovesTheLevels) {
    AppleSession s({}, false);
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.server.waitForCount(2, 1));
    // 1,200 small raw rectangles: about 52 KB an update, over at least 100 ms.
    constexpr int kRectangles = 1200;
    Bytes rectangle = appleRectHeader(4, 2, 0) + Bytes(4 * 2 * 4, 0x33);
    Bytes update = Bytes{0, 0} + appleBE16(kRectangles);
    for (int i = 0; i < kRectangles; ++i) update = update + rectangle;
    ASSERT_GE(update.size(), RFBLinkSpeed::kSmallUpdateBytes);
    constexpr size_t kPieces = 10;
    bool moved = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!moved && std::chrono::steady_clock::now() < deadline) {
        for (size_t piece = 0; piece < kPieces; ++piece) {
            const size_t from = update.size() * piece / kPieces, to = update.size() * (piece + 1) / kPieces;
            s.server.send(Bytes(update.begin() + long(from), update.begin() + long(to)));
            // The link's pace, not a wait for the client: the client measures what it is sent.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        moved = setEncodingsLists(s.server).size() >= 2;
    }
    ASSERT_TRUE(moved) << "no second SetEncodings";
    const std::vector<int32_t> list = setEncodingsLists(s.server)[1];
    EXPECT_EQ(list[0], kRFBEncodingTight);
    int32_t level = -1, quality = -1;
    for (int32_t e : list) {
        if (e >= -256 && e <= -247) level = e + 256;
        if (e >= -32 && e <= -23) quality = e + 32;
    }
    // About 4 Mbit/s or less (a slow machine makes it slower still).
    EXPECT_GE(level, 6);
    EXPECT_LE(quality, 6);
    EXPECT_GE(quality, 0);
}

}  // namespace
