// Typing into the program's viewer window as a person types, under openbox on a private Xvfb: the
// keys come from xdotool (XTEST), so they pass the keyboard hook, Qt's input method and whatever
// widget or window holds the focus inside the viewer window before they reach the session. What
// arrives is read on the far side: an xev window on Xtigervnc's display, or the input channel of the
// project's QDP test server. Every case types once with the window focused by the window manager and
// once after a click into the remote picture, which moves the focus to the surface the picture is
// presented in.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramPeerWorld.h"
#include "QDPTestClipboardChannel.h"
#include "QDPTestControlServer.h"
#include "QDPTestInputChannel.h"
#include "QDPTestVideoChannel.h"
#include "peers/PeerProcess.h"
#include "peers/VNCPeers.h"
#include "peers/WindowManagerPeer.h"
#include "qdp/messages/QDPInputMessages.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace {

using programpeers::DisplayWorld;
using programpeers::ToolbarPlace;

constexpr char kTypingPlainText[] = "Hello, World! 1+2=3";

// The text of the key presses xev printed, in order: what XLookupString gave for each (modifiers and
// keys that type nothing add nothing).
std::string typingXevText(const std::string& output) {
    std::string text;
    for (const std::string& event : programpeers::xevEvents(output)) {
        if (event.rfind("KeyPress", 0) != 0) continue;
        const size_t lookup = event.find("XLookupString gives ");
        if (lookup == std::string::npos) continue;
        const size_t open = event.find('"', lookup), end = event.find('\n', lookup);
        const size_t close = event.rfind('"', end == std::string::npos ? std::string::npos : end);
        if (open == std::string::npos || close == std::string::npos || close <= open) continue;
        text += event.substr(open + 1, close - open - 1);
    }
    return text;
}

// The keysym names of the key presses xev printed, in order.
std::vector<std::string> typingXevKeysyms(const std::string& output) {
    std::vector<std::string> names;
    for (const std::string& event : programpeers::xevEvents(output)) {
        if (event.rfind("KeyPress", 0) != 0) continue;
        const size_t at = event.find("(keysym 0x");
        if (at == std::string::npos) continue;
        const size_t comma = event.find(", ", at), close = event.find(')', at);
        if (comma == std::string::npos || close == std::string::npos || close <= comma) continue;
        names.push_back(event.substr(comma + 2, close - comma - 2));
    }
    return names;
}

// Gives each keysym a key code of the display that has none (`xmodmap -pke` lines "keycode 93 ="),
// as a keyboard that types them would.
bool typingMapKeysyms(const std::string& display, const std::vector<std::string>& keysyms) {
    const peers::CommandResult mapping = peers::runOnDisplay(display, {"xmodmap", "-pke"});
    if (!mapping.ok()) return false;
    std::vector<std::string> command = {"xmodmap"};
    std::stringstream lines(mapping.output);
    std::string line;
    size_t next = 0;
    while (next < keysyms.size() && std::getline(lines, line)) {
        int keycode = 0;
        char rest[8] = {0};
        if (std::sscanf(line.c_str(), "keycode %d =%7s", &keycode, rest) != 1) continue;
        command.push_back("-e");
        command.push_back("keycode " + std::to_string(keycode) + " = " + keysyms[next++]);
    }
    return next == keysyms.size() && peers::runOnDisplay(display, command).ok();
}

bool typingEndsWith(const std::vector<std::string>& all, const std::vector<std::string>& tail) {
    return all.size() >= tail.size() && std::equal(tail.begin(), tail.end(), all.end() - tail.size());
}

std::string typingJoined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

// The program with openbox on its display and a window whose picture can be clicked.
class TypingWorld {
public:
    bool startDisplay() { return world_.startDisplay(); }
    bool startWindowManager() {
        return manager_.start(world_.display(), world_.path("."), programpeers::kLongWait);
    }
    DisplayWorld& world() { return world_; }
    std::string managerLog() const { return manager_.log(); }

