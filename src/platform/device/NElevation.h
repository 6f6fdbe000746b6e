// Administrator rights: whether this process has them, and starting a program with them.
//
// On this system the administrator is root; a program is started with root's rights through
// polkit's pkexec, which asks the user for an administrator's password. The program and its
// arguments are handed over as an argument vector, never joined into one command line, so no
// argument can change what runs.
//
// Any thread; `runElevated` blocks until the elevated program has ended.
#pragma once

#include <string>
#include <vector>

#include "foundation/core/NResult.h"

// The user refused the administrator's password, or polkit could not ask.
constexpr NResult NResultElevationRefused = -126;

class NElevation {
public:
    // True when the process runs with root's effective user id.
    static bool isUserAdmin();
    // Runs the program with root's rights and waits for it: 0 when it exited with 0, its exit code
    // negated when it failed, NResultElevationRefused when elevation was refused,
    // NResultFileNotFound when pkexec is not installed. `launcher` replaces "pkexec" (tests).
    static NResult runElevated(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& launcher = "pkexec");
};
