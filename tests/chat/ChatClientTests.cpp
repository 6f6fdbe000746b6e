// The chat client over a scripted delegate: the gateway states and the one "get-chats" of a login,
// the chat list with its dialogs and users, routing of hub messages, received-message descriptions,
// the dialog queries and order, and the user's unacknowledged messages: kept while offline, sent again
// after the first chat list of the next login, put into the failed state when a send fails, retried.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/ChatTestSupport.h"
#include "support/LogCapture.h"

using namespace chattest;

namespace {

const char kClientChats[] = R"({"query": "set-chats", "selfuid": "u-me",
    "users": {"u-bob": {"info": {"name": "Bob", "profileimage": {"url": "https://img.example.com/b"}}},
              "u-al": {"info": {"name": "Al"}}, "u-x": {"other": 1}, "u-y": {"info": {"age": 3}}},
    "chats": [{"chatuid": "A", "counter": 2, "participants": [{"uid": "u-bob", "machineuid": "m-1"}]},
              {"chatuid": "B", "counter": 0, "participants": [{"uid": "u-al", "lastseen": "$date:2024-03-02T10:00:00Z"}]},
              {"chatuid": "G", "counter": 1, "participants": [{"uid": "u-bob"}, {"uid": "u-al"}]},
              "not a chat", {"chatuid": 5}]})";

std::string clientIQ(const std::string& items) {
    return R"({"tag": "iq", "content": [)" + items + "]}";
}

using ChatClientTest = ChatTest;

TEST(ChatShared, TheSharedChatIsOneObjectOfTheClassFactoryStartingOffline) {
    NRef<QDChat> first = QDChat::shared();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), QDChat::shared().get());
    EXPECT_TRUE(first->isOffline());
    EXPECT_TRUE(first->isHubInactive());
    EXPECT_FALSE(first->delegate());
    EXPECT_FALSE(first->selfUID());
    EXPECT_EQ(0u, first->dialogs()->count());
    // Without a delegate nothing goes anywhere.
    EXPECT_EQ(-1, first->sendMessage(QDChatHub::simpleQueryMessage(kQDChatQueryGetChats).get()));
}

TEST_F(ChatClientTest, ALoginSendsExactlyOneGetChatsAndALogoutDropsTheDialogs) {
    // A delegate that is already signed in: one "get-chats", no change event.
    delegate->connected = true;
    delegate->loggedIn = true;
    chat->setDelegate(delegate.get());
    EXPECT_EQ(1u, delegate->sentQueries(kQDChatQueryGetChats).size());
    EXPECT_TRUE(events->take().empty());
    EXPECT_FALSE(chat->isOffline());
    EXPECT_FALSE(chat->isHubInactive());
    EXPECT_EQ("https://hub.example.com/activate", sv(chat->activationURL()));
    // More state changes while signed in ask no more.
    delegate->setStates(true, true);
    delegate->setStates(true, true);
    EXPECT_EQ(1u, delegate->sentQueries(kQDChatQueryGetChats).size());
    EXPECT_EQ((std::vector<std::string>{"chat changed", "chat changed"}), events->take());

    delegate->deliver(clientIQ(kClientChats));
    EXPECT_EQ(3u, chat->dialogs()->count());
    EXPECT_EQ(1u, delegate->sentQueries(kQDChatQueryGetUndelivered).size());
    // Logged out: dialogs and users dropped, the change told.
    events->take();
    delegate->setStates(true, false);
    EXPECT_TRUE(chat->isOffline());
    EXPECT_EQ(0u, chat->dialogs()->count());
    EXPECT_EQ(0u, chat->sortedDialogs()->count());
    EXPECT_EQ(0u, chat->users()->count());
    EXPECT_EQ("u-me", sv(chat->selfUID())) << "the own uid stays";
    EXPECT_EQ((std::vector<std::string>{"chat changed"}), events->take());
    // The next login asks again, once.
    delegate->setStates(true, true);
    EXPECT_EQ(2u, delegate->sentQueries(kQDChatQueryGetChats).size());
    // The hub going inactive drops the dialogs too, while signed in.
    delegate->deliver(clientIQ(kClientChats));
    delegate->setStates(true, true, false);
    EXPECT_TRUE(chat->isHubInactive());
    EXPECT_EQ(0u, chat->dialogs()->count());
    EXPECT_EQ(2u, delegate->sentQueries(kQDChatQueryGetChats).size());
}

