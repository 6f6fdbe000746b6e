// The program against the project's QDP test server (in this test process, TCP on 127.0.0.1) that
// offers two sessions: the program asks for the password of the stored computer, lists the
// sessions, and the one the user picks with the keyboard is the one that connects. A cloud computer's
// link reaches the same server through the fake cloud gateway and relay on 127.0.0.1, and the viewer
// of a cloud computer of the signed-in account sends its toolbar's cloud actions (reports, chat, the
// system actions) to the main window.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramPeerWorld.h"
#include "QDPTestClipboardChannel.h"
#include "QDPTestControlServer.h"
#include "QDPTestInputChannel.h"
#include "QDPTestVideoChannel.h"
#include "clipboard/QDClipboard.h"
#include "foundation/containers/NBase64.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NPropertyList.h"
#include "net/NIORelay.h"
#include "net/NSocketStream.h"
#include "peerlink/PeerLinkTestSupport.h"
#include "peers/GatewayPeer.h"
#include "peers/RelayPeer.h"
#include "peers/VNCPeers.h"
#include "peers/WindowManagerPeer.h"
#include "peers/XvfbDisplay.h"
#include "qdp/messages/QDPClipboardMessages.h"
#include "security/NKeychainGeneric.h"
#include "servers/QDServerList.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace {

using programpeers::DisplayWorld;

constexpr char kComputerUid[] = "Q2222222-0000-0000-0000-000000000001";

// A stored own-protocol computer "Office" at the server's port: TCP, no agent, system logon (no
// password is stored, so the program asks for the credentials).
bool storeComputer(DisplayWorld& world, int64_t port, std::string* output) {
    const std::string writer = R"PY(
import os, plistlib, sys
path = os.path.join(sys.argv[1], sys.argv[2] + ".qdserver")
os.makedirs(os.path.dirname(path), exist_ok=True)
with open(path, "wb") as f:
    f.write(plistlib.dumps({"serverUid": sys.argv[2], "connectionType": "connectionTypeQDP",
        "name": "Office", "address": "127.0.0.1", "qdp.port": int(sys.argv[3]),
        "qdp.protocol": "qdp.protocol.tcp", "agent.useAgentKind": "agent.useAgentNone",
        "qdp.authType": 6, "qdp.username": "alice", "qdp.enableSound": False}, fmt=plistlib.FMT_BINARY))
)PY";
    return runTool({"python3", "-c", writer, world.path("home/.config/Quendal/servers"), kComputerUid,
                    std::to_string(port)},
                   output) == 0;
}

// The QDP test server of these tests on 127.0.0.1 (TCP): two sessions, one display of the given size
// served as NVS, with input and clipboard channels. Behind a cloud path the session is encrypted with
// the key the gateway handed out (`cloudKey`).
struct QDPProgramServer {
    static QDPTestVideoChannel::Config videoConfig(int64_t width, int64_t height) {
        QDPTestVideoChannel::Config video;
        video.stream = QDPTestVideoChannel::Stream::NVS;
        video.displays = {
            QDPTestVideoChannel::Display{1, {{0, 0}, {width, height}}, {{0, 0}, {width, height}}}};
        return video;
    }
    static QDPTestControlServer::Config controlConfig(NData* cloudKey) {
        QDPTestControlServer::Config control;
        control.sessionCount = 2;
        if (cloudKey) {
            const uint8_t* bytes = static_cast<const uint8_t*>(cloudKey->bytes());
            control.connectionKey.assign(bytes, bytes + cloudKey->length());
        }
        return control;
    }
    QDPProgramServer(int64_t width, int64_t height, NData* cloudKey = nullptr)
        : channel(videoConfig(width, height)),
          server(controlConfig(cloudKey), QDPTestServer::Transport::TCP) {
        server.setVideoChannel(&channel);
        server.addChannel(std::make_shared<QDPTestInputChannel>());
        server.addChannel(clipboard);
        server.serve();
    }
    QDPTestVideoChannel channel;
    std::shared_ptr<QDPTestClipboardChannel> clipboard = std::make_shared<QDPTestClipboardChannel>();
    QDPTestControlServer server;
};

// Signs in as alice through the credentials page of the program's session (the page proposes only a
// name typed earlier in this window: the user name first, then Tab) and presses `pickKeys` in the
// session list (the first session has the keyboard). Fatal failures end the test.
void signInAndPickASession(DisplayWorld& world, const std::vector<std::string>& pickKeys) {
    std::string requester = world.waitForWindow("Authentication: ");
    ASSERT_FALSE(requester.empty()) << world.logText();
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "windowfocus", "--sync", requester}).ok());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "type", "--delay", "20", "alice"}).ok());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "key", "Tab"}).ok());
    ASSERT_TRUE(world.typeInto(requester, "Wonderland-7"));
    std::string list = world.waitForWindow("Select session: ");
    ASSERT_FALSE(list.empty()) << world.logText();
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "windowfocus", "--sync", list}).ok());
    std::vector<std::string> keys = {"xdotool", "key"};
    keys.insert(keys.end(), pickKeys.begin(), pickKeys.end());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), keys).ok());
}

// Opens the stored computer "Office" by its link, then signs in and picks as above.
void openOfficeAndPickASession(DisplayWorld& world, const std::vector<std::string>& pickKeys) {
    world.startProgram({QStringLiteral("quendal://stored?byName=Office")});
    signInAndPickASession(world, pickKeys);
}

