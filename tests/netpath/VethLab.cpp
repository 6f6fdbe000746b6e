#include "netpath/VethLab.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace netpath {

namespace {

constexpr const char kPrefix[] = "qdlab-";
std::atomic<int> gLabCounter{0};

std::string failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool run(const std::vector<std::string>& arguments, std::string* error, const std::string& input = "") {
    peers::CommandResult result = peers::runCommand(arguments, input, 30.0);
    if (result.ok()) return true;
    if (error) {
        *error = "command failed:";
        for (const std::string& a : arguments) *error += " " + a;
        *error += ": " + result.errors + result.output;
    }
    return false;
}

void removeTree(const std::string& path) {
    (void)peers::runCommand({"rm", "-rf", path});
}

// Deletes the namespaces (and /etc/netns folders) of labs whose process is gone.
void removeLeftovers() {
    DIR* folder = opendir("/run/netns");
    if (!folder) return;
    std::vector<std::string> stale;
    while (dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.compare(0, sizeof kPrefix - 1, kPrefix) != 0) continue;
        const long pid = std::strtol(name.c_str() + sizeof kPrefix - 1, nullptr, 10);
        if (pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;  // alive
        stale.push_back(name);
    }
    closedir(folder);
    for (const std::string& name : stale) {
        (void)peers::runCommand({"ip", "netns", "del", name});
        removeTree("/etc/netns/" + name);
    }
}

bool writeEtc(const std::string& space, const std::string& resolv, const std::string& hosts,
              std::string* error) {
    const std::string folder = "/etc/netns/" + space;
    mkdir("/etc/netns", 0755);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return *error = failure("mkdir " + folder), false;
    if (!peers::writeFile(folder + "/resolv.conf", resolv) || !peers::writeFile(folder + "/hosts", hosts))
        return *error = "cannot write the files of " + folder, false;
    return true;
}

}  // namespace

std::string VethLab::hostAddress(int i) {
    return "10.83.1." + std::to_string(i);
}

std::string VethLab::hostName(int i) {
    return "lab-host-" + std::to_string(i) + ".test";
}

std::unique_ptr<VethLab> VethLab::create(int hostCount, std::string* error) {
    std::string reason;
    if (hostCount < 0 || hostCount > 14) {
        if (error) *error = "a /28 holds at most 14 hosts";
        return nullptr;
    }
    std::unique_ptr<VethLab> lab(new VethLab());
    if (!lab->build(hostCount, &reason)) {
        if (error) *error = reason;
        return nullptr;
    }
    return lab;
}

bool VethLab::build(int hostCount, std::string* error) {
    removeLeftovers();
    const int number = gLabCounter.fetch_add(1);
    const std::string base = std::string(kPrefix) + std::to_string(getpid()) + "-" + std::to_string(number);
    client_ = base + "-c";
    peer_ = base + "-p";
    const std::string device = "qv" + std::to_string(getpid() % 1000000) + "n" + std::to_string(number % 100);
    clientDevice_ = device + "c";
    peerDevice_ = device + "p";
    hostCount_ = hostCount;
    if (!run({"ip", "netns", "add", client_}, error)) return false;
    built_ = true;  // from here on the destructor cleans up
    if (!run({"ip", "netns", "add", peer_}, error)) return false;
    std::string clientHosts = "127.0.0.1 localhost\n" + std::string(kPeerAddress) + " lab-peer.test\n";
    for (int i = 1; i <= hostCount; ++i) clientHosts += hostAddress(i) + " " + hostName(i) + "\n";
    if (!writeEtc(client_, "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n", clientHosts, error) ||
        !writeEtc(peer_, "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n",
                  "127.0.0.1 localhost\n" + std::string(kClientAddress) + " lab-client.test\n", error))
        return false;
    const std::vector<std::vector<std::string>> steps = {
        {"ip", "link", "add", "name", clientDevice_, "netns", client_, "type", "veth", "peer", "name",
         peerDevice_, "netns", peer_},
        {"ip", "-n", client_, "link", "set", "lo", "up"},
        {"ip", "-n", peer_, "link", "set", "lo", "up"},
        {"ip", "-n", client_, "addr", "add", std::string(kClientAddress) + "/24", "dev", clientDevice_},
        {"ip", "-n", peer_, "addr", "add", std::string(kPeerAddress) + "/24", "dev", peerDevice_},
        {"ip", "-n", client_, "link", "set", clientDevice_, "up"},
        {"ip", "-n", peer_, "link", "set", peerDevice_, "up"},
        {"ip", "-n", client_, "route", "add",
         std::string(kHostNetwork) + "/" + std::to_string(kHostPrefixLength), "dev", clientDevice_},
    };
    for (const std::vector<std::string>& step : steps)
        if (!run(step, error)) return false;
    for (int i = 1; i <= hostCount; ++i)
        if (!run({"ip", "-n", peer_, "addr", "add", hostAddress(i) + "/" + std::to_string(kHostPrefixLength),
                  "dev", peerDevice_},
                 error))
            return false;

    thread_ = std::thread([this] { clientThread(); });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return threadReady_ || threadFailed_; });
    if (threadFailed_) {
        *error = threadError_;
        return false;
    }
    return true;
}

