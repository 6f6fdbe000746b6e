// The program as a person starts it, on a private Xvfb with openbox as the window manager: the README's
// run command as written, "--help" and a mistyped switch, the main window's quick-connect field against
// Xtigervnc (typed with xdotool), and where a remote screen as large as the local one puts its window.
// What the tests look at: the program's exit status and output, its log (verbose), its windows as the
// X server and the window manager have them (xwininfo, xprop) and the screen's pixels.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ProgramPeerWorld.h"
#include "peers/PeerProcess.h"
#include "peers/VNCPeers.h"
#include "peers/WindowManagerPeer.h"
#include "support/TestFiles.h"

namespace {

using programpeers::DisplayWorld;

struct ProgramStartRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool inside(const ProgramStartRect& outer) const {
        return left >= outer.left && top >= outer.top && right <= outer.right && bottom <= outer.bottom;
    }
    std::string text() const {
        std::ostringstream out;
        out << "(" << left << ", " << top << ")-(" << right << ", " << bottom << ")";
        return out.str();
    }
};

// The numbers after the first "=" of an xprop line, or none.
std::vector<int> programStartNumbers(const std::string& line) {
    std::vector<int> numbers;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return numbers;
    std::stringstream fields(line.substr(equals + 1));
    std::string field;
    while (std::getline(fields, field, ',')) numbers.push_back(std::atoi(field.c_str()));
    return numbers;
}

// The client area of a window on the screen (xwininfo).
bool programStartClientRect(const std::string& display, const std::string& window, ProgramStartRect* rect) {
    programpeers::WindowGeometry geometry;
    if (!programpeers::windowGeometry(display, window, &geometry)) return false;
    *rect = {geometry.x, geometry.y, geometry.x + geometry.width, geometry.y + geometry.height};
    return true;
}

// The window's frame as the window manager put it around the client area (_NET_FRAME_EXTENTS: left,
// right, top, bottom); false until the window manager has framed it.
bool programStartFrameRect(const std::string& display, const std::string& window, ProgramStartRect* frame) {
    ProgramStartRect client;
    if (!programStartClientRect(display, window, &client)) return false;
    peers::CommandResult extents =
        peers::runOnDisplay(display, {"xprop", "-id", window, "_NET_FRAME_EXTENTS"});
    const std::vector<int> widths = programStartNumbers(extents.output);
    if (!extents.ok() || widths.size() != 4) return false;
    *frame = {client.left - widths[0], client.top - widths[2], client.right + widths[1],
              client.bottom + widths[3]};
    return true;
}

// The part of the screen the window manager leaves to windows (_NET_WORKAREA of the first desktop).
bool programStartWorkArea(const std::string& display, ProgramStartRect* work) {
    peers::CommandResult area = peers::runOnDisplay(display, {"xprop", "-root", "_NET_WORKAREA"});
    const std::vector<int> numbers = programStartNumbers(area.output);
    if (!area.ok() || numbers.size() < 4) return false;
    *work = {numbers[0], numbers[1], numbers[0] + numbers[2], numbers[1] + numbers[3]};
    return true;
}

// The window that has the focus (xdotool).
std::string programStartActiveWindow(const std::string& display) {
    peers::CommandResult active = peers::runOnDisplay(display, {"xdotool", "getactivewindow"});
    return active.ok() ? active.output.substr(0, active.output.find('\n')) : std::string();
}

// The window holding the X input focus (the client window of the focused one), or "".
std::string programStartFocusedWindow(const std::string& display) {
    peers::CommandResult focused = peers::runOnDisplay(display, {"xdotool", "getwindowfocus"});
    return focused.ok() ? focused.output.substr(0, focused.output.find('\n')) : std::string();
}

bool programStartNear(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// How many pixels inside the rectangle are near the colour.
int programStartPixelsNear(const peers::Screenshot& shot, const ProgramStartRect& rect, uint32_t colour) {
    int count = 0;
    for (int y = std::max(0, rect.top); y < std::min(shot.height, rect.bottom); ++y)
        for (int x = std::max(0, rect.left); x < std::min(shot.width, rect.right); ++x) {
            const uint8_t* p = &shot.rgb[(size_t(y) * size_t(shot.width) + size_t(x)) * 3];
            count += programStartNear(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], colour, 40);
        }
    return count;
}

