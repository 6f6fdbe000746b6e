// The chat over the real cloud machine-list scanner and gateway session, against the fake chat hub
// (tests/peers/ChatHubPeer.h) on 127.0.0.1: the one "get-chats" of the login on the chat service
// path, history, a sent text with its "sent" mark, a long-poll push with the delivered mark it
// earns, badge counters; a hub request that fails puts its message into the failed state without
// dropping the session, and a retry sends it; a message that failed before a logout goes again
// after the next login's chat list. No chat text reaches the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/ChatTestSupport.h"
#include "discovery/QDNetScannerInet.h"
#include "gateway/QDGSConnection.h"
#include "http/NHTTPCookie.h"
#include "peers/ChatHubPeer.h"
#include "support/LogCapture.h"
#include "support/QtTestSupport.h"

using namespace chattest;

namespace {

constexpr char kHubChatPath[] = "/api/qarvo_chat_service/v1/chat";

const char kHubScenario[] = R"({"selfuid": "u-me",
    "users": {"u-bob": {"info": {"name": "Bob"}}},
    "chats": [{"chatuid": "A", "counter": 1, "participants": [{"uid": "u-bob", "machineuid": "m-1"}]},
              {"chatuid": "B", "counter": 0, "participants": [{"uid": "u-al"}]}],
    "history": {"A": [
        {"uid": 11, "from": "u-bob", "type": "chat", "body": "old one", "status": 2, "ts": "2024-03-01T10:00:00Z"},
        {"uid": 12, "from": "u-me", "type": "chat", "body": "old two", "status": 2, "ts": "2024-03-01T10:05:00Z"},
        {"uid": 13, "from": "u-bob", "type": "chat", "body": "old three", "status": 0, "ts": "2024-03-01T10:10:00Z"}]},
    "machines": [{"machineuid": "m-1", "name": "Bob's computer"}]})";

// One request as the hub recorded it.
struct HubRequest {
    std::string path;
    NRef<NDictionary> params;
    // The first content item of a chat request.
    NRef<NDictionary> item() {
        NRef<NArray> content = QDChatHub::value<NArray>(params.get(), kQDChatKeyContent);
        return content && content->count() ? ncast<NDictionary>(content->objectAtIndex(0)) : nullptr;
    }
};

class ChatHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.start(kHubScenario)) << peer.log();
        session = QDGSConnection::newConnection();
        session->setTimeScale(0.001);
        session->setCookieManager(jar.get());
        NRef<NURL> address = NURL::URLWithString(ns(peer.url("/gs")).get());
        ASSERT_EQ(NResultOK, session->setServerURL(address.get(), NSTR("com.quendal.client"), NSTR("QD"),
                                                   NSTR("1.2"), 0, nullptr, NSTR("dev-1"), NSTR("dev-1")));
        scanner = QDNetScannerInet::scannerWithOwner(nullptr, session.get());
        chat = QDChat::create();
        events->watchChat(chat.get());
        scanner->start();
        chat->setDelegate(scanner.get());
    }
    void TearDown() override {
        if (a) events->unwatch(a.get());
        if (chat) {
            events->unwatchChat(chat.get());
            chat->setDelegate(nullptr);
        }
        if (scanner) scanner->stop();
        if (session) session->reset();
    }

    // Signs in and waits for the chat list; `a` is dialog A with its events recorded.
    void signIn() {
        session->start();
        ASSERT_TRUE(pumpUntil([&] { return chat->dialogs()->count() == 2; }, 60)) << peer.log();
        // The chat list is followed by "get-undelivered": answered before the test goes on.
        ASSERT_TRUE(pumpUntil([&] {
            return chatRequests(kQDChatQueryGetUndelivered).size() == 1 && scanner->queuedRequestCount() == 0;
        }));
        a = chat->dialogForChatUID(NSTR("A"));
        ASSERT_TRUE(a);
        events->watch(a.get());
    }

    std::vector<HubRequest> requests(const std::string& path = kHubChatPath) {
        std::vector<HubRequest> list;
        for (const std::string& line : peer.requests()) {
            NRef<NDictionary> record = dict(line);
            if (!record || sv(record->stringForKey(NSTR("path"))) != path) continue;
            list.push_back(HubRequest{path, record->dictionaryForKey(NSTR("params"))});
        }
        return list;
    }
    std::vector<HubRequest> chatRequests(const char* queryOrType) {
        std::vector<HubRequest> list;
        for (HubRequest& r : requests()) {
            if (QDChatHub::hasString(r.item().get(), kQDChatKeyQuery, queryOrType) ||
                QDChatHub::hasString(r.item().get(), kQDChatKeyType, queryOrType))
                list.push_back(r);
        }
        return list;
    }
    int requestsNamed(const std::string& name) {
        int count = 0;
        for (const std::string& line : peer.requests()) {
            NRef<NDictionary> record = dict(line);
            const std::string path = record ? sv(record->stringForKey(NSTR("path"))) : "";
            if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0)
                ++count;
        }
        return count;
    }
    bool signedIn() {
        return session->connectionState() == kQDGSConnected && session->loginState() == kQDGSLoggedIn;
    }

    peers::ChatHubPeer peer;
    NRef<NHTTPCookieManager> jar = nnew<NHTTPCookieManager>();
    NRef<QDGSConnection> session;
    NRef<QDNetScannerInet> scanner;
    NRef<QDChat> chat;
    NRef<QDChatDialog> a;
    NRef<ChatEvents> events = nnew<ChatEvents>();
};