constexpr int kQDPPictureBand = 48;  // the rows the pinned toolbar may cover

// The screen's rows at the view's place (from the program's "placed" log line) below the pinned
// toolbar's band as "window.png", and the channel's last picture cut the same way as "served.png";
// false while there is no picture or the view has another size. `shown` says the view's size,
// `width` and `height` the picture's.
// The renderer draws the session's cursor over the picture at the remote pointer, which this server
// leaves at the screen's centre: that box (an arrow at most 32 points from its hot spot) is left out
// of both pictures.
bool cutViewAndServedPicture(DisplayWorld& world, QDPTestVideoChannel& channel, std::string* shown,
                             int32_t* width, int32_t* height) {
    const std::vector<uint8_t> picture = channel.lastPicture(width, height);
    const programpeers::ToolbarPlaces places = programpeers::latestToolbarPlaces(world.logText());
    if (picture.empty() || !places.count("view")) return false;
    const programpeers::ToolbarPlace view = places.at("view");
    *shown = std::to_string(view.width) + "x" + std::to_string(view.height);
    if (view.width != *width || view.height != *height || *height <= kQDPPictureBand) return false;
    // The served picture as a PPM file, the screen as xwd dumps it; both cut below the band.
    std::string ppm = "P6\n" + std::to_string(*width) + " " + std::to_string(*height) + "\n255\n";
    ppm.append(picture.begin(), picture.end());
    const std::string cut = std::to_string(*width) + "x" + std::to_string(*height - kQDPPictureBand);
    const int cursorX = *width / 2, cursorY = *height / 2 - kQDPPictureBand;
    const std::string cursorBox = "rectangle " + std::to_string(cursorX - 4) + "," +
                                  std::to_string(cursorY - 4) + " " + std::to_string(cursorX + 32) + "," +
                                  std::to_string(cursorY + 32);
    return writeFile(world.path("served.ppm"), ppm) &&
           peers::runOnDisplay(world.display(), {"xwd", "-root", "-silent", "-out", world.path("screen.xwd")})
               .ok() &&
           runTool({"convert", "xwd:" + world.path("screen.xwd"), "-crop",
                    cut + "+" + std::to_string(view.x) + "+" + std::to_string(view.y + kQDPPictureBand),
                    "+repage", "-fill", "black", "-draw", cursorBox, world.path("window.png")}) == 0 &&
           runTool({"convert", world.path("served.ppm"), "-crop",
                    cut + "+0+" + std::to_string(kQDPPictureBand), "+repage", "-fill", "black", "-draw",
                    cursorBox, world.path("served.png")}) == 0;
}

// Waits until the program's viewer window shows the channel's last picture pixel for pixel below the
// pinned toolbar's band (ImageMagick's compare, absolute error 0). `error` and `shown` say what was
// seen last.
// `beforeEachLook`, when given, runs before each look.
bool waitForServedPicture(DisplayWorld& world, QDPTestVideoChannel& channel, int64_t* error,
                          std::string* shown, const std::function<void()>& beforeEachLook = nullptr) {
    return pumpUntil(
        [&] {
            if (beforeEachLook) beforeEachLook();
            int32_t width = 0, height = 0;
            if (!cutViewAndServedPicture(world, channel, shown, &width, &height)) return false;
            std::string metric;
            const int status = runTool(
                {"compare", "-metric", "AE", world.path("window.png"), world.path("served.png"), "null:"},
                &metric);
            *error = status == 0 || status == 1 ? std::atoll(metric.c_str()) : -1;
            return *error == 0;
        },
        programpeers::kLongWait);
}

// Gives the viewer window (its title names the protocol) the keyboard focus and waits until the
// program took it as active: the view follows the pointer only while its window is active, and a
// dialog the window opened (no window manager gives the focus back) leaves it inactive.
bool activateViewerWindow(DisplayWorld& world) {
    const std::string window = world.waitForWindow("(TARN)");
    if (window.empty() ||
        !peers::runOnDisplay(world.display(), {"xdotool", "windowfocus", "--sync", window}).ok())
        return false;
    return pumpUntil(
        [&] {
            const std::string log = world.logText();
            const size_t activated = log.rfind("viewer window activated.");
            const size_t deactivated = log.rfind("viewer window deactivated.");
            return activated != std::string::npos &&
                   (deactivated == std::string::npos || activated > deactivated);
        },
        programpeers::kLongWait);
}

// Moves the pointer to the view's centre, one point to the right on every other call: each move
// reaches the session, whose cursor the compared pictures leave out there.
std::function<void()> pointerAtTheViewsCentre(DisplayWorld& world) {
    auto moves = std::make_shared<int>(0);
    return [&world, moves] {
        const programpeers::ToolbarPlaces places = programpeers::latestToolbarPlaces(world.logText());
        if (!places.count("view")) return;
        const programpeers::ToolbarPlace view = places.at("view");
        (void)peers::runOnDisplay(world.display(), {"xdotool", "mousemove", "--sync",
                                                    std::to_string(view.x + view.width / 2 + (*moves)++ % 2),
                                                    std::to_string(view.y + view.height / 2)});
    };
}

// The clipboard messages of a type the server's side received.
template <class Message>
std::vector<NRef<Message>> qdpProgramClipboardMessages(QDPTestClipboardChannel& channel) {
    std::vector<NRef<Message>> found;
    for (const NRef<QDPClipboardMessage>& message : channel.messages())
        if (Message* one = ncast<Message>(message.get())) found.emplace_back(one);
    return found;
}

