#include "FileTestSupport.h"

#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace filetest {

bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (struct dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> temporaryFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& name : listFolder(folder))
        if (name[0] == '.' && name.find(".tmp-") != std::string::npos) names.push_back(name);
    return names;
}

int holdLikeAWriter(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int runUnprivileged(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(250);
        }
        _exit(body());
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HelperProcess startHelper(const std::string& mode, const std::string& argument) {
    HelperProcess helper;
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) return helper;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return helper;
    }
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QUENDAL_TEST_HELPER", 19) != 0) environment.push_back(*e);
    environment.push_back("QUENDAL_TEST_HELPER=" + mode);
    environment.push_back("QUENDAL_TEST_HELPER_ARG=" + argument);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    // One cheap test to run, so that the helper's environment is set up.
    std::string filter = "--gtest_filter=HelperProcess.Runs";
    char* argv[] = {exe, &filter[0], nullptr};

    pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        execve(exe, argv, envp.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return helper;
    }
    helper.pid = pid;
    helper.input = toChild[1];
    helper.output = fromChild[0];
    return helper;
}

bool waitForLine(const HelperProcess& helper, const std::string& line, int timeoutMilliseconds) {
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (left <= 0) return false;
        struct pollfd entry = {helper.output, POLLIN, 0};
        int ready = poll(&entry, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[256];
        ssize_t got = read(helper.output, buffer, sizeof buffer);
        if (got <= 0) return false;
        seen.append(buffer, static_cast<size_t>(got));
        if (seen.find(line + "\n") != std::string::npos) return true;
    }
}

int endHelper(HelperProcess& helper, int signal) {
    if (helper.pid <= 0) return -1;
    if (signal) kill(helper.pid, signal);
    if (helper.input >= 0) close(helper.input);
    if (helper.output >= 0) close(helper.output);
    helper.input = helper.output = -1;
    int status = 0;
    while (waitpid(helper.pid, &status, 0) < 0 && errno == EINTR) {
    }
    helper.pid = -1;
    return status;
}

void TempFolderTest::SetUp() {
    char pattern[] = "/tmp/quendal-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
}

void TempFolderTest::TearDown() {
    // Read-only folders left by a test must not stop the clean-up.
    std::string command = "chmod -R u+rwx '" + folder_ + "' 2>/dev/null; rm -rf '" + folder_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

}  // namespace filetest
