// The local HTTP API of the whole program, measured from outside as a client sees it: the program
// starts on a private Xvfb with 1,000 stored computers and the API switched on (a loopback port), and
// wrk (Debian's wrk: 2 threads, 16 kept-alive connections, 3 seconds) asks for the computer list
// (GET /group/__allServers__, about 100 KB of JSON); beside it python3's http.server serves the same
// bytes from a file under the same load. The two take turns, kProgramWebAPIRounds rounds, and the
// medians are printed with their ratio (the aim is at least twice the peer's rate).
//
// Each side's process is watched while it is loaded (bench/ProcessTimes.h): "*_waited_share" is the
// part of the run its threads were ready but waited for a processor, and "*_starved" is 1 when that
// was above a tenth: that side ran below what it reaches with processors of its own, and the ratio
// says less. Needs Xvfb, python3 and wrk; otherwise it says so and skips.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ProcessTimes.h"
#include "ProgramStart.h"
#include "WrkLoad.h"
#include "peers/PeerProcess.h"

namespace {

constexpr int kProgramWebAPIComputers = 1000;
constexpr int kProgramWebAPIRounds = 5;
constexpr double kProgramWebAPIStartWait = 120.0;  // seconds for the program to answer the list

// The program on the shared Xvfb in a world of its own, with the computers and the API on `port`;
// SIGTERM and reaped when the object ends.
class ProgramWithAPI {
public:
    ProgramWithAPI() : world_("bench-program-webapi") {}
    ~ProgramWithAPI() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    ProgramWithAPI(const ProgramWithAPI&) = delete;
    ProgramWithAPI& operator=(const ProgramWithAPI&) = delete;

    bool start(int port) {
        const std::string& display = programstart::display().name;
        if (display.empty() || !makeProgramWorld(world_) ||
            !programstart::writeStoredComputers(world_, kProgramWebAPIComputers))
            return false;
        if (!peers::writeFile(world_.file("home") + "/.config/Quendal/appsettings.plist",
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                              "<key>webapi.isEnabled</key><true/>"
                              "<key>webapi.address</key><string>127.0.0.1</string>"
                              "<key>webapi.port</key><integer>" +
                                  std::to_string(port) + "</integer></dict></plist>\n"))
            return false;
        std::vector<std::string> environment;
        for (const QString& entry : programEnvironmentOnDisplay(world_, display).toStringList())
            environment.push_back(entry.toStdString());
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(&entry[0]);
        envp.push_back(nullptr);
        // A closed port for the appcast: nothing leaves the machine.
        std::vector<std::string> words = {QUENDAL_BENCH_PROGRAM, "--appcast=http://127.0.0.1:9/appcast.xml"};
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        return posix_spawnp(&pid_, words[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0;
    }
    bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    pid_t pid() const { return pid_; }

private:
    TempFolder world_;
    pid_t pid_ = -1;
};

// curl's body for the URL, empty unless it answered 200.
std::string programWebAPIFetch(const std::string& url) {
    peers::CommandResult result = peers::runCommand(
        {"curl", "-sS", "--fail", "--noproxy", "*", "--max-time", "20", url}, std::string(), 30.0);
    return result.ok() ? result.output : std::string();
}

// How many entries a computer list holds.
int programWebAPIEntries(const std::string& json) {
    int entries = 0;
    for (size_t at = json.find("\"uid\":"); at != std::string::npos; at = json.find("\"uid\":", at + 1))
        ++entries;
    return entries;
}

double programWebAPIMedian(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

void BM_ProgramComputerListBesidePython(benchmark::State& state) {
    for (const char* tool : {"wrk", "python3", "curl"}) {
        if (!haveTool(tool)) {
            state.SkipWithError((std::string("no ") + tool).c_str());
            return;
        }
    }
    if (programstart::display().name.empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    ProgramWithAPI program;
    const int port = peers::freeLoopbackPort();
    if (port <= 0 || !program.start(port)) {
        state.SkipWithError("the program did not start");
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/group/__allServers__";
    std::string list;
    const bool answered = peers::pollUntil(
        peers::pollDeadlineAfter(kProgramWebAPIStartWait),
        [&] {
            list = programWebAPIFetch(url);
            return programWebAPIEntries(list) == kProgramWebAPIComputers;
        },
        [&] { return program.running(); });
    if (!answered) {
        state.SkipWithError("the program's API did not answer the list of all computers");
        return;
    }
    wrkload::PythonFileServer python("list.json", list);
    if (python.url().empty()) {
        state.SkipWithError("the python server did not start");
        return;
    }
    std::vector<double> ours, peer, oursWaited, peerWaited;
    for (auto _ : state) {
        for (int round = 0; round < kProgramWebAPIRounds; ++round) {
            const wrkload::Load mine = wrkload::load(url, program.pid());
            const wrkload::Load theirs = wrkload::load(python.url(), python.pid());
            if (mine.rate < 0 || theirs.rate < 0) {
                state.SkipWithError("wrk failed");
                return;
            }
            ours.push_back(mine.rate);
            peer.push_back(theirs.rate);
            oursWaited.push_back(mine.waitedShare);
            peerWaited.push_back(theirs.waitedShare);
        }
    }
    // The answer still is the whole list (no run was served errors).
    if (programWebAPIEntries(programWebAPIFetch(url)) != kProgramWebAPIComputers) {
        state.SkipWithError("the list changed under load");
        return;
    }
    wrkload::Load oursMedian, peerMedian;
    oursMedian.rate = programWebAPIMedian(ours);
    oursMedian.waitedShare = programWebAPIMedian(oursWaited);
    peerMedian.rate = programWebAPIMedian(peer);
    peerMedian.waitedShare = programWebAPIMedian(peerWaited);
    state.counters["bytes"] = double(list.size());
    state.counters["ours_requests_per_second"] = oursMedian.rate;
    state.counters["python_requests_per_second"] = peerMedian.rate;
    state.counters["ratio"] = oursMedian.rate / peerMedian.rate;
    state.counters["ours_waited_share"] = oursMedian.waitedShare;
    state.counters["python_waited_share"] = peerMedian.waitedShare;
    state.counters["ours_starved"] = oursMedian.starved() ? 1 : 0;
    state.counters["python_starved"] = peerMedian.starved() ? 1 : 0;
    wrkload::printPair("whole program, computer list (" + std::to_string(kProgramWebAPIComputers) +
                           " computers, " + std::to_string(list.size()) + " bytes), medians of " +
                           std::to_string(kProgramWebAPIRounds) + " rounds",
                       "python3 http.server", peerMedian, oursMedian);
}

}  // namespace

BENCHMARK(BM_ProgramComputerListBesidePython)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