// A played recording's player panel: 600 x 46 points at most, centred, 16 above the view's bottom.
constexpr int kPlayerPanelWidth = 600;
constexpr int kPlayerPanelHeight = 46;
constexpr int kPlayerPanelMargin = 16;

// Waits until the window differs from the served picture in exactly the player panel's box, all of
// it drawn (the box that holds every differing pixel is the panel's). Before each look the pointer
// moves a little inside the panel's left padding, which shows the panel and keeps it up. `box` is the
// panel's box and `seen` the box of the differences last seen (view coordinates below the band).
bool waitForWholePlayerPanel(DisplayWorld& world, QDPTestVideoChannel& channel, std::string* box,
                             std::string* seen) {
    int tries = 0;
    return pumpUntil(
        [&] {
            const programpeers::ToolbarPlaces places = programpeers::latestToolbarPlaces(world.logText());
            if (!places.count("view")) return false;
            const programpeers::ToolbarPlace view = places.at("view");
            const int left = (view.width - kPlayerPanelWidth + 1) / 2;
            const int top = view.height - kPlayerPanelMargin - kPlayerPanelHeight;
            if (!peers::runOnDisplay(world.display(), {"xdotool", "mousemove", "--sync",
                                                       std::to_string(view.x + left + 3 + tries++ % 3),
                                                       std::to_string(view.y + top + kPlayerPanelHeight / 2)})
                     .ok())
                return false;
            std::string shown;
            int32_t width = 0, height = 0;
            if (!cutViewAndServedPicture(world, channel, &shown, &width, &height)) return false;
            *box = std::to_string(kPlayerPanelWidth) + "x" + std::to_string(kPlayerPanelHeight) + "+" +
                   std::to_string(left) + "+" + std::to_string(top - kQDPPictureBand);
            if (runTool({"convert", world.path("window.png"), world.path("served.png"), "-compose",
                         "difference", "-composite", "-threshold", "0", "-format", "%@", "info:"},
                        seen) != 0)
                return false;
            return *seen == *box;
        },
        programpeers::kLongWait);
}

TEST(QDPSessionListProgram, TheSessionPickedFromTheListConnects) {
    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    QDPProgramServer served(320, 240);
    QDPTestControlServer& server = served.server;
    std::string output;
    ASSERT_TRUE(storeComputer(world, server.server().endpoint()->port(), &output)) << output;
    // Tab moves to the second session, Space picks it.
    openOfficeAndPickASession(world, {"Tab", "space"});
    if (HasFatalFailure()) return;
    EXPECT_TRUE(world.waitForLog("fetched framebuffer.")) << world.logText();
    EXPECT_EQ(server.selectedSessions(), std::vector<std::string>{QDPTestControlServer::sessionID(1)});
    EXPECT_EQ(world.logText().find("Wonderland-7"), std::string::npos);  // never in the log
    world.stopProgram();
    server.stopServing();
}

