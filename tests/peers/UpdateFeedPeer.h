// A fake update feed for the updater's tests and benchmarks: python3's http.server on 127.0.0.1 and a
// free port, serving a folder that the script fills when it starts. It makes a test CA and code-signing
// certificates with the openssl tool (the maker's signer "Corvend", a look-alike "Corvend Tools Ltd", a
// stranger, a revoked signer with the CA's CRL, and a signer of a CA nobody trusts), installers with
// detached CMS signatures ("<file>.p7s", `openssl cms -sign -binary`), release notes, and one feed
// per case under "/appcast/<case>.xml" whose enclosure names that case's installer. PE images
// ("files/PE*.exe") carry their signature in their certificate table instead (signed with
// osslsigncode): good (PE32 and PE32+), look-alike, wrong, revoked and unknown-CA signers, unsigned, a
// changed section byte, a changed header checksum (still valid) and bytes appended behind the signature.
//
// Faults by path: "/cut/<file>" announces the whole length and closes after half the bytes; a path
// that names no file is a 404. Every request is recorded before it is answered as one JSON line with
// "path" and "query" (each key's list of values).
//
// Files in `root()`: "ca.crt" (the trust anchor), "crl.pem", "files/<name>" and "files/<name>.p7s",
// "good.pin" and "revoked.pin" (the SHA-256 of those signers' public keys, as hex).
#pragma once

#include <string>
#include <vector>

#include "peers/PeerProcess.h"

namespace peers {

class UpdateFeedPeer {
public:
    UpdateFeedPeer();
    ~UpdateFeedPeer();
    UpdateFeedPeer(const UpdateFeedPeer&) = delete;
    UpdateFeedPeer& operator=(const UpdateFeedPeer&) = delete;

    // Makes the certificates and files and starts serving: true once the port accepts and the folder
    // is complete. `bigSize`: the length of "files/Big.bin" (signed too; 0 for none), and of the payload of
    // "files/BigPE.exe", a PE image carrying its signature.
    bool start(long long bigSize = 0);
    int port() const { return port_; }
    std::string url(const std::string& path) const;
    const std::string& root() const { return root_; }
    std::string file(const std::string& name) const { return root_ + "/" + name; }
    std::vector<std::string> requests() const;
    std::string log() const;

    // The installer of the good case, its length, and the build every feed but "uptodate" offers.
    static constexpr const char* kInstallerName = "Setup.exe";
    static constexpr int kOfferedBuild = 200;

private:
    TempDir folder_;
    PeerProcess process_;
    std::string root_;
    std::string recordFile_;
    int port_ = 0;
};

}  // namespace peers
