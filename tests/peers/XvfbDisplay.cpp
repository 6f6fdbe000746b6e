#include "peers/XvfbDisplay.h"

#include <stdlib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace peers {

namespace {

// Only ends a start that failed: beside busy cores a healthy start with GLX was seen to take 16.5 s,
// which left a 20 s deadline little room.
constexpr double kXvfbReadySeconds = 60.0;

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
    // The server writes its display number as a line once it is ready.
    const auto wholeLine = [](const std::string& text) { return text.back() == '\n'; };
    if (process_.waitForFile(displayFile, kXvfbReadySeconds, wholeLine).empty()) {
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

bool XvfbDisplay::waitForOpenGL(double seconds) {
    if (display().empty()) return false;
    return pollUntil(pollDeadlineAfter(seconds), [&] {
        CommandResult result = runCommand({"glxinfo", "-B"}, std::string(), 10.0, {"DISPLAY=" + display()});
        return result.ok() && result.output.find("OpenGL core profile version") != std::string::npos;
    });
}

uint32_t XvfbDisplay::Screenshot::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const uint8_t* p = rgb.data() + (size_t(y) * width + x) * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

bool XvfbDisplay::screenshot(Screenshot* shot) {
    if (display().empty() || !shot) return false;
    std::vector<std::string> environment = {"DISPLAY=" + display()};
    // The limits only guard against a hang: on a busy machine the conversion alone (8 MB for the
    // whole screen) took several seconds, and a shot given up on is a look lost.
    constexpr double kShotSeconds = 300.0;
    CommandResult dump = runCommand({"xwd", "-root", "-silent"}, std::string(), kShotSeconds, environment);
    if (!dump.ok()) return false;
    // Debian's ImageMagick by its path: a machine may put another "convert" first on the PATH.
    CommandResult converted =
        runCommand({"/usr/bin/convert", "xwd:-", "-depth", "8", "ppm:-"}, dump.output, kShotSeconds);
    if (!converted.ok()) return false;
    // A binary PPM: "P6", width, height, the largest value (255), one blank, then the rows; "#" starts a
    // comment up to the end of its line.
    const std::string& ppm = converted.output;
    size_t at = 0;
    std::vector<std::string> fields;
    while (fields.size() < 4 && at < ppm.size()) {
        while (at < ppm.size() && (isspace(uint8_t(ppm[at])) || ppm[at] == '#')) {
            if (ppm[at] == '#')
                while (at < ppm.size() && ppm[at] != '\n') ++at;
            else
                ++at;
        }
        size_t start = at;
        while (at < ppm.size() && !isspace(uint8_t(ppm[at]))) ++at;
        fields.push_back(ppm.substr(start, at - start));
    }
    if (fields.size() != 4 || fields[0] != "P6" || fields[3] != "255" || at >= ppm.size()) return false;
    shot->width = std::atoi(fields[1].c_str());
    shot->height = std::atoi(fields[2].c_str());
    size_t bytes = size_t(shot->width) * shot->height * 3;
    if (shot->width <= 0 || shot->height <= 0 || ppm.size() - (at + 1) < bytes) return false;
    shot->rgb.assign(ppm.begin() + long(at + 1), ppm.begin() + long(at + 1 + bytes));
    return true;
}

void XvfbDisplay::stop() {
    server_.stop();
    if (ownFolder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(ownFolder_, ignored);
    ownFolder_.clear();
}

}  // namespace peers