// Clipboard auto sync off (the application setting the viewer starts with): the client tells the
// server it takes part in no automatic synchronisation, a local copy is not offered, the server's
// promises are not asked for; the gear menu's "Get clipboard" asks for the server's clipboard and
// writes it here, "Send clipboard" sends the local one.
TEST(QDPClipboardProgram, WithAutoSyncOffNeitherClipboardMovesUntilSendOrGet) {
    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    ASSERT_TRUE(writeFile(world.path("home/.config/Quendal/appsettings.plist"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>verboseLogs</key><true/><key>isDefaultSyncClipboard</key><false/></dict>"
                          "</plist>\n"));
    QDPProgramServer served(1200, 640);
    std::string output;
    ASSERT_TRUE(storeComputer(world, served.server.server().endpoint()->port(), &output)) << output;
    openOfficeAndPickASession(world, {"space"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(world.waitForLog("fetched framebuffer.")) << world.logText();
    const std::string viewer = world.waitForWindow("(TARN)");
    ASSERT_FALSE(viewer.empty()) << world.logText();
    QDPTestClipboardChannel& clipboard = *served.clipboard;
    ASSERT_TRUE(pumpUntil(
        [&] {
            NRef<NDictionary> caps = clipboard.clientCaps();
            NNumber* automatic =
                caps ? ncast<NNumber>(caps->objectForKeyNoRetain(
                           NString::stringWithUTF8String(kQDPClipboardCapAutoSyncAvailable).get()))
                     : nullptr;
            return automatic && !automatic->boolValue();
        },
        programpeers::kLongWait))
        << world.logText();

    // Here to there: the program hears the local change and offers nothing.
    const size_t changes = world.logCount("notification: pasteboard modified.");
    ASSERT_TRUE(programpeers::copyToClipboard(world.display(), "copied here"));
    ASSERT_TRUE(world.waitForLog("notification: pasteboard modified.", changes + 1)) << world.logText();
    // There to here: promises the server sends anyway are not asked for.
    NRef<QDPClipboardMessagePromises> offer = nnew<QDPClipboardMessagePromises>();
    offer->transactionId = 5;
    offer->clipboard = nnew<QDClipboard>();
    offer->clipboard->setPromisedTypes(NArray::arrayWithObject(NSTR("public.utf8-plain-text")).get());
    clipboard.send(offer.get());
    ASSERT_TRUE(world.waitForLog("Promises in manual mode, ignoring.")) << world.logText();
    EXPECT_TRUE(qdpProgramClipboardMessages<QDPClipboardMessagePromises>(clipboard).empty());
    EXPECT_TRUE(qdpProgramClipboardMessages<QDPClipboardMessageData>(clipboard).empty());
    EXPECT_TRUE(qdpProgramClipboardMessages<QDPClipboardMessageDataRequest>(clipboard).empty());
    EXPECT_EQ(programpeers::clipboardText(world.display()), "copied here");

    // The gear menu: "Start recording...", then "Clipboard auto sync", "Send clipboard", "Get
    // clipboard" (the keyboard passes over the separator).
    auto chooseFromGear = [&](size_t opened, int index) {
        programpeers::ToolbarPlace gear;
        ASSERT_TRUE(programpeers::waitForLiveControl(world, viewer, "otherSelector", &gear))
            << world.logText();
        ASSERT_TRUE(programpeers::clickAt(world.display(), gear.centreX(), gear.centreY()));
        ASSERT_TRUE(world.waitForLog("menu [otherSelector] opened.", opened)) << world.logText();
        std::vector<std::string> keys{"xdotool", "key", "--delay", "100"};
        for (int i = 0; i < index; ++i) keys.push_back("Down");
        keys.push_back("Return");
        ASSERT_TRUE(peers::runOnDisplay(world.display(), keys).ok());
    };
    chooseFromGear(1, 4);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pumpUntil(
        [&] { return !qdpProgramClipboardMessages<QDPClipboardMessageDataRequest>(clipboard).empty(); },
        programpeers::kLongWait))
        << world.logText();
    NRef<QDPClipboardMessageData> answer = nnew<QDPClipboardMessageData>();
    answer->transactionId =
        qdpProgramClipboardMessages<QDPClipboardMessageDataRequest>(clipboard)[0]->transactionId;
    answer->clipboard = nnew<QDClipboard>();
    ASSERT_EQ(answer->clipboard->setString(NSTR("copied there")), NResultOK);
    clipboard.send(answer.get());
    EXPECT_TRUE(pumpUntil([&] { return programpeers::clipboardText(world.display()) == "copied there"; },
                          programpeers::kLongWait))
        << world.logText();

    ASSERT_TRUE(programpeers::copyToClipboard(world.display(), "sent from here"));
    ASSERT_TRUE(world.waitForLog("notification: pasteboard modified.", changes + 3)) << world.logText();
    chooseFromGear(2, 3);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(pumpUntil(
        [&] {
            for (const NRef<QDPClipboardMessageData>& data :
                 qdpProgramClipboardMessages<QDPClipboardMessageData>(clipboard))
                if (data->clipboard && data->clipboard->string() &&
                    std::string(data->clipboard->string()->UTF8String()) == "sent from here")
                    return true;
            return false;
        },
        programpeers::kLongWait))
        << world.logText();
    EXPECT_TRUE(qdpProgramClipboardMessages<QDPClipboardMessagePromises>(clipboard).empty());
    world.stopProgram();
    served.server.stopServing();
}

// The same start, and then the window shows the served picture pixel for pixel: below the pinned
// toolbar, the screen's rows at the view's place (from the program's "placed" log line) equal the
// server's last picture (ImageMagick's compare, absolute error 0).
TEST(QDPSessionListProgram, TheWindowShowsTheServedPictureAtOneToOne) {
    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    // Large enough that the window is not held wider than the picture by its minimum size.
    QDPProgramServer served(640, 480);
    QDPTestVideoChannel& channel = served.channel;
    QDPTestControlServer& server = served.server;
    std::string output;
    ASSERT_TRUE(storeComputer(world, server.server().endpoint()->port(), &output)) << output;
    openOfficeAndPickASession(world, {"space"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(world.waitForLog("fetched framebuffer.")) << world.logText();

    int64_t error = -1;
    std::string shown;
    const bool same = waitForServedPicture(world, channel, &error, &shown);
    EXPECT_TRUE(same) << error << " pixels differ from the served picture; the view is " << shown;
    world.stopProgram();
    server.stopServing();
}

constexpr char kProgramCloudToken[] = "program-cloud-token";
constexpr char kProgramCloudComputer[] = "office-in-the-cloud";

std::string programCloudBase64(NData* data) {
    NRef<NMutableData> text = NMutableData::dataWithLength(0);
    NBase64::appendEncodedBytes(data, text.get());
    return std::string(reinterpret_cast<const char*>(text->bytes()), size_t(text->length()));
}

// The parameters of the requests the gateway received for the message `name`, oldest first.
std::vector<NRef<NDictionary>> gatewayParameters(const peers::GatewayPeer& gateway, const std::string& name) {
    std::vector<NRef<NDictionary>> found;
    NRef<NString> suffix = peertest::ns("/" + name);
    for (const std::string& line : gateway.requests()) {
        NRef<NObject> parsed;
        if (NJSON::parse(peertest::ns(line).get(), &parsed) != NResultOK) continue;
        NDictionary* request = ncast<NDictionary>(parsed.get());
        NRef<NString> path = request ? request->stringForKey(NSTR("path")) : nullptr;
        if (!path || !path->hasSuffix(suffix.get())) continue;
        if (NRef<NDictionary> parameters = request->dictionaryForKey(NSTR("params")))
            found.push_back(parameters);
    }
    return found;
}

// A cloud computer's link ("tarn://" and the machine uid in the cloud domain) given to the program at
// its start: the program asks its gateway (the fake one on 127.0.0.1 that QUENDAL_GATEWAY_URL names)
// for the computer with "clientconnect" while its first window is not up yet, its data path meets the
// computer's side at the fake relay, and the computer's side (in this process) carries the session to
// the QDP test server. The user signs in and picks a session as with a stored computer, and the
// viewer shows the served picture pixel for pixel.
// The program's data path keeps to the relay's tunnel: no peer-to-peer UDP and no local TCP entry
// points (those would listen beyond loopback).
bool keepToTheRelay(DisplayWorld& world) {
    return writeFile(world.path("home/.config/Quendal/appsettings.plist"),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                     "<key>verboseLogs</key><true/><key>isP2PUDPEnabled</key><false/>"
                     "<key>isP2PLocalTCPEnabled</key><false/></dict></plist>\n");
}

// The cloud computer's side of the data path carried to the test server on the thread's loop; null
// when the server cannot be reached or the relay does not start.
NRef<NIORelay> bridgeToServer(LoopThread& thread, peertest::HyperSide& computer, QDPProgramServer& served) {
    NRef<NSocket> toServer = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    if (toServer->connect(served.server.server().endpoint().get(), 20.0) != NResultOK) return nullptr;
    NRef<NInputStream> serverInput(NSocketInputStream::streamWithSocket(toServer.get()).get());
    NRef<NOutputStream> serverOutput(NSocketOutputStream::streamWithSocket(toServer.get()).get());
    NRef<NIORelay> bridge = NIORelay::relayWithStreams(thread.loop(), computer.recorder->input().get(),
                                                       computer.recorder->output().get(), serverInput.get(),
                                                       serverOutput.get(), "cloud computer");
    return bridge->start() == NResultOK ? bridge : nullptr;
}

TEST(QDPCloudProgram, ACloudComputersLinkShowsTheServedPictureThroughTheGatewayAndRelay) {
    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    ASSERT_TRUE(keepToTheRelay(world));
    NRef<NData> key = peertest::testKey(31);
    QDPProgramServer served(640, 480, key.get());
    peers::RelayPeer relay;
    ASSERT_TRUE(relay.start()) << relay.log();
    peers::GatewayPeer gateway;
    ASSERT_TRUE(gateway.start(
        R"({"clientconnect": [{"plist": {"status": 0, "token": ")" + std::string(kProgramCloudToken) +
        R"(", "crypt": "aes128_cbc", "cryptkey": {"$data": ")" + programCloudBase64(key.get()) +
        R"("}, "tunnels": [{"entries": [")" + relay.tcpEntry() + R"("]}]}}]})"))
        << gateway.log();
    peertest::HyperSide computer(kProgramCloudToken, peertest::tunnelsWithEntries({relay.tcpEntry()}).get(),
                                 kProgramCloudComputer, nullptr,
                                 peertest::hyperSettings(false, false, key.get()).get(), 1.0);
    ASSERT_EQ(computer.start(), NResultOK);

    const std::string link = std::string("tarn://") + kProgramCloudComputer + ".machines.quendal-cloud.net";
    world.startProgram({QString::fromStdString(link)}, [&](QProcessEnvironment& variables) {
        variables.insert(QStringLiteral("QUENDAL_GATEWAY_URL"), QString::fromStdString(gateway.url("/gs")));
    });
    // Settled, or the program's gateway connector gave up ("gs fail <code>" in its log).
    ASSERT_TRUE(pumpUntil([&] { return computer.recorder->settled() || world.logCount("gs fail ") > 0; },
                          programpeers::kLongWait))
        << relay.log() << gateway.log() << world.logText();
    ASSERT_EQ(computer.recorder->establishedCount(), 1)
        << testing::PrintToString(computer.recorder->codes()) << relay.log() << world.logText();
    // The computer's side of the data path carries the session to the test server.
    LoopThread bridgeThread;
    NRef<NIORelay> bridge = bridgeToServer(bridgeThread, computer, served);
    ASSERT_TRUE(bridge);

    signInAndPickASession(world, {"space"});
    if (!HasFatalFailure()) {
        EXPECT_TRUE(world.waitForLog("fetched framebuffer.")) << world.logText();
        int64_t error = -1;
        std::string shown;
        EXPECT_TRUE(waitForServedPicture(world, served.channel, &error, &shown))
            << error << " pixels differ from the served picture; the view is " << shown;
    }
    // One request, for the link's computer, asking for the encrypted data path.
    const std::vector<NRef<NDictionary>> asked = gatewayParameters(gateway, "clientconnect");
    ASSERT_EQ(asked.size(), 1u) << gateway.log();
    EXPECT_EQ(peertest::sv(asked[0]->stringForKey(NSTR("machineuid"))), kProgramCloudComputer);
    EXPECT_EQ(peertest::sv(asked[0]->stringForKey(NSTR("crypt"))), "aes128_cbc");
    world.stopProgram();
    bridge->stop();
    served.server.stopServing();
}