TEST_F(ChatClientTest, ADelegateThatIsNotSignedInClearsAndTellsTheChange) {
    delegate->connected = true;
    chat->setDelegate(delegate.get());
    EXPECT_TRUE(delegate->sent.empty());
    EXPECT_EQ((std::vector<std::string>{"chat changed"}), events->take());
    // Without a delegate nothing is sent and state changes are not heard.
    chat->setDelegate(nullptr);
    EXPECT_EQ(-1, chat->sendMessage(dict(R"({"tag": "iq"})").get()));
    delegate->setStates(true, true);
    EXPECT_TRUE(delegate->sent.empty());
    EXPECT_EQ(0u, delegate->stateObservers().count());
    EXPECT_EQ(0u, delegate->chatMessageHandlers().count());
    EXPECT_EQ(0u, delegate->chatFailureHandlers().count());
}

TEST_F(ChatClientTest, TheChatListBuildsDialogsAndUsersAndKeepsDialogObjects) {
    signIn(kClientChats);
    ASSERT_EQ(3u, chat->dialogs()->count());
    // Users: only records with "info" holding a name or a profile image.
    EXPECT_EQ(
        R"({"u-al": {"name": "Al"}, "u-bob": {"name": "Bob", "profileimage": {"url": "https://img.example.com/b"}}})",
        jsonText(chat->users().get()));
    NRef<QDChatDialog> a = chat->dialogForChatUID(NSTR("A"));
    EXPECT_EQ(2u, a->unreadCount());
    EXPECT_EQ("Bob", sv(a->title()));
    EXPECT_EQ(R"({"u-bob": {"name": "Bob", "profileimage": {"url": "https://img.example.com/b"}}})",
              jsonText(a->users().get()));
    a->sendText(NSTR("before the new list"));
    const uint64_t rows = a->rowCount();
    EXPECT_EQ((std::vector<std::string>{"unread 3", "chat changed"}), linesStarting(events->take(), ""));

    // A new list that names A again keeps its object, rows and pending message; B is dropped.
    delegate->deliver(clientIQ(R"({"query": "set-chats", "selfuid": "u-me2",
        "chats": [{"chatuid": "A", "participants": [{"uid": "u-bob"}]},
                  {"chatuid": "C", "participants": [{"uid": "u-cy"}]}]})"));
    EXPECT_EQ(a.get(), chat->dialogForChatUID(NSTR("A")).get());
    EXPECT_EQ(rows, a->rowCount());
    EXPECT_TRUE(a->hasPendingMessages());
    EXPECT_EQ(0u, a->unreadCount()) << "no counter: 0";
    EXPECT_FALSE(chat->dialogForChatUID(NSTR("B")));
    EXPECT_TRUE(chat->dialogForChatUID(NSTR("C")));
    EXPECT_EQ("u-me2", sv(chat->selfUID()));
    EXPECT_EQ(2u, delegate->sentQueries(kQDChatQueryGetUndelivered).size()) << "after every applied list";
}

