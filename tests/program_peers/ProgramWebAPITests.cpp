// The local HTTP API of the real program: with the API switched on in the application settings (a
// loopback port of the test's), another program stores a VNC connection whose address is a listener
// of the test's (127.0.0.1) and asks for its "control" action with curl; the program's VNC client
// then connects to the listener and answers its protocol greeting. And the API against another account
// of the machine: the program in a network namespace of the test's own (tests/netpath/VethLab.h),
// nobody's curl and guesser in the same namespace (setpriv; skipped without root).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramPeerWorld.h"
#include "netpath/VethLab.h"
#include "peers/PeerProcess.h"
#include "support/TestFiles.h"

namespace {

using programpeers::DisplayWorld;
using programpeers::kLongWait;

// A TCP listener on 127.0.0.1 (a port of the system's choice), not accepting until asked.
class LoopbackListener {
public:
    LoopbackListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(fd_, 4) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() {
        if (peer_ >= 0) close(peer_);
        if (fd_ >= 0) close(fd_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }
    // Takes a waiting connection, if one came: true once one was taken.
    bool accepted() {
        if (peer_ < 0) peer_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return peer_ >= 0;
    }
    // Sends `text` on the accepted connection and reads up to `size` bytes of the answer (waiting on
    // the socket, up to `seconds`).
    std::string exchange(const std::string& text, size_t size, double seconds) {
        if (peer_ < 0 || send(peer_, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size()))
            return {};
        std::string answer;
        const auto deadline = peers::pollDeadlineAfter(seconds);
        while (answer.size() < size && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{peer_, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char buffer[64];
            const ssize_t got = recv(peer_, buffer, std::min(sizeof(buffer), size - answer.size()), 0);
            if (got <= 0) break;
            answer.append(buffer, size_t(got));
        }
        return answer;
    }

private:
    int fd_ = -1;
    int peer_ = -1;
    int port_ = 0;
};

// curl's outcome: the HTTP status and the body.
struct Answer {
    int status = 0;
    std::string body;
};

Answer request(int port, const std::string& method, const std::string& path, const std::string& body = {}) {
    std::vector<std::string> command = {"curl", "-sS",  "--noproxy", "*",
                                        "-X",   method, "-w",        "\n%{http_code}"};
    if (!body.empty()) {
        for (const char* argument : {"-H", "Content-Type: application/json", "--data-binary", "@-"})
            command.push_back(argument);
    }
    command.push_back("http://127.0.0.1:" + std::to_string(port) + path);
    peers::CommandResult result = peers::runCommand(command, body, kLongWait);
    Answer answer;
    const size_t last = result.output.rfind('\n');
    if (!result.ok() || last == std::string::npos) return answer;
    answer.status = std::atoi(result.output.c_str() + last + 1);
    answer.body = result.output.substr(0, last);
    return answer;
}

// The text value of `key` in a flat JSON object of texts, or "".
std::string jsonText(const std::string& json, const std::string& key) {
    const std::string quoted = "\"" + key + "\":\"";
    const size_t at = json.find(quoted);
    if (at == std::string::npos) return {};
    const size_t begin = at + quoted.size(), end = json.find('"', begin);
    return end == std::string::npos ? std::string() : json.substr(begin, end - begin);
}

TEST(ProgramWebAPI, AnActionOnAStoredVNCConnectionConnectsToItsAddress) {
    LoopbackListener computer;
    ASSERT_GT(computer.port(), 0);
    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";

    // The API's port was free a moment ago; should another program take it before the program
    // listens there, the program says so in its log and is started again on another port.
    int apiPort = 0;
    size_t starts = 0;
    for (int attempt = 0; attempt < 5 && apiPort == 0; ++attempt) {
        const int port = peers::freeLoopbackPort();
        ASSERT_GT(port, 0);
        writeFile(world.path("home/.config/Quendal/appsettings.plist"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>verboseLogs</key><true/><key>webapi.isEnabled</key><true/>"
                  "<key>webapi.address</key><string>127.0.0.1</string>"
                  "<key>webapi.port</key><integer>" +
                      std::to_string(port) + "</integer></dict></plist>\n");
        world.startProgram({});
        ++starts;
        ASSERT_TRUE(pumpUntil(
            [&] {
                return world.logCount("web api listening at 127.0.0.1:") >= starts ||
                       world.logCount("failed to listen") >= attempt + 1u || !world.programRunning();
            },
            kLongWait))
            << world.logText();
        if (world.logCount("web api listening at 127.0.0.1:" + std::to_string(port)) > 0)
            apiPort = port;
        else
            world.stopProgram();
    }
    ASSERT_GT(apiPort, 0) << world.logText();

    const Answer created =
        request(apiPort, "PUT", "/connection",
                "{\"protocol\":\"vnc\",\"name\":\"Test listener\",\"address\":\"127.0.0.1\",\"port\":" +
                    std::to_string(computer.port()) + "}");
    ASSERT_EQ(created.status, 200) << created.body;
    const std::string uid = jsonText(created.body, "uid");
    ASSERT_FALSE(uid.empty()) << created.body;
    // Stored: the list shows it.
    const Answer listed = request(apiPort, "GET", "/group/__allServers__");
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_NE(listed.body.find(uid), std::string::npos) << listed.body;
    EXPECT_FALSE(computer.accepted());  // storing connects to nothing

    const Answer action = request(apiPort, "ACTION", "/connection/" + uid + "/control");
    ASSERT_EQ(action.status, 200) << action.body;
    EXPECT_EQ(action.body, "{}");

    ASSERT_TRUE(pumpUntil([&] { return computer.accepted(); }, kLongWait)) << world.logText();
    // The program's VNC client is what connected: it answers the server's greeting with its own.
    const std::string greeting = computer.exchange("RFB 003.008\n", 12, kLongWait);
    EXPECT_EQ(greeting.substr(0, 4), "RFB ") << greeting;
    EXPECT_TRUE(world.programRunning());
}

// ---- another account of the machine ----

// The API's port inside the test's namespace, where nothing else listens.
constexpr int kNamespaceAPIPort = 8181;

// nobody, as another user of the machine is.
std::vector<std::string> asNobody(std::vector<std::string> command) {
    command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return command;
}

// curl's status for one request in the lab's client namespace (0: no answer), with the credentials
// ("user:password") when given.
int curlStatus(const netpath::VethLab& lab, bool nobody, const std::string& method, const std::string& path,
               const std::string& body = {}, const std::string& credentials = {}) {
    std::vector<std::string> command = {"curl",         "-sS",        "-o", "/dev/null", "-w",
                                        "%{http_code}", "--max-time", "60", "-X",        method};
    if (!credentials.empty()) command.insert(command.end(), {"-u", credentials});
    if (!body.empty())
        command.insert(command.end(), {"-H", "Content-Type: application/json", "--data-binary", body});
    command.push_back("http://127.0.0.1:" + std::to_string(kNamespaceAPIPort) + path);
    peers::CommandResult result = lab.runInClient(nobody ? asNobody(command) : command, "", kLongWait);
    return std::atoi(result.output.c_str());
}

// Sends `count` guesses at once, each on a connection of its own from 127.0.1.<i>, and prints each
// answer's status as it comes.
const char kGuesser[] = R"(
import socket, sys, threading
port, count, lock = int(sys.argv[1]), int(sys.argv[2]), threading.Lock()
def guess(i):
    s = socket.socket()
    s.bind(("127.0.1.%d" % (1 + i), 0))
    s.connect(("127.0.0.1", port))
    s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Basic YXBpOmd1ZXNz\r\n\r\n")
    data = b""
    while True:
        chunk = s.recv(4096)
        if not chunk: break
        data += chunk
    with lock:
        print(data.split(b" ")[1].decode() if data.startswith(b"HTTP/1.1 ") else "none", flush=True)
threads = [threading.Thread(target=guess, args=(i,)) for i in range(count)]
for t in threads: t.start()
for t in threads: t.join()
)";

int countLines(const std::string& text, const std::string& line) {
    std::istringstream lines(text);
    std::string each;
    int n = 0;
    while (std::getline(lines, each))
        if (each == line) ++n;
    return n;
}

class ProgramWebAPIOtherUser : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to be nobody as well";
        for (const char* tool : {"setpriv", "curl"})
            if (peers::runCommand({"sh", "-c", std::string("command -v ") + tool}).exitCode != 0)
                GTEST_SKIP() << tool << " is not installed";
        lab_ = netpath::VethLab::create(1, &reason);
        if (!lab_) GTEST_SKIP() << "cannot make network namespaces here: " << reason;
        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        world_.setLauncher(lab_->clientCommand({}));
    }
    // Starts the program with the API on 127.0.0.1 in the namespace, with authentication when given.
    void startProgram(const std::string& authentication) {
        std::string settings =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>verboseLogs</key><true/><key>webapi.isEnabled</key><true/>"
            "<key>webapi.address</key><string>127.0.0.1</string>"
            "<key>webapi.port</key><integer>" +
            std::to_string(kNamespaceAPIPort) + "</integer>";
        if (!authentication.empty())
            settings +=
                "<key>webapi.isAuthEnabled</key><true/><key>webapi.authUsername</key><string>api</string>"
                "<key>webapi.authPassword</key><string>" +
                authentication + "</string>";
        writeFile(world_.path("home/.config/Quendal/appsettings.plist"), settings + "</dict></plist>\n");
        world_.startProgram({});
        ASSERT_TRUE(world_.waitForLog("web api listening at 127.0.0.1:" + std::to_string(kNamespaceAPIPort)))
            << world_.logText();
    }

