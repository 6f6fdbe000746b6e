// A chat dialog over a scripted delegate: where incoming messages land (by uid, day markers,
// duplicates), the user's own messages and their marks, the sender index sets, typing, the marks sent
// for received messages, cutting and hashing of sent text, history requests, unread counts, the
// partner's status, titles and subtitles.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "chat/ChatTestSupport.h"
#include "support/QtTestSupport.h"
#include "support/TimeZone.h"

using namespace chattest;

namespace {

const char kOneToOne[] = R"({"query": "set-chats", "selfuid": "u-me",
    "users": {"u-bob": {"info": {"name": "Bob"}}},
    "chats": [{"chatuid": "A", "counter": 0, "participants": [{"uid": "u-bob"}]}]})";

// One incoming message record.
std::string dialogItem(int uid, const std::string& ts = "2024-03-02T10:00:00Z",
                       const std::string& extra = "") {
    std::string item = R"({"uid": )" + std::to_string(uid) +
                       R"(, "from": "u-bob", "type": "chat", "body": "m)" + std::to_string(uid) +
                       R"(", "status": 0, "ts": "$date:)" + ts + "\"";
    return item + extra + "}";
}

std::string dialogMessage(const std::string& items, const char* chatUID = "A") {
    return std::string(R"({"chatuid": ")") + chatUID + R"(", "tag": "message", "content": [)" + items + "]}";
}

std::string dialogPresence(const std::string& items, const char* chatUID = "A") {
    return std::string(R"({"chatuid": ")") + chatUID + R"(", "tag": "presence", "content": [)" + items + "]}";
}

using ChatDialogTest = ChatTest;

TEST_F(ChatDialogTest, IncomingMessagesFindTheirPlaceByUIDAndDuplicatesAreDropped) {
    TimeZone zone("UTC");
    struct Case {
        const char* name;
        std::vector<std::string> deliveries;  // content items of each delivery
        std::vector<std::string> rows;
        std::vector<std::string> inserts;
    } cases[] = {
        {"5, 7, 6 on one day",
         {dialogItem(5), dialogItem(7), dialogItem(6)},
         {"7", "6", "5"},
         {"insert 0", "insert 0", "insert 1"}},
        {"a second copy of 6 inserts nothing",
         {dialogItem(5), dialogItem(7), dialogItem(6), dialogItem(6)},
         {"7", "6", "5"},
         {"insert 0", "insert 0", "insert 1"}},
        {"the same hash under another uid is a duplicate",
         {dialogItem(5, "2024-03-02T10:00:00Z", R"(, "hash": "H1")"),
          dialogItem(8, "2024-03-02T10:00:00Z", R"(, "hash": "H1")")},
         {"5"},
         {"insert 0"}},
        {"empty hashes never match",
         {dialogItem(5, "2024-03-02T10:00:00Z", R"(, "hash": "")"),
          dialogItem(8, "2024-03-02T10:00:00Z", R"(, "hash": "")")},
         {"8", "5"},
         {"insert 0", "insert 0"}},
        {"several in one message",
         {dialogItem(5) + "," + dialogItem(7) + "," + dialogItem(6)},
         {"7", "6", "5"},
         {"insert 0,1,2"}},
        {"without a uid only into an empty dialog",
         {R"({"from": "u-bob", "body": "x"})", R"({"from": "u-bob", "body": "y"})", dialogItem(4)},
         {"t?", "4"},
         {"insert 0", "insert 1"}},
        {"elements that are no dictionaries are skipped",
         {R"("text", 3, )" + dialogItem(2)},
         {"2"},
         {"insert 0"}},
    };
    for (const Case& c : cases) {
        chat = QDChat::create();
        chat->setClock([] { return 757000000.0; });
        signIn(kOneToOne);
        NRef<QDChatDialog> a = dialog("A");
        events->take();
        for (const std::string& items : c.deliveries) delegate->deliver(dialogMessage(items));
        EXPECT_EQ(c.rows, rowsOf(a.get())) << c.name;
        EXPECT_EQ(c.inserts, linesStarting(events->take(), "insert")) << c.name;
    }
}

// Seconds since 2001 of a moment.
double dialogTime(const char* iso) {
    return NDate::dateWithISO8601String(ns(iso).get())->secondsSinceReferenceDate();
}

// Pages of history and new messages in every order a hub may send them: each goes to its place by uid
// (times equal or not), a uid or hash seen before is dropped, and a dialog whose rows do not fall by uid
// (an own message numbered below a received one) still places each message where a scan from the
// oldest row stops.
TEST_F(ChatDialogTest, PagesAndNewMessagesInAnyOrderKeepTheRowsInPlace) {
    TimeZone zone("UTC");
    const auto page = [](std::initializer_list<int> uids, const std::string& ts = "2024-03-02T10:00:00Z") {
        std::string items;
        for (int uid : uids) items += (items.empty() ? "" : ",") + dialogItem(uid, ts);
        return items;
    };
    const std::string hashed = R"(, "hash": "H")";
    struct Case {
        const char* name;
        std::vector<std::string> deliveries;
        std::vector<std::string> rows;
        std::vector<std::string> inserts;
    } cases[] = {
        {"one answer, oldest first", {page({1, 2, 3, 4})}, {"4", "3", "2", "1"}, {"insert 0,1,2,3"}},
        {"one answer, newest first", {page({4, 3, 2, 1})}, {"4", "3", "2", "1"}, {"insert 0,1,2,3"}},
        {"an older page after the rows, either order",
         {page({7, 8}), page({5, 6}), page({4, 3})},
         {"8", "7", "6", "5", "4", "3"},
         {"insert 0,1", "insert 2,3", "insert 4,5"}},
        {"newer messages after a page",
         {page({3, 4}), page({9}), page({10, 11})},
         {"11", "10", "9", "4", "3"},
         {"insert 0,1", "insert 0", "insert 0,1"}},
        {"a page reaching into the rows, with gaps filled",
         {page({2, 6, 10}), page({1, 5, 7, 11, 3})},
         {"11", "10", "7", "6", "5", "3", "2", "1"},
         {"insert 0,1,2", "insert 0,2,4,5,7"}},
        {"duplicate ids in a page and against the rows",
         {page({5, 6}), page({6, 4, 4, 7, 5})},
         {"7", "6", "5", "4"},
         {"insert 0,1", "insert 0,3"}},
        {"a page sent twice", {page({3, 2, 1}), page({3, 2, 1})}, {"3", "2", "1"}, {"insert 0,1,2"}},
        {"equal times: by uid alone",
         {page({20, 22}, "2024-03-02T10:00:00Z"), page({21, 19, 23}, "2024-03-02T10:00:00Z")},
         {"23", "22", "21", "20", "19"},
         {"insert 0,1", "insert 0,2,4"}},
        {"a later uid with an earlier time still goes by uid",
         {page({5}, "2024-03-02T10:00:00Z"), page({6}, "2024-03-02T09:00:00Z")},
         {"6", "5"},
         {"insert 0", "insert 0"}},
        {"the same hash: a duplicate where the scan from the oldest row meets it, not behind a greater uid",
         {page({5, 6}), dialogItem(9, "2024-03-02T10:00:00Z", hashed),
          dialogItem(3, "2024-03-02T10:00:00Z", hashed), dialogItem(12, "2024-03-02T10:00:00Z", hashed)},
         {"9", "6", "5", "3"},
         {"insert 0,1", "insert 0", "insert 3"}},
    };
    for (const Case& c : cases) {
        chat = QDChat::create();
        chat->setClock([] { return 757000000.0; });
        signIn(kOneToOne);
        NRef<QDChatDialog> a = dialog("A");
        events->take();
        for (const std::string& items : c.deliveries) delegate->deliver(dialogMessage(items));
        EXPECT_EQ(c.rows, rowsOf(a.get())) << c.name;
        EXPECT_EQ(c.inserts, linesStarting(events->take(), "insert")) << c.name;
    }

    // The user's message numbered 10 above a received 11 that went behind it while it waited: the rows
    // no longer fall by uid, and each message goes where the scan from the oldest row stops (12 before
    // every row, the page behind the oldest row greater than each uid). 10 comes again: the scan would
    // stop at 11 before it reaches the row of 10, yet a uid already shown is dropped.
    clockValue = dialogTime("2024-03-02T12:00:00Z");
    chat = QDChat::create();
    chat->setClock([this] { return clockValue; });
    signIn(kOneToOne);
    NRef<QDChatDialog> a = dialog("A");
    delegate->deliver(dialogMessage(dialogItem(9)));
    a->sendText(NSTR("mine"));
    delegate->deliver(dialogMessage(dialogItem(11)));
    delegate->deliver(dialogPresence(R"({"type": "sent", "uids": [10], "tmpuids": [1]})"));
    ASSERT_EQ((std::vector<std::string>{"10", "11", "9"}), rowsOf(a.get()));
    events->take();
    delegate->deliver(dialogMessage(dialogItem(12)));
    delegate->deliver(dialogMessage(page({5, 6, 8, 7})));
    delegate->deliver(dialogMessage(page({11, 10, 6})));
    EXPECT_EQ((std::vector<std::string>{"12", "10", "11", "9", "8", "7", "6", "5"}), rowsOf(a.get()));
    EXPECT_EQ((std::vector<std::string>{"insert 0", "insert 4,5,6,7"}),
              linesStarting(events->take(), "insert"));
}

// A long history over many days in shuffled pages: every message once, by uid, a marker exactly between
// two days with the older day's date, the sender sets in step.
TEST_F(ChatDialogTest, ALongHistoryInShuffledPagesEndsOrderedWithItsDayMarkers) {
    TimeZone zone("UTC");
    signIn(kOneToOne);
    NRef<QDChatDialog> a = dialog("A");
    constexpr int kMessages = 600;
    constexpr int kPage = 40;
    const auto dayOf = [](int uid) { return 1 + uid / 70; };  // several messages a day, 9 days
    const auto item = [&](int uid) {
        char ts[40];
        std::snprintf(ts, sizeof ts, "2024-03-%02dT%02d:%02d:00Z", dayOf(uid), (uid / 3) % 24, uid % 60);
        return std::string(R"({"uid": )") + std::to_string(uid) + R"(, "from": ")" +
               (uid % 3 ? "u-bob" : "u-me") + R"(", "type": "chat", "ts": "$date:)" + ts + "\"}";
    };
    std::vector<int> pages;
    for (int first = 1; first <= kMessages; first += kPage) pages.push_back(first);
    // A fixed shuffle (each page's items alternately oldest and newest first).
    for (size_t i = 0; i < pages.size(); ++i) std::swap(pages[i], pages[(i * 7 + 3) % pages.size()]);
    for (size_t p = 0; p < pages.size(); ++p) {
        std::string items;
        for (int k = 0; k < kPage; ++k) {
            const int uid = p % 2 ? pages[p] + kPage - 1 - k : pages[p] + k;
            items += (items.empty() ? "" : ",") + item(uid);
        }
        delegate->deliver(dialogMessage(items));
    }
    std::vector<std::string> expected;
    for (int uid = kMessages; uid >= 1; --uid) {
        expected.push_back(std::to_string(uid));
        if (uid > 1 && dayOf(uid - 1) != dayOf(uid)) {
            char day[16];
            std::snprintf(day, sizeof day, "|2024-03-%02d", dayOf(uid - 1));
            expected.push_back(day);
        }
    }
    EXPECT_EQ(expected, rowsOf(a.get()));
    for (const char* sender : {"u-bob", "u-me"}) {
        std::vector<uint64_t> rows;
        for (uint64_t i = 0; i < a->rowCount(); ++i) {
            NRef<NString> key = QDChatDialog::senderKey(ncast<NDictionary>(a->rowAtIndex(i)).get());
            if (key && sv(key) == sender) rows.push_back(i);
        }
        EXPECT_EQ(rows, indexes(a->rowsOfSender(ns(sender).get()).get())) << sender;
    }
}

TEST_F(ChatDialogTest, DayMarkersStandBetweenDaysWithTheOlderNeighboursDate) {
    struct Case {
        const char* name;
        const char* zone;
        std::vector<std::string> deliveries;
        std::vector<std::string> rows;
        std::string lastInsert;
    } cases[] = {
        {"an older day after a newer one",
         "UTC",
         {dialogItem(9, "2024-03-02T10:00:00Z"), dialogItem(5, "2024-03-01T10:00:00Z")},
         {"9", "|2024-03-01", "5"},
         "insert 1,2"},
        {"the newest of a new day",
         "UTC",
         {dialogItem(9, "2024-03-02T10:00:00Z"), dialogItem(5, "2024-03-01T10:00:00Z"),
          dialogItem(12, "2024-03-03T10:00:00Z")},
         {"12", "|2024-03-02", "9", "|2024-03-01", "5"},
         "insert 0,1"},
        {"a history page older than every row",
         "UTC",
         {dialogItem(9, "2024-03-02T10:00:00Z"),
          dialogItem(3, "2024-02-28T10:00:00Z") + "," + dialogItem(2, "2024-02-28T09:00:00Z")},
         {"9", "|2024-02-28", "3", "2"},
         "insert 1,2,3"},
        {"the older day's message goes behind its marker",
         "UTC",
         {dialogItem(9, "2024-03-02T10:00:00Z"), dialogItem(5, "2024-03-01T10:00:00Z"),
          dialogItem(7, "2024-03-01T12:00:00Z")},
         {"9", "|2024-03-01", "7", "5"},
         "insert 2"},
        {"the newer day's message goes before the marker",
         "UTC",
         {dialogItem(9, "2024-03-02T10:00:00Z"), dialogItem(5, "2024-03-01T10:00:00Z"),
          dialogItem(7, "2024-03-02T08:00:00Z")},
         {"9", "7", "|2024-03-01", "5"},
         "insert 1"},
        {"a day between two others gets its own marker",
         "UTC",
         {dialogItem(9, "2024-03-03T10:00:00Z"), dialogItem(5, "2024-03-01T10:00:00Z"),
          dialogItem(7, "2024-03-02T10:00:00Z")},
         {"9", "|2024-03-02", "7", "|2024-03-01", "5"},
         "insert 1,2"},
        {"local time decides the day",
         "Europe/Prague",
         {dialogItem(9, "2024-03-01T23:30:00Z"), dialogItem(5, "2024-03-01T22:30:00Z")},
         {"9", "|2024-03-01", "5"},
         "insert 1,2"},
        {"the same instants are one day in UTC",
         "UTC",
         {dialogItem(9, "2024-03-01T23:30:00Z"), dialogItem(5, "2024-03-01T22:30:00Z")},
         {"9", "5"},
         "insert 1"},
        {"a message without a date never makes a marker",
         "UTC",
         {dialogItem(9, "2024-03-02T10:00:00Z"), R"({"uid": 5, "from": "u-bob", "body": "x"})"},
         {"9", "5"},
         "insert 1"},
    };
    for (const Case& c : cases) {
        TimeZone zone(c.zone);
        chat = QDChat::create();
        signIn(kOneToOne);
        NRef<QDChatDialog> a = dialog("A");
        for (const std::string& items : c.deliveries) delegate->deliver(dialogMessage(items));
        EXPECT_EQ(c.rows, rowsOf(a.get())) << c.name;
        std::vector<std::string> inserts = linesStarting(events->take(), "insert");
        EXPECT_EQ(c.lastInsert, inserts.empty() ? "" : inserts.back()) << c.name;
        // A marker carries the date of the message below it (the older neighbour).
        for (uint64_t i = 0; i + 1 < a->rowCount(); ++i) {
            NRef<NDate> marker = ncast<NDate>(a->rowAtIndex(i));
            if (!marker) continue;
            NRef<NDate> older =
                QDChatHub::value<NDate>(ncast<NDictionary>(a->rowAtIndex(i + 1)).get(), kQDChatKeyTimestamp);
            ASSERT_TRUE(older) << c.name;
            EXPECT_TRUE(marker->isEqualToDate(older.get())) << c.name;
        }
    }
}

TEST_F(ChatDialogTest, OwnMessageIsShownAtOnceAndItsEchoAndSentMarkCompleteIt) {
    TimeZone zone("UTC");
    clockValue = dialogTime("2024-03-02T12:00:00Z");
    signIn(kOneToOne);
    NRef<QDChatDialog> a = dialog("A");
    delegate->deliver(dialogMessage(dialogItem(8) + "," + dialogItem(9)));
    delegate->sent.clear();
    events->take();

    a->sendText(NSTR("hi there"));
    EXPECT_EQ((std::vector<std::string>{"t1", "9", "8"}), rowsOf(a.get()));
    EXPECT_EQ(kQDChatStatusPending, statusAt(a.get(), 0));
    NRef<NDictionary> own = ncast<NDictionary>(a->rowAtIndex(0));
    EXPECT_EQ("u-me", sv(QDChatHub::value<NString>(own.get(), kQDChatKeyFrom)));
    EXPECT_TRUE(QDChatHub::value<NDate>(own.get(), kQDChatKeyTimestamp));
    ASSERT_EQ(1u, delegate->sentTexts().size());
    NRef<NDictionary> sentItem = ncast<NDictionary>(
        QDChatHub::value<NArray>(delegate->sentTexts()[0].get(), kQDChatKeyContent)->objectAtIndex(0));
    NRef<NString> hash = QDChatHub::value<NString>(sentItem.get(), kQDChatKeyHash);
    EXPECT_EQ(32u, hash->length());
    EXPECT_EQ((std::vector<std::string>{"insert 0"}), events->take());

    // The hub's echo of it (same hash, its uid) inserts nothing.
    delegate->deliver(
        dialogMessage(R"({"uid": 10, "from": "u-me", "body": "hi there", "status": 0, "hash": ")" + sv(hash) +
                      R"(", "ts": "$date:2024-03-02T11:00:00Z"})"));
    EXPECT_EQ((std::vector<std::string>{"t1", "9", "8"}), rowsOf(a.get()));
    EXPECT_TRUE(linesStarting(events->take(), "insert").empty());
    // "sent" with uids of the wrong length changes nothing.
    delegate->deliver(dialogPresence(R"({"type": "sent", "uids": [10, 11], "tmpuids": [1]})"));
    delegate->deliver(dialogPresence(R"({"type": "sent", "uids": [], "tmpuids": []})"));
    EXPECT_TRUE(events->take().empty());
    EXPECT_TRUE(a->hasPendingMessages());
    // The "sent" mark gives it uid 10 and status 0.
    delegate->deliver(dialogPresence(R"({"type": "sent", "uids": [10, 44], "tmpuids": [1, 77]})"));
    EXPECT_EQ((std::vector<std::string>{R"(update 0 {"1": 10, "77": 44})"}), events->take());
    EXPECT_EQ((std::vector<std::string>{"10", "9", "8"}), rowsOf(a.get()));
    EXPECT_EQ(kQDChatStatusSent, statusAt(a.get(), 0));
    EXPECT_FALSE(a->hasPendingMessages());
    // Delivered and read marks of the hub move it on; unknown uids change nothing.
    delegate->deliver(dialogPresence(R"({"type": "delivered", "uids": [10, 99]})"));
    EXPECT_EQ(kQDChatStatusDelivered, statusAt(a.get(), 0));
    delegate->deliver(dialogPresence(R"({"type": "read", "uids": [10]})"));
    EXPECT_EQ(kQDChatStatusRead, statusAt(a.get(), 0));
    delegate->deliver(dialogPresence(R"({"type": "read", "uids": [99]}, {"type": "other"}, "text")"));
    EXPECT_EQ((std::vector<std::string>{"update 0 {}", "update 0 {}"}), events->take());
}