TEST_F(ChatHubTest, ChatsHistoryASentTextAPushAndBadges) {
    LogCapture log;
    // Before the login the chat service cannot be reached: nothing goes out.
    EXPECT_EQ(kQDNetScannerInetChatUnavailable, scanner->sendChatMessage(dict(R"({"tag": "iq"})").get()));
    EXPECT_FALSE(session->chatServiceMessage(NSTR("chat"), nullptr));
    signIn();
    EXPECT_TRUE(log.mentions("Got qarvo-chat-service unit location: 127.0.0.1")) << log.text();

    // Exactly one "get-chats", on the chat service path, as a "send" action; then "get-undelivered".
    std::vector<HubRequest> getChats = chatRequests(kQDChatQueryGetChats);
    ASSERT_EQ(1u, getChats.size());
    EXPECT_EQ("send", sv(getChats[0].params->stringForKey(NSTR("action"))));
    EXPECT_EQ("iq", sv(getChats[0].params->stringForKey(NSTR("tag"))));
    EXPECT_EQ("Bob", sv(a->title()));
    EXPECT_EQ(1u, a->unreadCount());
    EXPECT_EQ("A", sv(chat->dialogForMachineUID(NSTR("m-1"))->chatUID()));

    // History: the hub's three messages, dates as dates; the one of status 0 is marked delivered.
    a->requestHistory();
    ASSERT_TRUE(pumpUntil([&] { return a->rowCount() == 3; }));
    EXPECT_EQ((std::vector<std::string>{"13", "12", "11"}), rowsOf(a.get()));
    EXPECT_TRUE(QDChatHub::value<NDate>(ncast<NDictionary>(a->rowAtIndex(0)).get(), kQDChatKeyTimestamp));
    ASSERT_TRUE(pumpUntil([&] { return chatRequests(kQDChatTypeDelivered).size() == 1; }));
    EXPECT_EQ("[13]",
              jsonText(chatRequests(kQDChatTypeDelivered)[0].item()->objectForKey(NSTR("uids")).get()));
    EXPECT_EQ(R"({"chatuid": "A", "count": 30, "from": 0, "query": "get-history"})",
              jsonText(chatRequests(kQDChatQueryGetHistory)[0].item().get()));

    // A sent text: pending at once, then the hub's "sent" gives it the hub's uid.
    a->sendText(NSTR("hello hub"));
    EXPECT_EQ(kQDChatStatusPending, statusAt(a.get(), 0));
    ASSERT_TRUE(pumpUntil([&] { return statusAt(a.get(), 0) == kQDChatStatusSent; }));
    NRef<NNumber> uid = QDChatHub::value<NNumber>(ncast<NDictionary>(a->rowAtIndex(0)).get(), kQDChatKeyUID);
    ASSERT_TRUE(uid);
    EXPECT_GT(uid->longLongValue(), 1000);
    HubRequest sent = requests().back();
    NRef<NDictionary> item = sent.item();
    EXPECT_EQ("hello hub", sv(QDChatHub::value<NString>(item.get(), kQDChatKeyBody)));
    EXPECT_EQ(1, QDChatHub::value<NNumber>(item.get(), kQDChatKeyTmpUID)->intValue());
    EXPECT_EQ(32u, QDChatHub::value<NString>(item.get(), kQDChatKeyHash)->length());
    EXPECT_FALSE(a->hasPendingMessages());

    // A push of the long poll: the partner's message arrives, is announced and marked delivered.
    events->take();
    ASSERT_TRUE(peer.command(
        R"({"op": "say", "chatuid": "A", "from": "u-bob", "username": "Bob", "body": "pushed text"})"));
    auto newestBody = [&] {
        return sv(QDChatHub::value<NString>(ncast<NDictionary>(a->rowAtIndex(0)).get(), kQDChatKeyBody));
    };
    ASSERT_TRUE(pumpUntil([&] { return newestBody() == "pushed text"; })) << peer.log();
    // The own text (today) and the history (another day) stand apart with a marker.
    EXPECT_EQ(6u, a->rowCount());
    EXPECT_TRUE(ncast<NDate>(a->rowAtIndex(2)));
    ASSERT_TRUE(pumpUntil([&] { return chatRequests(kQDChatTypeDelivered).size() == 2; }));
    std::vector<std::string> received = linesStarting(events->take(), "received");
    ASSERT_EQ(1u, received.size());
    EXPECT_NE(std::string::npos, received[0].find(R"("kMessageDescriptionIsNewKey": true)")) << received[0];

    // Badge counters of the long poll become the dialogs' unread counts and the total.
    ASSERT_TRUE(peer.command(R"({"op": "badges", "counters": {"A": 5, "B": 2}})"));
    ASSERT_TRUE(pumpUntil([&] { return a->unreadCount() == 5; }));
    EXPECT_EQ(2u, chat->dialogForChatUID(NSTR("B"))->unreadCount());
    std::vector<std::string> totals = linesStarting(events->take(), "unread");
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ("unread 7", totals.back());

    // Still one "get-chats" for the one login; no chat text in the log.
    EXPECT_EQ(1u, chatRequests(kQDChatQueryGetChats).size());
    for (const char* words : {"hello hub", "pushed text", "old three"})
        EXPECT_FALSE(log.mentions(words)) << words;
    EXPECT_TRUE(log.mentions("<REDACTED>"));
}