// The number of windows shown on the display (a menu that pops up adds one).
size_t shownWindowCount(const DisplayWorld& world) {
    peers::CommandResult found =
        peers::runOnDisplay(world.display(), {"xdotool", "search", "--onlyvisible", "--name", ""});
    size_t lines = 0;
    for (char c : found.output) lines += c == '\n' ? 1 : 0;
    return lines;
}

// The ids of the windows shown on the display.
std::vector<std::string> shownWindows(const DisplayWorld& world) {
    peers::CommandResult found =
        peers::runOnDisplay(world.display(), {"xdotool", "search", "--onlyvisible", "--name", ""});
    std::vector<std::string> ids;
    std::stringstream lines(found.output);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) ids.push_back(line);
    return ids;
}

// The separator lines of a menu on the screen, top to bottom: rows of the menu's rectangle whose
// middle is one colour, neither the menu's white nor any text (a 1-pixel grey line); the menu's own
// frame at its top and bottom is left out.
std::vector<int> menuSeparators(const peers::Screenshot& shot, const programpeers::WindowGeometry& menu) {
    std::vector<int> lines;
    const int left = menu.x + 12, right = menu.x + menu.width - 12;
    for (int y = std::max(0, menu.y + 4); y < std::min(shot.height, menu.y + menu.height - 4); ++y) {
        auto at = [&](int x) {
            const uint8_t* p = &shot.rgb[(size_t(y) * size_t(shot.width) + size_t(x)) * 3];
            return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        };
        const uint32_t colour = at(left);
        if (colour == 0xFFFFFF || right <= left) continue;
        bool even = true;
        for (int x = left; x < right && even; ++x) even = at(x) == colour;
        if (even && (lines.empty() || lines.back() != y - 1)) lines.push_back(y);
    }
    return lines;
}

