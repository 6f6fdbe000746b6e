#include "netpath/NetNamespaceLinux.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace netpath {

namespace {

// Packets the device may hold for the forwarder; the default (500) drops bursts before the emulated
// queue ever sees them.
constexpr int kDeviceQueuePackets = 10000;

std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Closes a descriptor when it goes, unless released.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int release() {
        int kept = fd;
        fd = -1;
        return kept;
    }
};

ifreq requestFor(const char* device) {
    ifreq request;
    std::memset(&request, 0, sizeof request);
    std::strncpy(request.ifr_name, device, IFNAMSIZ - 1);
    return request;
}

bool setUp(int control, const char* device, std::string* error) {
    ifreq request = requestFor(device);
    if (::ioctl(control, SIOCGIFFLAGS, &request) != 0) return *error = failure("SIOCGIFFLAGS"), false;
    request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(control, SIOCSIFFLAGS, &request) != 0) return *error = failure("SIOCSIFFLAGS"), false;
    return true;
}

bool setAddress(int control, const char* device, const char* address, int prefixLength, std::string* error) {
    ifreq request = requestFor(device);
    sockaddr_in* inet = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    inet->sin_family = AF_INET;
    if (::inet_pton(AF_INET, address, &inet->sin_addr) != 1) return *error = "bad address", false;
    if (::ioctl(control, SIOCSIFADDR, &request) != 0) return *error = failure("SIOCSIFADDR"), false;
    request = requestFor(device);
    inet = reinterpret_cast<sockaddr_in*>(&request.ifr_netmask);
    inet->sin_family = AF_INET;
    inet->sin_addr.s_addr = htonl(prefixLength == 0 ? 0 : ~uint32_t(0) << (32 - prefixLength));
    if (::ioctl(control, SIOCSIFNETMASK, &request) != 0) return *error = failure("SIOCSIFNETMASK"), false;
    request = requestFor(device);
    request.ifr_qlen = kDeviceQueuePackets;
    if (::ioctl(control, SIOCSIFTXQLEN, &request) != 0) return *error = failure("SIOCSIFTXQLEN"), false;
    return true;
}

int openTun(const char* device, std::string* error) {
    Descriptor tun(::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (tun.fd < 0) return *error = failure("open /dev/net/tun"), -1;
    ifreq request = requestFor(device);
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (::ioctl(tun.fd, TUNSETIFF, &request) != 0) return *error = failure("TUNSETIFF"), -1;
    return tun.release();
}

// Runs on a thread of its own, which the new namespace may keep: the caller's stays as it was.
bool build(const char* device, const char* address, int prefixLength, int* space, int* tunOut,
           std::string* error) {
    if (::unshare(CLONE_NEWNET) != 0) return *error = failure("unshare(CLONE_NEWNET)"), false;
    Descriptor spaceFd(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    if (spaceFd.fd < 0) return *error = failure("open /proc/thread-self/ns/net"), false;
    Descriptor tun(openTun(device, error));
    if (tun.fd < 0) return false;
    Descriptor control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (control.fd < 0) return *error = failure("socket"), false;
    if (!setUp(control.fd, "lo", error) || !setAddress(control.fd, device, address, prefixLength, error) ||
        !setUp(control.fd, device, error))
        return false;
    *space = spaceFd.release();
    *tunOut = tun.release();
    return true;
}

}  // namespace

std::unique_ptr<NetNamespace> NetNamespace::create(const char* device, const char* address, int prefixLength,
                                                   std::string* error) {
    int space = -1;
    int tun = -1;
    bool built = false;
    std::string reason;
    std::thread builder([&] { built = build(device, address, prefixLength, &space, &tun, &reason); });
    builder.join();
    if (!built) {
        if (error) *error = reason;
        return nullptr;
    }
    return std::unique_ptr<NetNamespace>(new NetNamespace(space, tun, address));
}

NetNamespace::~NetNamespace() {
    ::close(tun_);
    ::close(space_);
}

bool NetNamespace::enter() const {
    return ::setns(space_, CLONE_NEWNET) == 0;
}

namespace {

// The value under `name` in the `group` lines of /proc/net/snmp (a line of names, then one of values)
// as the calling thread's namespace sees it.
uint64_t snmpCounter(const std::string& group, const std::string& name) {
    std::ifstream file("/proc/thread-self/net/snmp");
    std::string names;
    std::string values;
    while (std::getline(file, names) && std::getline(file, values)) {
        if (names.compare(0, group.size() + 1, group + ":") != 0) continue;
        std::istringstream nameWords(names);
        std::istringstream valueWords(values);
        std::string word;
        std::string value;
        while (nameWords >> word && valueWords >> value)
            if (word == name) return std::strtoull(value.c_str(), nullptr, 10);
    }
    return 0;
}

}  // namespace

uint64_t udpReceiveBufferErrors(const NetNamespace& space) {
    return runInside(space, [] { return snmpCounter("Udp", "RcvbufErrors"); });
}

bool pathEmulationAvailable(std::string* reason) {
    if (::geteuid() != 0) return *reason = "not running as root", false;
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) return *reason = failure("/dev/net/tun"), false;
    std::string error;
    if (!NetNamespace::create("probe0", "10.77.9.1", 24, &error)) return *reason = error, false;
    return true;
}

}  // namespace netpath

namespace netpath {

bool enterPrivateNetworkWithHosts(const std::string& hostsText, std::string* reason) {
    if (::geteuid() != 0) return *reason = "not running as root", false;
    // Both belong to the calling thread only; threads it starts later inherit them.
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return *reason = failure("unshare"), false;
    // Mounts made here must not reach the machine's own mount namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return *reason = failure("mount --make-rprivate /"), false;
    Descriptor control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (control.fd < 0) return *reason = failure("socket"), false;
    if (!setUp(control.fd, "lo", reason)) return false;
    char path[] = "/tmp/quendal-hosts-XXXXXX";
    Descriptor file(::mkstemp(path));
    if (file.fd < 0) return *reason = failure("mkstemp"), false;
    bool written = ::fchmod(file.fd, 0644) == 0 && ::write(file.fd, hostsText.data(), hostsText.size()) ==
                                                       static_cast<ssize_t>(hostsText.size());
    bool bound = written && ::mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    if (!bound) *reason = failure(written ? "bind mount over /etc/hosts" : "write the hosts file");
    // The mount keeps the file's contents; its name is not needed any more.
    ::unlink(path);
    return bound;
}

}  // namespace netpath