// A display with openbox taking its windows in.
class ProgramOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        ASSERT_TRUE(manager_.start(world_.display(), world_.path("."), programpeers::kLongWait))
            << manager_.log();
    }

    // The world's environment as "NAME=value" entries (the parts of the test's own it leaves out are
    // left out here too).
    std::vector<std::string> environmentEntries(const QProcessEnvironment& environment) const {
        std::vector<std::string> entries;
        for (const QString& entry : environment.toStringList()) entries.push_back(entry.toStdString());
        return entries;
    }
    std::vector<std::string> environmentCommand(const QProcessEnvironment& environment) const {
        std::vector<std::string> command = {"env", "-u", "XDG_CONFIG_HOME", "-u", "XDG_DATA_HOME"};
        for (const std::string& entry : environmentEntries(environment)) command.push_back(entry);
        return command;
    }

    DisplayWorld world_;
    peers::WindowManagerPeer manager_;
};

// "--help" and "-h" print the options, links and files on standard output and end with 0; a switch
// nobody reads ends with 2 and one line on standard error. Neither opens a window or reaches the
// running instance.
TEST_F(ProgramOnDesktop, HelpPrintsAndEndsBeforeAnyWindowOrHandOver) {
    world_.startProgram({});
    ASSERT_TRUE(world_.waitForLog("accepting requests of other starts.")) << world_.logText();
    const size_t handedBefore = world_.logCount("queued a request of");
    const size_t startsBefore = world_.logCount("******** STARTING ");
    struct Case {
        QStringList arguments;
        int status;
        const char* out;  // a part of standard output; null: nothing there
        const char* err;  // standard error
    };
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, "Usage: quendal [OPTION]... [LINK | FILE]...", ""},
        {{QStringLiteral("vnc://127.0.0.1:5901"), QStringLiteral("-h")}, 0, "--nlog:mutemodule=TAG", ""},
        {{QStringLiteral("--frobnicate"), QStringLiteral("vnc://127.0.0.1:5901")},
         2,
         nullptr,
         "quendal: unknown option '--frobnicate'; 'quendal --help' lists the options.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        std::vector<std::string> command = environmentCommand(world_.environment());
        command.push_back(QUENDAL_PROGRAM_PATH);
        for (const QString& argument : c.arguments) command.push_back(argument.toStdString());
        peers::CommandResult run = peers::runCommand(command, std::string(), programpeers::kLongWait);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, c.status);
        if (c.out) {
            EXPECT_NE(run.output.find(c.out), std::string::npos) << run.output;
        } else {
            EXPECT_EQ(run.output, "");
        }
        EXPECT_EQ(run.errors, c.err);
    }
    // Nothing reached the running instance, and no second one started.
    EXPECT_EQ(world_.logCount("queued a request of"), handedBefore);
    EXPECT_EQ(world_.logCount("******** STARTING "), startsBefore);
    EXPECT_TRUE(world_.programRunning());
}

