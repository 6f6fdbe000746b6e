// The chat window's bridge: the chat core's events reach the receivers as queued calls on the GUI
// thread, after the core's operation has returned and in firing order; a call whose receiver is not
// set is dropped and lets its arguments go; the bridge listens to each dialog once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/ChatTestSupport.h"
#include "chat/QDChatSelectorBridge.h"
#include "support/QtTestSupport.h"
#include "support/TimeZone.h"

using namespace chattest;

namespace {

// Receives what the bridge forwards, as lines in arrival order.
class BridgeReceivers : public MQDChatWindowControllerEvents,
                        public MQDDialogListModelEvents,
                        public MQDHistoryListModelEvents {
public:
    void chatChanged(QDChat*) override { lines.push_back("window: chat changed"); }
    void dialogReceivedMessage(QDChatDialog* dialog) override {
        lines.push_back("window: received " + sv(dialog->chatUID()));
    }
    void updateDialog(QDChatDialog* dialog) override { lines.push_back("list: " + sv(dialog->chatUID())); }
    void dialogUsersChanged(QDChatDialog* dialog) override {
        lines.push_back("history: users " + sv(dialog->chatUID()));
    }
    void dialogTypingChanged(QDChatDialog* dialog, bool typing) override {
        lines.push_back("history: typing " + sv(dialog->chatUID()) + (typing ? " on" : " off"));
    }
    void dialogDidInsertRows() override { lines.push_back("history: insert"); }
    void dialogDidUpdateRows(QDChatDialog* dialog, NIndexSet* rows, NDictionary* pairs) override {
        lines.push_back("history: update " + sv(dialog->chatUID()) + " " + ChatEvents::join(rows) + " " +
                        jsonText(pairs));
    }
    void dialogDroppedText(QDChatDialog* dialog, uint64_t units) override {
        lines.push_back("history: dropped " + sv(dialog->chatUID()) + " " + std::to_string(units));
    }
    std::vector<std::string> lines;
};

const char kBridgeChats[] = R"({"query": "set-chats", "selfuid": "u-me", "chats": [
    {"chatuid": "A", "participants": [{"uid": "u-bob"}]},
    {"chatuid": "B", "participants": [{"uid": "u-al"}]}]})";

class SelectorBridge : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        signIn(kBridgeChats);
        bridge = nnew<QDChatSelectorBridge>(chat.get());
        bridge->setWindowController(&receivers);
        bridge->setDialogListModel(&receivers);
        bridge->setHistoryModel(&receivers);
        bridge->setDialogs(chat->sortedDialogs().get());
        a = chat->dialogForChatUID(NSTR("A"));
        b = chat->dialogForChatUID(NSTR("B"));
        bridge->setCurrentDialog(a.get());
    }
    void TearDown() override {
        // Calls still queued run against cleared receivers.
        if (bridge) {
            bridge->setWindowController(nullptr);
            bridge->setDialogListModel(nullptr);
            bridge->setHistoryModel(nullptr);
            bridge->setDialogs(nullptr);
            bridge->setCurrentDialog(nullptr);
        }
        bridge = nullptr;
        ChatTest::TearDown();
    }

    // Runs the GUI thread's event loop until the receivers have n lines.
    bool arrive(size_t n) {
        return pumpUntil([&] { return receivers.lines.size() >= n; });
    }

    BridgeReceivers receivers;
    NRef<QDChatSelectorBridge> bridge;
    NRef<QDChatDialog> a;
    NRef<QDChatDialog> b;
};

TEST_F(SelectorBridge, EventsOfOneMessageArriveQueuedAndInFiringOrder) {
    TimeZone zone("UTC");
    delegate->deliver(R"({"chatuid": "A", "tag": "presence", "content": [{"type": "typing"}]})");
    delegate->deliver(R"({"chatuid": "A", "tag": "message", "content": [
        {"uid": 7, "from": "u-bob", "body": "hello", "status": 0, "ts": "$date:2024-03-02T10:00:00Z"}]})");
    // Nothing ran inside the chat core's operations.
    EXPECT_TRUE(receivers.lines.empty());
    ASSERT_TRUE(arrive(7)) << receivers.lines.size();
    pumpFor(0.05);
    EXPECT_EQ(
        (std::vector<std::string>{"list: A", "history: typing A on", "history: insert", "list: A",
                                  "history: typing A off", "history: update A 0 {}", "window: received A"}),
        receivers.lines);
}

TEST_F(SelectorBridge, EventsOfAListedDialogThatIsNotCurrentReachOnlyTheList) {
    delegate->deliver(R"({"chatuid": "B", "tag": "presence", "content": [{"type": "typing"}]})");
    delegate->deliver(
        R"({"tag": "iq", "content": [{"query": "set-user-status", "uid": "u-al", "status": "online"}]})");
    delegate->deliver(R"({"tag": "iq", "content": [{"query": "set-unread-counts", "counts": {"B": 4}}]})");
    delegate->deliver(
        R"({"chatuid": "B", "tag": "message", "content": [{"uid": 3, "from": "u-al", "body": "x", "status": 0}]})");
    ASSERT_TRUE(arrive(6)) << ::testing::PrintToString(receivers.lines);
    pumpFor(0.05);
    EXPECT_EQ((std::vector<std::string>{"list: B", "list: B", "window: chat changed", "list: B", "list: B",
                                        "window: received B"}),
              receivers.lines);
}