// The account's tokens in the world's keychain, as the program keeps them after a sign-in (the
// keychain files and the per-user default key where the program finds them).
bool storeCloudTokens(DisplayWorld& world) {
    NRef<NKeychainGeneric> keychain = nnew<NKeychainGeneric>();
    keychain->setDefaultKeyPath(peertest::ns(world.path("home/.config/quendal/keychain-default.key")).get());
    NRef<NData> legacyKey = NData::dataWithBytes("0123456789abcdef", 16);
    if (keychain->setKeychainFilePath(peertest::ns(world.path("home/.config/Quendal/keychain.plist")).get(),
                                      legacyKey.get(), nullptr) != NResultOK)
        return false;
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    item->setObjectForKey(NSTR("program-access-token"), kQDServerListGSAccessTokenKey);
    item->setObjectForKey(NSTR("program-refresh-token"), kQDServerListGSRefreshTokenKey);
    item->setObjectForKey(NSTR("program-user"), kQDServerListGSCloudUserIDKey);
    NRef<NData> data = NPropertyList::dataWithPropertyList(item.get());
    return data && keychain->setDataForAccount(data.get(), kQDServerListGSAuthAccount) == NResultOK;
}

// The viewer of a cloud computer of the signed-in account: the toolbar's "Chat" and its menu's
// "Reports", "Log out", "Reboot", "Sleep", "Shut down" and "Empty trash" each reach the main window,
// which opens the computer's chat or its cloud page ("reports/overview", "manage/actions").
TEST(QDPCloudProgram, TheToolbarsCloudActionsReachTheMainWindow) {
    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    ASSERT_TRUE(keepToTheRelay(world));
    ASSERT_TRUE(storeCloudTokens(world));
    NRef<NData> key = peertest::testKey(32);
    // Wide enough that the toolbar shows its menu button itself (narrower, it moves into "more").
    QDPProgramServer served(1100, 600, key.get());
    peers::RelayPeer relay;
    ASSERT_TRUE(relay.start()) << relay.log();
    const std::string machine =
        std::string(R"({"name": "Office cloud", "machineuid": ")") + kProgramCloudComputer +
        R"(", "is_online": true, "os": "windows", "services": [{"name": "qdp"}], "capabilities": ["chat"],)"
        R"( "permissions": {"allow_system_reporting": true, "allow_system_actions": true}})";
    peers::GatewayPeer gateway;
    ASSERT_TRUE(gateway.start(
        R"({"register": [{"plist": {"status": 0, "session_id": "program-session", "machineuid": "this-pc",)"
        R"( "user_info": {"uid": "program-user", "email": "alice@example.com"}}}],)"
        R"( "machinelist": [{"plist": {"status": 0, "machines": [)" +
        machine +
        R"(]}}],)"
        R"( "machinelistupdate": [{"poll": true}],)"
        R"( "clientconnect": [{"plist": {"status": 0, "token": ")" +
        std::string(kProgramCloudToken) + R"(", "crypt": "aes128_cbc", "cryptkey": {"$data": ")" +
        programCloudBase64(key.get()) + R"("}, "tunnels": [{"entries": [")" + relay.tcpEntry() +
        R"("]}]}}]})"))
        << gateway.log();
    peertest::HyperSide computer(kProgramCloudToken, peertest::tunnelsWithEntries({relay.tcpEntry()}).get(),
                                 kProgramCloudComputer, nullptr,
                                 peertest::hyperSettings(false, false, key.get()).get(), 1.0);
    ASSERT_EQ(computer.start(), NResultOK);

    world.startProgram({}, [&](QProcessEnvironment& variables) {
        variables.insert(QStringLiteral("QUENDAL_GATEWAY_URL"), QString::fromStdString(gateway.url("/gs")));
    });
    const std::string main = world.waitForWindow("^Quendal - Computer list$");
    ASSERT_FALSE(main.empty()) << world.logText();
    ASSERT_TRUE(pumpUntil([&] { return gateway.answersSent("machinelist") > 0; }, programpeers::kLongWait))
        << gateway.log() << world.logText();
    ASSERT_TRUE(world.waitForLog("didReceiveMachineList")) << world.logText();
    // The cloud computer's quick-connect text.
    const std::string text = std::string(kProgramCloudComputer) + " TARN";
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "windowfocus", "--sync", main}).ok());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "key", "alt+q"}).ok());
    ASSERT_TRUE(world.typeInto(main, text));
    ASSERT_TRUE(pumpUntil([&] { return computer.recorder->settled() || world.logCount("gs fail ") > 0; },
                          programpeers::kLongWait))
        << relay.log() << gateway.log() << world.logText();
    ASSERT_EQ(computer.recorder->establishedCount(), 1) << world.logText();
    LoopThread bridgeThread;
    NRef<NIORelay> bridge = bridgeToServer(bridgeThread, computer, served);
    ASSERT_TRUE(bridge);
    signInAndPickASession(world, {"space"});
    ASSERT_TRUE(world.waitForLog("fetched framebuffer.")) << world.logText();
    // The toolbar's place of a control once it can be clicked, the viewer window active.
    auto liveControl = [&](const char* name, programpeers::ToolbarPlace* place) {
        if (!activateViewerWindow(world)) return false;
        return pumpUntil(
            [&] {
                const programpeers::ToolbarPlaces places = programpeers::latestToolbarPlaces(world.logText());
                if (!places.count(name) || !places.at(name).live) return false;
                *place = places.at(name);
                return true;
            },
            programpeers::kLongWait);
    };
    auto click = [&](const programpeers::ToolbarPlace& place) {
        return peers::runOnDisplay(world.display(),
                                   {"xdotool", "mousemove", "--sync", std::to_string(place.centreX()),
                                    std::to_string(place.centreY())})
                   .ok() &&
               peers::runOnDisplay(world.display(), {"xdotool", "click", "1"}).ok();
    };
    const std::string machineUID = kProgramCloudComputer;

    // "Chat" on the toolbar: the chat window, on the computer's dialog.
    programpeers::ToolbarPlace chat;
    ASSERT_TRUE(liveControl("chatButton", &chat)) << world.logText();
    ASSERT_TRUE(click(chat));
    ASSERT_TRUE(world.waitForLog("action: chat.")) << world.logText();
    EXPECT_FALSE(world.waitForWindow("^Quendal Chat$").empty()) << world.windowTree();
    EXPECT_EQ(world.logCount("chat with the computer (no main window): not available."), 0u);

    // The menu's cloud entries, clicked as a person clicks them (the viewer holds the keyboard for
    // the remote computer while its menu is open). Its last sections are, from the bottom: "Show main
    // window"; the connection information and cursor switches; the five system actions; "Reports".
    // The sections are found on the screen by their separator lines.
    struct Entry {
        const char* action;
        int systemAction;  // its row among the system actions, -1 for "Reports"
        const char* page;
    };
    const Entry entries[] = {{"reports", -1, "reports/overview"}, {"logout", 0, "manage/actions"},
                             {"reboot", 1, "manage/actions"},     {"sleep", 2, "manage/actions"},
                             {"shutdown", 3, "manage/actions"},   {"emptyTrash", 4, "manage/actions"}};
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.action);
        programpeers::ToolbarPlace other;
        ASSERT_TRUE(liveControl("otherSelector", &other)) << world.logText();
        const std::string reached = std::string("hub action [") + entry.page + "] for [" + machineUID + "].";
        const size_t before = world.logCount(reached);
        const std::vector<std::string> windows = shownWindows(world);
        ASSERT_TRUE(click(other));
        std::string popup;
        ASSERT_TRUE(pumpUntil(
            [&] {
                for (const std::string& id : shownWindows(world))
                    if (std::find(windows.begin(), windows.end(), id) == windows.end()) popup = id;
                return !popup.empty();
            },
            programpeers::kLongWait));
        programpeers::WindowGeometry menu;
        std::vector<int> separators;
        ASSERT_TRUE(pumpUntil(
            [&] {
                peers::Screenshot shot;
                if (!programpeers::windowGeometry(world.display(), popup, &menu) ||
                    !peers::grabDisplay(world.display(), world.path("xvfb"), &shot))
                    return false;
                separators = menuSeparators(shot, menu);
                return separators.size() >= 4;
            },
            programpeers::kLongWait))
            << separators.size() << " separators in the menu";
        const size_t n = separators.size();
        const double rows = entry.systemAction < 0
                                ? (separators[n - 4] + separators[n - 3]) / 2.0
                                : separators[n - 3] + (entry.systemAction + 0.5) *
                                                          (separators[n - 2] - separators[n - 3]) / 5.0;
        ASSERT_TRUE(peers::runOnDisplay(world.display(),
                                        {"xdotool", "mousemove", "--sync",
                                         std::to_string(menu.x + menu.width / 3), std::to_string(int(rows))})
                        .ok());
        ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "click", "1"}).ok());
        ASSERT_TRUE(world.waitForLog(std::string("action: ") + entry.action + ".")) << world.logText();
        EXPECT_TRUE(world.waitForLog(reached, before + 1)) << world.logText();
    }
    // The cloud pages are windows of their own, one per page.
    EXPECT_FALSE(world.waitForWindow("^Office cloud \\(Overview\\)$").empty()) << world.windowTree();
    EXPECT_FALSE(world.waitForWindow("^Office cloud \\(Actions\\)$").empty()) << world.windowTree();
    EXPECT_EQ(world.logCount(": not available."), 0u);
    world.stopProgram();
    bridge->stop();
    served.server.stopServing();
}

