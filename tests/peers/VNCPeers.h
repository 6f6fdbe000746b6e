// Real VNC servers from Debian's packages for the VNC session's tests (and later the decoder, cursor
// and clipboard tests): an X display of Xvfb (xvfb), Xtigervnc (tigervnc-standalone-server) as its
// own X server, and x11vnc sharing an Xvfb display. Every server listens on 127.0.0.1 only, on a free
// port; X servers pick a free display number themselves (-displayfd), so tests may run in parallel.
// Each object stops its server by process id when it ends.
//
// Helpers beside them draw a known picture on a display (a two-colour bitmap tiled over the root
// window by xsetroot), take a screenshot (xwd, turned into RGB bytes by ImageMagick's convert), and
// run X clients (xdotool, xev) against a display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peers/PeerProcess.h"
#include "peers/XvfbDisplay.h"

namespace peers {

// Writes a VNC password file for `password` (vncpasswd -f, package tigervnc-tools): true when it worked.
bool writeVNCPasswordFile(const std::string& path, const std::string& password);

// A command run with DISPLAY set to `display`.
CommandResult runOnDisplay(const std::string& display, const std::vector<std::string>& arguments,
                           double seconds = 30.0);

// Tiles the root window of the display with a 16 x 16 two-colour bitmap (foreground #ff8000 on
// background #336699), written into `folder`: true when xsetroot worked.
bool drawTestPattern(const std::string& display, const std::string& folder);
// The colours of drawTestPattern's pixel (x, y): R, G, B.
void testPatternPixel(int x, int y, uint8_t rgb[3]);

// A screenshot of the whole root window as packed RGB bytes, row by row.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};
bool grabDisplay(const std::string& display, const std::string& folder, Screenshot* shot);
// Where a frame buffer's picture (width × height pixels of blue, green, red and a fourth byte, rows
// `rowBytes` apart) differs from the screenshot, leaving out the rectangle (skipX, skipY, skipWidth,
// skipHeight): "size differs", "pixel x,y" of the first difference, or empty when they match.
std::string differenceFromScreenshot(const uint8_t* pixels, int64_t rowBytes, int width, int height,
                                     const Screenshot& shot, int skipX = 0, int skipY = 0, int skipWidth = 0,
                                     int skipHeight = 0);
// One window's own picture as xwd reads it (the window by its id, "0x..."), its children included.
bool grabWindow(const std::string& display, const std::string& window, const std::string& folder,
                Screenshot* shot);

struct TigerVNCOptions {
    std::string securityTypes = "None";  // -SecurityTypes
    std::string passwordFile;            // -PasswordFile (VncAuth, TLSVnc, X509Vnc)
    std::string certificate;             // -X509Cert (a chain file is fine)
    std::string key;                     // -X509Key
    int width = 640;
    int height = 480;
    std::vector<std::string> extraArguments;  // appended to the server's command line
};

// Xtigervnc on 127.0.0.1 and a free port (or a given one, for a restart on the same port).
class TigerVNCServer {
public:
    bool start(const std::string& folder, const TigerVNCOptions& options, int port = 0);
    void stop() { server_.stop(); }
    bool running() { return server_.running(); }
    int port() const { return port_; }
    const std::string& display() const { return server_.display(); }
    std::string log() const { return server_.log(); }

private:
    XServerProcess server_;
    int port_ = 0;
};

// x11vnc sharing an X display, on 127.0.0.1 and a free port; `extra` arguments are appended
// ("-rfbversion", "3.3", "-ssl", pem, "-anontls", "only", ...). `environment` adds to the test's.
class X11vncServer {
public:
    ~X11vncServer() { stop(); }
    bool start(const std::string& folder, const std::string& display, const std::string& passwordFile,
               const std::vector<std::string>& extra, const std::vector<std::string>& environment = {});
    void stop() { process_.stop(); }
    int port() const { return port_; }
    std::string log() const { return process_.log(); }

private:
    PeerProcess process_;
    int port_ = 0;
};

// An OpenSSL configuration that allows anonymous ciphers at security level 0 (x11vnc's anonymous TLS
// needs it on Debian 12), written into `folder`; its path.
std::string writeSecurityLevel0Config(const std::string& folder);

// Whether this machine's TLS library, under that configuration, has the anonymous finite-field
// Diffie-Hellman ciphers that x11vnc's anonymous TLS asks for ("ADH:@STRENGTH"). Some systems build
// or configure OpenSSL without DHE key exchange; x11vnc then cannot serve anonymous TLS to anyone.
bool tlsLibraryOffersAnonymousFiniteFieldDH(const std::string& folder);

}  // namespace peers
