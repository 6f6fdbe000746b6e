// The world of one program-against-peers test: a private X display, the program started as a
// process on it with verbose logging, its log and windows, and typing into them (xdotool).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "peers/VNCPeers.h"
#include "peers/WindowManagerPeer.h"
#include "peers/XvfbDisplay.h"
#include "support/ProcessStacks.h"
#include "support/ProgramEnvironment.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"

namespace programpeers {

constexpr double kLongWait = 120.0;

// One control's place on the screen as the program logged it.
struct ToolbarPlace {
    int x = 0, y = 0, width = 0, height = 0;
    bool live = false;  // can be clicked (shown, enabled, its toolbar fully shown)
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};
using ToolbarPlaces = std::map<std::string, ToolbarPlace>;

// The latest "placed: [...]" line of the log: "view x y w h 1; key x y w h s; ...".
inline ToolbarPlaces latestToolbarPlaces(const std::string& log) {
    ToolbarPlaces places;
    const size_t at = log.rfind("placed: [");
    if (at == std::string::npos) return places;
    const size_t begin = at + 9, end = log.find("].", begin);
    if (end == std::string::npos) return places;
    std::stringstream entries(log.substr(begin, end - begin));
    std::string entry;
    while (std::getline(entries, entry, ';')) {
        std::stringstream fields(entry);
        std::string key;
        ToolbarPlace place;
        int live = 0;
        if (fields >> key >> place.x >> place.y >> place.width >> place.height >> live) {
            place.live = live == 1;
            places[key] = place;
        }
    }
    return places;
}

// xwininfo's absolute place and size of a window.
struct WindowGeometry {
    int x = -1, y = -1, width = 0, height = 0;
};

inline bool windowGeometry(const std::string& display, const std::string& window, WindowGeometry* geometry) {
    peers::CommandResult info = peers::runOnDisplay(display, {"xwininfo", "-id", window});
    if (!info.ok()) return false;
    auto field = [&](const char* name, int* value) {
        const size_t at = info.output.find(name);
        return at != std::string::npos &&
               std::sscanf(info.output.c_str() + at + std::strlen(name), "%d", value) == 1;
    };
    return field("Absolute upper-left X:", &geometry->x) && field("Absolute upper-left Y:", &geometry->y) &&
           field("Width:", &geometry->width) && field("Height:", &geometry->height);
}

// The id of a shown top-level window (a child of the window manager's frame, or of the root) whose
// whole name is `name`; waits for it, empty when none comes.
inline std::string shownWindowNamed(const std::string& display, const std::string& name) {
    std::string id;
    pumpUntil(
        [&] {
            peers::CommandResult found = peers::runOnDisplay(
                display,
                {"xdotool", "search", "--onlyvisible", "--maxdepth", "2", "--name", "^" + name + "$"});
            if (!found.ok() || found.output.empty()) return false;
            id = found.output.substr(0, found.output.find('\n'));
            return true;
        },
        kLongWait);
    return id;
}

// Starts xev on a display (line-buffered, its output in `log`) with a window of `geometry` that
// reports the event masks given, and waits for its window to show. False when it does not.
inline bool startEventTester(peers::PeerProcess& xev, const std::string& display, const std::string& geometry,
                             const std::vector<std::string>& events, const std::string& log) {
    std::vector<std::string> command{"stdbuf", "-oL", "xev", "-display", display, "-geometry", geometry};
    for (const std::string& event : events) {
        command.push_back("-event");
        command.push_back(event);
    }
    if (!xev.start(command, log)) return false;
    return pumpUntil(
        [&] {
            peers::CommandResult found = peers::runOnDisplay(
                display, {"xdotool", "search", "--onlyvisible", "--name", "Event Tester"});
            return found.ok() && !found.output.empty();
        },
        kLongWait);
}

// What xev printed: one entry per event, its first line and the rest.
inline std::vector<std::string> xevEvents(const std::string& output) {
    std::vector<std::string> events;
    std::stringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        if (line[0] != ' ' || events.empty())
            events.push_back(line);
        else
            events.back() += "\n" + line;
    }
    return events;
}

