// The program started as a user starts it, with a link to a VNC server on its command line, on a
// private Xvfb of its own, against Xtigervnc (127.0.0.1 only). The connect-progress window's
// requesters are answered by typing into them with xdotool; the log file (verbose) and the windows
// on the display are what the tests look at.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "peers/OpenSSLPeers.h"
#include "peers/VNCPeers.h"
#include "peers/XvfbDisplay.h"
#include "support/ProgramEnvironment.h"
#include "support/QtTestSupport.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace {

constexpr char kPassword[] = "secret12";
constexpr double kLongWait = 120.0;

// One user's world on one X display: home and runtime folders, verbose logging switched on.
class DisplayWorld {
public:
    DisplayWorld() : folder_("program_peers") {
        EXPECT_TRUE(makeProgramWorld(folder_));
        for (const char* name : {"xvfb", "home/.config", "home/.config/Quendal"})
            EXPECT_EQ(mkdir(folder_.file(name).c_str(), 0700), 0);
        writeFile(folder_.file("home/.config/Quendal/appsettings.plist"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>verboseLogs</key><true/></dict></plist>\n");
    }
    ~DisplayWorld() { stopProgram(); }

    // Ends the program as the desktop ends it (SIGTERM), killed if it does not end.
    void stopProgram() {
        if (program_ && program_->state() != QProcess::NotRunning) {
            kill(pid_t(program_->processId()), SIGTERM);
            if (!pumpUntil([&] { return programEnded(); }, kLongWait)) program_->kill();
            program_->waitForFinished(10000);
        }
    }

    bool startDisplay() { return xvfb_.start(folder_.file("xvfb"), 1280, 800) && xvfb_.waitForOpenGL(); }
    const std::string& display() const { return xvfb_.display(); }
    std::string path(const char* name) const { return folder_.file(name); }
    std::string logText() const { return readFile(folder_.file("home/.config/Quendal/logs/Quendal.log")); }

    void startProgram(const QStringList& arguments) {
        program_ = std::make_unique<QProcess>();
        program_->setProcessEnvironment(programEnvironmentOnDisplay(folder_, xvfb_.display()));
        program_->setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList all = arguments;
        all.prepend(QStringLiteral("--appcast=http://127.0.0.1:9/appcast.xml"));
        program_->start(QStringLiteral(QUENDAL_PROGRAM_PATH), all);
        ASSERT_TRUE(program_->waitForStarted(60000));
    }

    size_t logCount(const std::string& text) const {
        std::string log = logText();
        size_t found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
        return found;
    }
    bool waitForLog(const std::string& text, size_t count = 1) const {
        return pumpUntil([&] { return logCount(text) >= count; }, kLongWait);
    }

    // The id of a window on the display whose title holds `title` (waits for it), or "".
    std::string waitForWindow(const std::string& title) const {
        std::string id;
        pumpUntil(
            [&] {
                peers::CommandResult found =
                    peers::runOnDisplay(display(), {"xdotool", "search", "--onlyvisible", "--name", title});
                if (!found.ok() || found.output.empty()) return false;
                id = found.output.substr(0, found.output.find('\n'));
                return true;
            },
            kLongWait);
        return id;
    }

    // Gives the window the keyboard focus and types the text, then Return (XTEST key events).
    bool typeInto(const std::string& window, const std::string& text) const {
        return peers::runOnDisplay(display(), {"xdotool", "windowfocus", "--sync", window}).ok() &&
               peers::runOnDisplay(display(), {"xdotool", "type", "--delay", "20", text}).ok() &&
               peers::runOnDisplay(display(), {"xdotool", "key", "Return"}).ok();
    }

    bool programRunning() const { return program_ && !programEnded(); }

    // Whether the program's process has ended: QProcess can hear of it late beside the peers' own
    // child processes, so the process table is asked as well (gone, or a zombie).
    bool programEnded() const {
        if (program_->state() == QProcess::NotRunning) return true;
        std::string stat = readFile("/proc/" + std::to_string(program_->processId()) + "/stat");
        size_t close = stat.rfind(')');
        return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
    }

private:
    TempFolder folder_;
    peers::XvfbDisplay xvfb_;
    std::unique_ptr<QProcess> program_;
};

class VNCAuthProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        std::string passwordFile = world_.path("vncpasswd");
        ASSERT_TRUE(peers::writeVNCPasswordFile(passwordFile, kPassword)) << "vncpasswd (tigervnc-tools)";
        peers::TigerVNCOptions options;
        options.securityTypes = "VncAuth";
        options.passwordFile = passwordFile;
        ASSERT_TRUE(server_.start(world_.path("xvfb"), options)) << server_.log();
        ASSERT_TRUE(peers::drawTestPattern(server_.display(), world_.path("xvfb")));
        link_ = QStringLiteral("vnc://127.0.0.1:%1").arg(server_.port());
    }

    DisplayWorld world_;
    peers::TigerVNCServer server_;
    QString link_;
};

TEST_F(VNCAuthProgram, ThePasswordTypedIntoTheRequesterConnects) {
    world_.startProgram({link_});
    std::string requester = world_.waitForWindow("Authentication: ");
    ASSERT_FALSE(requester.empty()) << world_.logText();
    ASSERT_TRUE(world_.typeInto(requester, kPassword));
    EXPECT_TRUE(world_.waitForLog("finished initialization.")) << world_.logText();
    EXPECT_TRUE(world_.waitForLog("fetched framebuffer.")) << world_.logText();
    EXPECT_EQ(world_.logCount("Authentication failed"), 0u);
    EXPECT_EQ(world_.logText().find(kPassword), std::string::npos);  // never in the log
    EXPECT_TRUE(world_.programRunning());
}