// The main window's quick-connect field: the texts the quick-connect rules take connect, each to an
// Xtigervnc, in a viewer window of its own; every other text opens nothing and its message shows in
// the window, in red.
TEST_F(ProgramOnDesktop, QuickConnectTextsConnectOrShowWhyNot) {
    peers::TigerVNCServer byText, byLink;
    ASSERT_TRUE(byText.start(world_.path("xvfb"), peers::TigerVNCOptions{})) << byText.log();
    ASSERT_TRUE(byLink.start(world_.path("xvfb"), peers::TigerVNCOptions{})) << byLink.log();
    world_.startProgram({});
    const std::string main = world_.waitForWindow("^Quendal - Computer list$");
    ASSERT_FALSE(main.empty()) << world_.logText();

    const std::string textPort = std::to_string(byText.port()), linkPort = std::to_string(byLink.port());
    struct Case {
        std::string typed;
        const char* message;  // a part of the message shown; null: the text connects
    };
    // What users of other VNC viewers type connects too: a port after one colon or two, the protocol
    // word in any letter case, any run of blanks.
    const Case cases[] = {
        {"127.0.0.1:99999", "is neither a link nor a quick-connect text"},
        {"127.0.0.1 VNC 99999", "such as \"host VNC 5901\""},
        {"vnc://127.0.0.1:99999", "The link \"vnc://127.0.0.1:99999\" cannot be read"},
        {"vnc://127.0.0.1:abc", "The link \"vnc://127.0.0.1:abc\" cannot be read"},
        {"127.0.0.1 VNC " + textPort, nullptr},
        {"vnc://127.0.0.1:" + linkPort, nullptr},
        {"127.0.0.1:" + textPort, nullptr},
        {"127.0.0.1::" + linkPort, nullptr},
        {"localhost:" + textPort, nullptr},
        {"127.0.0.1 vnc " + linkPort, nullptr},
        {"127.0.0.1  VNC  " + textPort, nullptr},
    };
    // Types the text into the field and presses Return. A viewer window that comes up takes the focus,
    // and may take it back once more after the main window was given it: keys typed then go to the
    // viewer, and the text is typed again (as a person does) until the program has read it whole
    // from the field. It is typed again only while the main window does not have the focus, or once
    // the program has read another text (a part of it, when the focus went away and came back while
    // the keys were typed), so no text is read twice.
    auto typeIntoField = [&](const std::string& text) {
        const std::string marker = "typed address [" + text + "], kind";
        const size_t before = world_.logCount(marker);
        bool typed = false;
        size_t readWhenTyped = 0;
        return pumpUntil(
            [&] {
                if (world_.logCount(marker) > before) return true;
                const bool focused = programStartActiveWindow(world_.display()) == main &&
                                     programStartFocusedWindow(world_.display()) == main;
                if (typed && world_.logCount("typed address [") > readWhenTyped) typed = false;
                if (typed && focused) return false;  // the keys are on their way
                if (!focused &&
                    !peers::runOnDisplay(world_.display(), {"xdotool", "windowactivate", "--sync", main})
                         .ok())
                    return false;
                if (programStartActiveWindow(world_.display()) != main ||
                    programStartFocusedWindow(world_.display()) != main)
                    return false;
                // The computer table has the focus: Alt+Q moves it to the field, which keeps a refused
                // text (selected) and is emptied first.
                readWhenTyped = world_.logCount("typed address [");
                typed =
                    peers::runOnDisplay(world_.display(), {"xdotool", "key", "alt+q", "ctrl+a", "BackSpace"})
                        .ok() &&
                    world_.typeInto(main, text);
                return false;
            },
            programpeers::kLongWait);
    };
    size_t viewers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const size_t frames = world_.logCount("fetched framebuffer.");
        const size_t messages = world_.logCount("showing the quick-connect message [");
        const size_t connects = world_.logCount("establishing connection");
        ASSERT_TRUE(typeIntoField(c.typed)) << world_.logText();
        if (!c.message) {
            EXPECT_TRUE(world_.waitForLog("fetched framebuffer.", frames + 1)) << world_.logText();
            EXPECT_EQ(world_.logCount("typed address not opened [" + c.typed + "]"), 0u);
            // The new viewer window takes the focus once it shows: the next text is typed after that,
            // so its keys are not split between the two windows.
            ++viewers;
            EXPECT_TRUE(pumpUntil(
                [&] {
                    peers::CommandResult shown = peers::runOnDisplay(
                        world_.display(), {"xdotool", "search", "--onlyvisible", "--name", "\\(VNC\\)"});
                    if (!shown.ok()) return false;
                    size_t count = 0;
                    for (char ch : shown.output) count += ch == '\n';
                    const std::string active = programStartActiveWindow(world_.display());
                    return count >= viewers && !active.empty() && active != main &&
                           shown.output.find(active + "\n") != std::string::npos;
                },
                programpeers::kLongWait))
                << world_.logText();
            continue;
        }
        ASSERT_TRUE(world_.waitForLog("showing the quick-connect message [", messages + 1))
            << world_.logText();
        const std::string log = world_.logText();
        const std::string shown = log.substr(log.rfind("showing the quick-connect message ["));
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        // Shown in the window: its message line is drawn in red.
        ProgramStartRect window;
        ASSERT_TRUE(programStartClientRect(world_.display(), main, &window));
        int red = 0;
        EXPECT_TRUE(pumpUntil(
            [&] {
                peers::Screenshot shot;
                if (!peers::grabDisplay(world_.display(), world_.path("xvfb"), &shot)) return false;
                red = programStartPixelsNear(shot, window, 0xB00020);
                return red > 10;
            },
            programpeers::kLongWait))
            << red << " red pixels in the main window";
        EXPECT_EQ(world_.logCount("establishing connection"), connects);  // nothing opened
    }
    EXPECT_EQ(world_.logCount("fetched framebuffer."), viewers);
    EXPECT_TRUE(world_.programRunning());
}