TEST_F(ChatDialogTest, AnIncomingMessageGoesBehindTheUsersUnacknowledgedMessage) {
    TimeZone zone("UTC");
    clockValue = dialogTime("2024-03-02T12:00:00Z");
    signIn(kOneToOne);
    NRef<QDChatDialog> a = dialog("A");
    delegate->deliver(dialogMessage(dialogItem(9)));
    a->sendText(NSTR("mine"));
    events->take();
    delegate->deliver(dialogMessage(dialogItem(11)));
    EXPECT_EQ((std::vector<std::string>{"t1", "11", "9"}), rowsOf(a.get()));
    EXPECT_EQ((std::vector<std::string>{"insert 1"}), linesStarting(events->take(), "insert"));
}

TEST_F(ChatDialogTest, SenderRowsStayInStepWithTheRows) {
    TimeZone zone("UTC");
    signIn(kOneToOne);
    NRef<QDChatDialog> a = dialog("A");
    // Senders by "from", by "username", by both, and none at all; days and positions mixed so that
    // rows and markers go in at the top, in the middle and at the end.
    const std::vector<std::string> deliveries = {
        R"({"uid": 50, "from": "u-bob", "ts": "$date:2024-03-05T10:00:00Z"})",
        R"({"uid": 10, "from": "u-al", "username": "Al", "ts": "$date:2024-03-01T10:00:00Z"})",
        R"({"uid": 30, "username": "Zed", "ts": "$date:2024-03-03T10:00:00Z"})",
        R"({"uid": 31, "ts": "$date:2024-03-03T11:00:00Z"})",
        R"({"uid": 32, "from": "u-bob", "ts": "$date:2024-03-03T12:00:00Z"})",
        R"({"uid": 20, "from": "u-al", "username": "Al", "ts": "$date:2024-03-02T10:00:00Z"})",
        R"({"uid": 60, "from": "u-al", "username": "Al", "ts": "$date:2024-03-05T11:00:00Z"})",
        R"({"uid": 5, "from": "u-bob", "ts": "$date:2024-02-20T10:00:00Z"})",
        R"({"uid": 33, "from": "u-bob", "ts": "$date:2024-03-03T13:00:00Z"})",
        R"({"uid": 11, "username": "Zed", "ts": "$date:2024-03-01T11:00:00Z"})",
    };
    for (const std::string& item : deliveries) {
        delegate->deliver(dialogMessage(item));
        std::set<std::string> senders;
        for (uint64_t i = 0; i < a->rowCount(); ++i) {
            NRef<NString> key = QDChatDialog::senderKey(ncast<NDictionary>(a->rowAtIndex(i)).get());
            if (key) senders.insert(sv(key));
        }
        for (const std::string& sender : senders) {
            std::vector<uint64_t> expected;
            for (uint64_t i = 0; i < a->rowCount(); ++i) {
                NRef<NString> key = QDChatDialog::senderKey(ncast<NDictionary>(a->rowAtIndex(i)).get());
                if (key && sv(key) == sender) expected.push_back(i);
            }
            EXPECT_EQ(expected, indexes(a->rowsOfSender(ns(sender).get()).get()))
                << sender << " after " << item;
        }
        for (uint64_t i = 0; i < a->rowCount(); ++i) {
            NRef<NDictionary> row = ncast<NDictionary>(a->rowAtIndex(i));
            NRef<NDictionary> older = ncast<NDictionary>(a->rowAtIndex(i + 1));
            NRef<NString> key = QDChatDialog::senderKey(row.get());
            NRef<NString> olderKey = QDChatDialog::senderKey(older.get());
            const bool first = !row || !key || !older || !olderKey || !olderKey->isEqual(key.get());
            EXPECT_EQ(first, a->isFirstMessageAtRow(i)) << "row " << i << " after " << item;
        }
    }
    EXPECT_EQ((std::vector<std::string>{"60", "50", "|2024-03-03", "33", "32", "31", "30", "|2024-03-02",
                                        "20", "|2024-03-01", "11", "10", "|2024-02-20", "5"}),
              rowsOf(a.get()));
    EXPECT_EQ("u-al[Al]", sv(QDChatDialog::senderKey(dict(R"({"from": "u-al", "username": "Al"})").get())));
    EXPECT_FALSE(QDChatDialog::senderKey(dict("{}").get()));
}

