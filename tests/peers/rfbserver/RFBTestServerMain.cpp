// A small RFB server for the client's tests and benchmarks, built on Debian's libvncserver: it serves
// the known picture (RFBTestPicture.h) on 127.0.0.1 and answers one client at a time.
//
//   rfb_test_server --port P [--width W] [--height H] [--encoding raw|rre|corre|hextile|zlib|zrle|tight]
//                   [--password TEXT] [--version 3.3|3.7|3.8] [--picture test|desktop]
//
// Without a password it offers the security type None, with one VNC authentication. A forced encoding
// replaces the client's choice for every update; without one the client's SetEncodings decides.
// Pressing the key 'c' moves an area of the picture with a CopyRect (RFBTestPicture.h).
#include <arpa/inet.h>
#include <rfb/rfb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "peers/RFBTestPicture.h"

namespace {

volatile std::sig_atomic_t stopping = 0;
int forcedEncoding = -1;
rfbScreenInfoPtr screen = nullptr;

void onSignal(int) {
    stopping = 1;
}

int encodingNumber(const std::string& name) {
    if (name == "raw") return rfbEncodingRaw;
    if (name == "rre") return rfbEncodingRRE;
    if (name == "corre") return rfbEncodingCoRRE;
    if (name == "hextile") return rfbEncodingHextile;
    if (name == "zlib") return rfbEncodingZlib;
    if (name == "zrle") return rfbEncodingZRLE;
    if (name == "tight") return rfbEncodingTight;
    return -2;
}

// Runs before every update the server sends: the forced encoding wins over the client's list.
void forceEncoding(rfbClientPtr client) {
    if (forcedEncoding >= 0) client->preferredEncoding = forcedEncoding;
}

void keyEvent(rfbBool down, rfbKeySym key, rfbClientPtr) {
    if (!down || key != rfbtest::kCopyKey) return;
    const rfbtest::CopyMove& m = rfbtest::kCopyMove;
    rfbDoCopyRect(screen, m.x + m.dx, m.y + m.dy, m.x + m.dx + m.width, m.y + m.dy + m.height, m.dx, m.dy);
}

void fillPicture(char* pixels, int width, int height, bool desktop) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rfbtest::Rgb c = desktop ? rfbtest::desktopPixel(x, y) : rfbtest::picturePixel(x, y);
            auto* p = reinterpret_cast<uint8_t*>(pixels) + (size_t(y) * size_t(width) + size_t(x)) * 4;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 0;
        }
    }
}

struct Options {
    int port = 0, width = 173, height = 91, major = 3, minor = 8;
    std::string password;
    bool desktop = false;
};

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i], value = argv[i + 1];
        if (key == "--port") {
            o->port = std::atoi(value.c_str());
        } else if (key == "--width") {
            o->width = std::atoi(value.c_str());
        } else if (key == "--height") {
            o->height = std::atoi(value.c_str());
        } else if (key == "--encoding") {
            forcedEncoding = encodingNumber(value);
            if (forcedEncoding == -2) return false;
        } else if (key == "--picture") {
            if (value != "desktop" && value != "test") return false;
            o->desktop = value == "desktop";
        } else if (key == "--password") {
            o->password = value;
        } else if (key == "--version") {
            if (std::sscanf(value.c_str(), "%d.%d", &o->major, &o->minor) != 2) return false;
        } else {
            return false;
        }
    }
    return o->port > 0 && o->width > 0 && o->height > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: %s --port P [--width W] [--height H] [--encoding NAME] [--password TEXT] "
                     "[--version 3.3|3.7|3.8] [--picture test|desktop]\n",
                     argv[0]);
        return 2;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    rfbLogEnable(0);
    int noArguments = 0;
    screen = rfbGetScreen(&noArguments, nullptr, options.width, options.height, 8, 3, 4);
    if (!screen) return 1;
    std::vector<char> pixels(size_t(options.width) * size_t(options.height) * 4);
    fillPicture(pixels.data(), options.width, options.height, options.desktop);
    screen->frameBuffer = pixels.data();
    screen->desktopName = "quendal-test";
    // A cursor with an empty mask: nothing of it is drawn into the picture.
    char cursorShape[] = " ", cursorMask[] = " ";
    screen->cursor = rfbMakeXCursor(1, 1, cursorShape, cursorMask);
    screen->port = options.port;
    screen->ipv6port = 0;
    screen->listenInterface = htonl(INADDR_LOOPBACK);
    screen->autoPort = FALSE;
    screen->alwaysShared = TRUE;
    screen->deferUpdateTime = 0;
    screen->protocolMajorVersion = options.major;
    screen->protocolMinorVersion = options.minor;
    screen->displayHook = forceEncoding;
    screen->kbdAddEvent = keyEvent;
    const char* passwords[2] = {options.password.c_str(), nullptr};
    if (!options.password.empty()) {
        screen->authPasswdData = static_cast<void*>(passwords);
        screen->passwordCheck = rfbCheckPasswordByList;
    }
    rfbInitServer(screen);
    if (screen->listenSock < 0) return 1;
    while (!stopping && rfbIsActive(screen)) rfbProcessEvents(screen, 20000);
    rfbShutdownServer(screen, TRUE);
    screen->frameBuffer = nullptr;
    rfbScreenCleanup(screen);
    return 0;
}
