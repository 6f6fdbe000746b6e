#include "peers/RdpPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace peers {

namespace {

bool programExists(const std::string& name) {
    return runCommand({"sh", "-c", "command -v " + name}, "", 10.0).ok();
}

// True when [::1]:port or 127.0.0.1:port accepts (sesman listens on the IPv6 loopback).
bool loopbackAccepts(int port) {
    if (portAccepts(port)) return true;
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    address.sin6_addr = in6addr_loopback;
    bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

std::string trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// The session script: the session's window manager, run by sesman as the test account.
std::string sessionScript(const std::string& run, const std::string& rootColour) {
    std::ostringstream script;
    script
        << "#!/bin/sh\n"
        << "# The session of an RDP test: known root colour, the test (root) may use the display, and the\n"
        << "# session ends when the test asks for it or the test's process is gone. The display is named\n"
        << "# only once the test may use it: a client of the test's started before would be refused.\n"
        << "xhost +si:localuser:root >/dev/null 2>&1\n"
        << "xsetroot -solid '" << rootColour << "'\n"
        << "echo \"$DISPLAY\" > " << run << "/session.display.tmp && mv " << run << "/session.display.tmp "
        << run << "/session.display\n"
        << "while [ -d /proc/" << ::getpid() << " ] && [ ! -e " << run << "/end ]; do sleep 0.2; done\n";
    return script.str();
}

}  // namespace

std::string certificateFingerprint(const std::string& pemPath) {
    CommandResult result =
        runCommand({"openssl", "x509", "-in", pemPath, "-noout", "-fingerprint", "-sha256"});
    if (!result.ok()) return std::string();
    std::string text = trimmed(result.output);
    size_t equals = text.find('=');
    if (equals == std::string::npos) return std::string();
    text = text.substr(equals + 1);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// ---- xrdp ----

std::string XrdpPeer::unavailableReason() {
    if (::geteuid() != 0) return "xrdp's session manager and the private mount namespace need root";
    for (const char* program : {"xrdp", "xrdp-sesman", "unshare", "openssl", "xsetroot", "xhost"})
        if (!programExists(program)) return std::string("the program ") + program + " is missing";
    if (::access("/usr/lib/xorg/modules/drivers/xrdpdev_drv.so", R_OK) != 0) return "xorgxrdp is missing";
    if (!::getpwnam(kRdpTestUser)) return std::string("the test account ") + kRdpTestUser + " is missing";
    return std::string();
}

bool XrdpPeer::start(const std::string& folder, const std::string& rootColour) {
    folder_ = folder;
    error_ = unavailableReason();
    if (!error_.empty()) return false;
    // Read by the test account's session, written by it (the run folder).
    ::chmod(folder.c_str(), 0755);
    const std::string run = folder + "/run", varRun = folder + "/varrun";
    ::mkdir(run.c_str(), 01777);
    ::chmod(run.c_str(), 01777);
    ::mkdir(varRun.c_str(), 0755);
    certificate_ = folder + "/cert.pem";
    const std::string key = folder + "/key.pem";
    CommandResult made = runCommand(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
         "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key, "-out", certificate_});
    if (!made.ok()) {
        error_ = "openssl could not make the certificate: " + made.errors;
        return false;
    }
    ::chmod(key.c_str(), 0644);  // xrdp reads it after giving up root for the connection

    if (!writeFile(folder + "/session.sh", sessionScript(run, rootColour)) ||
        ::chmod((folder + "/session.sh").c_str(), 0755) != 0) {
        error_ = "the session script could not be written";
        return false;
    }
    // Runs a program in the private mount namespace: the test's sesman.ini and run folder where xrdp
    // and sesman look for them.
    const std::string namespaced = folder + "/namespaced.sh";
    if (!writeFile(namespaced, "#!/bin/sh\nmount --bind '" + folder +
                                   "/sesman.ini' /etc/xrdp/sesman.ini || exit 1\n" +
                                   // The package makes /run/xrdp only when its service starts.
                                   "mkdir -p /run/xrdp || exit 1\nmount --bind '" + varRun +
                                   "' /run/xrdp || exit 1\nexec \"$@\"\n") ||
        ::chmod(namespaced.c_str(), 0755) != 0) {
        error_ = "the namespace script could not be written";
        return false;
    }

    sesmanPort_ = freeLoopbackPort();
    // Sessions pick the first free display from this number on; tests running side by side start apart.
    const int displayOffset = 100 + sesmanPort_ % 700;
    std::ostringstream sesman;
    sesman << "[Globals]\nListenAddress=127.0.0.1\nListenPort=" << sesmanPort_
           << "\nEnableUserWindowManager=false\nUserWindowManager=startwm.sh\nDefaultWindowManager=" << folder
           << "/session.sh\nReconnectScript=/etc/xrdp/reconnectwm.sh\n"
           << "[Security]\nAllowRootLogin=false\nMaxLoginRetry=4\nTerminalServerUsers=tsusers\n"
           << "TerminalServerAdmins=tsadmins\nAlwaysGroupCheck=false\n"
           << "[Sessions]\nX11DisplayOffset=" << displayOffset
           << "\nMaxSessions=10\nKillDisconnected=false\nDisconnectedTimeLimit=0\nIdleTimeLimit=0\nPolicy="
              "Default\n"
           << "[Logging]\nLogFile=" << folder << "/sesman.log\nLogLevel=INFO\nEnableSyslog=false\n"
           << "[Xorg]\nparam=/usr/lib/xorg/Xorg\nparam=-config\nparam=xrdp/xorg.conf\nparam=-noreset\n"
           << "param=-nolisten\nparam=tcp\nparam=-logfile\nparam=" << run << "/xorg.log\n"
           << "[Chansrv]\nFuseMountName=thinclient_drives\nFileUmask=077\nEnableFuseMount=false\n"
           << "[ChansrvLogging]\nLogLevel=INFO\nEnableSyslog=false\nEnableConsole=false\n"
           << "[SessionVariables]\n";
    if (!writeFile(folder + "/sesman.ini", sesman.str())) {
        error_ = "sesman.ini could not be written";
        return false;
    }
    if (!sesman_.start({"unshare", "--mount", "--propagation", "private", namespaced, "xrdp-sesman", "-n",
                        "-c", folder + "/sesman.ini"},
                       folder + "/sesman.out")) {
        error_ = "xrdp-sesman did not start";
        return false;
    }
    if (!pollUntil(
            pollDeadlineAfter(30.0), [&] { return loopbackAccepts(sesmanPort_); },
            [&] { return sesman_.running(); })) {
        error_ = "xrdp-sesman did not listen: " + sesman_.log() + readFile(folder + "/sesman.log");
        return false;
    }
    return startXrdp();
}

bool XrdpPeer::startXrdp() {
    const std::string folder = folder_;
    auto arguments = [&](int port) {
        std::ostringstream ini;
        // "tcp://.:N" listens on 127.0.0.1 only (a bare port number would take every interface).
        ini << "[Globals]\nini_version=1\nfork=false\nport=tcp://.:" << port
            << "\nsecurity_layer=negotiate\ncrypt_level=high\ncertificate=" << certificate_
            << "\nkey_file=" << folder
            << "/key.pem\nssl_protocols=TLSv1.2, TLSv1.3\nautorun=Xorg\nallow_channels=true\nmax_bpp=32\n"
            << "new_cursors=true\nuse_fastpath=both\n"
            << "[Logging]\nLogFile=" << folder << "/xrdp.log\nLogLevel=INFO\nEnableSyslog=false\n"
            << "[Channels]\nrdpdr=true\nrdpsnd=true\ndrdynvc=true\ncliprdr=true\nrail=true\nxrdpvr="
               "true\ntcutils=true\n"
            << "[Xorg]\nname=Xorg\nlib=libxup.so\nusername=ask\npassword=ask\nip=127.0.0.1\nport=-1\ncode="
               "20\n";
        writeFile(folder + "/xrdp.ini", ini.str());
        return std::vector<std::string>{
            "unshare", "--mount", "--propagation",     "private", folder + "/namespaced.sh", "xrdp",
            "-n",      "-c",      folder + "/xrdp.ini"};
    };
    if (port_ > 0) {
        if (!xrdp_.start(arguments(port_), folder + "/xrdp.out") || !xrdp_.waitForPort(port_)) {
            error_ = "xrdp did not start again: " + xrdp_.log();
            return false;
        }
        return true;
    }
    if (!startOnFreePort(xrdp_, arguments, folder + "/xrdp.out", &port_)) {
        error_ = "xrdp did not start: " + xrdp_.log() + readFile(folder + "/xrdp.log");
        return false;
    }
    return true;
}

void XrdpPeer::stop() {
    if (folder_.empty()) return;
    endSession();
    // The session ends with its window manager: Xorg and the channel server go, then the managers.
    const std::string display = trimmed(readFile(folder_ + "/run/session.display"));
    if (!display.empty() && display[0] == ':') {
        const std::string number = display.substr(1, display.find('.') - 1);
        pollUntil(pollDeadlineAfter(20.0),
                  [&] { return ::access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0; });
    }
    xrdp_.stop();
    sesman_.stop();
    folder_.clear();
}

std::string XrdpPeer::log() const {
    return readFile(folder_ + "/xrdp.log") + readFile(folder_ + "/sesman.log");
}

std::string XrdpPeer::waitForSessionDisplay(double seconds) {
    std::string display;
    pollUntil(pollDeadlineAfter(seconds), [&] {
        display = trimmed(readFile(folder_ + "/run/session.display"));
        return !display.empty();
    });
    return display;
}

void XrdpPeer::endSession() {
    if (!folder_.empty()) writeFile(folder_ + "/run/end", "end\n");
}

void XrdpPeer::killServer() {
    if (xrdp_.pid() > 0) ::kill(xrdp_.pid(), SIGKILL);
    xrdp_.stop();
}

bool XrdpPeer::startAgain() {
    return startXrdp();
}

// ---- freerdp-shadow-cli ----

std::string ShadowPeer::unavailableReason() {
    for (const char* program : {"freerdp-shadow-cli", "winpr-hash", "openssl"})
        if (!programExists(program)) return std::string("the program ") + program + " is missing";
    return std::string();
}

bool ShadowPeer::start(const std::string& folder, const std::string& display, bool nla,
                       const std::string& user, const std::string& password) {
    error_ = unavailableReason();
    if (!error_.empty()) return false;
    home_ = folder + "/shadow-home";
    ::mkdir(home_.c_str(), 0700);
    std::vector<std::string> authentication = {"-auth"};
    if (nla) {
        CommandResult hash = runCommand({"winpr-hash", "-u", user, "-p", password, "-f", "sam"});
        if (!hash.ok() || !writeFile(folder + "/SAM", hash.output)) {
            error_ = "winpr-hash could not make the SAM file";
            return false;
        }
        authentication = {"+auth", "/sec:nla", "/sam-file:" + folder + "/SAM"};
    }
    auto arguments = [&](int port) {
        std::vector<std::string> all = {"env",
                                        "HOME=" + home_,
                                        "DISPLAY=" + display,
                                        "freerdp-shadow-cli",
                                        "/bind-address:127.0.0.1",
                                        "/port:" + std::to_string(port)};
        all.insert(all.end(), authentication.begin(), authentication.end());
        return all;
    };
    if (!startOnFreePort(process_, arguments, folder + "/shadow.log", &port_)) {
        error_ = "freerdp-shadow-cli did not start: " + process_.log();
        return false;
    }
    return true;
}

std::string ShadowPeer::fingerprint() const {
    return certificateFingerprint(home_ + "/.config/freerdp/shadow/shadow.crt");
}

}  // namespace peers
