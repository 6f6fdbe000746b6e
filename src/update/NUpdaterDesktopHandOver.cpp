#include "update/NUpdaterDesktopHandOver.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "update/NUpdater.h"

extern char** environ;

namespace {
constexpr char kNUpdaterDesktopHandOverTag[] = "Updater";
}  // namespace

NUpdaterDesktopHandOver::NUpdaterDesktopHandOver(NUpdater* updater, std::string opener)
    : updater_(updater), opener_(std::move(opener)) {}

void* NUpdaterDesktopHandOver::cast(const char* token) {
    N_CAST_AS(NUpdaterDesktopHandOver)
    return NObject::cast(token);
}

void NUpdaterDesktopHandOver::attach() {
    if (updater_) updater_->installListeners().addMethod(this, &NUpdaterDesktopHandOver::handOver);
}

void NUpdaterDesktopHandOver::handOver(NRef<NString> file) {
    std::string path = file ? file->stdString(NStringEncodingUTF8) : std::string();
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
    nlog(kNUpdaterDesktopHandOverTag, this, kNLogLevelDebug, "revealing [%s] on the desktop.",
         folder.c_str());
    std::vector<char*> arguments = {const_cast<char*>(opener_.c_str()), const_cast<char*>(folder.c_str()),
                                    nullptr};
    pid_t child = -1;
    int status = -1;
    const int spawned = ::posix_spawn(&child, opener_.c_str(), nullptr, nullptr, arguments.data(), environ);
    if (spawned == 0) {
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        nlog(kNUpdaterDesktopHandOverTag, this, kNLogLevelWarn,
             "the desktop could not open the update's folder.");
        if (updater_) updater_->failUpdate();
    }
}
