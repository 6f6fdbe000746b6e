// The whole program with a master password, on a private Xvfb with openbox: the stored form is made
// by Python's hashlib (PBKDF2 with HMAC-SHA-256), the password typed with xdotool. A wrong password
// is answered by the (scripted) alert and a wait before the next check; the right one typed again
// until the wait has passed opens the main window. Neither the password nor its digest reaches the
// log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramPeerWorld.h"
#include "peers/PeerProcess.h"
#include "peers/VNCPeers.h"
#include "peers/WindowManagerPeer.h"
#include "support/TestFiles.h"

namespace {

using programpeers::DisplayWorld;
using programpeers::kLongWait;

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
    peers::CommandResult made = peers::runCommand({"python3", "-c",
                                                   "import hashlib;salt=bytes(range(16));"
                                                   "print('pbkdf2-sha256$1000$'+salt.hex()+'$'+hashlib."
                                                   "pbkdf2_hmac('sha256',b'open sesame',salt,1000).hex())"});
    ASSERT_TRUE(made.ok());
    const std::string stored = made.output.substr(0, made.output.find('\n'));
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

}  // namespace