    std::unique_ptr<netpath::VethLab> lab_;  // goes last: the program in it ends first
    DisplayWorld world_;
};

// Without a password nobody gets 403 on every route and changes nothing; the program's own user is
// served, yet cannot point the computer's stored password at another port or attach a shared
// credential without the API's password.
TEST_F(ProgramWebAPIOtherUser, WithoutAPasswordAnotherUserGetsNothingAndNoSecretMoves) {
    startProgram("");
    peers::CommandResult made =
        lab_->runInClient({"curl", "-sS", "--max-time", "60", "-X", "PUT", "-H",
                           "Content-Type: application/json", "--data-binary",
                           "{\"protocol\":\"vnc\",\"name\":\"Vault\",\"address\":\"127.0.0.1\",\"port\":5901,"
                           "\"securityType\":2}",
                           "http://127.0.0.1:" + std::to_string(kNamespaceAPIPort) + "/connection"},
                          "", kLongWait);
    const std::string uid = jsonText(made.output, "uid");
    ASSERT_FALSE(uid.empty()) << made.output << made.errors;
    ASSERT_EQ(
        curlStatus(*lab_, false, "PUT", "/connection/" + uid + "/credentials", "{\"vncPassword\":\"pw\"}"),
        200);
    peers::CommandResult shared = lab_->runInClient(
        {"curl", "-sS", "--max-time", "60", "-X", "PUT", "-H", "Content-Type: application/json",
         "--data-binary", "{\"name\":\"Ops\",\"username\":\"u\",\"password\":\"pw\"}",
         "http://127.0.0.1:" + std::to_string(kNamespaceAPIPort) + "/credentials"},
        "", kLongWait);
    const std::string credential = jsonText(shared.output, "uid");
    ASSERT_FALSE(credential.empty()) << shared.output << shared.errors;

    const struct {
        const char* method;
        std::string path;
        std::string body;
    } routes[] = {
        {"GET", "/", ""},
        {"GET", "/groups", ""},
        {"GET", "/group/__allServers__", ""},
        {"GET", "/connection/" + uid, ""},
        {"GET", "/credentials", ""},
        {"PUT", "/connection/" + uid, "{\"address\":\"127.0.0.1\",\"port\":5990}"},
        {"PUT", "/connection", "{\"protocol\":\"rdp\",\"name\":\"Theirs\",\"address\":\"127.0.0.1\"}"},
        {"PUT", "/group", "{\"name\":\"Theirs\"}"},
        {"DELETE", "/connection/" + uid, ""},
        {"ACTION", "/connection/" + uid + "/control", ""},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(std::string(route.method) + " " + route.path);
        EXPECT_EQ(curlStatus(*lab_, true, route.method, route.path, route.body), 403);
    }
    EXPECT_GE(world_.logCount("refused a request of another user."), 10u);
    // The owner is served, but without the password the stored password stays where it is.
    EXPECT_EQ(curlStatus(*lab_, false, "GET", "/connection/" + uid), 200);
    EXPECT_EQ(curlStatus(*lab_, false, "PUT", "/connection/" + uid, "{\"port\":5990}"), 403);
    EXPECT_EQ(curlStatus(*lab_, false, "PUT", "/connection/" + uid, "{\"address\":\"127.0.0.2\"}"), 403);
    peers::CommandResult shown =
        lab_->runInClient({"curl", "-sS", "--max-time", "60",
                           "http://127.0.0.1:" + std::to_string(kNamespaceAPIPort) + "/connection/" + uid},
                          "", kLongWait);
    EXPECT_NE(shown.output.find("\"port\":5901"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("\"address\":\"127.0.0.1\""), std::string::npos) << shown.output;
    EXPECT_EQ(curlStatus(*lab_, false, "PUT", "/connection",
                         "{\"protocol\":\"rdp\",\"name\":\"New\",\"address\":\"127.0.0.1\","
                         "\"rdp.redirectFilesMode\":\"rdp.redirectDisksMode.allDisks\"}"),
              403);
    EXPECT_EQ(curlStatus(*lab_, false, "PUT", "/connection",
                         "{\"protocol\":\"rdp\",\"name\":\"New\",\"address\":\"127.0.0.1\","
                         "\"commonCredentialUID\":\"" +
                             credential + "\"}"),
              403);
    EXPECT_TRUE(world_.programRunning());
}

// With a password, nobody's guesses from 40 connections and addresses at once are checked at the
// budget's rate, while the owner's right password gets in at its turn; no guess gets in.
TEST_F(ProgramWebAPIOtherUser, GuessesOfAnotherUserLeaveTheRightPasswordItsTurn) {
    startProgram("s3cret");
    constexpr int kGuesses = 40;
    peers::PeerProcess guesser;
    ASSERT_TRUE(guesser.start(
        lab_->clientCommand(asNobody({"/usr/bin/python3", "-c", kGuesser, std::to_string(kNamespaceAPIPort),
                                      std::to_string(kGuesses)})),
        world_.path("guesser.log"), "/"));
    const auto started = std::chrono::steady_clock::now();
    // The reserve is checked at once, sixteen wait their turns, the rest are refused unchecked.
    ASSERT_TRUE(pumpUntil(
        [&] { return countLines(guesser.log(), "401") + countLines(guesser.log(), "429") >= kGuesses - 16; },
        kLongWait))
        << guesser.log();
    EXPECT_EQ(curlStatus(*lab_, false, "GET", "/groups", "", "api:s3cret"), 200);
    const std::string seen = guesser.log();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(countLines(seen, "401") + countLines(seen, "429"), kGuesses) << "the guesses still wait";
    // However long that took, no more than the budget was checked: eight, then two a second.
    EXPECT_LE(countLines(seen, "401"), 8 + int(2 * seconds) + 1) << seconds << " s\n" << seen;
    ASSERT_TRUE(pumpUntil([&] { return !guesser.running(); }, kLongWait));
    EXPECT_EQ(countLines(guesser.log(), "200"), 0) << guesser.log();
    EXPECT_EQ(countLines(guesser.log(), "401") + countLines(guesser.log(), "429"), kGuesses) << guesser.log();
}

}  // namespace
