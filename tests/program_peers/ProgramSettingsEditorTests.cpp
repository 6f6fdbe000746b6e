// The settings editor in the real program: a stored VNC computer opened from the main window
// ("Edit..."), its port and password changed by typing (xdotool) and saved; the computer's item file
// and the keychain then hold the new values (the program connects with them without asking), and the
// password never reaches the item file. Cancelling the same edits leaves both files byte-identical.
// A password typed into the editor after a session whose credential prompt was told not to keep the
// login is kept as well, with the security type, and connects after a restart.
#include <gtest/gtest.h>

#include <string>

#include "ProgramPeerWorld.h"
#include "peers/VNCPeers.h"
#include "support/RunTool.h"

namespace {

constexpr char kEditorPassword[] = "edited42";
constexpr char kEditorServerUid[] = "E2222222-0000-0000-0000-000000000001";
using programpeers::DisplayWorld;

class SettingsEditorProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        const std::string passwordFile = world_.path("vncpasswd");
        ASSERT_TRUE(peers::writeVNCPasswordFile(passwordFile, kEditorPassword))
            << "vncpasswd (tigervnc-tools)";
        peers::TigerVNCOptions options;
        options.securityTypes = "VncAuth";
        options.passwordFile = passwordFile;
        ASSERT_TRUE(server_.start(world_.path("xvfb"), options)) << server_.log();
        ASSERT_TRUE(peers::drawTestPattern(server_.display(), world_.path("xvfb")));
        // A stored computer with a port nothing listens on and no password.
        const std::string writer = R"PY(
import os, plistlib, sys
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
with open(sys.argv[1], "wb") as f:
    f.write(plistlib.dumps({"serverUid": sys.argv[2], "connectionType": "connectionTypeVNC",
        "name": "Desk", "address": "127.0.0.1", "port": 9, "securityType": 2}, fmt=plistlib.FMT_BINARY))
)PY";
        std::string output;
        ASSERT_EQ(runTool({"python3", "-c", writer, itemFile(), kEditorServerUid}, &output), 0) << output;
    }

    // Runs xdotool with these arguments on the display.
    void xdo(std::vector<std::string> command) {
        command.insert(command.begin(), "xdotool");
        peers::CommandResult result = peers::runOnDisplay(world_.display(), command);
        ASSERT_TRUE(result.ok()) << result.output;
    }

    // Rewrites the stored computer: the server's port, no security type, no password.
    void storeComputerWithoutCredentials() {
        const std::string writer = R"PY(
import plistlib, sys
with open(sys.argv[1], "wb") as f:
    f.write(plistlib.dumps({"serverUid": sys.argv[2], "connectionType": "connectionTypeVNC",
        "name": "Desk", "address": "127.0.0.1", "port": int(sys.argv[3])}, fmt=plistlib.FMT_BINARY))
)PY";
        std::string output;
        ASSERT_EQ(
            runTool({"python3", "-c", writer, itemFile(), kEditorServerUid, std::to_string(server_.port())},
                    &output),
            0)
            << output;
    }

    // The item file's "securityType" and the number of keychain items of the computer, as
    // "securityType <n or None> items <n>".
    std::string storedCredentials() const {
        const std::string reader = R"PY(
import os, plistlib, sys
item = plistlib.load(open(sys.argv[1], "rb"))
items = plistlib.load(open(sys.argv[2], "rb")) if os.path.exists(sys.argv[2]) else []
print("securityType", item.get("securityType"), "items",
      sum(1 for i in items if i.get("kNKeychainGenericService") == sys.argv[3]))
)PY";
        std::string output;
        EXPECT_EQ(runTool({"python3", "-c", reader, itemFile(), keychainFile(), kEditorServerUid}, &output),
                  0)
            << output;
        return output;
    }

    std::string itemFile() const {
        return world_.path("home/.config/Quendal/servers/") + kEditorServerUid + ".qdserver";
    }
    std::string keychainFile() const { return world_.path("home/.config/Quendal/keychain.plist"); }

    // Opens the stored computer's editor from the main window, types the password on the
    // authentication page and the server's port on the connection page, and leaves with `finish`
    // ("Return" saves, "Escape" cancels).
    void editComputer(const char* finish) {
        const std::string main = world_.waitForWindow("^Quendal - Computer list$");
        ASSERT_FALSE(main.empty()) << world_.logText();
        auto run = [&](std::vector<std::string> command) {
            command.insert(command.begin(), "xdotool");
            peers::CommandResult result = peers::runOnDisplay(world_.display(), command);
            ASSERT_TRUE(result.ok()) << result.output;
        };
        run({"windowfocus", "--sync", main});
        // The computer table has the focus: its one computer selected, "Edit..." opens it.
        run({"key", "ctrl+a"});
        run({"key", "alt+e"});
        const std::string sheet = world_.waitForWindow("^Edit connection$");
        ASSERT_FALSE(sheet.empty()) << world_.logText();
        run({"windowfocus", "--sync", sheet});
        // The section list has the focus: Down skips the "VNC" group row to its authentication page,
        // whose last field is the password (Shift+Tab wraps back to it); Tab wraps to the list again.
        // Every field's text is typed as a user types it; the page of the list's section is rebuilt
        // on every move.
        run({"key", "--delay", "100", "Down"});
        run({"key", "--delay", "100", "shift+Tab"});
        run({"type", "--delay", "20", kEditorPassword});
        // The connection page: after the list come Cancel and Save, then the name, the groups button,
        // the thumbnail switch, the cloud choice, the host and the port.
        run({"key", "--delay", "100", "Tab", "Up"});
        for (int i = 0; i < 8; ++i) run({"key", "--delay", "100", "Tab"});
        run({"key", "--delay", "100", "ctrl+a"});
        run({"type", "--delay", "20", std::to_string(server_.port())});
        run({"key", "--delay", "100", finish});
        ASSERT_TRUE(pumpUntil(
            [&] {
                return peers::runOnDisplay(world_.display(), {"xdotool", "search", "--onlyvisible", "--name",
                                                              "^Edit connection$"})
                    .output.empty();
            },
            programpeers::kLongWait));
    }

    DisplayWorld world_;
    peers::TigerVNCServer server_;
};

