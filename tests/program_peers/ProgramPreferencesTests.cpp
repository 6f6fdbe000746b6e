// The preferences window of the whole program at the default font: every tab in full view (none
// behind scroll arrows), and the master password editor, which checks the current password once, when
// the user confirms, on a thread of its own: a wrong one is refused there and changes nothing, the
// right one changes the stored password. The start's own requester guards the program meanwhile.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ProgramPeerWorld.h"
#include "peers/WindowManagerPeer.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace {

using programpeers::DisplayWorld;

constexpr char kPreferencesMasterPassword[] = "Secret-Pass";
constexpr char kPreferencesNewPassword[] = "Fresh-Pass-2";

class ProgramPreferences : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        ASSERT_TRUE(manager_.start(world_.display(), world_.path("."), programpeers::kLongWait))
            << manager_.log();
    }
    std::string settingsFile() const { return world_.path("home/.config/Quendal/appsettings.plist"); }
    void run(std::vector<std::string> command) {
        command.insert(command.begin(), "xdotool");
        peers::CommandResult result = peers::runOnDisplay(world_.display(), command);
        ASSERT_TRUE(result.ok()) << result.output;
    }
    void activate(const std::string& window) {
        (void)peers::runOnDisplay(world_.display(), {"xdotool", "windowactivate", "--sync", window});
        (void)peers::runOnDisplay(world_.display(), {"xdotool", "windowfocus", "--sync", window});
    }
    // Edit > "Preferences..." (the menu opens on "Select all": "Rename group..." is off while All
    // computers is shown), once the computer list is up.
    std::string openPreferences() {
        const std::string main = world_.waitForWindow("^Quendal - Computer list$");
        EXPECT_FALSE(main.empty()) << world_.logText();
        if (main.empty() || !world_.chooseMenuEntry(main, 1, 1)) return std::string();
        return world_.waitForWindow("^Quendal preferences$");
    }

    DisplayWorld world_;
    peers::WindowManagerPeer manager_;
};

TEST_F(ProgramPreferences, EveryTabIsInFullView) {
    world_.startProgram({});
    ASSERT_FALSE(openPreferences().empty()) << world_.logText();
    ASSERT_TRUE(world_.waitForLog("tabs in full view.")) << world_.logText();
    // The window's own line: lines logged after it (the program goes on working) also hold "], ".
    const std::string log = world_.logText();
    const size_t end = log.find("tabs in full view.");
    ASSERT_NE(end, std::string::npos);
    const size_t shown = log.rfind("shown at [", end);
    ASSERT_NE(shown, std::string::npos);
    const std::string line = log.substr(shown, end - shown);
    int whole = -1, count = -2;
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("], ") + 3, "%d of %d tabs", &whole, &count), 2) << line;
    EXPECT_EQ(whole, count) << line;
    EXPECT_GE(count, 8);
}

TEST_F(ProgramPreferences, TheMasterPasswordIsCheckedOnceWhenTheChangeIsConfirmed) {
    // A master password as the program stores it (600,000 rounds), made by Python's hashlib.
    const std::string writer = R"PY(
import hashlib, os, plistlib, sys
salt = os.urandom(16)
digest = hashlib.pbkdf2_hmac("sha256", sys.argv[2].encode(), salt, 600000, 32)
settings = plistlib.load(open(sys.argv[1], "rb"))
settings["masterPassword"] = "pbkdf2-sha256$600000$%s$%s" % (salt.hex(), digest.hex())
plistlib.dump(settings, open(sys.argv[1], "wb"))
)PY";
    const std::string checker = R"PY(
import hashlib, plistlib, sys
form = plistlib.load(open(sys.argv[1], "rb")).get("masterPassword", "")
parts = form.split("$")
if len(parts) != 4:
    print("no master password")
else:
    digest = hashlib.pbkdf2_hmac("sha256", sys.argv[2].encode(), bytes.fromhex(parts[2]), int(parts[1]), 32)
    print("matches" if digest.hex() == parts[3] else "differs")
)PY";
    auto stored = [&](const char* password) {
        std::string output;
        EXPECT_EQ(runTool({"python3", "-c", checker, settingsFile(), password}, &output), 0) << output;
        return output;
    };
    std::string output;
    ASSERT_EQ(runTool({"python3", "-c", writer, settingsFile(), kPreferencesMasterPassword}, &output), 0)
        << output;

    world_.startProgram({});
    const std::string requester = world_.waitForWindow("^Quendal Master Password$");
    ASSERT_FALSE(requester.empty()) << world_.logText();
    activate(requester);
    run({"type", "--delay", "20", kPreferencesMasterPassword});
    run({"key", "Return"});
    const std::string preferences = openPreferences();
    ASSERT_FALSE(preferences.empty()) << world_.logText();
    // About has the focus: OK, Cancel, then the tab bar; Right is the Security tab, whose first control
    // is the master password's button.
    activate(preferences);
    run({"key", "--delay", "150", "Tab", "Tab", "Tab", "Right", "Tab", "space"});
    const std::string editor = world_.waitForWindow("^Quendal master password$");
    ASSERT_FALSE(editor.empty()) << world_.logText();
    activate(editor);
    // A wrong current password is typed as fast as a person types and refused only on OK.
    run({"type", "--delay", "20", "Secret-Pasx"});
    run({"key", "Tab"});
    run({"type", "--delay", "20", kPreferencesNewPassword});
    run({"key", "Tab"});
    run({"type", "--delay", "20", kPreferencesNewPassword});
    run({"key", "Return"});
    ASSERT_TRUE(world_.waitForLog("check finished: matched 0, written 0.")) << world_.logText();
    EXPECT_EQ(stored(kPreferencesMasterPassword), "matches\n");
    // The current password field has the keyboard with its text selected: the right one replaces it.
    run({"type", "--delay", "20", kPreferencesMasterPassword});
    run({"key", "Return"});
    ASSERT_TRUE(world_.waitForLog("check finished: matched 1, written 1.")) << world_.logText();
    EXPECT_EQ(world_.logCount("check finished:"), 2u);
    EXPECT_EQ(stored(kPreferencesNewPassword), "matches\n");
    EXPECT_TRUE(world_.programRunning());
}

}  // namespace
