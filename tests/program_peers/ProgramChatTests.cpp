// The chat of the real program on a private X display, signed in through the fake cloud gateway with
// its chat hub (tests/peers/ChatHubPeer.h) on 127.0.0.1: the program asks the hub for its chats once
// it is signed in, the chat window opened from the Window menu lists the hub's chat, a message typed
// into it reaches the hub, and a message the hub pushes shows in the window's history (selected with
// the pointer and copied, as a user copies it).
#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "ProgramPeerWorld.h"
#include "peers/ChatHubPeer.h"
#include "support/QtTestSupport.h"

namespace {

using programpeers::DisplayWorld;

const char kProgramChatScenario[] = R"({"selfuid": "u-me",
    "users": {"u-bob": {"info": {"name": "Bob"}}},
    "chats": [{"chatuid": "A", "counter": 0, "participants": [{"uid": "u-bob", "machineuid": "m-1"}]}],
    "history": {"A": [
        {"uid": 11, "from": "u-bob", "type": "chat", "body": "earlier words", "status": 2,
         "ts": "2024-03-01T10:00:00Z"}]},
    "machines": [{"machineuid": "m-1", "name": "Bob's computer"}]})";

// The hub's recorded requests whose text holds `needle`.
size_t programChatRequests(const peers::ChatHubPeer& hub, const std::string& needle) {
    size_t count = 0;
    for (const std::string& request : hub.requests()) count += request.find(needle) != std::string::npos;
    return count;
}

class ChatProgram : public ::testing::Test {
protected:
    void run(std::vector<std::string> command) {
        command.insert(command.begin(), "xdotool");
        peers::CommandResult result = peers::runOnDisplay(world_.display(), command);
        ASSERT_TRUE(result.ok()) << result.output << result.errors;
    }
    void activate(const std::string& window) {
        peers::runOnDisplay(world_.display(), {"xdotool", "windowactivate", "--sync", window});
        peers::runOnDisplay(world_.display(), {"xdotool", "windowfocus", "--sync", window});
    }

    DisplayWorld world_;
    peers::ChatHubPeer hub_;
};

TEST_F(ChatProgram, SignedInTheChatWindowSendsAMessageToTheHubAndShowsTheOneItPushes) {
    ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    ASSERT_TRUE(hub_.start(kProgramChatScenario)) << hub_.log();
    peers::WindowManagerPeer manager;
    ASSERT_TRUE(manager.start(world_.display(), world_.path("xvfb"))) << manager.log();
    world_.startProgram({}, [&](QProcessEnvironment& variables) {
        variables.insert(QStringLiteral("QUENDAL_GATEWAY_URL"), QString::fromStdString(hub_.url("/gs")));
    });
    const std::string main = world_.waitForWindow("^Quendal - Computer list$");
    ASSERT_FALSE(main.empty()) << world_.logText();

    // Signed in, the program's chat asks the hub for the chats, and then for what was not delivered.
    ASSERT_TRUE(world_.waitWaking([&] { return programChatRequests(hub_, "get-undelivered") > 0; }))
        << hub_.log() << world_.logText();
    EXPECT_EQ(programChatRequests(hub_, "get-chats"), 1u) << hub_.log();

    // Window > Chat: the menu bar's fifth menu, opened with the pointer on the first and moved to with
    // the keys (which select its first entry), its second entry.
    activate(main);
    run({"mousemove", "--window", main, "20", "10", "click", "1"});
    run({"key", "--delay", "150", "Right", "Right", "Right", "Right", "Down", "Return"});
    const std::string chat = world_.waitForWindow("^Quendal Chat$");
    ASSERT_FALSE(chat.empty()) << world_.windowTree() << world_.logText();
    activate(chat);

    // The list shows Bob's chat; a click picks it, and the chosen chat asks the hub for its history.
    run({"mousemove", "--window", chat, "80", "90", "click", "1"});
    ASSERT_TRUE(world_.waitWaking([&] { return programChatRequests(hub_, "get-history") > 0; }))
        << hub_.log() << world_.logText();

    // The message edit has the keyboard: the typed text goes to the hub as the chat's message.
    run({"type", "--delay", "30", "hello hub"});
    run({"key", "Return"});
    ASSERT_TRUE(world_.waitWaking([&] { return programChatRequests(hub_, "hello hub") > 0; }))
        << hub_.log() << world_.logText();

    // Bob answers through the hub's long poll. The history shows both messages: dragged over with the
    // pointer from the top left of the history to its bottom right and copied with Ctrl+C (the edit
    // keeps the keyboard), the clipboard holds them in order.
    ASSERT_TRUE(hub_.command(R"({"op": "say", "chatuid": "A", "from": "u-bob", "body": "hello from Bob",
                                 "username": "Bob"})"));
    std::string copied;
    EXPECT_TRUE(world_.waitWaking([&] {
        run({"mousemove", "--window", chat, "240", "50", "mousedown", "1"});
        run({"mousemove", "--window", chat, "400", "200"});
        run({"mousemove", "--window", chat, "610", "350", "mouseup", "1"});
        run({"key", "ctrl+c"});
        copied = programpeers::clipboardText(world_.display());
        return copied.find("hello from Bob") != std::string::npos;
    })) << copied
        << "\n"
        << hub_.log() << world_.logText();
    const size_t mine = copied.find("hello hub"), theirs = copied.find("hello from Bob");
    EXPECT_NE(mine, std::string::npos) << copied;
    EXPECT_LT(mine, theirs) << copied;
    EXPECT_NE(copied.find("Bob ["), std::string::npos) << copied;
    EXPECT_EQ(programChatRequests(hub_, "get-chats"), 1u) << hub_.log();
    EXPECT_TRUE(world_.programRunning());
}

}  // namespace