TEST_F(ChatHubTest, AFailedHubRequestMarksItsMessageAndKeepsTheSession) {
    signIn();
    const int registers = requestsNamed("/register");
    ASSERT_TRUE(peer.failChatRequests(1));
    a->sendText(NSTR("first try fails"));
    ASSERT_TRUE(pumpUntil([&] { return statusAt(a.get(), 0) == kQDChatStatusFailed; })) << peer.log();
    EXPECT_TRUE(signedIn());
    EXPECT_EQ(registers, requestsNamed("/register")) << "the session was not dropped";
    EXPECT_TRUE(a->hasPendingMessages());

    // Sent again: the hub stores it once and answers with its uid.
    ASSERT_TRUE(a->retryFailedMessages());
    EXPECT_EQ(kQDChatStatusPending, statusAt(a.get(), 0));
    ASSERT_TRUE(pumpUntil([&] { return statusAt(a.get(), 0) == kQDChatStatusSent; }));
    EXPECT_FALSE(a->hasPendingMessages());
    // The long poll goes on: a push still arrives.
    ASSERT_TRUE(
        peer.command(R"({"op": "say", "chatuid": "A", "from": "u-bob", "body": "after the failure"})"));
    ASSERT_TRUE(pumpUntil([&] {
        return sv(QDChatHub::value<NString>(ncast<NDictionary>(a->rowAtIndex(0)).get(), kQDChatKeyBody)) ==
               "after the failure";
    }));
    EXPECT_TRUE(signedIn());
}

TEST_F(ChatHubTest, AMessageThatFailedBeforeALogoutIsSentAfterTheNextChatList) {
    signIn();
    ASSERT_TRUE(peer.failChatRequests(1));
    a->sendText(NSTR("kept across the login"));
    ASSERT_TRUE(pumpUntil([&] { return statusAt(a.get(), 0) == kQDChatStatusFailed; })) << peer.log();
    events->unwatch(a.get());
    a = nullptr;

    // Signed out and in again: the dialogs go and come back with the next chat list, which asks once.
    session->logout();
    ASSERT_TRUE(pumpUntil([&] { return chatRequests(kQDChatQueryGetChats).size() == 2; }, 60)) << peer.log();
    ASSERT_TRUE(pumpUntil([&] {
        NRef<QDChatDialog> back = chat->dialogForChatUID(NSTR("A"));
        return back && back->rowCount() > 0 && statusAt(back.get(), 0) == kQDChatStatusSent;
    })) << peer.log();
    NRef<QDChatDialog> back = chat->dialogForChatUID(NSTR("A"));
    EXPECT_EQ("kept across the login",
              sv(QDChatHub::value<NString>(ncast<NDictionary>(back->rowAtIndex(0)).get(), kQDChatKeyBody)));
    EXPECT_FALSE(back->hasPendingMessages());
    EXPECT_EQ(2u, chatRequests(kQDChatQueryGetChats).size());

    // The order on the wire: the failed send, the second chat list and its "get-undelivered", then the
    // resend of the same message (same tmpuid and hash).
    std::vector<std::string> order;
    std::vector<NRef<NDictionary>> texts;
    for (HubRequest& r : requests()) {
        if (QDChatHub::hasString(r.params.get(), kQDChatKeyTag, kQDChatTagMessage)) {
            order.push_back("text");
            texts.push_back(r.item());
        } else if (NRef<NString> query = QDChatHub::value<NString>(r.item().get(), kQDChatKeyQuery)) {
            order.push_back(sv(query));
        }
    }
    ASSERT_GE(order.size(), 5u);
    EXPECT_EQ((std::vector<std::string>{"text", "get-chats", "get-undelivered", "text"}),
              std::vector<std::string>(order.end() - 4, order.end()));
    ASSERT_EQ(2u, texts.size());
    for (const char* key : {kQDChatKeyTmpUID, kQDChatKeyHash, kQDChatKeyBody})
        EXPECT_TRUE(texts[0]
                        ->objectForKey(QDChatHub::key(key).get())
                        ->isEqual(texts[1]->objectForKey(QDChatHub::key(key).get()).get()))
            << key;
}

}  // namespace