TEST_F(ChatDialogTest, TypingEndsWithAMessageOrAfterItsTimeOut) {
    signIn(kOneToOne);
    chat->setTypingTimeout(0.05);
    NRef<QDChatDialog> a = dialog("A");
    events->take();

    // Typing, then a message: on, then off once.
    delegate->deliver(dialogPresence(R"({"type": "typing"})"));
    EXPECT_TRUE(a->isTyping());
    delegate->deliver(dialogMessage(dialogItem(5)));
    EXPECT_FALSE(a->isTyping());
    pumpFor(0.3);  // longer than the time-out: no second "off" may follow
    EXPECT_EQ((std::vector<std::string>{"typing on", "typing off"}), linesStarting(events->take(), "typing"));

    // Typing twice, then nothing: one "off" after the time-out of the second.
    delegate->deliver(dialogPresence(R"({"type": "typing"})"));
    delegate->deliver(dialogPresence(R"({"type": "typing"})"));
    ASSERT_TRUE(pumpUntil([&] { return !a->isTyping(); }));
    pumpFor(0.3);
    EXPECT_EQ((std::vector<std::string>{"typing on", "typing on", "typing off"}), events->take());
}

TEST_F(ChatDialogTest, ReceivedMessagesAreMarkedDeliveredOrReadByTheAutoReadFlag) {
    TimeZone zone("UTC");
    // uid 1 without a status, 2 sent, 3 delivered, 4 read, 5 the user's own, 6 without a sender.
    const std::string items = R"({"uid": 1, "from": "u-bob"}, {"uid": 2, "from": "u-bob", "status": 0},
        {"uid": 3, "from": "u-bob", "status": 1}, {"uid": 4, "from": "u-bob", "status": 2},
        {"uid": 5, "from": "u-me", "status": 0}, {"uid": 6, "status": 0})";
    for (bool autoRead : {false, true}) {
        chat = QDChat::create();
        delegate = nnew<FakeChatDelegate>();
        signIn(kOneToOne);
        NRef<QDChatDialog> a = dialog("A");
        a->setAutoRead(autoRead);
        delegate->sent.clear();
        delegate->deliver(dialogMessage(items));
        std::vector<std::string> sent;
        for (const NRef<NDictionary>& message : delegate->sent) sent.push_back(jsonText(message.get()));
        if (autoRead) {
            EXPECT_EQ(
                (std::vector<std::string>{
                    R"({"chatuid": "A", "content": [{"type": "read", "uids": [1, 2, 3]}], "tag": "presence"})"}),
                sent);
            EXPECT_EQ(0u, a->unreadUIDs()->count());
            continue;
        }
        EXPECT_EQ(
            (std::vector<std::string>{
                R"({"chatuid": "A", "content": [{"type": "delivered", "uids": [1, 2]}], "tag": "presence"})"}),
            sent);
        EXPECT_EQ("[1, 2, 3]", jsonText(a->unreadUIDs().get()));
        // The rows marked delivered now carry status 1.
        for (uint64_t i = 0; i < a->rowCount(); ++i) {
            NRef<NNumber> uid =
                QDChatHub::value<NNumber>(ncast<NDictionary>(a->rowAtIndex(i)).get(), kQDChatKeyUID);
            if (uid && (uid->intValue() == 1 || uid->intValue() == 2)) {
                EXPECT_EQ(kQDChatStatusDelivered, statusAt(a.get(), i));
            }
        }
        delegate->sent.clear();
        a->markActivatedRead();
        a->markActivatedRead();
        ASSERT_EQ(1u, delegate->sent.size());
        EXPECT_EQ(R"({"chatuid": "A", "content": [{"type": "read", "uids": [1, 2, 3]}], "tag": "presence"})",
                  jsonText(delegate->sent[0].get()));
    }
}

