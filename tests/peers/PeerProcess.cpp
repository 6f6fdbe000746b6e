#include "peers/PeerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace peers {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// argv and envp vectors that stay valid while the strings do.
std::vector<char*> pointersOf(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The test's environment with `extra` ("NAME=value") in place of the entries of the same names: a
// child reads the first entry of a name, so an appended DISPLAY would lose to the test's own one (a
// test on its private display would draw on that display instead of the server's).
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> all;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& mine) {
            return nameOf(mine) == nameOf(entry);
        });
        if (!replaced) all.push_back(entry);
    }
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

// Spawn attributes shared by every child: default signal handling (the test process ignores SIGPIPE,
// and an ignored signal would stay ignored in the child).
struct SpawnAttributes {
    SpawnAttributes() {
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
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    posix_spawnattr_t attributes;
};

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Waits for the child to end until the deadline: true with its status.
bool reapBefore(pid_t pid, Clock::time_point deadline, int* status) {
    for (;;) {
        pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int exitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// ---- files ----

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quendal-peers.XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> readRecordLines(const std::string& path) {
    std::string text = readFile(path);
    text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::vector<std::string> lines;
    std::istringstream whole(text);
    for (std::string line; std::getline(whole, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// ---- commands ----

CommandResult runCommand(const std::vector<std::string>& arguments, const std::string& input, double seconds,
                         const std::vector<std::string>& environment) {
    CommandResult result;
    if (arguments.empty()) return result;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        for (int* p : {in, out, err}) {
            closeIfOpen(p[0]);
            closeIfOpen(p[1]);
        }
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv = arguments;
    std::vector<std::string> envp = environmentWith(environment);
    std::vector<char*> argvPointers = pointersOf(argv);
    std::vector<char*> envpPointers = pointersOf(envp);
    SpawnAttributes attributes;
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes.attributes, argvPointers.data(),
                               envpPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    closeIfOpen(in[0]);
    closeIfOpen(out[1]);
    closeIfOpen(err[1]);
    if (spawned != 0) {
        closeIfOpen(in[1]);
        closeIfOpen(out[0]);
        closeIfOpen(err[0]);
        return result;
    }

    fcntl(in[1], F_SETFL, O_NONBLOCK);
    size_t written = 0;
    if (input.empty()) closeIfOpen(in[1]);
    Clock::time_point deadline = deadlineAfter(seconds);
    char buffer[16384];
    while (out[0] >= 0 || err[0] >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out[0] >= 0) fds[n++] = {out[0], POLLIN, 0};
        if (err[0] >= 0) fds[n++] = {err[0], POLLIN, 0};
        if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        if (poll(fds, n, static_cast<int>(left)) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; i++) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in[1]) {
                ssize_t w = ::write(in[1], input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 && errno != EAGAIN) written = input.size();
                if (written >= input.size()) closeIfOpen(in[1]);
                continue;
            }
            ssize_t r = ::read(fds[i].fd, buffer, sizeof(buffer));
            if (r > 0) {
                (fds[i].fd == out[0] ? result.output : result.errors).append(buffer, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                if (fds[i].fd == out[0])
                    closeIfOpen(out[0]);
                else
                    closeIfOpen(err[0]);
            }
        }
    }
    closeIfOpen(in[1]);
    closeIfOpen(out[0]);
    closeIfOpen(err[0]);
    int status = 0;
    if (result.timedOut || !reapBefore(pid, deadlineAfter(result.timedOut ? 0.0 : 5.0), &status)) {
        result.timedOut = true;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return result;
    }
    result.exitCode = exitCodeOf(status);
    return result;
}

// ---- ports ----

RefusingLoopbackPort::RefusingLoopbackPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
}

RefusingLoopbackPort::~RefusingLoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
}

int listenOnLoopbackPort(int backlog, int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

int freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool portAccepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return accepted;
}

namespace {

// The inodes of the sockets listening on `port` in /proc/net/tcp and tcp6.
std::vector<std::string> listeningInodes(int port) {
    std::vector<std::string> inodes;
    char portText[8];
    snprintf(portText, sizeof portText, ":%04X", port & 0xffff);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream lines(table);
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                inode;
            const size_t colon = local.rfind(':');
            if (state == "0A" && colon != std::string::npos &&
                local.compare(colon, std::string::npos, portText) == 0)
                inodes.push_back(inode);
        }
    }
    return inodes;
}

// The parent of every process (its "stat" file's fourth field).
std::map<pid_t, pid_t> parentsOfProcesses() {
    std::map<pid_t, pid_t> parents;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readFile(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long parent = 0;
        if (rest >> state >> parent) parents[pid_t(std::stol(name))] = pid_t(parent);
    }
    return parents;
}

}  // namespace

