#include "foundation/io/posix/NInstanceCheckerPosix.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"

namespace {

constexpr char kNInstanceCheckerPosixTag[] = "InstanceChecker";
// The session id of a process that no login session owns.
constexpr char kNoSession[] = "4294967295";

bool readLink(const std::string& path, std::string* target) {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) < buffer.size()) {
            target->assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        if (buffer.size() >= 65536) return false;
        buffer.resize(buffer.size() * 2);
    }
}

// The real user id from the status file ("Uid:" real, effective, saved, file system).
bool readRealUid(const std::string& statusPath, long* uid) {
    std::ifstream status(statusPath);
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 4, "Uid:") != 0) continue;
        std::istringstream fields(line.substr(4));
        return static_cast<bool>(fields >> *uid);
    }
    return false;
}

std::string readSession(const std::string& path) {
    std::ifstream file(path);
    std::string session;
    file >> session;
    return session;
}

bool isSession(const std::string& session) {
    return !session.empty() && session != kNoSession;
}

}  // namespace

void* NInstanceChecker::cast(const char* token) {
    N_CAST_AS(NInstanceChecker)
    return NObject::cast(token);
}

NRef<NInstanceChecker> NInstanceChecker::create() {
    return NClassFactory::shared()->createObjectAs<NInstanceChecker>(NInstanceChecker::kClass);
}

void* NInstanceCheckerPosix::cast(const char* token) {
    N_CAST_AS(NInstanceCheckerPosix)
    return NInstanceChecker::cast(token);
}

bool NInstanceCheckerPosix::isUnique(NMutableArray* others) {
    const std::string own = procRoot_ + "/" + std::to_string(::getpid());
    std::string ownExe;
    long ownUid = -1;
    if (!readLink(own + "/exe", &ownExe) || !readRealUid(own + "/status", &ownUid)) {
        nlog(kNInstanceCheckerPosixTag, this, kNLogLevelInfo, "cannot read the own process.");
        return true;
    }
    std::string ownSession = readSession(own + "/sessionid");

    DIR* dir = ::opendir(procRoot_.c_str());
    if (!dir) {
        nlog(kNInstanceCheckerPosixTag, this, kNLogLevelInfo, "cannot read the process list.");
        return true;
    }
    std::vector<unsigned long> pids;
    while (struct dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9' || *end != '\0' || pid > 0xFFFFFFFFUL) continue;
        pids.push_back(pid);
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());

    bool unique = true;
    for (unsigned long pid : pids) {
        if (pid == static_cast<unsigned long>(::getpid())) continue;
        const std::string base = procRoot_ + "/" + std::to_string(pid);
        std::string exe;
        long uid = -1;
        // Processes of other users do not show their executable: they fail here already.
        if (!readLink(base + "/exe", &exe) || exe != ownExe) continue;
        if (!readRealUid(base + "/status", &uid) || uid != ownUid) continue;
        std::string session = readSession(base + "/sessionid");
        if ((isSession(ownSession) || isSession(session)) && session != ownSession) continue;
        unique = false;
        if (others) others->addObject(NNumber::numberWithUnsignedInt(static_cast<uint32_t>(pid)).get());
    }
    return unique;
}