TEST_F(ChatDialogTest, SentTextIsCutIntoHashedChunksWithConsecutiveTemporaryIds) {
    std::vector<double> readings;
    chat = QDChat::create();
    chat->setClock([&] {
        readings.push_back(clockValue);
        clockValue += 0.5;
        return readings.back();
    });
    signIn(kOneToOne);
    NRef<QDChatDialog> a = dialog("A");
    const char16_t face[] = {0xD83D, 0xDE00};
    auto units = [](const std::u16string& s) { return NString::stringWithCharacters(s.data(), s.size()); };
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<uint64_t> chunks;  // lengths in units
        uint64_t dropped;
    } cases[] = {
        {"9000 units", std::u16string(9000, u'x'), {4000, 4000, 1000}, 0},
        {"2000 units more than a send takes", std::u16string(130000, u'y'), std::vector<uint64_t>(32, 4000),
         2000},
        {"a pair on the chunk boundary",
         std::u16string(3999, u'a') + std::u16string(face, 2) + std::u16string(10, u'b'),
         {3999, 12},
         0},
        {"a pair on the end of what a send takes",
         std::u16string(127999, u'c') + std::u16string(face, 2) + u"d",
         [] {
             std::vector<uint64_t> v(31, 4000);
             v.push_back(3999);
             return v;
         }(),
         3},
    };
    for (const Case& c : cases) {
        delegate->sent.clear();
        events->take();
        readings.clear();
        const uint32_t before = a->tmpuidCounter();
        const uint64_t rowsBefore = a->rowCount();
        EXPECT_EQ(c.dropped, a->sendText(units(c.text).get())) << c.name;
        ASSERT_EQ(1u, delegate->sent.size()) << c.name;
        NRef<NArray> items = QDChatHub::value<NArray>(delegate->sent[0].get(), kQDChatKeyContent);
        ASSERT_EQ(c.chunks.size(), items->count()) << c.name;
        std::u16string joined;
        std::set<std::string> hashes;
        for (uint64_t i = 0; i < items->count(); ++i) {
            NRef<NDictionary> item = ncast<NDictionary>(items->objectAtIndex(i));
            NRef<NString> body = QDChatHub::value<NString>(item.get(), kQDChatKeyBody);
            EXPECT_EQ(c.chunks[i], body->length()) << c.name << " chunk " << i;
            EXPECT_EQ(before + i + 1,
                      QDChatHub::value<NNumber>(item.get(), kQDChatKeyTmpUID)->unsignedIntValue());
            EXPECT_EQ("chat", sv(QDChatHub::value<NString>(item.get(), kQDChatKeyType)));
            for (uint64_t k = 0; k < body->length(); ++k) joined.push_back(body->characterAtIndex(k));
            // The hash is that of the chunk at one of the times the chat read while sending.
            const std::string hash = sv(QDChatHub::value<NString>(item.get(), kQDChatKeyHash));
            bool matched = false;
            for (double t : readings)
                matched = matched || sv(QDChatHub::chunkHash(body.get(), t).get()) == hash;
            EXPECT_TRUE(matched) << c.name << " chunk " << i;
            hashes.insert(hash);
        }
        EXPECT_EQ(items->count(), hashes.size()) << c.name << ": equal chunks get different hashes";
        EXPECT_EQ(c.text.substr(0, c.text.size() - c.dropped), joined) << c.name;
        // One event for all rows; the last chunk is the newest row.
        std::vector<std::string> lines = events->take();
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(0u, lines[0].find("insert 0,")) << c.name << ": " << lines[0];
        EXPECT_EQ(1u, linesStarting(lines, "insert").size()) << c.name;
        EXPECT_EQ(c.dropped ? std::vector<std::string>{"dropped " + std::to_string(c.dropped)}
                            : std::vector<std::string>{},
                  linesStarting(lines, "dropped"))
            << c.name;
        EXPECT_EQ(rowsBefore + c.chunks.size(), a->rowCount()) << c.name;
        EXPECT_EQ("t" + std::to_string(before + c.chunks.size()), rowsOf(a.get())[0]) << c.name;
    }
    // Nothing to send: nothing happens.
    delegate->sent.clear();
    events->take();
    EXPECT_EQ(0u, a->sendText(NSTR("")));
    EXPECT_EQ(0u, a->sendText(nullptr));
    EXPECT_TRUE(delegate->sent.empty());
    EXPECT_TRUE(events->take().empty());
}