TEST_F(SettingsEditorProgram, APasswordSavedAfterAnUnkeptPromptIsKeptAndConnectsAfterARestart) {
    storeComputerWithoutCredentials();
    world_.startProgram({});
    const std::string main = world_.waitForWindow("^Quendal - Computer list$");
    ASSERT_FALSE(main.empty()) << world_.logText();
    // Connect from the list; the prompt gets the password with "Save password" unticked (the
    // password, "Show password", then the check box).
    xdo({"windowfocus", "--sync", main});
    xdo({"key", "--delay", "100", "ctrl+a", "Return"});
    const std::string prompt = world_.waitForWindow("^Authentication: Desk$");
    ASSERT_FALSE(prompt.empty()) << world_.logText();
    xdo({"windowfocus", "--sync", prompt});
    xdo({"type", "--delay", "20", kEditorPassword});
    xdo({"key", "--delay", "100", "Tab", "Tab", "space", "Return"});
    ASSERT_TRUE(world_.waitForLog("fetched framebuffer.")) << world_.logText();
    ASSERT_TRUE(world_.waitForLog("storeAuth 0")) << world_.logText();

    // The editor, with the session still open: the authentication page's type (after the list,
    // Cancel, Save and the credentials choice) is set to "VNC password", the password typed, saved.
    xdo({"windowfocus", "--sync", main});
    xdo({"key", "--delay", "100", "ctrl+a", "alt+e"});
    const std::string sheet = world_.waitForWindow("^Edit connection$");
    ASSERT_FALSE(sheet.empty()) << world_.logText();
    xdo({"windowfocus", "--sync", sheet});
    xdo({"key", "--delay", "100", "Down", "Tab", "Tab", "Tab", "Tab", "v", "Tab"});
    xdo({"type", "--delay", "20", kEditorPassword});
    xdo({"key", "--delay", "100", "Return"});
    ASSERT_TRUE(world_.waitForLog("saving settings:")) << world_.logText();
    world_.stopProgram();
    EXPECT_EQ(storedCredentials(), "securityType 2 items 1\n");

    // After a restart the stored computer connects without asking.
    world_.startProgram({QStringLiteral("quendal://stored?byName=Desk")});
    EXPECT_TRUE(world_.waitForLog("fetched framebuffer.", 2)) << world_.logText();
    peers::CommandResult asked = peers::runOnDisplay(
        world_.display(), {"xdotool", "search", "--onlyvisible", "--name", "Authentication: "});
    EXPECT_TRUE(asked.output.empty()) << asked.output;
}

TEST_F(SettingsEditorProgram, CancelLeavesTheItemFileAndTheKeychainAsTheyWere) {
    world_.startProgram({});
    ASSERT_FALSE(world_.waitForWindow("^Quendal - Computer list$").empty()) << world_.logText();
    const std::string itemBefore = readFile(itemFile());
    const std::string keychainBefore = readFile(keychainFile());
    ASSERT_FALSE(itemBefore.empty());
    editComputer("Escape");
    ASSERT_TRUE(world_.waitForLog("settings editor returns with code 0.")) << world_.logText();
    EXPECT_EQ(world_.logCount("saving settings:"), 0u);
    EXPECT_EQ(readFile(itemFile()), itemBefore);
    EXPECT_EQ(readFile(keychainFile()), keychainBefore);
}

TEST_F(SettingsEditorProgram, SavedPortAndPasswordAreStoredAndConnect) {
    world_.startProgram({});
    editComputer("Return");
    ASSERT_TRUE(world_.waitForLog("saving settings:")) << world_.logText();
    world_.stopProgram();

    // The item file holds the new port and no password; the keychain holds an item of the computer.
    const std::string reader = R"PY(
import os, plistlib, sys
item = plistlib.load(open(sys.argv[1], "rb"))
print("port", item.get("port"))
print("password in item", any(sys.argv[3] in str(v) for v in item.values()))
raw = open(sys.argv[1], "rb").read()
print("password in file", sys.argv[3].encode() in raw)
items = plistlib.load(open(sys.argv[2], "rb")) if os.path.exists(sys.argv[2]) else []
print("keychain items", sum(1 for i in items if i.get("kNKeychainGenericService") == sys.argv[4]))
)PY";
    std::string output;
    ASSERT_EQ(
        runTool({"python3", "-c", reader, itemFile(), keychainFile(), kEditorPassword, kEditorServerUid},
                &output),
        0)
        << output;
    EXPECT_NE(output.find("port " + std::to_string(server_.port()) + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("password in item False\n"), std::string::npos) << output;
    EXPECT_NE(output.find("password in file False\n"), std::string::npos) << output;
    EXPECT_NE(output.find("keychain items 1\n"), std::string::npos) << output;

    // The stored values answer the server: the stored computer connects without a requester.
    world_.startProgram({QStringLiteral("quendal://stored?byName=Desk")});
    EXPECT_TRUE(world_.waitForLog("fetched framebuffer.")) << world_.logText();
    peers::CommandResult asked = peers::runOnDisplay(
        world_.display(), {"xdotool", "search", "--onlyvisible", "--name", "Authentication: "});
    EXPECT_TRUE(asked.output.empty()) << asked.output;
}

}  // namespace
