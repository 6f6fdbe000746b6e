// The closed environment every test and benchmark starts the program in (support/ProgramEnvironment.h)
// keeps it on this machine: started in a network namespace of the test's own that has only loopback,
// with the tests' network watch loaded (support/network_watch), the program looks up no name,
// connects, sends or binds to no address but loopback and does not reach the DNS-SD daemon (the
// system bus) from its start until it has tried the cloud gateway and ended. Started without that
// environment it looked the gateway's host name up and reached the system bus. Needs root for the
// namespace; skipped without it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProgramEnvironment.h"
#include "support/QtTestSupport.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace {

constexpr double kProgramNetworkWait = 180.0;

// True for a numeric address of this machine's loopback.
bool programNetworkIsLoopback(const std::string& address) {
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// True for a numeric address (a look-up of one asks no resolver).
bool programNetworkIsNumeric(const std::string& name) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, name.c_str(), &v4) == 1 || inet_pton(AF_INET6, name.c_str(), &v6) == 1;
}

struct ProgramNetworkRun {
    int exitCode = -1000;
    std::vector<std::string> reachedOut;  // the watch's lines that leave this machine
    int loopbackConnects = 0;
};

// Starts the program in its own network namespace (loopback only) with the environment and the watch,
// waits until it has started, turned discovery off and tried the gateway, ends it with SIGTERM and
// reads the watch's lines.
ProgramNetworkRun programNetworkRun(const TempFolder& folder, QProcessEnvironment environment,
                                    const std::string& logFile) {
    ProgramNetworkRun run;
    const std::string watchLog = folder.file("network-watch.log");
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QUENDAL_NETWORK_WATCH_LOG"), QString::fromStdString(watchLog));
    environment.insert(QStringLiteral("QUENDAL_TEST_NETWORK_WATCH"),
                       QStringLiteral(QUENDAL_NETWORK_WATCH_PATH));
    // A build with the sanitizer's runtime as a library of its own wants that library loaded first;
    // the watch comes before it here and passes every call on, so its interceptors still see them.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                           QStringLiteral(":verify_asan_link_order=0"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    // Only the program gets the watch, not the shell or ip (whose netlink socket is none of its doing).
    program.start(
        QStringLiteral("unshare"),
        {QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("ip link set lo up && exec env LD_PRELOAD=\"$QUENDAL_TEST_NETWORK_WATCH\" "
                        "\"$0\" \"$@\""),
         QStringLiteral(QUENDAL_PROGRAM_PATH), QStringLiteral("--appcast=http://127.0.0.1:9/appcast.xml")});
    EXPECT_TRUE(program.waitForStarted(60000));
    auto logged = [&](const char* text) {
        return pumpUntil([&] { return readFile(logFile).find(text) != std::string::npos; },
                         kProgramNetworkWait);
    };
    EXPECT_TRUE(logged("accepting requests of other starts.")) << readFile(logFile);
    EXPECT_TRUE(logged("network discovery is turned off.")) << readFile(logFile);
    EXPECT_TRUE(logged("didFailHTTPWithError msg [register]")) << readFile(logFile);
    signalProgram(program, SIGTERM);
    if (pumpUntil([&] { return program.state() == QProcess::NotRunning; }, kProgramNetworkWait) &&
        program.exitStatus() == QProcess::NormalExit)
        run.exitCode = program.exitCode();
    else
        program.kill();

    std::istringstream lines(readFile(watchLog));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string call, kind, address;
        words >> call >> kind;
        if (call == "lookup") {
            if (!programNetworkIsNumeric(kind)) run.reachedOut.push_back(line);
            continue;
        }
        words >> address;
        // The system bus is the way to the DNS-SD daemon, which asks the local network; other local
        // sockets and netlink stay on this machine.
        if (kind == "unix" && call == "connect" &&
            (address == "/run/dbus/system_bus_socket" || address == "/var/run/dbus/system_bus_socket"))
            run.reachedOut.push_back(line);
        if (kind != "inet") continue;
        if (!programNetworkIsLoopback(address))
            run.reachedOut.push_back(line);
        else if (call == "connect")
            ++run.loopbackConnects;
    }
    return run;
}

TEST(ProgramEnvironment, TheProgramStartsWithoutReachingBeyondThisMachine) {
    if (geteuid() != 0 || !haveTool("unshare") || !haveTool("ip"))
        GTEST_SKIP() << "a network namespace of the test's own needs root, unshare and ip";
    TempFolder folder("program-network");
    ASSERT_TRUE(makeProgramWorld(folder));
    ProgramNetworkRun run = programNetworkRun(folder, programEnvironment(folder),
                                              folder.file("home/.config/Quendal/logs/Quendal.log"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.reachedOut.empty()) << ::testing::PrintToString(run.reachedOut);
    // The watch was there: the gateway's closed local port was tried.
    EXPECT_GT(run.loopbackConnects, 0);
}

}  // namespace