TEST_F(ChatDialogTest, HistoryRequestsWaitTenSecondsUnlessAnAnswerCame) {
    TimeZone zone("UTC");
    clockStep = 0;
    signIn(kOneToOne);
    NRef<QDChatDialog> a = dialog("A");
    auto historyRequests = [&] { return delegate->sentQueries(kQDChatQueryGetHistory); };

    a->requestHistory();
    ASSERT_EQ(1u, historyRequests().size());
    EXPECT_EQ(
        R"({"content": [{"chatuid": "A", "count": 30, "from": 0, "query": "get-history"}], "tag": "iq"})",
        jsonText(historyRequests()[0].get()));
    clockValue += 1;
    a->requestHistory();
    clockValue += 9;  // 10 s after the first: not yet
    a->requestHistory();
    EXPECT_EQ(1u, historyRequests().size());
    clockValue += 0.5;
    a->requestHistory();
    EXPECT_EQ(2u, historyRequests().size());
    // An answer lets the next request go at once; it asks from the oldest numbered message.
    delegate->deliver(dialogMessage(dialogItem(8) + "," + dialogItem(9)));
    a->sendText(NSTR("own"));
    a->requestHistory();
    ASSERT_EQ(3u, historyRequests().size());
    EXPECT_EQ(
        R"({"content": [{"chatuid": "A", "count": 30, "from": 8, "query": "get-history"}], "tag": "iq"})",
        jsonText(historyRequests()[2].get()));

    // Rows that all lack a uid give an item without "from".
    chat = QDChat::create();
    chat->setClock([this] { return clockValue; });
    delegate = nnew<FakeChatDelegate>();
    signIn(kOneToOne);
    NRef<QDChatDialog> b = dialog("A");
    b->sendText(NSTR("only mine"));
    b->requestHistory();
    ASSERT_EQ(1u, historyRequests().size());
    EXPECT_EQ(R"({"content": [{"chatuid": "A", "count": 30, "query": "get-history"}], "tag": "iq"})",
              jsonText(historyRequests()[0].get()));
}