    // The program's environment for typing: a UTF-8 locale (the compose tables of dead keys and
    // input-method sequences are the locale's) and Qt's own compose input method; with a Compose
    // file, that file's sequences as well.
    void startProgram(const QString& link, const std::string& composeFile = std::string()) {
        world_.startProgram({link}, [&](QProcessEnvironment& environment) {
            environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
            environment.remove(QStringLiteral("LC_ALL"));
            environment.remove(QStringLiteral("LC_CTYPE"));
            environment.remove(QStringLiteral("QT_IM_MODULE"));
            if (!composeFile.empty())
                environment.insert(QStringLiteral("XCOMPOSEFILE"), QString::fromStdString(composeFile));
        });
    }

    // Waits for the viewer window (its title holds `title`) and for its view where the X server has
    // the window (a window manager moves it while it takes it in, and Qt hears of the move late).
    bool waitForViewer(const std::string& title) {
        window_ = world_.waitForWindow(title);
        if (window_.empty()) return false;
        return pumpUntil(
            [&] {
                const programpeers::ToolbarPlaces places =
                    programpeers::latestToolbarPlaces(world_.logText());
                auto found = places.find("view");
                programpeers::WindowGeometry geometry;
                if (found == places.end() ||
                    !programpeers::windowGeometry(world_.display(), window_, &geometry) ||
                    found->second.x != geometry.x || found->second.y != geometry.y ||
                    found->second.width != geometry.width || found->second.height != geometry.height)
                    return false;
                view_ = found->second;
                return true;
            },
            programpeers::kLongWait);
    }
    const ToolbarPlace& view() const { return view_; }
    const std::string& window() const { return window_; }

    // What a failure needs to be read: the program's focus and keyboard lines, and which window has
    // the X input focus.
    std::string focusTrail() const {
        std::stringstream lines(world_.logText());
        std::string line, trail;
        while (std::getline(lines, line)) {
            for (const char* word : {"activated.", "focused.", "focus lost", "lock", "unicode string", "grab",
                                     "focus in", "focus out", "focus window now", "following the server",
                                     "progress window", "first window shown."}) {
                if (line.find(word) != std::string::npos) {
                    trail += line + "\n";
                    break;
                }
            }
        }
        const peers::CommandResult focus =
            peers::runOnDisplay(world_.display(), {"xdotool", "getwindowfocus"});
        const peers::CommandResult tree =
            peers::runOnDisplay(world_.display(), {"xwininfo", "-root", "-tree"});
        return trail + "X input focus: " + focus.output + "viewer window: " + window_ + "\n" + tree.output;
    }

    bool run(const std::vector<std::string>& arguments) {
        return peers::runOnDisplay(world_.display(), arguments).ok();
    }
    // The window manager gives the viewer window the focus; the pointer rests over the picture.
    bool activateWindow(int x, int y) {
        return pointerTo(x, y) && run({"xdotool", "windowactivate", "--sync", window_});
    }
    bool pointerTo(int x, int y) {
        return run(
            {"xdotool", "mousemove", "--sync", std::to_string(view_.x + x), std::to_string(view_.y + y)});
    }
    // A click into the picture at the view's point (x, y); true once the keyboard focus has moved from
    // the window itself to the surface inside it that presents the picture.
    bool clickIntoPicture(int x, int y) {
        if (!pointerTo(x, y) || !run({"xdotool", "click", "1"})) return false;
        return pumpUntil(
            [&] {
                const peers::CommandResult focus =
                    peers::runOnDisplay(world_.display(), {"xdotool", "getwindowfocus", "-f"});
                const std::string id = focus.output.substr(0, focus.output.find('\n'));
                return focus.ok() && !id.empty() && id != window_;
            },
            programpeers::kLongWait);
    }
    // Types into whatever has the keyboard focus, as a person does.
    bool type(const std::string& text) { return run({"xdotool", "type", "--delay", "30", text}); }
    bool keys(const std::vector<std::string>& names) {
        std::vector<std::string> command = {"xdotool", "key", "--delay", "30"};
        command.insert(command.end(), names.begin(), names.end());
        return run(command);
    }

private:
    DisplayWorld world_;
    peers::WindowManagerPeer manager_;
    std::string window_;
    ToolbarPlace view_;
};

// ---- VNC: Xtigervnc with xev on its display ----

class VNCTypingProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(typing_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        ASSERT_TRUE(server_.start(typing_.world().path("xvfb"), peers::TigerVNCOptions{})) << server_.log();
        // xev's window covers the remote point the clicks and the pointer go to, and Xtigervnc has no
        // window manager: the keyboard goes to the window under the remote pointer.
        ASSERT_TRUE(programpeers::startEventTester(xev_, server_.display(), "400x300+50+50",
                                                   {"keyboard", "mouse"}, typing_.world().path("xev.log")))
            << "xev did not start or show its window (package x11-utils): " << xev_.log();
        ASSERT_TRUE(typing_.startWindowManager()) << typing_.managerLog();
        link_ = QStringLiteral("vnc://127.0.0.1:%1").arg(server_.port());
    }

    void startViewer(const std::string& composeFile = std::string()) {
        typing_.startProgram(link_, composeFile);
        ASSERT_TRUE(typing_.waitForViewer("(VNC)")) << typing_.world().logText();
    }
    // Puts the remote pointer over xev's window with the viewer window focused by the window manager.
    void focusWindowOverXev() {
        const size_t moves = programpeers::xevCount(xev_.log(), "MotionNotify", "");
        ASSERT_TRUE(typing_.activateWindow(200, 150));
        // The remote pointer rests over xev's window once a move arrives there: the pointer moves by a
        // point until one does.
        int nudge = 0;
        ASSERT_TRUE(pumpUntil(
            [&] {
                if (programpeers::xevCount(xev_.log(), "MotionNotify", "") > moves) return true;
                nudge = 1 - nudge;
                (void)typing_.pointerTo(200 + nudge, 150);
                return false;
            },
            programpeers::kLongWait))
            << xev_.log() << typing_.world().logText();
    }
    // Clicks below the rows the pinned toolbar may cover, inside xev's window.
    void clickIntoXev() {
        const size_t presses = programpeers::xevCount(xev_.log(), "ButtonPress", "");
        ASSERT_TRUE(typing_.clickIntoPicture(220, 170));
        ASSERT_TRUE(pumpUntil([&] { return programpeers::xevCount(xev_.log(), "ButtonPress", "") > presses; },
                              programpeers::kLongWait))
            << xev_.log() << typing_.world().logText();
    }
    std::vector<std::string> remoteKeysyms() { return typingXevKeysyms(xev_.log()); }
    // The program's focus trail, where the remote pointer is, and what xev saw.
    std::string failureReport() {
        const peers::CommandResult pointer =
            peers::runOnDisplay(server_.display(), {"xdotool", "getmouselocation"});
        return typing_.focusTrail() + "remote pointer: " + pointer.output + "\n" + xev_.log();
    }
    bool waitForText(const std::string& text) {
        return pumpUntil([&] { return typingXevText(xev_.log()) == text; }, programpeers::kLongWait);
    }

    TypingWorld typing_;
    peers::TigerVNCServer server_;
    peers::PeerProcess xev_;
    QString link_;
};

// Text typed with the window focused arrives; so does text typed after a click into the picture,
// every character of it, not only the keys the keyboard hook sends itself (space, Tab, F1).
TEST_F(VNCTypingProgram, TextTypedBeforeAndAfterAClickIntoThePictureArrivesInFull) {
    startViewer();
    if (HasFatalFailure()) return;
    focusWindowOverXev();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(typing_.type("xyz"));
    ASSERT_TRUE(waitForText("xyz")) << typingXevText(xev_.log()) << "\n" << failureReport();

    clickIntoXev();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(typing_.type(kTypingPlainText));
    EXPECT_TRUE(waitForText(std::string("xyz") + kTypingPlainText)) << typingXevText(xev_.log()) << "\n"
                                                                    << failureReport();
    EXPECT_TRUE(typing_.world().programRunning());
}

