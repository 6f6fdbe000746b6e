// The machine-wide settings folder and the folders of the program's former name.
//
// When the machine policy forces the machine-wide settings, the program keeps its settings in the
// machine-wide application-data folder. That folder belongs to root, with the group of the program's
// users ("quendal" when the machine has that group) and the mode 2770: the group shares it, nobody
// else may enter it, and it is never writable by the world. A folder found in any other state is not
// used. Keychains stay per user (their key is the user's own). While the folder is in use a lock
// file in it is held open. When the folder is missing, a user without administrator rights is asked
// for them once (NElevation), the program runs elevated only to make the folder, and the start goes
// on; whatever fails falls back to the user's own folder.
//
// GUI thread, before the event loop. Log tag "MAIN".
#pragma once

#include <string>

#include "foundation/core/NResult.h"

class NArray;
class QDPlatformHelper;

// The argument of the elevated run that only makes the machine-wide folder.
constexpr char kQDPrepareCommonSettingsArgument[] = "--prepare-common-settings";
// The mode of the machine-wide folder.
constexpr unsigned kQDCommonSettingsMode = 02770;

// The open lock file of the machine-wide folder; closed by `release` or when it goes.
class QDMachineSettingsLock {
public:
    QDMachineSettingsLock() = default;
    ~QDMachineSettingsLock() { release(); }
    QDMachineSettingsLock(const QDMachineSettingsLock&) = delete;
    QDMachineSettingsLock& operator=(const QDMachineSettingsLock&) = delete;
    bool acquire(const std::string& folder);
    void release();
    bool isHeld() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Whether the folder may hold machine-wide settings: a real folder of root's, mode 2770 without
// bits for others. `requiredOwner` is root's id but for tests.
bool qdIsSafeCommonSettingsFolder(const std::string& folder, unsigned requiredOwner = 0);

// Makes the folder as root's, group of the program's users, mode 2770 (the elevated run): 0, or
// the failure.
NResult qdCreateCommonSettingsFolder(const std::string& folder);

// Chooses the machine-wide folder or falls back to the user's (the policy service's flag is cleared
// then). False only when the start must end: the lock cannot be taken (the user was told).
bool qdPrepareCommonSettings(QDPlatformHelper* helper, QDMachineSettingsLock* lock);

// Whether this user may read and write the machine-wide settings file (true when there is none yet).
bool qdCanShareCommonSettingsFile(const std::string& path);
// Opens the machine-wide settings file to the folder's group (0660) when this user owns it.
void qdShareCommonSettingsFile(const std::string& path);

// Uses the folders of the former name "Quendal" when the current ones do not exist.
void qdApplyAppFolderNameOverrides(QDPlatformHelper* helper);
