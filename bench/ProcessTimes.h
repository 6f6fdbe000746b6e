// The processor time of a process or thread and the time it was ready to run but waited for a
// processor (/proc stat and schedstat). The benchmarks that run a peer beside the program say from it
// whether the peer ran starved: a side that waited for a processor more than kStarvedWait of the time
// it was measured ran below what it reaches with a processor of its own.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace processtimes {

// Processor-seconds a second of waiting above which a side counts as starved.
constexpr double kStarvedWait = 0.1;

struct Times {
    double cpu = 0;
    double waited = 0;
};

inline std::string procText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The seconds a task waited for a processor while ready to run (the second field of its schedstat,
// in "/proc/<pid>/task/<tid>" or "/proc/thread-self"); false when the task is gone or the system
// keeps no such figure.
inline bool taskWait(const std::string& task, double* waited) {
    std::ifstream schedstat(task + "/schedstat");
    double running = 0, waiting = 0;
    if (!(schedstat >> running >> waiting)) return false;
    *waited = waiting / 1e9;
    return true;
}

// One task's times from its /proc folder ("/proc/<pid>/task/<tid>" or "/proc/thread-self").
inline Times taskTimes(const std::string& task) {
    Times times;
    const double tick = double(sysconf(_SC_CLK_TCK));
    const std::string stat = procText(task + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size()) {
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double user = 0, system = 0;
        // After the name: state (3), ..., utime (14), stime (15).
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index == 14) user = std::atof(field.c_str());
            if (index == 15) system = std::atof(field.c_str());
        }
        times.cpu += (user + system) / tick;
    }
    double waited = 0;
    if (taskWait(task, &waited)) times.waited += waited;
    return times;
}

// A process and all its threads.
inline Times processTimes(pid_t pid) {
    Times times;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder) return times;
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const Times task = taskTimes(tasks + "/" + entry->d_name);
        times.cpu += task.cpu;
        times.waited += task.waited;
    }
    closedir(folder);
    return times;
}

// The calling thread (its waiting time in nanoseconds' precision, from schedstat).
inline Times threadTimes() {
    return taskTimes("/proc/thread-self");
}

// The machine's load average over the last minute.
inline double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

}  // namespace processtimes
