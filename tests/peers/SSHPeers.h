// SSH peers: Debian's OpenSSH server (`sshd -D -f <config>`) on 127.0.0.1 and a free port, with a
// host key and client keys made by ssh-keygen in a temporary folder, logging in a test account that
// scripts/make-test-account.sh makes; and a small keyboard-interactive server in Python (paramiko) that
// asks exactly the prompts a test gives.
//
// The sshd needs root (it checks passwords and switches to the user) and the account kSSHTestUser (no
// login shell: tunnels need none), which the test command makes only when asked
// (QUENDAL_TEST_ACCOUNT=1). Tests that cannot have them skip with sshdUnavailableReason().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "peers/PeerProcess.h"

namespace peers {

constexpr const char kSSHTestUser[] = "rdsshtest";
constexpr const char kSSHTestPassword[] = "Ssh-test-pass-1";

// Why an sshd logging in kSSHTestUser cannot run here (empty when it can).
std::string sshdUnavailableReason();
// Why the paramiko server cannot run here (empty when it can).
std::string paramikoUnavailableReason();

struct SSHDOptions {
    bool forwarding = true;            // AllowTcpForwarding
    bool password = true;              // PasswordAuthentication
    bool keyboardInteractive = false;  // KbdInteractiveAuthentication (through PAM: one "Password: " prompt)
    bool publicKey = true;             // PubkeyAuthentication
    std::string kexAlgorithms;         // KexAlgorithms when not empty
    bool sftp = false;                 // Subsystem sftp internal-sftp (no login shell needed)
};

// A client key pair made by ssh-keygen and authorised for kSSHTestUser.
struct SSHClientKey {
    std::string privateKey;  // the private key file's text
    std::string publicKey;   // the public key line
};

class SSHDPeer {
public:
    SSHDPeer();
    ~SSHDPeer();
    SSHDPeer(const SSHDPeer&) = delete;
    SSHDPeer& operator=(const SSHDPeer&) = delete;

    // Writes the config and starts sshd on a free port, waiting until it accepts. A host key is
    // made at the first start and kept across restarts until replaceHostKey.
    bool start(const SSHDOptions& options = SSHDOptions());
    void stop();
    // A new host key (ed25519); takes effect at the next start.
    bool replaceHostKey();
    // A key pair of the type ("ed25519", "rsa"), encrypted with the pass phrase when one is given;
    // `format` "pem" writes an RSA key in the PEM form, "" the OpenSSH form.
    bool addClientKey(const std::string& type, const std::string& passphrase, SSHClientKey* key,
                      const std::string& format = std::string());

    int port() const { return port_; }
    // "SHA256:..." of the current host key, as ssh-keygen -l shows it.
    std::string hostKeyFingerprint() const;
    const std::string& folder() const { return dir_.path(); }
    std::string log() const { return process_.log(); }

private:
    TempDir dir_;
    PeerProcess process_;
    int port_ = 0;
    int keys_ = 0;
    bool hostKey_ = false;
};

// A paramiko server that offers `methods` (comma-separated, e.g. "keyboard-interactive") and, for
// keyboard-interactive, asks `prompts` in one request; it accepts when the answers equal
// `answers`, and records what it got in a file (one answer per line, "<none>" for an empty list).
class ParamikoKbdIntServer {
public:
    ParamikoKbdIntServer();
    ~ParamikoKbdIntServer();
    bool start(const std::string& methods, const std::vector<std::string>& prompts,
               const std::vector<std::string>& answers);
    int port() const { return port_; }
    // The answers of the last request as the server recorded them; empty before one.
    std::string recordedAnswers() const;
    std::string log() const { return process_.log(); }

private:
    TempDir dir_;
    PeerProcess process_;
    int port_ = 0;
};

}  // namespace peers
