// The program started as a user starts it, with a link to a VNC server on its command line, on a
// private Xvfb of its own, against Xtigervnc (127.0.0.1 only). The connect-progress window's
// requesters are answered by typing into them with xdotool; the log file (verbose) and the windows
// on the display are what the tests look at.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <string>

#include "ProgramPeerWorld.h"
#include "peers/OpenSSLPeers.h"
#include "peers/VNCPeers.h"
#include "support/RunTool.h"

namespace {

constexpr char kPassword[] = "secret12";
using programpeers::DisplayWorld;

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

// A stored computer that has never been connected to (no security type yet); the password typed into
// the requester is kept, as the user chose by default. The first frame saves the computer with what
// the connection learnt (its security type) and that password (the keychain): a program killed right
// after it, with no chance to save at its end, keeps both, and the next start connects without asking.
TEST_F(VNCAuthProgram, TheFirstFramesSaveSurvivesAKill) {
    writeFile(world_.path("home/.config/Quendal/appsettings.plist"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>verboseLogs</key><true/><key>kQDSettingsKeySaveCredentialsByDefault</key><true/>"
              "</dict></plist>\n");
    const std::string writer = R"PY(
import plistlib, sys
with open(sys.argv[1], "wb") as f:
    f.write(plistlib.dumps({"URL": "vnc://127.0.0.1:" + sys.argv[2]}, fmt=plistlib.FMT_XML))
)PY";
    const std::string connectionFile = world_.path("Kept.vncloc");
    std::string output;
    ASSERT_EQ(runTool({"python3", "-c", writer, connectionFile, std::to_string(server_.port())}, &output), 0)
        << output;
    const QString link = QString::fromStdString(connectionFile);
    world_.startProgram({link});
    std::string requester = world_.waitForWindow("Authentication: ");
    ASSERT_FALSE(requester.empty()) << world_.logText();
    ASSERT_TRUE(world_.typeInto(requester, kPassword));
    // Logged right after the first frame's save.
    ASSERT_TRUE(world_.waitForLog("closing initDialog.")) << world_.logText();
    world_.killProgram();

    // The computer's item file and the keychain's items of its uid, as they are on the disk.
    const std::string reader = R"PY(
import glob, os, plistlib, sys
home, port = sys.argv[1], int(sys.argv[2])
found = [item for item in (plistlib.load(open(path, "rb"))
                           for path in glob.glob(os.path.join(home, ".config/Quendal/servers/*.qdserver")))
         if item.get("address") == "127.0.0.1" and item.get("port") == port]
print("computers", len(found))
uid = found[0]["serverUid"] if found else ""
print("securityType", found[0].get("securityType", "none") if found else "none")
keychain = os.path.join(home, ".config/Quendal/keychain.plist")
items = plistlib.load(open(keychain, "rb")) if os.path.exists(keychain) else []
print("keychain items", sum(1 for i in items if i.get("kNKeychainGenericService") == uid))
)PY";
    ASSERT_EQ(
        runTool({"python3", "-c", reader, world_.path("home"), std::to_string(server_.port())}, &output), 0)
        << output;
    EXPECT_NE(output.find("computers 1\n"), std::string::npos) << output;
    EXPECT_NE(output.find("securityType 2\n"), std::string::npos) << output;
    EXPECT_NE(output.find("keychain items 1\n"), std::string::npos) << output;

    // The stored password answers the server: no requester this time.
    const size_t framesBefore = world_.logCount("fetched framebuffer.");
    world_.startProgram({link});
    EXPECT_TRUE(world_.waitForLog("fetched framebuffer.", framesBefore + 1)) << world_.logText();
    peers::CommandResult asked = peers::runOnDisplay(
        world_.display(), {"xdotool", "search", "--onlyvisible", "--name", "Authentication: "});
    EXPECT_TRUE(asked.output.empty()) << asked.output;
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
