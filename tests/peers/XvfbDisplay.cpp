#include "peers/XvfbDisplay.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace peers {

namespace {

constexpr double kXvfbReadySeconds = 20.0;

// Waits until the server has written its display number (a line) into the file, or has ended.
bool waitForFile(const std::string& path, PeerProcess& process, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = readFile(path);
        if (!text.empty() && text.back() == '\n') return true;
        if (!process.running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

bool XServerProcess::start(const std::vector<std::string>& arguments, const std::string& folder,
                           const std::string& name) {
    const std::string displayFile = folder + "/" + name + ".display";
    (void)writeFile(displayFile, std::string());
    // The shell opens the display file as descriptor 3 and becomes the server (exec keeps the pid).
    std::vector<std::string> command = {"sh", "-c", "exec \"$@\" 3>\"$0\"", displayFile};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.push_back("-displayfd");
    command.push_back("3");
    if (!process_.start(command, folder + "/" + name + ".log")) return false;
    if (!waitForFile(displayFile, process_, kXvfbReadySeconds)) {
        process_.stop();
        return false;
    }
    std::string number = readFile(displayFile);
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

bool XvfbDisplay::start(const std::string& folder, int width, int height) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    if (server_.start({"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, folder, "xvfb"))
        return true;
    stop();
    return false;
}

bool XvfbDisplay::start() {
    std::string pattern = "/tmp/quendal-xvfb-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    ownFolder_ = pattern;
    return start(ownFolder_);
}

void XvfbDisplay::stop() {
    server_.stop();
    if (ownFolder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(ownFolder_, ignored);
    ownFolder_.clear();
}

}  // namespace peers