TEST_F(SelectorBridge, TheHistoryPaneHearsOfTheTailOfATooLongTextThatWasNotSent) {
    // 128000 units go; a surrogate pair across the limit goes whole to the dropped tail.
    std::u16string text(kQDChatLongestText - 1, u'x');
    text += u"\U0001F600tail";
    EXPECT_EQ(6u, a->sendText(NString::stringWithCharacters(text.data(), text.size()).get()));
    ASSERT_TRUE(arrive(2)) << ::testing::PrintToString(receivers.lines);
    pumpFor(0.05);
    EXPECT_EQ((std::vector<std::string>{"history: insert", "history: dropped A 6"}), receivers.lines);
    // A dialog that is not on screen tells nobody; a text that fits drops nothing.
    receivers.lines.clear();
    EXPECT_EQ(6u, b->sendText(NString::stringWithCharacters(text.data(), text.size()).get()));
    EXPECT_EQ(0u, a->sendText(NSTR("short")));
    ASSERT_TRUE(arrive(1));
    pumpFor(0.05);
    EXPECT_EQ((std::vector<std::string>{"history: insert"}), receivers.lines);
}

TEST_F(SelectorBridge, TheCurrentDialogIsDecidedWhenTheCallRuns) {
    delegate->deliver(R"({"chatuid": "B", "tag": "presence", "content": [{"type": "typing"}]})");
    // B becomes the history's dialog before the queued call runs.
    bridge->setCurrentDialog(b.get());
    ASSERT_TRUE(arrive(2));
    EXPECT_EQ((std::vector<std::string>{"list: B", "history: typing B on"}), receivers.lines);
}

TEST_F(SelectorBridge, CallsWithoutTheirReceiverAreDroppedAndLetTheirArgumentsGo) {
    TimeZone zone("UTC");
    const uint32_t countBefore = a->retainCount();
    bridge->setHistoryModel(nullptr);
    bridge->setDialogListModel(nullptr);
    bridge->setWindowController(nullptr);
    delegate->deliver(R"({"chatuid": "A", "tag": "presence", "content": [{"type": "typing"}]})");
    delegate->deliver(
        R"({"chatuid": "A", "tag": "message", "content": [{"uid": 7, "from": "u-bob", "body": "hi", "status": 0}]})");
    EXPECT_GT(a->retainCount(), countBefore) << "the queued calls hold the dialog";
    // A receiver that comes back sees only what is queued after it.
    ASSERT_TRUE(pumpUntil([&] { return a->retainCount() == countBefore; }));
    bridge->setDialogListModel(&receivers);
    delegate->deliver(R"({"chatuid": "A", "tag": "presence", "content": [{"type": "typing"}]})");
    ASSERT_TRUE(arrive(1));
    pumpFor(0.05);
    EXPECT_EQ((std::vector<std::string>{"list: A"}), receivers.lines);
}

TEST_F(SelectorBridge, EachDialogCarriesOneRecordOfEachKind) {
    auto recordCounts = [](QDChatDialog* d) {
        return std::vector<uint64_t>{
            d->dialogDidChangeUsers().count(),       d->dialogDidChangeTyping().count(),
            d->dialogDidChangeUnreadCount().count(), d->dialogDidInsertRows().count(),
            d->dialogDidUpdateRows().count(),        d->dialogDidDropText().count()};
    };
    // Set-up: both listed, A current.
    EXPECT_EQ((std::vector<uint64_t>{1, 1, 1, 1, 1, 1}), recordCounts(a.get()));
    EXPECT_EQ((std::vector<uint64_t>{1, 1, 1, 0, 0, 0}), recordCounts(b.get()));
    // The same array again, and an array sharing A: still one record each.
    bridge->setDialogs(chat->sortedDialogs().get());
    bridge->setDialogs(NArray::arrayWithObject(a.get()).get());
    EXPECT_EQ((std::vector<uint64_t>{1, 1, 1, 1, 1, 1}), recordCounts(a.get()));
    EXPECT_EQ((std::vector<uint64_t>{0, 0, 0, 0, 0, 0}), recordCounts(b.get()));
    // Current dialog B: A keeps its list records only.
    bridge->setCurrentDialog(b.get());
    EXPECT_EQ((std::vector<uint64_t>{1, 1, 1, 0, 0, 0}), recordCounts(a.get()));
    EXPECT_EQ((std::vector<uint64_t>{0, 0, 0, 1, 1, 1}), recordCounts(b.get()));
    // Null leaves both.
    bridge->setCurrentDialog(nullptr);
    bridge->setDialogs(nullptr);
    EXPECT_EQ((std::vector<uint64_t>{0, 0, 0, 0, 0, 0}), recordCounts(a.get()));
    EXPECT_EQ((std::vector<uint64_t>{0, 0, 0, 0, 0, 0}), recordCounts(b.get()));
    // The bridge's end leaves the chat's events too.
    const uint64_t chatRecords = chat->chatDidChange().count();
    bridge = nullptr;
    EXPECT_EQ(chatRecords - 1, chat->chatDidChange().count());
}

TEST_F(SelectorBridge, ABridgeLetGoWithCallsQueuedEndsAfterThem) {
    delegate->deliver(R"({"chatuid": "A", "tag": "presence", "content": [{"type": "typing"}]})");
    // The window's objects go: receivers cleared, the bridge released while its calls are queued.
    bridge->setWindowController(nullptr);
    bridge->setDialogListModel(nullptr);
    bridge->setHistoryModel(nullptr);
    QDChatSelectorBridge* raw = bridge.get();
    const uint32_t held = raw->retainCount();
    EXPECT_GT(held, 1u) << "the queued call holds the bridge";
    bridge = nullptr;
    // The chat's records stay until the bridge ends after its last queued call.
    const uint64_t records = chat->chatDidChange().count();
    ASSERT_TRUE(pumpUntil([&] { return chat->chatDidChange().count() == records - 1; }));
    EXPECT_TRUE(receivers.lines.empty());
}

}  // namespace