TEST_F(ChatClientTest, HubMessagesGoToTheirDialogOrAreDropped) {
    LogCapture log;
    signIn(kClientChats);
    events->take();
    NRef<QDChatDialog> a = dialog("A");
    // An unknown chat: logged, nothing changes.
    delegate->deliver(
        R"({"chatuid": "Z", "tag": "message", "content": [{"uid": 1, "from": "u-bob", "body": "x"}]})");
    EXPECT_TRUE(log.mentions("no dialog with id: Z, dialogs: 3.")) << log.text();
    // Without a chatuid only "iq" is handled; other tags of a dialog are ignored; no message at all.
    delegate->deliver(R"({"tag": "presence", "content": [{"type": "typing"}]})");
    delegate->deliver(R"({"chatuid": "A", "tag": "other", "content": [{"type": "typing"}]})");
    delegate->deliver(R"({"chatuid": 7, "tag": "presence", "content": [{"type": "typing"}]})");
    delegate->chatMessageHandlers().perform(NRef<NDictionary>());
    EXPECT_FALSE(a->isTyping());
    EXPECT_TRUE(events->take().empty());
    // A message whose last element has a body is described; the first elements are not.
    delegate->deliver(R"({"chatuid": "A", "tag": "message", "content": [
        {"uid": 1, "from": "u-bob", "body": "first", "status": 0},
        {"uid": 2, "from": "u-bob", "username": "Bobby", "body": "second", "status": 1}]})");
    std::vector<std::string> lines = events->take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(
        R"(received A {"kMessageDescriptionFromKey": "u-bob", "kMessageDescriptionIsNewKey": false, "kMessageDescriptionTextKey": "second", "kMessageDescriptionUsernameKey": "Bobby"})",
        lines.back());
    // A last element without a body: rows inserted, no description.
    delegate->deliver(
        R"({"chatuid": "A", "tag": "message", "content": [{"uid": 3, "from": "u-bob", "status": 0}]})");
    lines = events->take();
    EXPECT_EQ((std::vector<std::string>{"insert 0"}), linesStarting(lines, "insert"));
    EXPECT_TRUE(linesStarting(lines, "received").empty());
    EXPECT_EQ(3u, a->rowCount());
    // Nothing inserted: nothing described.
    delegate->deliver(
        R"({"chatuid": "A", "tag": "message", "content": [{"uid": 3, "from": "u-bob", "body": "again", "status": 0}]})");
    EXPECT_TRUE(linesStarting(events->take(), "received").empty());
}

TEST_F(ChatClientTest, DialogQueriesAndSelection) {
    signIn(kClientChats);
    EXPECT_EQ("A", sv(chat->dialogForMachineUID(NSTR("m-1"))->chatUID()));
    EXPECT_FALSE(chat->dialogForMachineUID(NSTR("m-2")));
    EXPECT_FALSE(chat->dialogForUID(NSTR("u-none")));
    NRef<QDChatDialog> byAl = chat->dialogForUID(NSTR("u-al"));
    ASSERT_TRUE(byAl);
    EXPECT_TRUE(sv(byAl->chatUID()) == "B" || sv(byAl->chatUID()) == "G");
    NRef<QDChatDialog> unread = chat->firstUnreadDialog();
    ASSERT_TRUE(unread);
    EXPECT_NE(0u, unread->unreadCount());
    EXPECT_EQ("[\"u-bob\", \"u-al\"]" == jsonText(chat->partnerUIDs().get()) ||
                  "[\"u-al\", \"u-bob\"]" == jsonText(chat->partnerUIDs().get()),
              true)
        << jsonText(chat->partnerUIDs().get());

    auto titles = [](NArray* dialogs) {
        std::vector<std::string> out;
        for (uint64_t i = 0; i < dialogs->count(); ++i)
            out.push_back(sv(ncast<QDChatDialog>(dialogs->objectAtIndexNoRetain(i))->chatUID()));
        return out;
    };
    // Display order: online partners first (A, G by chatuid), then B (last seen a date).
    EXPECT_EQ((std::vector<std::string>{"A", "G", "B"}), titles(chat->dialogsMatchingFilter(nullptr).get()));
    EXPECT_EQ((std::vector<std::string>{"A", "G", "B"}), titles(chat->dialogsMatchingFilter(NSTR("")).get()));
    EXPECT_EQ((std::vector<std::string>{"G", "B"}), titles(chat->dialogsMatchingFilter(NSTR("aL")).get()));
    EXPECT_TRUE(chat->dialogsMatchingFilter(NSTR("zzz"))->count() == 0);

    // Selection clears every auto-read flag; an unknown chat keeps the current dialog.
    for (const char* uid : {"A", "B", "G"}) chat->dialogForChatUID(ns(uid).get())->setAutoRead(true);
    chat->selectDialogWithChatUID(NSTR("B"));
    EXPECT_EQ("B", sv(chat->currentDialog()->chatUID()));
    for (const char* uid : {"A", "B", "G"}) EXPECT_FALSE(chat->dialogForChatUID(ns(uid).get())->isAutoRead());
    chat->selectDialogWithChatUID(NSTR("nope"));
    EXPECT_EQ("B", sv(chat->currentDialog()->chatUID()));
    chat->dialogForChatUID(NSTR("A"))->setAutoRead(true);
    chat->deselectDialog();
    EXPECT_FALSE(chat->currentDialog());
    EXPECT_FALSE(chat->dialogForChatUID(NSTR("A"))->isAutoRead());
}

