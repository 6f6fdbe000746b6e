// The threads of this process by their system name (NThread names its threads, cut to 15 bytes), for
// tests that check that a worker has ended by the time its owner hears of the end.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>

namespace livethreads_detail {

// The file's text; empty when it cannot be read. A thread's files can go between the listing and
// the read (the read then fails with ESRCH), which std::ifstream reports by throwing from its buffer.
inline std::string fileText(const std::string& path) {
    std::string text;
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return text;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) text.clear();
            break;
        }
        text.append(buffer, size_t(got));
    }
    close(descriptor);
    return text;
}

}  // namespace livethreads_detail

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
        std::string comm = livethreads_detail::fileText(folder + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm != name) continue;
        // After the name in parentheses: state, ppid, pgrp, session, tty, tpgid, flags.
        const std::string stat = livethreads_detail::fileText(folder + "/stat");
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