TEST_F(ChatDialogTest, UnreadCountsFollowTheHubExceptRisesOfTheDialogOnScreen) {
    signIn(R"({"query": "set-chats", "selfuid": "u-me", "chats": [
        {"chatuid": "A", "counter": 1, "participants": [{"uid": "u-bob"}]},
        {"chatuid": "B", "counter": 4, "participants": [{"uid": "u-carol"}]}]})");
    NRef<QDChatDialog> a = dialog("A");
    NRef<QDChatDialog> b = dialog("B");
    EXPECT_EQ(1u, a->unreadCount());
    EXPECT_EQ(4u, b->unreadCount());
    events->take();
    // The lines of one item, sorted (the dialogs see it in the dictionary's order); the chat's total
    // comes last.
    auto counts = [&](const std::string& given) {
        delegate->deliver(R"({"tag": "iq", "content": [{"query": "set-unread-counts", "counts": )" + given +
                          "}]}");
        std::vector<std::string> lines = events->take();
        EXPECT_TRUE(!lines.empty() && lines.back().rfind("unread ", 0) == 0) << given;
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    // Every dialog sees the item; then the chat's total.
    EXPECT_EQ((std::vector<std::string>{"count 0", "count 2", "unread 2"}), counts(R"({"A": 2, "B": 0})"));
    // The dialog on screen: a rise is quiet, a fall is told; its count is not in the total.
    a->setAutoRead(true);
    EXPECT_EQ((std::vector<std::string>{"unread 0"}), counts(R"({"A": 5})"));
    EXPECT_EQ(5u, a->unreadCount());
    EXPECT_EQ((std::vector<std::string>{"count 3", "unread 0"}), counts(R"({"A": 3})"));
    // Counts without this chat, of the wrong type, or no dictionary at all change nothing.
    EXPECT_EQ((std::vector<std::string>{"unread 0"}), counts(R"({"C": 3, "B": "7"})"));
    EXPECT_EQ((std::vector<std::string>{"unread 0"}), counts(R"("no")"));
    EXPECT_EQ(3u, a->unreadCount());
    EXPECT_EQ(0u, b->unreadCount());
}

