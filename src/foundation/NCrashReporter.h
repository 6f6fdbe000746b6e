// The crash handler: when the process dies of a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT), it writes a report into a file that was opened when the handler was armed, and lets
// the process die of the same signal.
//
// Everything the handler writes is prepared beforehand: the header (identifier, version, build),
// the two auxiliary strings (device and system) and the latest log lines, which `noteLogLine` keeps
// in a fixed ring of slots. The handler itself runs on its own signal stack, allocates nothing,
// takes no lock and only calls functions that are safe in a signal handler (write, and the stack
// walker, loaded when arming). A report is: "Crash report", the header, the signal, the strings, the
// stack, then "Log:" and the kept lines, oldest first.
//
// `arm` and `setVersionInfo`: the first thread, before other threads exist. `setAuxiliaryStrings`:
// any thread, one at a time; until the first call a report has no strings, and one made while they
// change carries the earlier ones. `noteLogLine`: any thread (a line being written while the crash
// happens may come out torn; nothing else is affected).
// This system's implementation is posix/NCrashReporterPosix.cpp.
#pragma once

#include <cstddef>
#include <string>

class NCrashReporter {
public:
    // Opens (0600, truncated) the report file at the path and installs the handler. False when the
    // file cannot be opened; the process then runs without a crash handler.
    static bool arm(const std::string& reportPath);
    // Closes the file and removes it (it is empty: nothing crashed); the handler is removed.
    static void disarm();
    static bool isArmed();

    static void setVersionInfo(const std::string& identifier, const std::string& build,
                               const std::string& version);
    static void setAuxiliaryStrings(const std::string& device, const std::string& system);
    // Keeps the line for the next report (cut to the slot size; the oldest line makes room).
    static void noteLogLine(const char* line, size_t length);

    // The number of log lines a report holds and the longest line kept.
    static constexpr size_t kLogLines = 64;
    static constexpr size_t kLogLineBytes = 256;
};