// A remote screen exactly as large as the local one: the window with its frame (title bar included)
// lies inside the part of the screen the window manager leaves to windows, so it can be moved.
TEST_F(ProgramOnDesktop, AFullSizeRemoteScreensFrameLiesInsideTheAvailableArea) {
    peers::TigerVNCServer server;
    peers::TigerVNCOptions options;
    options.width = 1280;  // the private display's size
    options.height = 800;
    ASSERT_TRUE(server.start(world_.path("xvfb"), options)) << server.log();
    world_.startProgram({QStringLiteral("vnc://127.0.0.1:%1").arg(server.port())});
    const std::string window = world_.waitForWindow("(VNC)");
    ASSERT_FALSE(window.empty()) << world_.logText();
    ASSERT_TRUE(world_.waitForLog("fetched framebuffer.")) << world_.logText();
    ProgramStartRect work, frame;
    ASSERT_TRUE(programStartWorkArea(world_.display(), &work));
    EXPECT_TRUE(pumpUntil(
        [&] { return programStartFrameRect(world_.display(), window, &frame) && frame.inside(work); },
        programpeers::kLongWait))
        << "frame " << frame.text() << ", available area " << work.text();
    EXPECT_TRUE(world_.programRunning());
}

// The README's run command, copied as it stands (with the program of this build in place of the one
// it builds), shows the demo desktop's picture in a viewer window; ended by a signal, it leaves no
// server behind.
TEST_F(ProgramOnDesktop, TheReadmesRunCommandShowsARemoteScreen) {
    const std::string readme = readFile(std::string(QUENDAL_SOURCE_DIR) + "/README.md");
    std::string command;
    std::stringstream lines(readme);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("    scripts/run.sh", 0) == 0) {
            command = line.substr(4);
            break;
        }
    ASSERT_FALSE(command.empty()) << "no run command in the README";
    QProcessEnvironment environment = world_.environment();
    environment.insert(QStringLiteral("QUENDAL_PROGRAM"), QStringLiteral(QUENDAL_PROGRAM_PATH));
    // A session of its own, so that the whole command (script, program, demo server) can be signalled
    // as a person's Ctrl+C signals it.
    std::vector<std::string> arguments = environmentCommand(environment);
    for (const char* part : {"setsid", "bash", "-c"}) arguments.push_back(part);
    arguments.push_back(command);
    peers::PeerProcess run;
    ASSERT_TRUE(run.start(arguments, world_.path("run.log"), QUENDAL_SOURCE_DIR));
    const pid_t group = run.pid();
    // Whatever happens below, nothing of the command outlives the test.
    struct ProgramStartGroupStop {
        pid_t group;
        peers::PeerProcess& process;
        ~ProgramStartGroupStop() {
            if (!process.running()) return;
            kill(-group, SIGTERM);
            process.stop(60.0);
            kill(-group, SIGKILL);
        }
    } stopAtEnd{group, run};
    auto readOutput = [&] { return run.log(); };
    const std::string window = world_.waitForWindow("(VNC)");
    ASSERT_FALSE(window.empty()) << readOutput() << world_.logText();
    EXPECT_TRUE(world_.waitForLog("fetched framebuffer.")) << world_.logText();
    // The demo desktop's background, wherever neither its clock and eyes nor the toolbar are.
    ProgramStartRect client;
    ASSERT_TRUE(programStartClientRect(world_.display(), window, &client));
    std::vector<uint32_t> seen;
    EXPECT_TRUE(pumpUntil(
        [&] {
            peers::Screenshot shot;
            if (!peers::grabDisplay(world_.display(), world_.path("xvfb"), &shot)) return false;
            seen.clear();
            bool all = true;
            const std::pair<double, double> places[] = {{0.8, 0.3}, {0.5, 0.8}, {0.9, 0.9}, {0.3, 0.6}};
            for (const auto& [fx, fy] : places) {
                const int x = client.left + int((client.right - client.left) * fx);
                const int y = client.top + int((client.bottom - client.top) * fy);
                if (x >= shot.width || y >= shot.height) return false;
                const uint8_t* p = &shot.rgb[(size_t(y) * size_t(shot.width) + size_t(x)) * 3];
                seen.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
                all = all && programStartNear(seen.back(), 0x3A6EA5, 24);
            }
            return all;
        },
        programpeers::kLongWait))
        << std::hex << (seen.empty() ? 0u : seen[0]);

    // The demo server named its display; after the signal it is gone with everything else.
    const std::string output = readOutput();
    const size_t at = output.find("(display :");
    ASSERT_NE(at, std::string::npos) << output;
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(std::atoi(output.c_str() + at + 10));
    EXPECT_EQ(access(socket.c_str(), F_OK), 0) << socket;
    ASSERT_EQ(kill(-group, SIGTERM), 0);
    EXPECT_TRUE(pumpUntil([&] { return !run.running(); }, programpeers::kLongWait)) << readOutput();
    EXPECT_TRUE(pumpUntil([&] { return access(socket.c_str(), F_OK) != 0; }, programpeers::kLongWait))
        << socket << " is still there";
}

}  // namespace