TEST_F(ChatClientTest, DialogOrder) {
    // Online (no "lastseen", or no participant at all) first by chatuid, then dates oldest first,
    // then other "lastseen" values by chatuid.
    signIn(R"({"query": "set-chats", "selfuid": "u-me", "chats": [
        {"chatuid": "d-other-2", "participants": [{"uid": "a", "lastseen": "yesterday"}]},
        {"chatuid": "c-new", "participants": [{"uid": "b", "lastseen": "$date:2024-03-05T10:00:00Z"}]},
        {"chatuid": "b-online", "participants": [{"uid": "c"}]},
        {"chatuid": "c-old", "participants": [{"uid": "d", "lastseen": "$date:2024-03-01T10:00:00Z"}]},
        {"chatuid": "a-empty", "participants": []},
        {"chatuid": "d-other-1", "participants": [{"uid": "e", "lastseen": 0}]},
        {"chatuid": "c-same", "participants": [{"uid": "f", "lastseen": "$date:2024-03-01T10:00:00Z"}]}]})");
    std::vector<std::string> order;
    NRef<NMutableArray> sorted = chat->sortedDialogs();
    for (uint64_t i = 0; i < sorted->count(); ++i)
        order.push_back(sv(ncast<QDChatDialog>(sorted->objectAtIndexNoRetain(i))->chatUID()));
    EXPECT_EQ((std::vector<std::string>{"a-empty", "b-online", "c-old", "c-same", "c-new", "d-other-1",
                                        "d-other-2"}),
              order);
    // A status change re-sorts: c-new comes online.
    delegate->deliver(clientIQ(R"({"query": "set-user-status", "uid": "b", "status": "online"})"));
    order.clear();
    for (uint64_t i = 0; i < sorted->count(); ++i)
        order.push_back(sv(ncast<QDChatDialog>(sorted->objectAtIndexNoRetain(i))->chatUID()));
    EXPECT_EQ("c-new", order[2]) << "after a-empty and b-online";
}

