// Real peers for integration tests: programs from Debian packages started as direct children of the
// test process, on 127.0.0.1 only, waited for by polling their port (never a fixed sleep), and stopped
// by their process id. Also short commands run to their end (certificate tools, clients).
//
// Used by the tests and the benchmarks; it needs neither GoogleTest nor the system's libraries.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace peers {

// When a wait of `seconds` from now ends.
std::chrono::steady_clock::time_point pollDeadlineAfter(double seconds);
// Polls until `done` holds (true), or until `alive` (when given) no longer holds or the deadline
// passes (false); a short pause between looks, never a fixed wait. Several steps of one start can
// share a deadline.
bool pollUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done,
               const std::function<bool()>& alive = nullptr);

// A folder of its own under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool valid() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // The path of a file in the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

bool writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
// The whole non-empty lines of a file a peer appends records to (a line still being written is left
// out), in order.
std::vector<std::string> readRecordLines(const std::string& path);

// The outcome of a command run to its end.
struct CommandResult {
    int exitCode = -1;      // the exit status; -1 when it could not start or was killed
    bool timedOut = false;  // killed after the time limit
    std::string output;     // standard output
    std::string errors;     // standard error
    bool ok() const { return exitCode == 0 && !timedOut; }
};

// Runs a program (looked up in PATH) with `input` on its standard input, collecting its outputs;
// killed after `seconds`. `environment` entries ("NAME=value") are added to the test's own, in place of
// its entries of the same names.
CommandResult runCommand(const std::vector<std::string>& arguments, const std::string& input = std::string(),
                         double seconds = 30.0, const std::vector<std::string>& environment = {});

// A TCP port on 127.0.0.1 that was free a moment ago (another program may take it before the peer
// binds it: see startOnFreePort).
int freeLoopbackPort();
// A TCP port on 127.0.0.1 that refuses every connection while the object lives: bound and never
// listening, so that no other program can listen there meanwhile (as it could on a port that was
// merely free a moment ago).
class RefusingLoopbackPort {
public:
    RefusingLoopbackPort();
    ~RefusingLoopbackPort();
    RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
    RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = -1;
};
// A socket listening on a port of its own on 127.0.0.1 (the port to `port`): for servers written in a
// test. -1 when none can be made; the caller closes it.
int listenOnLoopbackPort(int backlog, int* port);
// True when a connection to 127.0.0.1:port is accepted now (the connection is closed at once).
bool portAccepts(int port);
// Whether the TCP socket listening on `port` belongs to process `pid` or one of its descendants
// (/proc/net/tcp and tcp6, then the processes' descriptors). True as well when no listener is listed
// there (a peer in another network namespace): only another program's listener answers false.
bool portListenedOnBy(pid_t pid, int port);

// One server program, a direct child of the test: its standard input is a pipe held open until the
// end, its standard output and error go to a log file. Stopped (SIGTERM, then SIGKILL after a grace
// time) and reaped when the object ends.
class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts the program (in `workingDirectory` when one is given): false when it cannot be started
    // (or one is running already).
    bool start(const std::vector<std::string>& arguments, const std::string& logPath,
               const std::string& workingDirectory = std::string());
    // Polls until 127.0.0.1:port accepts a connection: true then; false when the program ended
    // or `seconds` passed first.
    bool waitForPort(int port, double seconds = 30.0);
    // Polls until the file at `path` holds text that `complete` accepts (by default: any text), for a
    // program that reports its readiness (its ports, its display) in a file: the text then; empty when
    // the program ended or `seconds` passed first.
    std::string waitForFile(const std::string& path, double seconds,
                            const std::function<bool(const std::string&)>& complete = nullptr);
    bool running();
    // Stops the program by its process id and reaps it: its exit status (-1 when it had to be killed
    // or was not running).
    int stop(double graceSeconds = 5.0);

    pid_t pid() const { return pid_; }
    std::string log() const;

private:
    pid_t pid_ = -1;
    int input_ = -1;  // the writing end of the program's standard input
    int status_ = -1;
    std::string logPath_;
};

// Starts a server whose arguments name its port, on a free loopback port, and waits until the port
// accepts. The chosen port can be taken by someone else before the server binds it; then the server
// ends and another port is tried, up to `attempts` times. True with the port.
bool startOnFreePort(PeerProcess& process, const std::function<std::vector<std::string>(int port)>& arguments,
                     const std::string& logPath, int* port, int attempts = 3,
                     const std::string& workingDirectory = std::string());

}  // namespace peers