TEST_F(ChatDialogTest, PartnerStatusAndSubtitles) {
    signIn(R"({"query": "set-chats", "selfuid": "u-me", "chats": [
        {"chatuid": "A", "participants": [{"uid": "u-bob", "lastseen": "$date:2024-03-02T10:00:00Z"}]},
        {"chatuid": "N", "participants": [{"uid": "u-nil", "lastseen": "never"}]}]})");
    NRef<QDChatDialog> a = dialog("A");
    NRef<QDChatDialog> never = dialog("N");
    EXPECT_EQ("Never been online", sv(never->subtitle()));
    EXPECT_EQ(0u, sv(a->subtitle()).find("Last seen ")) << sv(a->subtitle());
    EXPECT_GT(sv(a->subtitle()).size(), std::string("Last seen ").size());
    EXPECT_FALSE(a->isOnline());
    events->take();

    struct Step {
        const char* item;
        bool connected;
        std::string subtitle;
        std::vector<std::string> events;
    } steps[] = {
        {R"({"query": "set-user-status", "uid": "u-bob", "status": "online"})",
         true,
         "Online",
         {"users A", "chat changed"}},
        {R"({"query": "set-user-status", "uid": "u-other", "status": "online"})", true, "Online", {}},
        {R"({"query": "set-user-status", "uid": "u-bob", "status": "away"})",
         true,
         "Online",
         {"users A", "chat changed"}},
        {R"({"query": "set-user-status", "uid": "u-bob", "status": "online"})",
         false,
         "Offline",
         {"users A", "chat changed"}},
    };
    for (const Step& s : steps) {
        delegate->connected = s.connected;
        delegate->deliver(std::string(R"({"tag": "iq", "content": [)") + s.item + "]}");
        EXPECT_EQ(s.subtitle, sv(a->subtitle())) << s.item;
        EXPECT_EQ(s.events, events->take()) << s.item;
    }
    EXPECT_FALSE(a->lastSeen());
}

