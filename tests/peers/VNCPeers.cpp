#include "peers/VNCPeers.h"

#include <algorithm>

#include <chrono>
#include <cstdio>

namespace peers {

namespace {

constexpr int kPatternSize = 16;
constexpr uint8_t kForeground[3] = {0xff, 0x80, 0x00};
constexpr uint8_t kBackground[3] = {0x33, 0x66, 0x99};
constexpr double kReadySeconds = 20.0;
constexpr int kStartAttempts = 3;

// The pattern's bit at (x, y) of its 16 x 16 tile: a diagonal band and a square, so a shifted or
// mirrored picture differs.
bool patternBit(int x, int y) {
    x %= kPatternSize;
    y %= kPatternSize;
    return ((x + y) % 8) < 3 || (x >= 10 && x < 14 && y >= 2 && y < 6);
}

std::string patternXBM() {
    std::string text = "#define p_width 16\n#define p_height 16\nstatic unsigned char p_bits[] = {\n";
    char byte[16];  // room for any int, so g++ -O2 sees no truncation
    for (int y = 0; y < kPatternSize; ++y) {
        for (int half = 0; half < 2; ++half) {
            int value = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if (patternBit(half * 8 + bit, y)) value |= 1 << bit;  // XBM: least significant bit first
            }
            std::snprintf(byte, sizeof(byte), "0x%02x,", value);
            text += byte;
        }
        text += "\n";
    }
    return text + "};\n";
}

}  // namespace

bool writeVNCPasswordFile(const std::string& path, const std::string& password) {
    CommandResult made = runCommand({"vncpasswd", "-f"}, password + "\n");
    return made.ok() && !made.output.empty() && writeFile(path, made.output);
}

CommandResult runOnDisplay(const std::string& display, const std::vector<std::string>& arguments,
                           double seconds) {
    return runCommand(arguments, std::string(), seconds, {"DISPLAY=" + display});
}

bool drawTestPattern(const std::string& display, const std::string& folder) {
    const std::string bitmap = folder + "/pattern.xbm";
    if (!writeFile(bitmap, patternXBM())) return false;
    return runOnDisplay(display, {"xsetroot", "-bitmap", bitmap, "-fg", "#ff8000", "-bg", "#336699"}).ok();
}

void testPatternPixel(int x, int y, uint8_t rgb[3]) {
    const uint8_t* colour = patternBit(x, y) ? kForeground : kBackground;
    for (int i = 0; i < 3; ++i) rgb[i] = colour[i];
}

namespace {

// The picture xwd dumps with `target` ("-root", or "-id" and a window) as RGB rows.
bool grabWithXwd(const std::string& display, const std::vector<std::string>& target, const std::string& dump,
                 Screenshot* shot) {
    std::vector<std::string> command = {"xwd"};
    command.insert(command.end(), target.begin(), target.end());
    command.insert(command.end(), {"-silent", "-out", dump});
    if (!runOnDisplay(display, command).ok()) return false;
    CommandResult size = runCommand({"convert", "xwd:" + dump, "-format", "%w %h", "info:"});
    if (!size.ok() || std::sscanf(size.output.c_str(), "%d %d", &shot->width, &shot->height) != 2)
        return false;
    CommandResult pixels = runCommand({"convert", "xwd:" + dump, "-depth", "8", "rgb:-"});
    if (!pixels.ok()) return false;
    shot->rgb.assign(pixels.output.begin(), pixels.output.end());
    return shot->rgb.size() == size_t(shot->width) * size_t(shot->height) * 3;
}

}  // namespace

std::string differenceFromScreenshot(const uint8_t* pixels, int64_t rowBytes, int width, int height,
                                     const Screenshot& shot, int skipX, int skipY, int skipWidth,
                                     int skipHeight) {
    if (width != shot.width || height != shot.height) return "size differs";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x >= skipX && x < skipX + skipWidth && y >= skipY && y < skipY + skipHeight) continue;
            const uint8_t* p = pixels + y * rowBytes + x * 4;  // blue, green, red
            const uint8_t* q = shot.rgb.data() + (size_t(y) * size_t(shot.width) + size_t(x)) * 3;
            if (p[2] != q[0] || p[1] != q[1] || p[0] != q[2])
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return "";
}

