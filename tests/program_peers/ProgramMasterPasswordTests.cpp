// The whole program with a master password, on a private Xvfb with openbox: the stored form is made
// by Python's hashlib (PBKDF2 with HMAC-SHA-256), the password typed with xdotool. A wrong password
// is answered by the (scripted) alert and a wait before the next check; the right one typed again
// until the wait has passed opens the main window. Neither the password nor its digest reaches the
// log. A link on the command line waits for the password: nothing of it (no connection, so no byte of
// its credential) reaches its server before the gate opens.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ProgramPeerWorld.h"
#include "peers/PeerProcess.h"
#include "peers/VNCPeers.h"
#include "peers/WindowManagerPeer.h"
#include "support/TestFiles.h"

namespace {

using programpeers::DisplayWorld;
using programpeers::kLongWait;

// A listener on a loopback port of its own that keeps every byte its clients send (it sends nothing:
// a VNC client waits for the server's version, so what arrives is only what a client sends first).
class RecordingListener {
public:
    RecordingListener() {
        listener_ = peers::listenOnLoopbackPort(4, &port_);
        if (listener_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~RecordingListener() {
        if (listener_ < 0) return;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    int port() const { return port_; }
    int connections() const { return connections_.load(); }
    std::string received() {
        std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }

private:
    void run() {
        for (;;) {
            const int peer = accept(listener_, nullptr, nullptr);
            if (peer < 0) return;
            ++connections_;
            timeval wait{0, 200000};
            setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            char buffer[4096];
            ssize_t n;
            while ((n = recv(peer, buffer, sizeof buffer, 0)) > 0) {
                std::lock_guard<std::mutex> guard(mutex_);
                received_.append(buffer, size_t(n));
            }
            close(peer);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::string received_;
};

// The stored form of "open sesame", made by Python's hashlib.
std::string storedMasterPassword() {
    peers::CommandResult made = peers::runCommand({"python3", "-c",
                                                   "import hashlib;salt=bytes(range(16));"
                                                   "print('pbkdf2-sha256$1000$'+salt.hex()+'$'+hashlib."
                                                   "pbkdf2_hmac('sha256',b'open sesame',salt,1000).hex())"});
    return made.ok() ? made.output.substr(0, made.output.find('\n')) : std::string();
}

class ProgramMasterPassword : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        ASSERT_TRUE(manager_.start(world_.display(), world_.path("."), kLongWait)) << manager_.log();
    }

    DisplayWorld world_;
    peers::WindowManagerPeer manager_;
};

TEST_F(ProgramMasterPassword, AWrongPasswordWaitsAndTheRightOneOpensTheProgram) {
    const std::string stored = storedMasterPassword();
    ASSERT_FALSE(stored.empty());
    writeFile(world_.path("home/.config/Quendal/appsettings.plist"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>verboseLogs</key><true/><key>masterPassword</key><string>" +
                  stored + "</string></dict></plist>\n");
    world_.startProgram({}, [](QProcessEnvironment& environment) {
        environment.insert(QStringLiteral("QUENDAL_ALERT_ANSWERS"), QStringLiteral("0,0,0,0,0,0,0,0"));
    });
    const std::string requester = world_.waitForWindow("Quendal Master Password");
    ASSERT_FALSE(requester.empty()) << world_.logText();
    ASSERT_TRUE(world_.typeInto(requester, "wrong"));
    ASSERT_TRUE(world_.waitForLog("wrong password (1 in a row), next check in 1000 ms.")) << world_.logText();
    EXPECT_TRUE(world_.waitForLog("The master password is wrong."));  // the scripted alert's text
    EXPECT_TRUE(world_.programRunning());

    // Typed again and again until the wait has passed and the check ran; only into the requester
    // (once the right password is taken the main window comes up and has the focus), and each Return
    // given time to be answered before the next attempt.
    auto display = [&](const std::vector<std::string>& command) {
        return peers::runOnDisplay(world_.display(), command).ok();
    };
    auto requesterActive = [&] {
        const peers::CommandResult active =
            peers::runOnDisplay(world_.display(), {"xdotool", "getactivewindow"});
        return active.ok() && active.output.substr(0, active.output.find('\n')) == requester;
    };
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (world_.logCount("SUCCESS.") > 0) return true;
            if (!requesterActive()) return false;
            const size_t answers = world_.logCount("FAIL.") + world_.logCount("check refused");
            display({"xdotool", "key", "ctrl+a"});
            display({"xdotool", "type", "--delay", "20", "open sesame"});
            display({"xdotool", "key", "Return"});
            (void)pumpUntil(
                [&] {
                    return world_.logCount("SUCCESS.") > 0 ||
                           world_.logCount("FAIL.") + world_.logCount("check refused") > answers;
                },
                3.0);
            return world_.logCount("SUCCESS.") > 0;
        },
        kLongWait))
        << world_.logText();
    EXPECT_FALSE(world_.waitForWindow("^Quendal - Computer list$").empty())
        << "the main window after the password";
    const std::string log = world_.logText();
    EXPECT_EQ(log.find("open sesame"), std::string::npos);
    EXPECT_EQ(log.find(stored.substr(stored.rfind('$') + 1)), std::string::npos);
}

// With a master password set, a link's session waits for the gate: while the requester is up its
// server has had no connection (and so no byte of the link's credential); once the password is taken
// the session connects.
TEST_F(ProgramMasterPassword, ALinksSessionConnectsOnlyOnceTheGateIsOpen) {
    const std::string stored = storedMasterPassword();
    ASSERT_FALSE(stored.empty());
    writeFile(world_.path("home/.config/Quendal/appsettings.plist"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>verboseLogs</key><true/><key>masterPassword</key><string>" +
                  stored + "</string></dict></plist>\n");
    RecordingListener server;
    ASSERT_NE(server.port(), 0);
    world_.startProgram({QString::fromStdString("vnc://127.0.0.1:" + std::to_string(server.port()) +
                                                "?vncPassword=gatekeeper")});
    const std::string requester = world_.waitForWindow("Quendal Master Password");
    ASSERT_FALSE(requester.empty()) << world_.logText();
    // The start has gone as far as it goes before the gate: it accepts other starts' requests.
    ASSERT_TRUE(world_.waitForLog("accepting requests of other starts.")) << world_.logText();
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(server.received(), "");
    const std::string connecting = "connecting to [127.0.0.1]:[" + std::to_string(server.port()) + "]";
    EXPECT_EQ(world_.logCount(connecting), 0u) << world_.logText();

    ASSERT_TRUE(world_.typeInto(requester, "open sesame"));
    ASSERT_TRUE(world_.waitForLog("SUCCESS.")) << world_.logText();
    EXPECT_TRUE(world_.waitWaking([&] { return server.connections() > 0; })) << world_.logText();
    EXPECT_EQ(server.received().find("gatekeeper"), std::string::npos);
}

}  // namespace