// Text typed in a burst, with Tab and Return among the letters, arrives in the order it was typed:
// the keys the keyboard hook sends itself do not overtake letters the toolkit has read but not yet
// delivered to the window.
TEST_F(VNCTypingProgram, KeysTypedInABurstKeepTheirOrder) {
    startViewer();
    if (HasFatalFailure()) return;
    focusWindowOverXev();
    if (HasFatalFailure()) return;
    clickIntoXev();
    if (HasFatalFailure()) return;
    const std::vector<std::string> expected = {"a", "b", "Tab", "c", "d", "Return", "e", "f", "Tab", "g"};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const size_t before = remoteKeysyms().size();
        std::vector<std::string> burst = {"xdotool", "key", "--delay", "0"};
        burst.insert(burst.end(), expected.begin(), expected.end());
        ASSERT_TRUE(typing_.run(burst));
        ASSERT_TRUE(pumpUntil([&] { return remoteKeysyms().size() >= before + expected.size(); },
                              programpeers::kLongWait))
            << typingJoined(remoteKeysyms());
        const std::vector<std::string> all = remoteKeysyms();
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), expected) << typingJoined(all);
    }
    EXPECT_TRUE(typing_.world().programRunning());
}

// A dead key and the letter after it (the German layout's ^ and e) reach the remote side as the one
// composed character, and so does the text an input method commits: Qt's compose input method with a
// sequence of the test's own Compose file (Multi_key on the Menu key, then q q) that commits a word.
// Neither the dead key nor the keys of the sequence arrive on their own.
TEST_F(VNCTypingProgram, DeadKeyCompositionsAndInputMethodCommitsArriveComposed) {
    const std::string composeFile = typing_.world().path("Compose");
    ASSERT_TRUE(writeFile(composeFile, "include \"%L\"\n<Multi_key> <q> <q> : \"Привет\"\n"));
    ASSERT_TRUE(typing_.run({"setxkbmap", "-layout", "de", "-option", "compose:menu"}));
    startViewer(composeFile);
    if (HasFatalFailure()) return;
    const std::vector<std::string> composed = {"ecircumflex"};
    const std::vector<std::string> committed = {"Cyrillic_PE", "Cyrillic_er", "Cyrillic_i",
                                                "Cyrillic_ve", "Cyrillic_ie", "Cyrillic_te"};
    // The remote keyboard has keys for them (Xtigervnc would otherwise lend each a key code for one
    // press only, and xev can read the press before it hears of the loan).
    ASSERT_TRUE(
        typingMapKeysyms(server_.display(), {"ecircumflex", "Cyrillic_pe", "Cyrillic_er", "Cyrillic_i",
                                             "Cyrillic_ve", "Cyrillic_ie", "Cyrillic_te"}));
    for (const bool click : {false, true}) {
        SCOPED_TRACE(click ? "after a click into the picture" : "window focused");
        if (click)
            clickIntoXev();
        else
            focusWindowOverXev();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(typing_.keys({"dead_circumflex", "e"}));
        ASSERT_TRUE(
            pumpUntil([&] { return typingEndsWith(remoteKeysyms(), composed); }, programpeers::kLongWait))
            << typingJoined(remoteKeysyms()) << "\n"
            << failureReport() << server_.log();
        ASSERT_TRUE(typing_.keys({"Multi_key", "q", "q"}));
        ASSERT_TRUE(
            pumpUntil([&] { return typingEndsWith(remoteKeysyms(), committed); }, programpeers::kLongWait))
            << typingJoined(remoteKeysyms()) << "\n"
            << failureReport();
    }
    // Xtigervnc holds Shift itself for a capital.
    std::vector<std::string> all = remoteKeysyms();
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const std::string& name) { return name.rfind("Shift_", 0) == 0; }),
              all.end());
    std::vector<std::string> expected;
    for (int i = 0; i < 2; ++i) {
        expected.insert(expected.end(), composed.begin(), composed.end());
        expected.insert(expected.end(), committed.begin(), committed.end());
    }
    EXPECT_EQ(all, expected) << typingJoined(all);
    EXPECT_TRUE(typing_.world().programRunning());
}

// ---- QDP: the project's test server ----

// A stored own-protocol computer "Typing" at the server's port (TCP, no agent, system logon).
bool typingStoreComputer(DisplayWorld& world, int64_t port, std::string* output) {
    const std::string writer = R"PY(
import os, plistlib, sys
path = os.path.join(sys.argv[1], "Q3333333-0000-0000-0000-000000000001.qdserver")
os.makedirs(os.path.dirname(path), exist_ok=True)
with open(path, "wb") as f:
    f.write(plistlib.dumps({"serverUid": "Q3333333-0000-0000-0000-000000000001",
        "connectionType": "connectionTypeQDP", "name": "Typing", "address": "127.0.0.1",
        "qdp.port": int(sys.argv[2]), "qdp.protocol": "qdp.protocol.tcp",
        "agent.useAgentKind": "agent.useAgentNone", "qdp.authType": 6, "qdp.username": "alice",
        "qdp.enableSound": False}, fmt=plistlib.FMT_BINARY))
)PY";
    return runTool(
               {"python3", "-c", writer, world.path("home/.config/Quendal/servers"), std::to_string(port)},
               output) == 0;
}