VethLab::~VethLab() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    if (!built_) return;
    (void)peers::runCommand({"ip", "netns", "del", client_});
    (void)peers::runCommand({"ip", "netns", "del", peer_});
    removeTree("/etc/netns/" + client_);
    removeTree("/etc/netns/" + peer_);
}

void VethLab::clientThread() {
    std::string error;
    const std::string space = "/run/netns/" + client_;
    const std::string etc = "/etc/netns/" + client_;
    const int fd = ::open(space.c_str(), O_RDONLY | O_CLOEXEC);
    bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) ::close(fd);
    if (!entered) error = failure("entering " + space);
    // A mount namespace of this thread's own (CLONE_NEWNS implies a private file-system context), made
    // a slave so that nothing mounted here reaches the rest of the system, as `ip netns exec` does.
    if (entered &&
        (::unshare(CLONE_NEWNS) != 0 || ::mount("", "/", nullptr, MS_SLAVE | MS_REC, nullptr) != 0)) {
        error = failure("a mount namespace for the client");
        entered = false;
    }
    for (const char* file : {"resolv.conf", "hosts"}) {
        if (!entered) break;
        const std::string from = etc + "/" + file;
        const std::string to = std::string("/etc/") + file;
        if (::mount(from.c_str(), to.c_str(), "none", MS_BIND, nullptr) != 0) {
            error = failure("binding " + from);
            entered = false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entered)
            threadReady_ = true;
        else {
            threadFailed_ = true;
            threadError_ = error;
        }
    }
    changed_.notify_all();
    if (!entered) return;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return quit_ || !work_.empty(); });
        if (work_.empty()) return;
        std::function<void()>* work = work_.front();
        work_.pop_front();
        lock.unlock();
        (*work)();
        lock.lock();
        ++done_;
        changed_.notify_all();
    }
}

void VethLab::inClient(const std::function<void()>& work) {
    std::function<void()> copy = work;
    std::unique_lock<std::mutex> lock(mutex_);
    work_.push_back(&copy);
    const uint64_t ticket = ++posted_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return done_ >= ticket; });
}

std::vector<std::string> VethLab::peerCommand(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all = {"ip", "netns", "exec", peer_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

std::vector<std::string> VethLab::peerXServerCommand(const std::vector<std::string>& arguments) const {
    // `ip netns exec` runs the command in a mount namespace of its own, whose mounts stay there.
    const std::string privateSockets =
        "mkdir -p -m 1777 /tmp/.X11-unix && mount -t tmpfs -o mode=1777 x11 /tmp/.X11-unix && exec \"$@\"";
    std::vector<std::string> all = {"ip", "netns", "exec", peer_, "sh", "-c", privateSockets, "sh"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

std::vector<std::string> VethLab::clientCommand(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all = {"ip", "netns", "exec", client_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

peers::CommandResult VethLab::runInPeer(const std::vector<std::string>& arguments, const std::string& input,
                                        double seconds) const {
    return peers::runCommand(peerCommand(arguments), input, seconds);
}

peers::CommandResult VethLab::runInClient(const std::vector<std::string>& arguments, const std::string& input,
                                          double seconds) const {
    return peers::runCommand(clientCommand(arguments), input, seconds);
}

bool VethLab::addPeerHostName(const std::string& address, const std::string& name) const {
    const std::string hosts = "/etc/netns/" + peer_ + "/hosts";
    return peers::writeFile(hosts, peers::readFile(hosts) + address + " " + name + "\n");
}

namespace {

// Arguments that connect to address:port and exit 0 when the connection was accepted.
std::vector<std::string> connectProbe(const std::string& address, int port) {
    return {"/usr/bin/python3", "-c",
            "import socket, sys\nsocket.create_connection((sys.argv[1], int(sys.argv[2])), 10).close()",
            address, std::to_string(port)};
}

}  // namespace

bool VethLab::peerConnects(const std::string& address, int port) const {
    return runInPeer(connectProbe(address, port)).ok();
}

bool VethLab::clientConnects(const std::string& address, int port) const {
    return runInClient(connectProbe(address, port)).ok();
}

bool VethLab::loadPeerRules(const std::string& ruleset, std::string* error) const {
    peers::CommandResult result = runInPeer({"nft", "-f", "-"}, ruleset);
    if (!result.ok() && error) *error = result.errors;
    return result.ok();
}

bool VethLab::hasDefaultRoute(const std::string& space) const {
    peers::CommandResult v4 = peers::runCommand({"ip", "-n", space, "-4", "route", "show", "default"});
    peers::CommandResult v6 = peers::runCommand({"ip", "-n", space, "-6", "route", "show", "default"});
    return !v4.ok() || !v6.ok() || !v4.output.empty() || !v6.output.empty();
}

bool VethLab::allowPingSockets(bool allow) const {
    return runInClient({"sysctl", "-q", "-w",
                        allow ? "net.ipv4.ping_group_range=0 2147483647" : "net.ipv4.ping_group_range=1 0"})
        .ok();
}

bool vethLabAvailable(std::string* reason) {
    if (::geteuid() != 0) return *reason = "not running as root", false;
    if (!peers::runCommand({"ip", "-V"}).ok()) return *reason = "ip (iproute2) is not installed", false;
    std::string error;
    std::unique_ptr<VethLab> probe = VethLab::create(0, &error);
    if (!probe) return *reason = "cannot make network namespaces with a veth pair: " + error, false;
    return true;
}

}  // namespace netpath