bool portListenedOnBy(pid_t pid, int port) {
    const std::vector<std::string> inodes = listeningInodes(port);
    if (inodes.empty()) return true;
    const std::map<pid_t, pid_t> parents = parentsOfProcesses();
    for (const auto& entry : parents) {
        const pid_t process = entry.first;
        pid_t ancestor = process;
        for (int depth = 0; ancestor > 1 && ancestor != pid && depth < 64; ++depth) {
            const auto up = parents.find(ancestor);
            ancestor = up == parents.end() ? 0 : up->second;
        }
        if (ancestor != pid) continue;
        std::error_code error;
        for (const auto& fd :
             std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
            std::error_code linkError;
            const std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
            for (const std::string& inode : inodes)
                if (target == "socket:[" + inode + "]") return true;
        }
    }
    return false;
}

// ---- server programs ----

PeerProcess::~PeerProcess() {
    stop();
}

bool PeerProcess::start(const std::vector<std::string>& arguments, const std::string& logPath,
                        const std::string& workingDirectory) {
    if (pid_ > 0 || arguments.empty()) return false;
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, log, 1);
    posix_spawn_file_actions_adddup2(&actions, log, 2);
    if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    std::vector<std::string> argv = arguments;
    std::vector<char*> argvPointers = pointersOf(argv);
    SpawnAttributes attributes;
    pid_t pid = -1;
    int spawned =
        posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes.attributes, argvPointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(log);
    if (spawned != 0) {
        ::close(in[1]);
        return false;
    }
    pid_ = pid;
    input_ = in[1];
    status_ = -1;
    logPath_ = logPath;
    return true;
}

bool PeerProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        status_ = exitCodeOf(status);
        pid_ = -1;
        closeIfOpen(input_);
        return false;
    }
    return true;
}

std::chrono::steady_clock::time_point pollDeadlineAfter(double seconds) {
    return deadlineAfter(seconds);
}

bool pollUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done,
               const std::function<bool()>& alive) {
    for (;;) {
        if (alive && !alive()) return false;
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool PeerProcess::waitForPort(int port, double seconds) {
    return pollUntil(
        deadlineAfter(seconds), [&] { return portAccepts(port); }, [this] { return running(); });
}

std::string PeerProcess::waitForFile(const std::string& path, double seconds,
                                     const std::function<bool(const std::string&)>& complete) {
    std::string text;
    auto ready = [&] {
        text = readFile(path);
        return !text.empty() && (!complete || complete(text));
    };
    // A peer may write the file and end at once: a last look after it ended.
    if (pollUntil(deadlineAfter(seconds), ready, [this] { return running(); }) || ready()) return text;
    return std::string();
}

int PeerProcess::stop(double graceSeconds) {
    if (pid_ <= 0) return status_;
    closeIfOpen(input_);
    int status = 0;
    kill(pid_, SIGTERM);
    if (!reapBefore(pid_, deadlineAfter(graceSeconds), &status)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        status_ = -1;
    } else {
        status_ = exitCodeOf(status);
    }
    pid_ = -1;
    return status_;
}

std::string PeerProcess::log() const {
    return logPath_.empty() ? std::string() : readFile(logPath_);
}

bool startOnFreePort(PeerProcess& process, const std::function<std::vector<std::string>(int port)>& arguments,
                     const std::string& logPath, int* port, int attempts,
                     const std::string& workingDirectory) {
    for (int i = 0; i < attempts; i++) {
        int candidate = freeLoopbackPort();
        if (candidate <= 0) continue;
        if (!process.start(arguments(candidate), logPath, workingDirectory)) return false;
        // Another program that took the port before the peer bound it answers there too; the peer
        // then fails to bind, and a test would talk to that other program.
        if (process.waitForPort(candidate) && portListenedOnBy(process.pid(), candidate)) {
            if (port) *port = candidate;
            return true;
        }
        process.stop();
    }
    return false;
}

}  // namespace peers
