#include "platform/device/posix/NDeviceFactsPosix.h"

#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>

namespace {

bool userFromEntry(const struct passwd* entry, NDeviceFactsUser* user) {
    if (!entry || !entry->pw_name) return false;
    user->uid = entry->pw_uid;
    user->name = entry->pw_name;
    std::string comment = entry->pw_gecos ? entry->pw_gecos : "";
    user->fullName = comment.substr(0, comment.find(','));
    return true;
}

bool lookUpUser(bool byName, const std::string& name, NDeviceFactsUser* user) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        int error = byName ? ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)
                           : ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        return error == 0 && userFromEntry(found, user);
    }
    return false;
}

}  // namespace

NRef<NDeviceFacts> NDeviceFacts::createSystem() {
    return nnew<NDeviceFactsPosix>();
}

void* NDeviceFactsPosix::cast(const char* token) {
    N_CAST_AS(NDeviceFactsPosix)
    return NDeviceFacts::cast(token);
}

NDeviceFactsRead NDeviceFactsPosix::readFile(const std::string& path, std::string* contents) {
    contents->clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return NDeviceFactsRead::kMissing;
        if (errno == EACCES || errno == EPERM) return NDeviceFactsRead::kAccessDenied;
        return NDeviceFactsRead::kFailed;
    }
    char buffer[4096];
    NDeviceFactsRead result = NDeviceFactsRead::kRead;
    while (contents->size() < kMaxFileBytes) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // sysfs answers some attributes of a device that cannot tell with an error on reading.
            result = (errno == EACCES || errno == EPERM) ? NDeviceFactsRead::kAccessDenied
                                                         : NDeviceFactsRead::kFailed;
            break;
        }
        if (n == 0) break;
        contents->append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (contents->size() > kMaxFileBytes) contents->resize(kMaxFileBytes);
    if (result != NDeviceFactsRead::kRead) contents->clear();
    return result;
}

std::vector<std::string> NDeviceFactsPosix::folderEntries(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return names;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool NDeviceFactsPosix::linkTarget(const std::string& path, std::string* target) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
    target->assign(buffer, static_cast<size_t>(n));
    return true;
}

std::vector<NDeviceFactsAdapter> NDeviceFactsPosix::adapters() {
    std::vector<NDeviceFactsAdapter> list;
    struct ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) return list;
    // The link-layer entries, one per adapter, ordered by interface index as the system numbers them.
    std::map<int, NDeviceFactsAdapter> byIndex;
    for (struct ifaddrs* item = all; item; item = item->ifa_next) {
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_PACKET || !item->ifa_name) continue;
        const auto* link = reinterpret_cast<const struct sockaddr_ll*>(item->ifa_addr);
        NDeviceFactsAdapter adapter;
        adapter.name = item->ifa_name;
        adapter.loopback = (item->ifa_flags & IFF_LOOPBACK) != 0 || link->sll_hatype == ARPHRD_LOOPBACK;
        size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
        adapter.address.assign(link->sll_addr, link->sll_addr + length);
        byIndex.emplace(link->sll_ifindex, std::move(adapter));
    }
    ::freeifaddrs(all);
    for (auto& entry : byIndex) list.push_back(std::move(entry.second));
    return list;
}

bool NDeviceFactsPosix::fileSystemId(const std::string& mountPoint, uint64_t* identifier) {
    struct statvfs info {};
    if (::statvfs(mountPoint.c_str(), &info) != 0) return false;
    *identifier = static_cast<uint64_t>(info.f_fsid);
    return true;
}

bool NDeviceFactsPosix::currentUser(NDeviceFactsUser* user) {
    return lookUpUser(false, std::string(), user);
}

bool NDeviceFactsPosix::userNamed(const std::string& name, NDeviceFactsUser* user) {
    return !name.empty() && lookUpUser(true, name, user);
}

bool NDeviceFactsPosix::processTime(double* seconds) {
    struct rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return false;
    *seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return true;
}

std::string NDeviceFactsPosix::machine() {
    struct utsname names {};
    if (::uname(&names) != 0) return std::string();
    return names.machine;
}
