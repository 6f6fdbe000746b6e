// The local HTTP API of the real program: with the API switched on in the application settings (a
// loopback port of the test's), another program stores a VNC connection whose address is a listener
// of the test's (127.0.0.1) and asks for its "control" action with curl; the program's VNC client
// then connects to the listener and answers its protocol greeting.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgramPeerWorld.h"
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

}  // namespace
