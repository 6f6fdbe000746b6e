// A viewer program's process for the viewer benchmarks: started with posix_spawn, its standard input
// from /dev/null and its output and errors appended to a log file, stopped by its process id
// (SIGTERM, then SIGKILL after a grace time). One thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace viewerbench {

class ViewerProcess {
public:
    explicit ViewerProcess(double stopGraceSeconds = 10.0) : stopGraceSeconds_(stopGraceSeconds) {}
    ~ViewerProcess() { stop(); }
    ViewerProcess(const ViewerProcess&) = delete;
    ViewerProcess& operator=(const ViewerProcess&) = delete;

    // `arguments` start with the program (looked up in PATH); an empty `environment` keeps this
    // process's own.
    bool start(const std::vector<std::string>& arguments, const std::string& log,
               const std::vector<std::string>& environment = {});
    bool running();
    // True when the program ended by itself (with any exit code): not by a signal such as SIGSEGV, nor
    // killed after the grace time.
    bool stop();
    pid_t pid() const { return pid_; }

private:
    double stopGraceSeconds_;
    pid_t pid_ = -1;
};

}  // namespace viewerbench