TEST_F(VNCAuthProgram, AWrongPasswordShowsTheFailurePageOnce) {
    world_.startProgram({link_});
    std::string requester = world_.waitForWindow("Authentication: ");
    ASSERT_FALSE(requester.empty()) << world_.logText();
    ASSERT_TRUE(world_.typeInto(requester, "wrong-one"));
    std::string failure = world_.waitForWindow("Authentication failed: ");
    ASSERT_FALSE(failure.empty()) << world_.logText();
    // One failure page, and the session never got to its screen.
    peers::CommandResult pages = peers::runOnDisplay(
        world_.display(), {"xdotool", "search", "--onlyvisible", "--name", "Authentication failed: "});
    EXPECT_EQ(std::count(pages.output.begin(), pages.output.end(), '\n'), 1) << pages.output;
    EXPECT_EQ(world_.logCount("fetched framebuffer."), 0u);
    EXPECT_EQ(world_.logText().find("wrong-one"), std::string::npos);
    EXPECT_TRUE(world_.programRunning());
}

// Xtigervnc with X509Vnc and a certificate of an authority the program does not know: the
// password page asks first (the kind of security is chosen before the handshake), then the
// certificate page; accepted, the session connects.
class X509VNCProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        ASSERT_TRUE(pki_.make(world_.path("xvfb")));
        std::string passwordFile = world_.path("vncpasswd");
        ASSERT_TRUE(peers::writeVNCPasswordFile(passwordFile, kPassword));
        peers::TigerVNCOptions options;
        options.securityTypes = "X509Vnc";
        options.passwordFile = passwordFile;
        options.certificate = pki_.file("server-chain.crt");
        options.key = pki_.file("server.key");
        ASSERT_TRUE(server_.start(world_.path("xvfb"), options)) << server_.log();
    }

    // Types the password into the requester, then accepts the certificate page with Return.
    void answerPasswordAndAcceptCertificate() {
        std::string requester = world_.waitForWindow("Authentication: ");
        ASSERT_FALSE(requester.empty()) << world_.logText();
        ASSERT_TRUE(world_.typeInto(requester, kPassword));
        std::string question = world_.waitForWindow("Certificate: ");
        ASSERT_FALSE(question.empty()) << world_.logText();
        ASSERT_TRUE(world_.typeInto(question, ""));  // Return: "Accept"
    }

    DisplayWorld world_;
    peers::TestPKI pki_;
    peers::TigerVNCServer server_;
};

TEST_F(X509VNCProgram, AnUnknownAuthorityIsAskedAboutAndAcceptedOnce) {
    world_.startProgram({QStringLiteral("vnc://localhost:%1").arg(server_.port())});
    answerPasswordAndAcceptCertificate();
    EXPECT_TRUE(world_.waitForLog("fetched framebuffer.")) << world_.logText();
    EXPECT_EQ(world_.logCount("certificate pinned by the user"), 1u);
}

// A stored computer keeps the certificate its user accepted: the program saves it with the
// computer when the session ends, and the next start connects without asking about it again.
TEST_F(X509VNCProgram, AStoredComputerKeepsTheAcceptedCertificateForTheNextStart) {
    const std::string file =
        world_.path("home/.config/Quendal/servers/P1111111-0000-0000-0000-000000000001.qdserver");
    const std::string writer = R"PY(
import os, plistlib, sys
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
with open(sys.argv[1], "wb") as f:
    f.write(plistlib.dumps({"serverUid": "P1111111-0000-0000-0000-000000000001",
        "connectionType": "connectionTypeVNC", "name": "Pinned", "address": "localhost",
        "port": int(sys.argv[2])}, fmt=plistlib.FMT_BINARY))
)PY";
    std::string output;
    ASSERT_EQ(runTool({"python3", "-c", writer, file, std::to_string(server_.port())}, &output), 0) << output;
    const QString link = QStringLiteral("quendal://stored?byName=Pinned");

    world_.startProgram({link});
    answerPasswordAndAcceptCertificate();
    ASSERT_TRUE(world_.waitForLog("fetched framebuffer.")) << world_.logText();
    ASSERT_EQ(world_.logCount("certificate pinned by the user"), 1u);
    world_.stopProgram();
    // The pin is this device's: it is kept in the computer's device part.
    const std::string reader = R"PY(
import plistlib, sys
print(plistlib.load(open(sys.argv[1], "rb")).get("tls.pinnedCertificate", ""))
)PY";
    const std::string devicePart =
        world_.path("home/.config/Quendal/deviceSettings/P1111111-0000-0000-0000-000000000001.qdserver");
    ASSERT_EQ(runTool({"python3", "-c", reader, devicePart}, &output), 0) << output;
    EXPECT_NE(output.find_first_not_of(" \n"), std::string::npos) << "no pin saved with the computer";

    // The next start asks for the password (none is stored) but not about the certificate.
    const size_t framesBefore = world_.logCount("fetched framebuffer.");
    const size_t doubtsBefore = world_.logCount("server certificate not trusted");
    world_.startProgram({link});
    std::string requester = world_.waitForWindow("Authentication: ");
    ASSERT_FALSE(requester.empty()) << world_.logText();
    ASSERT_TRUE(world_.typeInto(requester, kPassword));
    EXPECT_TRUE(world_.waitForLog("fetched framebuffer.", framesBefore + 1)) << world_.logText();
    EXPECT_EQ(world_.logCount("server certificate not trusted"), doubtsBefore);
    EXPECT_EQ(world_.logCount("certificate pinned by the user"), 1u);
}

}  // namespace
