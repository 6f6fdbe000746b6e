// RDP servers for the RDP control's tests and benchmarks, from Debian packages, on 127.0.0.1 only:
//
// - XrdpPeer: xrdp with xrdp-sesman and an Xorg session (xorgxrdp) for the test account, over TLS with a
//   certificate of the test's own. xrdp finds sesman through the fixed file /etc/xrdp/sesman.ini, and
//   both keep their pid files and sockets under /run/xrdp: each peer runs them in a private mount
//   namespace of its own (unshare) where the test's sesman.ini and run folder are bound over those
//   paths, so peers of tests running side by side never meet. The session's window manager is a script
//   of the peer: it paints the root window, lets root (the test) use the display, and ends the session
//   when the test asks or the test's process is gone. Needs root (CI runs as root).
// - ShadowPeer: freerdp-shadow-cli sharing an X display of the test, with network-level authentication
//   against a SAM file made by winpr-hash, or without authentication.
//
// Every program is a direct child of the test, stopped by its process id; everything they write stays
// in the test's folder (the Xorg session as the test account writes there too).
#pragma once

#include <string>

#include "peers/PeerProcess.h"

namespace peers {

// The account the xrdp session logs on as (made by scripts/install-deps.sh in CI).
constexpr char kRdpTestUser[] = "rdtest";
constexpr char kRdpTestPassword[] = "Test-pass-1";

// The SHA-256 fingerprint of a PEM certificate file as openssl prints it, in lower case
// ("ab:cd:..."); empty when openssl cannot read it.
std::string certificateFingerprint(const std::string& pemPath);

class XrdpPeer {
public:
    // Why the peer cannot run on this machine (empty when it can).
    static std::string unavailableReason();

    XrdpPeer() = default;
    ~XrdpPeer() { stop(); }
    XrdpPeer(const XrdpPeer&) = delete;
    XrdpPeer& operator=(const XrdpPeer&) = delete;

    // Starts sesman and xrdp with their files in `folder` (which must exist); the session's root window
    // is painted `rootColour` ("#rrggbb"). False with the reason in error().
    bool start(const std::string& folder, const std::string& rootColour = "#ff8000");
    // Ends the session (the window manager ends: the user logs off), then stops xrdp and sesman.
    void stop();

    int port() const { return port_; }
    const std::string& certificatePath() const { return certificate_; }
    std::string fingerprint() const { return certificateFingerprint(certificate_); }
    const std::string& error() const { return error_; }
    std::string log() const;

    // The session's X display (":N") once a client has logged on; empty when none came within `seconds`.
    std::string waitForSessionDisplay(double seconds = 30.0);
    // Ends the session from the server's side, as a user logging off: its window manager exits.
    void endSession();
    // Kills xrdp at once (the client's connection drops); startAgain brings it back on the same port.
    void killServer();
    bool startAgain();

private:
    bool startXrdp();

    std::string folder_;
    std::string certificate_;
    std::string error_;
    int port_ = -1;
    int sesmanPort_ = -1;
    PeerProcess sesman_;
    PeerProcess xrdp_;
};

class ShadowPeer {
public:
    static std::string unavailableReason();

    ShadowPeer() = default;
    ~ShadowPeer() { stop(); }
    ShadowPeer(const ShadowPeer&) = delete;
    ShadowPeer& operator=(const ShadowPeer&) = delete;

    // Shares `display` (":N"). With `nla`, only network-level authentication as user and password is
    // accepted; without, anyone connects. False with the reason in error().
    bool start(const std::string& folder, const std::string& display, bool nla,
               const std::string& user = "rdpuser", const std::string& password = "Rdp-pass-1");
    void stop() { process_.stop(); }

    int port() const { return port_; }
    // The certificate the server made for itself.
    std::string fingerprint() const;
    const std::string& error() const { return error_; }
    std::string log() const { return process_.log(); }

private:
    std::string home_;
    std::string error_;
    int port_ = -1;
    PeerProcess process_;
};

}  // namespace peers
