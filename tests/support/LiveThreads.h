// The threads of this process by their system name (NThread names its threads, cut to 15 bytes), for
// tests that check that a worker has ended by the time its owner hears of the end.
#pragma once

#include <dirent.h>

#include <sstream>
#include <string>

#include "support/TestFiles.h"

// A thread's files can go between the listing and the read; `readFile` then answers what it got (the
// stream's failed read, ESRCH, is caught by the copy), and a thread without its files is gone.
// The threads of this process with the system name `name` that are not ending: a thread whose exit
// has begun carries the kernel's "exiting" flag (0x4 in the flags of /proc/<pid>/task/<tid>/stat)
// from before its join can return, so a joined thread never counts. -1 without /proc.
inline int liveThreadsNamed(const std::string& name) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        std::string comm = ::readFile(folder + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm != name) continue;
        // After the name in parentheses: state, ppid, pgrp, session, tty, tpgid, flags.
        const std::string stat = ::readFile(folder + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;  // the thread is gone
        std::istringstream fields(stat.substr(close + 1));
        std::string skipped;
        unsigned long flags = 0;
        for (int i = 0; i < 6; ++i) fields >> skipped;
        if (!(fields >> flags)) continue;
        if ((flags & 0x4) == 0) ++count;
    }
    closedir(tasks);
    return count;
}
