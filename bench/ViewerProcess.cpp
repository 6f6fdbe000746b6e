#include "ViewerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace viewerbench {

bool ViewerProcess::start(const std::vector<std::string>& arguments, const std::string& log,
                          const std::vector<std::string>& environment) {
    if (arguments.empty()) return false;
    std::vector<std::string> words = arguments, entries = environment;
    std::vector<char*> argv, envp;
    for (auto& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    for (auto& entry : entries) envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(),
                                    environment.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) pid_ = -1;
    return pid_ > 0;
}

bool ViewerProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
}

bool ViewerProcess::stop() {
    if (pid_ <= 0) return false;
    using Clock = std::chrono::steady_clock;
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(stopGraceSeconds_));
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
    return WIFEXITED(status);
}

}  // namespace viewerbench
