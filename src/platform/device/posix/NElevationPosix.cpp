// This system's elevation: root is the administrator, pkexec starts a program as root.
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/core/NLog.h"
#include "platform/device/NElevation.h"

extern char** environ;

namespace {
constexpr char kNElevationPosixTag[] = "Elevation";
// pkexec's exit codes when the user dismissed the dialog or was not authorised.
constexpr int kNElevationPosixDismissed = 126;
constexpr int kNElevationPosixNotAuthorised = 127;
}  // namespace

bool NElevation::isUserAdmin() {
    return geteuid() == 0;
}

NResult NElevation::runElevated(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& launcher) {
    std::vector<std::string> words;
    words.push_back(launcher);
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawnp(&child, launcher.c_str(), nullptr, nullptr, argv.data(), environ);
    if (spawned != 0) {
        nlog(kNElevationPosixTag, nullptr, kNLogLevelInfo, "cannot start %s: %d.", launcher.c_str(), spawned);
        return spawned == ENOENT ? NResultFileNotFound : NResultFail;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return NResultFail;
    }
    if (!WIFEXITED(status)) return NResultFail;
    int code = WEXITSTATUS(status);
    if (code == 0) return NResultOK;
    if (code == kNElevationPosixDismissed || code == kNElevationPosixNotAuthorised)
        return NResultElevationRefused;
    return NResult(-code);
}
