#include "peers/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace peers {

namespace {

using Clock = std::chrono::steady_clock;

// The descriptor number Xvfb writes its display number to.
constexpr int kDisplayFd = 3;

// Reads the display number the server writes when it is ready: digits ended by a line break.
std::string readDisplayNumber(int fd, double seconds) {
    Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::string number;
    while (Clock::now() < deadline) {
        pollfd wait = {fd, POLLIN, 0};
        int ready = poll(&wait, 1, 100);
        if (ready <= 0) continue;
        char c = 0;
        ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1) return std::string();  // the server ended
        if (c == '\n') return number;
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::string();
        number.push_back(c);
    }
    return std::string();
}

}  // namespace

XvfbDisplay::~XvfbDisplay() {
    stop();
}

bool XvfbDisplay::start(double seconds) {
    if (pid_ > 0) return false;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return false;
    int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], kDisplayFd);
    if (quiet >= 0) {
        posix_spawn_file_actions_adddup2(&actions, quiet, 1);
        posix_spawn_file_actions_adddup2(&actions, quiet, 2);
    }
    // -noreset: the server keeps its state when its last client goes; no TCP listener.
    std::vector<std::string> arguments = {"Xvfb",      "-displayfd", std::to_string(kDisplayFd),
                                          "-screen",   "0",          "640x480x24",
                                          "-nolisten", "tcp",        "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Default handling of the signals the test process may ignore or block.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (quiet >= 0) ::close(quiet);
    if (spawned != 0) {
        ::close(ready[0]);
        return false;
    }
    pid_ = pid;
    std::string number = readDisplayNumber(ready[0], seconds);
    ::close(ready[0]);
    if (number.empty()) {
        stop();
        return false;
    }
    display_ = ":" + number;
    return true;
}

void XvfbDisplay::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    display_.clear();
}

}  // namespace peers