TEST_F(ChatDialogTest, UserStatusChangesOnlyTheFirstMatchingDialog) {
    signIn(R"({"query": "set-chats", "selfuid": "u-me", "chats": [
        {"chatuid": "A", "participants": [{"uid": "u-bob", "lastseen": "$date:2024-03-02T10:00:00Z"}]},
        {"chatuid": "B", "participants": [{"uid": "u-bob", "lastseen": "$date:2024-03-02T10:00:00Z"}]},
        {"chatuid": "G", "participants": [{"uid": "u-bob"}, {"uid": "u-al"}]}]})");
    // The first one-to-one dialog of the dictionary's order takes it; the other keeps its date.
    NRef<NArray> order = chat->dialogs()->allValues();
    std::vector<NRef<QDChatDialog>> oneToOne;
    for (uint64_t i = 0; i < order->count(); ++i) {
        NRef<QDChatDialog> d = ncast<QDChatDialog>(order->objectAtIndex(i));
        if (!d->isGroup()) oneToOne.push_back(d);
    }
    ASSERT_EQ(2u, oneToOne.size());
    delegate->deliver(
        R"({"tag": "iq", "content": [{"query": "set-user-status", "uid": "u-bob", "status": "online"}]})");
    EXPECT_FALSE(oneToOne[0]->lastSeen()) << sv(oneToOne[0]->chatUID());
    EXPECT_TRUE(ncast<NDate>(oneToOne[1]->lastSeen())) << sv(oneToOne[1]->chatUID());
}

TEST_F(ChatDialogTest, TitlesComeFromTheHubsNameTheUserTableOrTheUID) {
    struct Case {
        const char* participants;
        const char* title;
        const char* secondary;
        bool group;
    } cases[] = {
        {R"([{"uid": "u-bob", "name": "Bob", "machineuid": "m-1"}])", "Bob (m-1)", "", false},
        {R"([{"uid": "u-rob", "name": "Hub name"}])", "Robert", "u-rob", false},
        {R"([{"uid": "u-carol", "name": "Carol"}])", "u-carol", "", false},
        {R"([{"uid": "u-empty"}])", "u-empty", "", false},
        {R"([])", "", "", false},
        {R"([{"uid": "u-bob", "name": "Bob", "machineuid": "m-1"}, {"uid": "u-rob"},
             {"uid": "u-carol", "lastseen": "$date:2024-03-02T10:00:00Z"}])",
         "Bob (m-1), Robert, u-carol", "Members: 3; online: 2", true},
    };
    for (const Case& c : cases) {
        chat = QDChat::create();
        signIn(std::string(R"({"query": "set-chats", "selfuid": "u-me",
            "users": {"u-rob": {"info": {"name": "Robert"}}, "u-empty": {"info": {"name": ""}}},
            "chats": [{"chatuid": "A", "participants": )") +
               c.participants + "}]}");
        NRef<QDChatDialog> a = dialog("A");
        EXPECT_EQ(c.title, sv(a->title())) << c.participants;
        EXPECT_EQ(c.secondary, sv(a->secondaryTitle())) << c.participants;
        EXPECT_EQ(c.group, a->isGroup()) << c.participants;
    }
    // While the delegate is not connected a group shows only its size.
    delegate->connected = false;
    EXPECT_EQ("Members: 3", sv(chat->dialogForChatUID(NSTR("A"))->groupSubtitle()));
    // A profile image only for a one-to-one dialog whose partner's record has one.
    chat = QDChat::create();
    signIn(R"({"query": "set-chats", "selfuid": "u-me",
        "users": {"u-rob": {"info": {"name": "Robert", "profileimage": {"url": "https://img.example.com/r"}}}},
        "chats": [{"chatuid": "A", "participants": [{"uid": "u-rob"}]},
                  {"chatuid": "G", "participants": [{"uid": "u-rob"}, {"uid": "u-al"}]}]})");
    EXPECT_EQ(R"({"url": "https://img.example.com/r"})",
              jsonText(chat->dialogForChatUID(NSTR("A"))->profileImage().get()));
    EXPECT_FALSE(chat->dialogForChatUID(NSTR("G"))->profileImage());
    EXPECT_EQ("Robert", sv(chat->dialogForChatUID(NSTR("G"))->displayNameForUID(NSTR("u-rob"))));
    EXPECT_FALSE(chat->dialogForChatUID(NSTR("G"))->displayNameForUID(NSTR("u-zz")));
}

}  // namespace
