// The RFB test server (tests/peers/rfbserver, built on Debian's libvncserver) as a peer process: the
// known picture of RFBTestPicture.h on a free loopback port, with the options its command line takes.
// Used by the RFB client's tests and benchmarks; a later recorder of screen streams can use it too.
#pragma once

#include <string>

#include "peers/PeerProcess.h"

namespace peers {

struct RFBTestServerOptions {
    int width = 173;
    int height = 91;
    std::string encoding;  // "raw", "rre", "corre", "hextile", ... (empty: the client's choice)
    std::string password;  // empty: security type None; else VNC authentication
    std::string version = "3.8";
    std::string picture;  // empty: the test picture; "desktop": the desktop-like one of the benchmarks
};

class RFBTestServer {
public:
    RFBTestServer() = default;
    ~RFBTestServer() { stop(); }
    RFBTestServer(const RFBTestServer&) = delete;
    RFBTestServer& operator=(const RFBTestServer&) = delete;

    // Starts the server and waits until its port accepts: false when it cannot.
    bool start(const RFBTestServerOptions& options);
    void stop();
    int port() const { return port_; }
    std::string log() const { return process_.log(); }

    // The server program's path (set by the build).
    static std::string programPath();

private:
    TempDir folder_;
    PeerProcess process_;
    int port_ = 0;
};

}  // namespace peers