// The events of xev's output of a kind ("KeyPress") whose text holds `detail`.
inline size_t xevCount(const std::string& output, const std::string& kind, const std::string& detail) {
    size_t count = 0;
    for (const std::string& event : xevEvents(output))
        count += event.rfind(kind, 0) == 0 && event.find(detail) != std::string::npos;
    return count;
}

// One user's world on one X display: home and runtime folders, verbose logging switched on.
class DisplayWorld {
public:
    DisplayWorld() : folder_("program_peers") {
        EXPECT_TRUE(makeProgramWorld(folder_));
        for (const char* name : {"xvfb", "home/.config", "home/.config/Quendal"})
            EXPECT_EQ(mkdir(folder_.file(name).c_str(), 0700), 0);
        writeFile(folder_.file("home/.config/Quendal/appsettings.plist"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>verboseLogs</key><true/></dict></plist>\n");
    }
    ~DisplayWorld() { stopProgram(); }

    // Ends the program as the desktop ends it (SIGTERM), killed if it does not end.
    void stopProgram() {
        if (program_ && program_->state() != QProcess::NotRunning) {
            signalProgram(*program_, SIGTERM);
            if (!pumpUntil([&] { return programEnded(); }, kLongWait)) {
                std::cerr << "the program did not end on SIGTERM; killed. Its threads:\n" << programStacks();
                program_->kill();
            }
            program_->waitForFinished(10000);
        }
    }

    // Ends the program as a crash or the system's out-of-memory killer does: SIGKILL, no clean-up.
    void killProgram() {
        if (!program_ || programEnded()) return;
        signalProgram(*program_, SIGKILL);
        pumpUntil([&] { return programEnded(); }, kLongWait);
        program_->waitForFinished(10000);
    }

    bool startDisplay() { return xvfb_.start(folder_.file("xvfb"), 1280, 800) && xvfb_.waitForOpenGL(); }
    const std::string& display() const { return xvfb_.display(); }
    std::string path(const char* name) const { return folder_.file(name); }
    // The log with its rotated files, oldest first: a verbose log of a few sessions passes the file's
    // size limit within a minute, and the lines a test waits for may then be in "Quendal.log.1".
    std::string logText() const {
        const std::string path = folder_.file("home/.config/Quendal/logs/Quendal.log");
        std::string all;
        for (int generation = 5; generation >= 1; --generation)
            all += readFile(path + "." + std::to_string(generation));
        return all + readFile(path);
    }

    // The program's environment on this display, for a process the test starts itself.
    QProcessEnvironment environment() const { return programEnvironmentOnDisplay(folder_, xvfb_.display()); }

    // `change`, when given, adjusts the program's environment (a local gateway's address, its locale,
    // its input method).
    void startProgram(const QStringList& arguments,
                      const std::function<void(QProcessEnvironment&)>& change = nullptr) {
        program_ = std::make_unique<QProcess>();
        QProcessEnvironment variables = programEnvironmentOnDisplay(folder_, xvfb_.display());
        if (change) change(variables);
        program_->setProcessEnvironment(variables);
        program_->setProcessChannelMode(QProcess::ForwardedChannels);
        startThroughLauncher(*program_, arguments);
        ASSERT_TRUE(program_->waitForStarted(60000));
    }

    // Starts the program (and its second starts) through these arguments, which run it in a network
    // namespace of the test's ("ip netns exec <name>", which becomes the program: its process id
    // stays the program's); none by default.
    void setLauncher(const std::vector<std::string>& launcher) { launcher_ = launcher; }

    // A second start of the program with these arguments, as a user's second click on a link: it
    // hands them to the running program and ends. True when it ended with 0.
    bool runSecondStart(const QStringList& arguments) {
        QProcess second;
        second.setProcessEnvironment(programEnvironmentOnDisplay(folder_, xvfb_.display()));
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        startThroughLauncher(second, arguments);
        if (!second.waitForStarted(60000)) return false;
        if (!pumpUntil([&] { return processEnded(second); }, kLongWait)) {
            second.kill();
            second.waitForFinished(10000);
            return false;
        }
        second.waitForFinished(10000);
        return second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    }

    size_t logCount(const std::string& text) const {
        std::string log = logText();
        size_t found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
        return found;
    }
    // The waits wake a window manager of the display at each look (peers::WindowManagerPeer::wake):
    // what the program does next may hang on openbox's handling of a key binding or a request.
    bool waitWaking(const std::function<bool()>& condition) const {
        return pumpUntil(
            [&] {
                peers::WindowManagerPeer::wake(display());
                return condition();
            },
            kLongWait);
    }
    bool waitForLog(const std::string& text, size_t count = 1) const {
        return waitWaking([&] { return logCount(text) >= count; });
    }
    bool waitForProgramEnd() const {
        return waitWaking([&] { return programEnded(); });
    }

    // The display's windows with their names and places (xwininfo's tree), for a failure's message.
    std::string windowTree() const {
        peers::CommandResult tree = peers::runOnDisplay(display(), {"xwininfo", "-root", "-tree"});
        return "windows on " + display() + ":\n" + tree.output + tree.errors;
    }

    // The id of a window on the display whose title holds `title` (waits for it), or "".
    std::string waitForWindow(const std::string& title) const {
        std::string id;
        waitWaking([&] {
            peers::CommandResult found =
                peers::runOnDisplay(display(), {"xdotool", "search", "--onlyvisible", "--name", title});
            if (!found.ok() || found.output.empty()) return false;
            id = found.output.substr(0, found.output.find('\n'));
            return true;
        });
        if (id.empty())
            std::cerr << "no window titled \"" << title << "\" on " << display() << "; the program:\n"
                      << programStacks();
        return id;
    }

    // The program's threads and where each waits (gdb), or that it has ended: for the message of a
    // test whose program stopped answering.
    std::string programStacks() const {
        if (!program_) return "the program was not started\n";
        if (programEnded()) return "the program has ended\n";
        return processStacks(programPid());
    }

    // Gives the window the keyboard focus and types the text, then Return (XTEST key events).
    bool typeInto(const std::string& window, const std::string& text) const {
        return peers::runOnDisplay(display(), {"xdotool", "windowfocus", "--sync", window}).ok() &&
               peers::runOnDisplay(display(), {"xdotool", "type", "--delay", "20", text}).ok() &&
               peers::runOnDisplay(display(), {"xdotool", "key", "Return"}).ok();
    }

    // Chooses an entry of the window's menu bar with the keyboard, as a person without a mouse does:
    // Alt highlights the first menu ("File"), the arrows move to menu `menu` (0 the first; -1 the
    // last, -2 the one before), Down opens it on its first entry, `entry` more Downs move to the
    // entry wanted (separators are skipped), Return chooses it.
    bool chooseMenuEntry(const std::string& window, int menu, int entry) const {
        // Activated where a window manager runs (it fails without one), given the focus either way.
        (void)peers::runOnDisplay(display(), {"xdotool", "windowactivate", "--sync", window});
        if (!peers::runOnDisplay(display(), {"xdotool", "windowfocus", "--sync", window}).ok()) return false;
        std::vector<std::string> keys{"xdotool", "key", "--delay", "150", "alt"};
        for (int i = 0; i < (menu < 0 ? -menu : menu); ++i) keys.push_back(menu < 0 ? "Left" : "Right");
        keys.push_back("Down");
        for (int i = 0; i < entry; ++i) keys.push_back("Down");
        keys.push_back("Return");
        return peers::runOnDisplay(display(), keys).ok();
    }

    bool programRunning() const { return program_ && !programEnded(); }
    long long programPid() const { return program_ ? program_->processId() : 0; }

    // Whether the program's process has ended: QProcess can hear of it late beside the peers' own
    // child processes, so the process table is asked as well (gone, or a zombie).
    bool programEnded() const { return processEnded(*program_); }
    static bool processEnded(const QProcess& process) {
        if (process.state() == QProcess::NotRunning) return true;
        std::string stat = readFile("/proc/" + std::to_string(process.processId()) + "/stat");
        size_t close = stat.rfind(')');
        return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
    }

private:
    void startThroughLauncher(QProcess& process, const QStringList& arguments) const {
        QStringList all = arguments;
        all.prepend(QStringLiteral("--appcast=http://127.0.0.1:9/appcast.xml"));
        if (launcher_.empty()) {
            process.start(QStringLiteral(QUENDAL_PROGRAM_PATH), all);
            return;
        }
        all.prepend(QStringLiteral(QUENDAL_PROGRAM_PATH));
        for (size_t i = launcher_.size() - 1; i >= 1; --i) all.prepend(QString::fromStdString(launcher_[i]));
        process.start(QString::fromStdString(launcher_[0]), all);
    }

    TempFolder folder_;
    peers::XvfbDisplay xvfb_;
    std::unique_ptr<QProcess> program_;
    std::vector<std::string> launcher_;
};

// Whether the "placed" line's view is where the X server has the window's client area now (the
// view fills it). While a window manager takes the window in, Qt counts the window at its place
// inside the new frame, (0, 0), until the window manager's next configure event reaches it, and a
// frame drawn in between is logged with every place shifted by the window's position: a click there
// misses the window. The next line, written when Qt hears of the move, is right again.
inline bool toolbarPlacesCurrent(const DisplayWorld& world, const std::string& window,
                                 const ToolbarPlaces& now) {
    auto found = now.find("view");
    WindowGeometry geometry;
    return found != now.end() && windowGeometry(world.display(), window, &geometry) &&
           found->second.x == geometry.x && found->second.y == geometry.y &&
           found->second.width == geometry.width && found->second.height == geometry.height;
}

// Waits until the toolbar control of the key can be clicked, at a place that is where the window is;
// its place then.
inline bool waitForLiveControl(const DisplayWorld& world, const std::string& window, const std::string& key,
                               ToolbarPlace* place) {
    return pumpUntil(
        [&] {
            ToolbarPlaces now = latestToolbarPlaces(world.logText());
            auto found = now.find(key);
            if (found == now.end() || !found->second.live || !toolbarPlacesCurrent(world, window, now))
                return false;
            *place = found->second;
            return true;
        },
        kLongWait);
}

// The pointer moved to the screen point (waiting until the server has it there), then a click. A
// pointer already there is left: xdotool's wait would be for a motion that never comes.
inline bool pointerTo(const std::string& display, int x, int y) {
    peers::CommandResult at = peers::runOnDisplay(display, {"xdotool", "getmouselocation"});
    if (at.ok() && at.output.rfind("x:" + std::to_string(x) + " y:" + std::to_string(y) + " ", 0) == 0)
        return true;
    return peers::runOnDisplay(display,
                               {"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)})
        .ok();
}
inline bool clickAt(const std::string& display, int x, int y) {
    return pointerTo(display, x, y) && peers::runOnDisplay(display, {"xdotool", "click", "1"}).ok();
}

// The text on the display's clipboard, read with xclip ("" when there is none).
inline std::string clipboardText(const std::string& display) {
    peers::CommandResult read =
        peers::runOnDisplay(display, {"xclip", "-selection", "clipboard", "-o"}, 10.0);
    return read.ok() ? read.output : "";
}
// Copies the text on the display's clipboard with xclip (which stays as the selection's owner).
inline bool copyToClipboard(const std::string& display, const std::string& text) {
    return peers::runOnDisplay(
               display,
               {"sh", "-c", "printf '%s' \"$0\" | xclip -selection clipboard -i >/dev/null 2>&1", text})
        .ok();
}

}  // namespace programpeers
