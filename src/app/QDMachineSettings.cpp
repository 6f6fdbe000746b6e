#include "app/QDMachineSettings.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/QDPlatformHelper.h"
#include "app/QDQApplication.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileManager.h"
#include "foundation/text/NString.h"
#include "platform/device/NElevation.h"
#include "settings/QDGlobalPolicy.h"

namespace {

constexpr char kQDMachineSettingsTag[] = "MAIN";
constexpr char kQDMachineSettingsLockName[] = "__qdcmnstngsmtx__.lock";
constexpr char kQDMachineSettingsGroup[] = "quendal";
constexpr char kQDMachineSettingsFormerName[] = "Quendal";

bool machineSettingsIsFolder(NString* path) {
    if (!path) return false;
    struct stat info {};
    return stat(path->UTF8String(), &info) == 0 && S_ISDIR(info.st_mode);
}

void machineSettingsFallBack(NString* folder) {
    if (folder) {
        NRef<NFileManager> files = NFileManager::defaultManager();
        // Only a folder this program made (safe) is removed; anything else is left for the administrator.
        if (qdIsSafeCommonSettingsFolder(folder->UTF8String()) && geteuid() == 0)
            (void)files->removeItemAtPath(folder);  // best effort, as the fall-back itself
    }
    nlog(kQDMachineSettingsTag, nullptr, kNLogLevelInfo,
         "failed to initialize common settings folder, falling back to user settings.");
    NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared();
    if (policy) policy->setUsesCommonSettings(false);
}

}  // namespace

bool QDMachineSettingsLock::acquire(const std::string& folder) {
    release();
    std::string path = folder + "/" + kQDMachineSettingsLockName;
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    return fd_ >= 0;
}

void QDMachineSettingsLock::release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool qdIsSafeCommonSettingsFolder(const std::string& folder, unsigned requiredOwner) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (info.st_uid != requiredOwner) return false;
    return (info.st_mode & S_IRWXO) == 0;
}

NResult qdCreateCommonSettingsFolder(const std::string& folder) {
    nlog(kQDMachineSettingsTag, nullptr, kNLogLevelInfo, "creating common app settings.");
    if (folder.empty()) {
        nlog(kQDMachineSettingsTag, nullptr, kNLogLevelDebug, "no common settings path.");
        return NResultFail;
    }
    NRef<NFileManager> files = NFileManager::defaultManager();
    NRef<NString> parent = NString::stringWithUTF8String(folder.c_str())->stringByDeletingLastPathComponent();
    (void)files->createDirectoryAtPath(parent.get(), true, nullptr);  // checked by mkdir below
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        nlog(kQDMachineSettingsTag, nullptr, kNLogLevelDebug, "failed to create the folder [%d].", errno);
        return NResultFail;
    }
    struct group* users = getgrnam(kQDMachineSettingsGroup);
    gid_t group = users ? users->gr_gid : getgid();
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fchown(fd, geteuid(), group) != 0 || fchmod(fd, kQDCommonSettingsMode) != 0) {
        nlog(kQDMachineSettingsTag, nullptr, kNLogLevelDebug,
             "failed to modify folder rights with error [%d].", errno);
        if (fd >= 0) close(fd);
        return NResultFail;
    }
    close(fd);
    nlog(kQDMachineSettingsTag, nullptr, kNLogLevelInfo, "common app settings created.");
    return NResultOK;
}

bool qdPrepareCommonSettings(QDPlatformHelper* helper, QDMachineSettingsLock* lock) {
    NRef<NSystemDirectories> directories = NSystemDirectories::create();
    NRef<NString> name = helper->commonAppFilesFolderName();
    NRef<NString> folder = directories ? directories->commonAppDataFolder(name.get(), false) : nullptr;
    if (!folder) {
        machineSettingsFallBack(nullptr);
        return true;
    }
    std::string path = folder->UTF8String();
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        if (NElevation::isUserAdmin()) {
            nlog(kQDMachineSettingsTag, nullptr, kNLogLevelDebug, "have admin priveledges.");
            nlog(kQDMachineSettingsTag, nullptr, kNLogLevelDebug, "common settings folder doesn't exist.");
            if (qdCreateCommonSettingsFolder(path).failed()) {
                machineSettingsFallBack(folder.get());
                return true;
            }
        } else {
            NRef<NSystemDirectories> self = NSystemDirectories::create();
            NRef<NString> executable = self ? self->executablePath() : nullptr;
            NResult elevated = executable
                                   ? NElevation::runElevated(executable->UTF8String(),
                                                             {"--managed", kQDPrepareCommonSettingsArgument})
                                   : NResultFail;
            if (elevated.failed()) {
                nlog(kQDMachineSettingsTag, nullptr, kNLogLevelInfo,
                     "have common settings request, but don't have priveledges to set folder's rights.");
                machineSettingsFallBack(nullptr);
                return true;
            }
        }
    }
    if (!qdIsSafeCommonSettingsFolder(path)) {
        nlog(kQDMachineSettingsTag, nullptr, kNLogLevelWarn,
             "common settings folder is not root's or open to others.");
        machineSettingsFallBack(nullptr);
        return true;
    }
    if (!lock->acquire(path)) {
        nlog(kQDMachineSettingsTag, nullptr, kNLogLevelDebug, "failed to acquire mutex.");
        qdShowAlreadyRunningAlert();
        return false;
    }
    return true;
}

void qdApplyAppFolderNameOverrides(QDPlatformHelper* helper) {
    NRef<NSystemDirectories> directories = NSystemDirectories::create();
    if (!directories) return;
    NRef<NString> name = helper->commonAppFilesFolderName();
    NRef<NString> former = NString::stringWithUTF8String(kQDMachineSettingsFormerName);
    if (name->isEqual(former.get())) return;
    if (!machineSettingsIsFolder(directories->appDataFolder(name.get(), false).get()) &&
        machineSettingsIsFolder(directories->appDataFolder(former.get(), false).get()))
        helper->overrideAppFilesFolderName(former.get());
    if (!machineSettingsIsFolder(directories->commonAppDataFolder(name.get(), false).get()) &&
        machineSettingsIsFolder(directories->commonAppDataFolder(former.get(), false).get()))
        helper->overrideCommonAppFilesFolderName(former.get());
}

bool qdCanShareCommonSettingsFile(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode) && access(path.c_str(), R_OK | W_OK) == 0;
}

void qdShareCommonSettingsFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
        (info.st_mode & 0777) != 0660) {
        if (fchmod(fd, 0660) != 0)
            nlog(kQDMachineSettingsTag, nullptr, kNLogLevelInfo, "common settings file not shared [%d].",
                 errno);
    }
    close(fd);
}