TEST_F(ChatClientTest, UnacknowledgedMessagesSurviveALogoutAndGoAgainAfterTheFirstChatList) {
    signIn(kClientChats);
    NRef<QDChatDialog> a = chat->dialogForChatUID(NSTR("A"));
    a->sendText(NSTR("one"));
    a->sendText(NSTR("two"));
    // "one" is acknowledged, "two" is not.
    delegate->deliver(
        R"({"chatuid": "A", "tag": "presence", "content": [{"type": "sent", "uids": [50], "tmpuids": [1]}]})");
    ASSERT_EQ(1u, a->pendingMessages()->count());

    delegate->setStates(false, false);
    EXPECT_EQ(0u, chat->dialogs()->count());
    ASSERT_TRUE(chat->keptPendingMessages()->objectForKey(NSTR("A")));
    delegate->sent.clear();

    // The login asks for the chats; nothing is resent before they come.
    delegate->setStates(true, true);
    EXPECT_EQ(1u, delegate->sentQueries(kQDChatQueryGetChats).size());
    EXPECT_TRUE(delegate->sentTexts().empty());
    delegate->deliver(clientIQ(kClientChats));
    NRef<QDChatDialog> back = dialog("A");
    ASSERT_TRUE(back);
    EXPECT_NE(a.get(), back.get()) << "a new dialog object after the offline time";
    EXPECT_EQ((std::vector<std::string>{"t2"}), rowsOf(back.get()));
    EXPECT_EQ(kQDChatStatusPending, statusAt(back.get(), 0));
    EXPECT_EQ(0u, chat->keptPendingMessages()->count());
    // Sent again whole, with the keys the row gained, after the chat list and "get-undelivered".
    ASSERT_EQ(1u, delegate->sentTexts().size());
    NRef<NDictionary> resent = delegate->sentTexts()[0];
    NRef<NDictionary> item =
        ncast<NDictionary>(QDChatHub::value<NArray>(resent.get(), kQDChatKeyContent)->objectAtIndex(0));
    EXPECT_EQ("A", sv(QDChatHub::value<NString>(resent.get(), kQDChatKeyChatUID)));
    EXPECT_EQ("two", sv(QDChatHub::value<NString>(item.get(), kQDChatKeyBody)));
    EXPECT_EQ("u-me", sv(QDChatHub::value<NString>(item.get(), kQDChatKeyFrom)));
    EXPECT_EQ(kQDChatStatusPending, QDChatHub::value<NNumber>(item.get(), kQDChatKeyStatus)->intValue());
    EXPECT_EQ(2, QDChatHub::value<NNumber>(item.get(), kQDChatKeyTmpUID)->intValue());
    EXPECT_TRUE(QDChatHub::value<NDate>(item.get(), kQDChatKeyTimestamp));
    EXPECT_TRUE(QDChatHub::value<NString>(item.get(), kQDChatKeyHash));
    size_t undelivered = 0, resentAt = 0;
    for (size_t i = 0; i < delegate->sent.size(); ++i) {
        if (QDChatHub::hasString(delegate->sent[i].get(), kQDChatKeyTag, kQDChatTagMessage)) resentAt = i;
        if (!delegate->sentQueries(kQDChatQueryGetUndelivered).empty() &&
            delegate->sent[i].get() == delegate->sentQueries(kQDChatQueryGetUndelivered)[0].get())
            undelivered = i;
    }
    EXPECT_LT(undelivered, resentAt);
    // The temporary ids go on past the kept ones; the "sent" of the resent message completes it.
    back->sendText(NSTR("three"));
    EXPECT_EQ(3u, back->tmpuidCounter());
    delegate->deliver(
        R"({"chatuid": "A", "tag": "presence", "content": [{"type": "sent", "uids": [51], "tmpuids": [2]}]})");
    EXPECT_EQ((std::vector<std::string>{"t3", "51"}), rowsOf(back.get()));
    // A second chat list sends nothing again.
    const size_t texts = delegate->sentTexts().size();
    delegate->deliver(clientIQ(kClientChats));
    EXPECT_EQ(texts, delegate->sentTexts().size());
}

TEST_F(ChatClientTest, AChatMissingFromTheListKeepsItsMessagesUntilItComesBack) {
    signIn(kClientChats);
    chat->dialogForChatUID(NSTR("B"))->sendText(NSTR("for B"));
    delegate->deliver(clientIQ(R"({"query": "set-chats", "selfuid": "u-me", "chats": [{"chatuid": "A"}]})"));
    EXPECT_FALSE(chat->dialogForChatUID(NSTR("B")));
    ASSERT_TRUE(chat->keptPendingMessages()->objectForKey(NSTR("B")));
    delegate->sent.clear();
    // Back in a later list (no login between): restored and sent at once.
    delegate->deliver(clientIQ(kClientChats));
    NRef<QDChatDialog> b = chat->dialogForChatUID(NSTR("B"));
    EXPECT_EQ((std::vector<std::string>{"t1"}), rowsOf(b.get()));
    ASSERT_EQ(1u, delegate->sentTexts().size());
    EXPECT_EQ("B", sv(QDChatHub::value<NString>(delegate->sentTexts()[0].get(), kQDChatKeyChatUID)));
}

