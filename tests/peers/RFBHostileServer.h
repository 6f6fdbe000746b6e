// A hostile RFB server for the VNC client's tests: one python3 process on 127.0.0.1 with a free port
// for each of the cases it is given (one process, as starting python is slow). On a case's port it
// speaks valid RFB 3.8 with security type None up to the point where it does the one thing the case
// names, then holds the connection open (reading and dropping what the client sends) until the
// client closes it. Every accepted connection plays its port's case.
//
// Cases (`name` and the fields it reads); ServerInit announces screenWidth x screenHeight unless the
// case says otherwise:
//   serverinit   ServerInit of width x height; with `kind` "ask" the server offers None and VncAuth
//                (so an owner without a configured type is asked), else None alone
//   name         ServerInit announcing a desktop name of `length` bytes, none of which follow
//   slow         the whole handshake and a ServerInit (64 x 48) whose name never ends, one byte every
//                `interval` seconds
//   resize       at the first update request a new size width x height as `kind`: desktopsize,
//                extended (ExtendedDesktopSize), ultra (the UltraVNC resize message), displayinfo or
//                displayinfo2 (the Apple display information)
//   rectangle    at the first update request, one Raw rectangle x, y, width x height and no pixels
//   zrle-bomb    at the first update request, one ZRLE rectangle 0, 0, width x height announcing
//   tight-bomb   `announce` compressed bytes (Tight: basic compression, copy filter), of which the
//                first `send` are sent: zlib output of nothing but zeros, which inflates to some
//                230 times its size
//   cut-text     at the first update request, ServerCutText announcing `length` bytes (as the
//                length word: 0x80000000 and above is the extended form), none of which follow
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peers/PeerProcess.h"

namespace peers {

struct RFBHostileCase {
    std::string name;  // the case
    int64_t width = 0;
    int64_t height = 0;
    int64_t x = 0;
    int64_t y = 0;
    std::string kind;
    uint64_t length = 0;
    uint64_t announce = 0;
    uint64_t send = 0;
    double interval = 0.1;
    int64_t screenWidth = 64;
    int64_t screenHeight = 48;
};

class RFBHostileServer {
public:
    RFBHostileServer() = default;
    ~RFBHostileServer() { (void)process_.stop(); }
    RFBHostileServer(const RFBHostileServer&) = delete;
    RFBHostileServer& operator=(const RFBHostileServer&) = delete;

    // Starts the server for the cases: true once every case's port listens.
    bool start(const std::vector<RFBHostileCase>& cases);
    // The port of case `index` (in the order given).
    int port(size_t index) const { return index < ports_.size() ? ports_[index] : 0; }
    std::string log() const { return process_.log(); }

private:
    TempDir folder_;
    PeerProcess process_;
    std::vector<int> ports_;
};

}  // namespace peers