bool grabDisplay(const std::string& display, const std::string& folder, Screenshot* shot) {
    return grabWithXwd(display, {"-root"}, folder + "/root.xwd", shot);
}

bool grabWindow(const std::string& display, const std::string& window, const std::string& folder,
                Screenshot* shot) {
    return grabWithXwd(display, {"-id", window}, folder + "/window.xwd", shot);
}

bool TigerVNCServer::start(const std::string& folder, const TigerVNCOptions& options, int port) {
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        port_ = port ? port : freeLoopbackPort();
        std::vector<std::string> arguments = {
            "Xtigervnc",
            "-geometry",
            std::to_string(options.width) + "x" + std::to_string(options.height),
            "-depth",
            "24",
            "-nolisten",
            "tcp",
            "-noreset",
            "-interface",
            "127.0.0.1",
            "-rfbport",
            std::to_string(port_),
            "-SecurityTypes",
            options.securityTypes,
            "-UseBlacklist=0",
            "-desktop",
            "testdesk"};
        if (!options.passwordFile.empty()) {
            arguments.push_back("-PasswordFile");
            arguments.push_back(options.passwordFile);
        }
        if (!options.certificate.empty()) {
            arguments.insert(arguments.end(), {"-X509Cert", options.certificate, "-X509Key", options.key});
        }
        arguments.insert(arguments.end(), options.extraArguments.begin(), options.extraArguments.end());
        if (server_.start(arguments, folder, "xtigervnc") &&
            server_.process().waitForPort(port_, kReadySeconds))
            return true;
        server_.stop();
        if (port) return false;  // a given port is not exchanged
    }
    return false;
}

bool X11vncServer::start(const std::string& folder, const std::string& display,
                         const std::string& passwordFile, const std::vector<std::string>& extra,
                         const std::vector<std::string>& environment) {
    auto arguments = [&](int port) {
        std::vector<std::string> command = {"env"};
        command.insert(command.end(), environment.begin(), environment.end());
        command.insert(command.end(),
                       {"x11vnc", "-display", display, "-rfbport", std::to_string(port), "-localhost",
                        "-forever", "-shared", "-nocursor", "-noxdamage", "-nopw"});
        if (!passwordFile.empty()) command.insert(command.end(), {"-rfbauth", passwordFile});
        command.insert(command.end(), extra.begin(), extra.end());
        return command;
    };
    const std::string log = folder + "/x11vnc.log";
    if (!startOnFreePort(process_, arguments, log, &port_, kStartAttempts)) return false;
    // With TLS the server first listens on the port without it, then hands the port to its TLS
    // listener: a client that came in between would meet the wrong server. Ready once it says so.
    if (std::find(extra.begin(), extra.end(), "-ssl") == extra.end()) return true;
    const std::string ready = "openssl_port: listen on port/sock " + std::to_string(port_) + "/";
    const auto listening = [&](const std::string& text) { return text.find(ready) != std::string::npos; };
    return !process_.waitForFile(log, kReadySeconds, listening).empty();
}

std::string writeSecurityLevel0Config(const std::string& folder) {
    const std::string path = folder + "/seclevel0.cnf";
    (void)writeFile(
        path,
        "openssl_conf=d\n[d]\nssl_conf=s\n[s]\nsystem_default=sd\n[sd]\nCipherString=ALL:@SECLEVEL=0\n");
    return path;
}

bool tlsLibraryOffersAnonymousFiniteFieldDH(const std::string& folder) {
    // The command-line tool loads the same library and configuration x11vnc does, and fails as
    // x11vnc's own call fails when the list names no cipher.
    return runCommand({"env", "OPENSSL_CONF=" + writeSecurityLevel0Config(folder), "openssl", "ciphers",
                       "ADH:@STRENGTH"})
        .ok();
}

}  // namespace peers
