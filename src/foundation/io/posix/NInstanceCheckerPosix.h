// This OS's single-instance check over /proc: another process counts when its executable
// (/proc/<pid>/exe) is the same file path as this one's, its real user id is this process's, and its
// login session (/proc/<pid>/sessionid) is this one's. Where the system keeps no login sessions
// (the id reads as unset), the user alone decides. Processes are looked at in ascending id order.
#pragma once

#include <string>

#include "foundation/io/NInstanceChecker.h"

class NInstanceCheckerPosix : public NInstanceChecker {
    N_OBJECT(NInstanceCheckerPosix)
public:
    NInstanceCheckerPosix() = default;
    void* cast(const char* token) override;

    bool isUnique(NMutableArray* others) override;

    // Reads the process table under another root (tests); "/proc" by default.
    void setProcRoot(const std::string& root) { procRoot_ = root; }

protected:
    ~NInstanceCheckerPosix() override = default;

private:
    std::string procRoot_ = "/proc";
};