TEST_F(ChatClientTest, FailedSendsAreShownAsFailedAndCanBeSentAgain) {
    LogCapture log;
    signIn(kClientChats);
    NRef<QDChatDialog> a = dialog("A");
    events->take();

    // The delegate refuses (the chat service cannot be reached): the rows are failed at once.
    delegate->sendStatus = kQDNetScannerInetChatUnavailable;
    a->sendText(NSTR("secret words one"));
    EXPECT_EQ(kQDChatStatusFailed, statusAt(a.get(), 0));
    EXPECT_EQ((std::vector<std::string>{"insert 0", "update 0 {}"}), events->take());
    // Sent again once the way is back: pending until the hub answers.
    delegate->sendStatus = 0;
    EXPECT_TRUE(a->retryFailedMessages());
    EXPECT_EQ(kQDChatStatusPending, statusAt(a.get(), 0));
    EXPECT_FALSE(a->retryFailedMessages()) << "nothing failed any more";
    NRef<NDictionary> retried = delegate->sentTexts().back();
    EXPECT_EQ(
        "secret words one",
        sv(QDChatHub::value<NString>(
            ncast<NDictionary>(QDChatHub::value<NArray>(retried.get(), kQDChatKeyContent)->objectAtIndex(0))
                .get(),
            kQDChatKeyBody)));
    events->take();

    // The hub request fails later: the failure listener puts exactly its messages into the failed state.
    a->sendText(NSTR("secret words two"));
    a->sendText(NSTR("secret words three"));
    NRef<NDictionary> second = delegate->sentTexts()[delegate->sentTexts().size() - 2];
    events->take();
    delegate->fail(second.get(), -601);
    EXPECT_EQ((std::vector<std::string>{"update 1 {}"}), events->take());
    EXPECT_EQ(kQDChatStatusPending, statusAt(a.get(), 0));
    EXPECT_EQ(kQDChatStatusFailed, statusAt(a.get(), 1));
    // Failures of queries and marks, and of chats without a dialog, change no row.
    delegate->fail(dict(R"({"tag": "iq", "content": [{"query": "get-chats"}]})").get(), -601);
    delegate->fail(
        dict(R"({"chatuid": "A", "tag": "presence", "content": [{"type": "read", "uids": [1]}]})").get(),
        -601);
    delegate->fail(dict(R"({"chatuid": "Q", "tag": "message", "content": [{"tmpuid": 2}]})").get(), -601);
    delegate->fail(nullptr, -601);
    EXPECT_TRUE(events->take().empty());
    // One message sent again by its temporary id.
    EXPECT_FALSE(a->retryMessageWithTmpuid(NNumber::numberWithInt(3).get())) << "pending, not failed";
    EXPECT_TRUE(a->retryMessageWithTmpuid(NNumber::numberWithInt(2).get()));
    EXPECT_EQ(kQDChatStatusPending, statusAt(a.get(), 1));
    // An acknowledged message does not go back to failed.
    delegate->deliver(
        R"({"chatuid": "A", "tag": "presence", "content": [{"type": "sent", "uids": [70], "tmpuids": [3]}]})");
    delegate->fail(delegate->sentTexts().back().get(), -601);
    EXPECT_EQ(kQDChatStatusSent, statusAt(a.get(), 0));
    // No text reached the log.
    EXPECT_FALSE(log.mentions("secret words")) << log.text();
    EXPECT_TRUE(log.mentions("hub request failed [-601], chat A.")) << log.text();
}

TEST_F(ChatClientTest, AFailureWhileTheDialogIsGoneMarksTheKeptMessage) {
    signIn(kClientChats);
    NRef<QDChatDialog> a = chat->dialogForChatUID(NSTR("A"));
    a->sendText(NSTR("late failure"));
    NRef<NDictionary> message = delegate->sentTexts().back();
    delegate->setStates(false, false);
    delegate->fail(message.get(), -2);
    NRef<NArray> kept = ncast<NArray>(chat->keptPendingMessages()->objectForKey(NSTR("A")));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kQDChatStatusFailed,
              QDChatHub::value<NNumber>(ncast<NDictionary>(kept->objectAtIndex(0)).get(), kQDChatKeyStatus)
                  ->intValue());
    // The next login's resend sends it again as pending.
    delegate->setStates(true, true);
    delegate->deliver(clientIQ(kClientChats));
    EXPECT_EQ(kQDChatStatusPending, statusAt(chat->dialogForChatUID(NSTR("A")).get(), 0));
}

}  // namespace
