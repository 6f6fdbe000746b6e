#include "peers/SSHPeers.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peers {

namespace {

constexpr const char kSSHD[] = "/usr/sbin/sshd";  // sshd re-executes itself: the path must be absolute
// Debian's interpreter, which python3-paramiko installs for (not whatever python3 comes first in PATH).
constexpr const char kPython[] = "/usr/bin/python3";
// The folders sshd reads as the test user must be open to it.
void openFolder(const std::string& path) {
    chmod(path.c_str(), 0755);
}

}  // namespace

std::string sshdUnavailableReason() {
    if (geteuid() != 0) return "sshd checks system passwords and switches users: needs root";
    if (access(kSSHD, X_OK) != 0) return "openssh-server is not installed";
    if (access("/usr/bin/ssh-keygen", X_OK) != 0) return "openssh-client (ssh-keygen) is not installed";
    if (!getpwnam(kSSHTestUser))
        return std::string("the test account ") + kSSHTestUser +
               " is missing (scripts/make-test-account.sh makes it; QUENDAL_TEST_ACCOUNT=1 scripts/test.sh "
               "runs it)";
    return std::string();
}

std::string paramikoUnavailableReason() {
    CommandResult probe = runCommand({kPython, "-c", "import paramiko"});
    if (!probe.ok()) return "python3-paramiko is not installed";
    return std::string();
}

// ---- SSHDPeer ----

SSHDPeer::SSHDPeer() {
    openFolder(dir_.path());
    (void)writeFile(dir_.file("authorized_keys"), "");
    chmod(dir_.file("authorized_keys").c_str(), 0644);
}

SSHDPeer::~SSHDPeer() {
    stop();
}

bool SSHDPeer::replaceHostKey() {
    const std::string key = dir_.file("host_ed25519");
    unlink(key.c_str());
    unlink((key + ".pub").c_str());
    hostKey_ = runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key}).ok();
    return hostKey_;
}

std::string SSHDPeer::hostKeyFingerprint() const {
    CommandResult listed =
        runCommand({"ssh-keygen", "-l", "-E", "sha256", "-f", dir_.file("host_ed25519.pub")});
    // "256 SHA256:... comment (ED25519)"
    const std::string& text = listed.output;
    const size_t start = text.find("SHA256:");
    if (start == std::string::npos) return std::string();
    return text.substr(start, text.find(' ', start) - start);
}

bool SSHDPeer::addClientKey(const std::string& type, const std::string& passphrase, SSHClientKey* key,
                            const std::string& format) {
    const std::string path = dir_.file("client_" + std::to_string(++keys_));
    std::vector<std::string> arguments = {"ssh-keygen", "-q", "-t", type, "-N", passphrase, "-f", path};
    if (type == "rsa") arguments.insert(arguments.end(), {"-b", "2048"});
    if (!format.empty()) arguments.insert(arguments.end(), {"-m", format});
    if (!runCommand(arguments).ok()) return false;
    key->privateKey = readFile(path);
    key->publicKey = readFile(path + ".pub");
    const std::string authorized = readFile(dir_.file("authorized_keys")) + key->publicKey;
    return !key->privateKey.empty() && writeFile(dir_.file("authorized_keys"), authorized);
}

bool SSHDPeer::start(const SSHDOptions& options) {
    if (!hostKey_ && !replaceHostKey()) return false;
    mkdir("/run/sshd", 0755);  // the privilege-separation folder the service unit normally makes
    const std::string config = dir_.file("sshd_config");
    auto yesNo = [](bool flag) { return std::string(flag ? "yes" : "no"); };
    return startOnFreePort(
        process_,
        [&](int candidate) {
            const std::string text =
                "Port " + std::to_string(candidate) + "\nListenAddress 127.0.0.1\nHostKey " +
                dir_.file("host_ed25519") + "\nPidFile " + dir_.file("sshd.pid") + "\nAuthorizedKeysFile " +
                dir_.file("authorized_keys") +
                "\nStrictModes no\nUsePAM yes\nPermitRootLogin no\n"
                "AllowUsers " +
                kSSHTestUser + "\nPasswordAuthentication " + yesNo(options.password) +
                "\nKbdInteractiveAuthentication " + yesNo(options.keyboardInteractive) +
                "\nPubkeyAuthentication " + yesNo(options.publicKey) +
                // The client library signs RSA keys with SHA-1 only.
                "\nPubkeyAcceptedAlgorithms +ssh-rsa\nAllowTcpForwarding " + yesNo(options.forwarding) +
                "\nMaxStartups 100\nLogLevel VERBOSE\n" +
                (options.kexAlgorithms.empty() ? std::string()
                                               : "KexAlgorithms " + options.kexAlgorithms + "\n") +
                (options.sftp ? "Subsystem sftp internal-sftp\n" : "");
            (void)writeFile(config, text);
            return std::vector<std::string>{kSSHD, "-D", "-e", "-f", config};
        },
        dir_.file("sshd.log"), &port_);
}

void SSHDPeer::stop() {
    (void)process_.stop();
}

// ---- ParamikoKbdIntServer ----

namespace {

constexpr const char kParamikoServer[] = R"PY(
import socket, sys, threading, paramiko

port, methods, record = int(sys.argv[1]), sys.argv[2], sys.argv[3]
prompts, answers = [], []
for item in sys.argv[4:]:
    kind, text = item.split("=", 1)
    (prompts if kind == "p" else answers).append(text)
host_key = paramiko.ECDSAKey.generate()

class Server(paramiko.ServerInterface):
    def get_allowed_auths(self, username):
        return methods
    def check_auth_interactive(self, username, submethods):
        query = paramiko.InteractiveQuery("", "")
        for prompt in prompts:
            query.add_prompt(prompt, False)
        return query
    def check_auth_interactive_response(self, responses):
        with open(record, "w") as out:
            out.write("\n".join(responses) if responses else "<none>")
        return paramiko.AUTH_SUCCESSFUL if list(responses) == answers else paramiko.AUTH_FAILED
    def check_auth_password(self, username, password):
        return paramiko.AUTH_FAILED

def serve(client):
    transport = paramiko.Transport(client)
    transport.add_server_key(host_key)
    try:
        transport.start_server(server=Server())
        transport.join()
    except Exception as error:
        print("session ended:", error, flush=True)

listener = socket.socket()
listener.bind(("127.0.0.1", port))
listener.listen(8)
while True:
    client, _ = listener.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
)PY";

}  // namespace

ParamikoKbdIntServer::ParamikoKbdIntServer() = default;

ParamikoKbdIntServer::~ParamikoKbdIntServer() {
    (void)process_.stop();
}

bool ParamikoKbdIntServer::start(const std::string& methods, const std::vector<std::string>& prompts,
                                 const std::vector<std::string>& answers) {
    const std::string script = dir_.file("kbdint_server.py");
    if (!writeFile(script, kParamikoServer)) return false;
    return startOnFreePort(
        process_,
        [&](int candidate) {
            std::vector<std::string> arguments = {kPython, script, std::to_string(candidate), methods,
                                                  dir_.file("answers")};
            for (const std::string& prompt : prompts) arguments.push_back("p=" + prompt);
            for (const std::string& answer : answers) arguments.push_back("a=" + answer);
            return arguments;
        },
        dir_.file("server.log"), &port_);
}

std::string ParamikoKbdIntServer::recordedAnswers() const {
    return readFile(dir_.file("answers"));
}

}  // namespace peers