// A session recorded as a user records it (the toolbar's "Other" menu, "Start recording...", a file
// chosen in the save dialog) and ended with the program; the recording given to the program on its
// command line plays back in a viewer window to the picture the server served last.
TEST(QDPRecordingProgram, ARecordingMadeFromTheToolbarPlaysFromTheCommandLineToTheSamePicture) {
    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    // Wide enough that the toolbar shows the "Other" menu's button itself.
    QDPProgramServer served(1024, 640);
    std::string output;
    ASSERT_TRUE(storeComputer(world, served.server.server().endpoint()->port(), &output)) << output;
    openOfficeAndPickASession(world, {"space"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(world.waitForLog("fetched framebuffer.")) << world.logText();
    int64_t error = -1;
    std::string shown;
    ASSERT_TRUE(waitForServedPicture(world, served.channel, &error, &shown))
        << error << " pixels differ from the served picture; the view is " << shown;

    programpeers::ToolbarPlace other;
    ASSERT_TRUE(pumpUntil(
        [&] {
            const programpeers::ToolbarPlaces places = programpeers::latestToolbarPlaces(world.logText());
            if (!places.count("otherSelector") || !places.at("otherSelector").live) return false;
            other = places.at("otherSelector");
            return true;
        },
        programpeers::kLongWait))
        << world.logText();
    const size_t windows = shownWindowCount(world);
    ASSERT_TRUE(peers::runOnDisplay(world.display(),
                                    {"xdotool", "mousemove", "--sync", std::to_string(other.centreX()),
                                     std::to_string(other.centreY())})
                    .ok());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "click", "1"}).ok());
    ASSERT_TRUE(pumpUntil([&] { return shownWindowCount(world) > windows; }, programpeers::kLongWait));
    const int32_t framesBefore = served.channel.framesSent();
    // The menu opens below the button; its first item is "Start recording...".
    ASSERT_TRUE(
        peers::runOnDisplay(world.display(), {"xdotool", "mousemove", "--sync", std::to_string(other.x + 40),
                                              std::to_string(other.y + other.height + 12)})
            .ok());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "click", "1"}).ok());
    const std::string dialog = world.waitForWindow("Save recording");
    ASSERT_FALSE(dialog.empty()) << world.logText();
    const std::string chosen = world.path("session");
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "windowfocus", "--sync", dialog}).ok());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "key", "ctrl+a"}).ok());
    ASSERT_TRUE(world.typeInto(dialog, chosen));
    ASSERT_TRUE(world.waitForLog("recording: cookedPath")) << world.logText();
    // The session's pointer is wherever the view last saw the pointer (at the menu item when the menu
    // closed before the dialog took the focus), and the restarted video draws its cursor there. The
    // viewer window takes the focus back, and the pointer goes to the view's centre, where the
    // compared pictures leave the cursor out, before each look (a move while the session's input
    // restarts does not reach it).
    ASSERT_TRUE(activateViewerWindow(world)) << world.logText();
    // Starting the recording restarts the video: its frames go into the file.
    ASSERT_TRUE(
        pumpUntil([&] { return served.channel.framesSent() >= framesBefore + 3; }, programpeers::kLongWait));
    ASSERT_TRUE(waitForServedPicture(world, served.channel, &error, &shown, pointerAtTheViewsCentre(world)))
        << error;
    world.stopProgram();
    served.server.stopServing();
    ASSERT_FALSE(readFile(chosen + ".trec").empty()) << world.logText();

    world.startProgram({QString::fromStdString(chosen + ".trec")});
    ASSERT_TRUE(world.waitForLog("PLAY RECORDING")) << world.logText();
    // The player panel shows when the window opens and hides a few seconds on: then nothing of it is
    // left over the picture.
    EXPECT_TRUE(waitForServedPicture(world, served.channel, &error, &shown))
        << error << " pixels differ from the served picture; the view is " << shown << "\n"
        << world.logText();
    // The pointer over its place shows it again, whole (the view follows the pointer while its
    // window is active).
    ASSERT_TRUE(activateViewerWindow(world)) << world.logText();
    std::string box, seen;
    EXPECT_TRUE(waitForWholePlayerPanel(world, served.channel, &box, &seen))
        << "the player panel's box is " << box << ", the differences lie in " << seen;
    // The pointer back at the view's centre: the next move schedules the hide, and once it has run
    // the window shows the served picture again.
    const programpeers::ToolbarPlace played = programpeers::latestToolbarPlaces(world.logText()).at("view");
    for (int step = 0; step < 2; ++step)
        ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "mousemove", "--sync",
                                                          std::to_string(played.x + played.width / 2 + step),
                                                          std::to_string(played.y + played.height / 2)})
                        .ok());
    EXPECT_TRUE(waitForServedPicture(world, served.channel, &error, &shown))
        << error << " pixels differ from the served picture once the player panel hid; the view is " << shown;
    EXPECT_TRUE(world.programRunning());
    world.stopProgram();
}

}  // namespace