// What the server heard typed, in order: the text of Unicode messages, and the characters of the
// printable keysyms pressed as keys (the keyboard hook sends space as a key).
std::string typingQDPText(QDPTestInputChannel& input) {
    std::string text;
    for (const NRef<QDPInputMessage>& message : input.messages()) {
        if (auto* unicode = ncast<QDPInputMessageUnicode>(message.get())) {
            if (unicode->text) text += unicode->text->UTF8String();
        } else if (auto* key = ncast<QDPInputMessageKeyboard>(message.get())) {
            if (key->down && key->key >= 0x20 && key->key <= 0x7E) text += char(key->key);
        }
    }
    return text;
}

TEST(QDPTypingProgram, TextTypedBeforeAndAfterAClickIntoThePictureArrivesInFull) {
    TypingWorld typing;
    ASSERT_TRUE(typing.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    ASSERT_TRUE(typing.startWindowManager()) << typing.managerLog();
    QDPTestVideoChannel::Config video;
    video.stream = QDPTestVideoChannel::Stream::NVS;
    video.displays = {QDPTestVideoChannel::Display{1, {{0, 0}, {640, 480}}, {{0, 0}, {640, 480}}}};
    QDPTestVideoChannel channel(video);
    QDPTestControlServer server(QDPTestControlServer::Config{}, QDPTestServer::Transport::TCP);
    auto input = std::make_shared<QDPTestInputChannel>();
    server.setVideoChannel(&channel);
    server.addChannel(input);
    server.addChannel(std::make_shared<QDPTestClipboardChannel>());
    server.serve();
    DisplayWorld& world = typing.world();
    std::string output;
    ASSERT_TRUE(typingStoreComputer(world, server.server().endpoint()->port(), &output)) << output;

    // The credentials page: the user name, Tab, the password and Return.
    typing.startProgram(QStringLiteral("quendal://stored?byName=Typing"));
    std::string requester = world.waitForWindow("Authentication: ");
    ASSERT_FALSE(requester.empty()) << world.logText();
    ASSERT_TRUE(typing.run({"xdotool", "windowactivate", "--sync", requester}));
    ASSERT_TRUE(typing.type("alice"));
    ASSERT_TRUE(typing.keys({"Tab"}));
    ASSERT_TRUE(typing.type("Wonderland-7"));
    ASSERT_TRUE(typing.keys({"Return"}));
    ASSERT_TRUE(world.waitForLog("fetched framebuffer.")) << world.logText();
    ASSERT_TRUE(typing.waitForViewer("^Typing")) << world.logText();

    const size_t before = input->messages().size();
    ASSERT_TRUE(typing.activateWindow(320, 300));
    // The session has the focus once the pointer's move reaches the server.
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (size_t i = before; i < input->messages().size(); ++i)
                if (ncast<QDPInputMessageMouse>(input->messages()[i].get())) return true;
            return false;
        },
        programpeers::kLongWait))
        << world.logText();
    ASSERT_TRUE(typing.type("xyz"));
    ASSERT_TRUE(pumpUntil([&] { return typingQDPText(*input) == "xyz"; }, programpeers::kLongWait))
        << typingQDPText(*input) << "\n"
        << typing.focusTrail();

    ASSERT_TRUE(typing.clickIntoPicture(320, 300));
    ASSERT_TRUE(typing.type(kTypingPlainText));
    EXPECT_TRUE(pumpUntil([&] { return typingQDPText(*input) == std::string("xyz") + kTypingPlainText; },
                          programpeers::kLongWait))
        << typingQDPText(*input) << "\n"
        << typing.focusTrail();
    EXPECT_TRUE(world.programRunning());
    world.stopProgram();
    server.stopServing();
}

}  // namespace
