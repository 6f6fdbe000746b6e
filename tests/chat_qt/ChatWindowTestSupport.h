// Helpers of the chat window tests: the shared chat signed in through a scripted delegate with the
// test's own clock, hub messages for it, and the program's X display.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <string>

#include "chat/ChatTestSupport.h"
#include "chat/QDChat.h"
#include "peers/XvfbDisplay.h"
#include "support/QtTestSupport.h"

namespace chatwindowtest {

using chattest::ns;
using chattest::sv;

// The program's X server (started before the application object).
peers::XvfbDisplay& screen();

// Three dialogs: A (Bob, machine m-1, online), B (Alice, offline since a date), G (a group).
constexpr char kWindowChats[] = R"({"query": "set-chats", "selfuid": "u-me",
    "users": {"u-bob": {"info": {"name": "Bob"}}, "u-al": {"info": {"name": "Alice"}}},
    "chats": [{"chatuid": "A", "participants": [{"uid": "u-bob", "machineuid": "m-1"}]},
              {"chatuid": "B", "participants": [{"uid": "u-al", "lastseen": "$date:2024-03-02T10:00:00Z"}]},
              {"chatuid": "G", "participants": [{"uid": "u-bob"}, {"uid": "u-al"}]}]})";

// A message item from Bob (or another sender) at a time of one day.
inline std::string windowItem(int uid, const std::string& body, const char* from = "u-bob",
                              const std::string& ts = "2024-03-02T10:00:00Z", int status = 0) {
    return R"({"uid": )" + std::to_string(uid) + R"(, "from": ")" + from + R"(", "type": "chat", "body": ")" +
           body + R"(", "status": )" + std::to_string(status) + R"(, "ts": "$date:)" + ts + "\"}";
}

inline std::string windowMessage(const std::string& items, const char* chatUID = "A") {
    return std::string(R"({"chatuid": ")") + chatUID + R"(", "tag": "message", "content": [)" + items + "]}";
}

inline std::string windowPresence(const std::string& items, const char* chatUID = "A") {
    return std::string(R"({"chatuid": ")") + chatUID + R"(", "tag": "presence", "content": [)" + items + "]}";
}

// The shared chat over a scripted delegate, its clock in the test's hand (it moves only when the test
// moves it). TearDown leaves the chat signed out with no delegate, as the next test expects it.
class ChatWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        chat = QDChat::shared();
        ASSERT_TRUE(chat);
        chat->setClock([this] { return clockValue; });
        chat->deselectDialog();
    }
    void TearDown() override {
        // Signed out while listening (the dialogs go), then no delegate and nothing kept. A test whose
        // window controller held the delegate hands it to the chat first, so the chat hears it too.
        if (chat->delegate().get() != delegate.get()) chat->setDelegate(delegate.get());
        delegate->setStates(false, false);
        chat->setDelegate(nullptr);
        chat->keptPendingMessages()->removeAllObjects();
        settle();
    }
    // Connected and logged in with the chat list (the chat takes the delegate unless told not to).
    void signIn(bool hand = true) {
        delegate->connected = true;
        delegate->loggedIn = true;
        if (hand) chat->setDelegate(delegate.get());
        delegate->deliver(R"({"tag": "iq", "content": [)" + std::string(kWindowChats) + "]}");
    }
    NRef<QDChatDialog> dialog(const char* chatUID) { return chat->dialogForChatUID(ns(chatUID).get()); }
    // Runs the queued calls of the bridge.
    static void settle() { pumpFor(0.05); }

    double clockValue = 757000000.0;
    NRef<QDChat> chat;
    NRef<chattest::FakeChatDelegate> delegate = nnew<chattest::FakeChatDelegate>();
};

}  // namespace chatwindowtest
