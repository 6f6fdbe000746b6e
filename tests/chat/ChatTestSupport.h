// Helpers of the chat tests: hub messages written as JSON (with "$date:..." for dates), a scripted
// chat delegate that records what the chat sends, and a recorder of the chat's and the dialogs'
// events.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "chat/QDChat.h"
#include "chat/QDChatDialog.h"
#include "chat/QDChatHub.h"
#include "discovery/QDNetScannerInet.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NIndexSet.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NJSON.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"

namespace chattest {

inline NRef<NString> ns(const std::string& text) {
    return NString::stringWithBytes(text.data(), text.size(), NStringEncodingUTF8);
}

inline std::string sv(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string("(null)");
}

inline std::string sv(const NRef<NString>& text) {
    return sv(text.get());
}

// A mutable copy of a JSON value in which every string "$date:<ISO 8601>" is that date.
inline NRef<NObject> withDates(NObject* value) {
    if (NDictionary* dictionary = ncast<NDictionary>(value)) {
        NRef<NMutableDictionary> copy = NMutableDictionary::dictionary();
        NRef<NArray> keys = dictionary->allKeys();
        for (uint64_t i = 0; i < keys->count(); ++i) {
            NObject* key = keys->objectAtIndexNoRetain(i);
            copy->setObjectForKey(withDates(dictionary->objectForKeyNoRetain(key)).get(), key);
        }
        return copy;
    }
    if (NArray* array = ncast<NArray>(value)) {
        NRef<NMutableArray> copy = NMutableArray::array();
        for (uint64_t i = 0; i < array->count(); ++i)
            copy->addObject(withDates(array->objectAtIndexNoRetain(i)).get());
        return copy;
    }
    if (NString* text = ncast<NString>(value)) {
        const std::string s = sv(text);
        if (s.rfind("$date:", 0) == 0) {
            NRef<NDate> date = NDate::dateWithISO8601String(ns(s.substr(6)).get());
            EXPECT_TRUE(date) << s;
            return date;
        }
    }
    return NRef<NObject>(value);
}

inline NRef<NObject> json(const std::string& text) {
    NRef<NData> data = NData::dataWithBytes(text.data(), text.size());
    NRef<NObject> value = NJSON::objectWithData(data.get());
    EXPECT_TRUE(value) << text;
    return value ? withDates(value.get()) : nullptr;
}

inline NRef<NDictionary> dict(const std::string& text) {
    NRef<NDictionary> value = ncast<NDictionary>(json(text));
    EXPECT_TRUE(value) << text;
    return value;
}

inline NRef<NArray> array(const std::string& text) {
    NRef<NArray> value = ncast<NArray>(json(text));
    EXPECT_TRUE(value) << text;
    return value;
}

// A value as compact JSON text (dates as their ISO 8601 text), for comparisons in messages.
inline std::string jsonText(NObject* value) {
    if (!value) return "null";
    if (NDate* date = ncast<NDate>(value)) return "\"" + sv(date->iso8601String()) + "\"";
    if (NDictionary* dictionary = ncast<NDictionary>(value)) {
        NRef<NArray> keys = dictionary->allKeys();
        std::vector<std::string> names;
        std::vector<std::pair<std::string, NObject*>> entries;
        for (uint64_t i = 0; i < keys->count(); ++i) {
            NObject* key = keys->objectAtIndexNoRetain(i);
            NString* name = ncast<NString>(key);
            entries.emplace_back(name ? sv(name) : sv(key->description()),
                                 dictionary->objectForKeyNoRetain(key));
        }
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string out = "{";
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i) out += ", ";
            out += "\"" + entries[i].first + "\": " + jsonText(entries[i].second);
        }
        return out + "}";
    }
    if (NArray* list = ncast<NArray>(value)) {
        std::string out = "[";
        for (uint64_t i = 0; i < list->count(); ++i)
            out += (i ? ", " : "") + jsonText(list->objectAtIndexNoRetain(i));
        return out + "]";
    }
    if (NString* string = ncast<NString>(value)) return "\"" + sv(string) + "\"";
    return sv(value->description());
}

inline std::vector<uint64_t> indexes(NIndexSet* set) {
    std::vector<uint64_t> out;
    for (uint64_t i = set ? set->firstIndex() : NNotFound; set && i != NNotFound;
         i = set->indexGreaterThanIndex(i))
        out.push_back(i);
    return out;
}

// The chat's way to the hub as the tests script it: states, the status of a send, and every message
// the chat sends (copies, in order).
class FakeChatDelegate : public NObject, public MQDChatDelegate {
    N_OBJECT(FakeChatDelegate)
public:
    void* cast(const char* token) override {
        N_CAST_AS(FakeChatDelegate)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDChatDelegate)
        return nullptr;
    }
    StateObservers& stateObservers() override { return stateObservers_; }
    ChatMessageHandlers& chatMessageHandlers() override { return messageHandlers_; }
    ChatFailureHandlers& chatFailureHandlers() override { return failureHandlers_; }
    bool isConnected() override { return connected; }
    bool isLoggedIn() override { return connected && loggedIn; }
    bool isHubActive() override { return hubActive; }
    NRef<NString> hubActivationURL() override { return ns("https://hub.example.com/activate"); }
    int32_t sendChatMessage(NDictionary* message) override {
        if (!message) return -1;
        sent.push_back(ncast<NDictionary>(withDates(message)));
        return sendStatus;
    }

    // Changes the states and tells the listeners, as the scanner does.
    void setStates(bool isConnected_, bool isLoggedIn_, bool isHubActive_ = true) {
        connected = isConnected_;
        loggedIn = isLoggedIn_;
        hubActive = isHubActive_;
        stateObservers_.perform();
    }
    void deliver(NDictionary* message) { messageHandlers_.perform(NRef<NDictionary>(message)); }
    void deliver(const std::string& message) { deliver(dict(message).get()); }
    void fail(NDictionary* message, int32_t status) {
        failureHandlers_.perform(NRef<NDictionary>(message), status);
    }

    // The sent messages whose first item has this "query", or whose tag is this presence type.
    std::vector<NRef<NDictionary>> sentQueries(const char* query) {
        std::vector<NRef<NDictionary>> found;
        for (const NRef<NDictionary>& message : sent) {
            NRef<NArray> content = QDChatHub::value<NArray>(message.get(), kQDChatKeyContent);
            NRef<NDictionary> item =
                content && content->count() ? ncast<NDictionary>(content->objectAtIndex(0)) : nullptr;
            if (QDChatHub::hasString(item.get(), kQDChatKeyQuery, query) ||
                QDChatHub::hasString(item.get(), kQDChatKeyType, query))
                found.push_back(message);
        }
        return found;
    }
    std::vector<NRef<NDictionary>> sentTexts() {
        std::vector<NRef<NDictionary>> found;
        for (const NRef<NDictionary>& message : sent)
            if (QDChatHub::hasString(message.get(), kQDChatKeyTag, kQDChatTagMessage))
                found.push_back(message);
        return found;
    }

    bool connected = false;
    bool loggedIn = false;
    bool hubActive = true;
    int32_t sendStatus = 0;
    std::vector<NRef<NDictionary>> sent;

private:
    StateObservers stateObservers_;
    ChatMessageHandlers messageHandlers_;
    ChatFailureHandlers failureHandlers_;
};

// The events of a chat and of the dialogs it is told to watch, as lines in firing order.
class ChatEvents : public NObject {
    N_OBJECT(ChatEvents)
public:
    void* cast(const char* token) override {
        N_CAST_AS(ChatEvents)
        return NObject::cast(token);
    }
    void watchChat(QDChat* chat) {
        chat->chatDidChange().addMethod(this, &ChatEvents::chatChanged);
        chat->chatDidChangeUnreadCount().addMethod(this, &ChatEvents::unreadChanged);
        chat->chatDidReceiveMessage().addMethod(this, &ChatEvents::received);
    }
    void watch(QDChatDialog* dialog) {
        dialog->dialogDidChangeUsers().addMethod(this, &ChatEvents::usersChanged);
        dialog->dialogDidInsertRows().addMethod(this, &ChatEvents::inserted);
        dialog->dialogDidUpdateRows().addMethod(this, &ChatEvents::updated);
        dialog->dialogDidChangeUnreadCount().addMethod(this, &ChatEvents::countChanged);
        dialog->dialogDidChangeTyping().addMethod(this, &ChatEvents::typingChanged);
        dialog->dialogDidDropText().addMethod(this, &ChatEvents::dropped);
    }
    void unwatch(QDChatDialog* dialog) {
        dialog->dialogDidChangeUsers().removeSelectorsForTarget(this);
        dialog->dialogDidInsertRows().removeSelectorsForTarget(this);
        dialog->dialogDidUpdateRows().removeSelectorsForTarget(this);
        dialog->dialogDidChangeUnreadCount().removeSelectorsForTarget(this);
        dialog->dialogDidChangeTyping().removeSelectorsForTarget(this);
        dialog->dialogDidDropText().removeSelectorsForTarget(this);
    }
    void unwatchChat(QDChat* chat) {
        chat->chatDidChange().removeSelectorsForTarget(this);
        chat->chatDidChangeUnreadCount().removeSelectorsForTarget(this);
        chat->chatDidReceiveMessage().removeSelectorsForTarget(this);
    }

    void chatChanged(NRef<QDChat>) { lines.push_back("chat changed"); }
    void unreadChanged(NRef<QDChat>, uint64_t total) { lines.push_back("unread " + std::to_string(total)); }
    void received(NRef<QDChatDialog> dialog, NRef<NDictionary> description) {
        lines.push_back("received " + sv(dialog->chatUID()) + " " + jsonText(description.get()));
    }
    void usersChanged(NRef<QDChatDialog> dialog) { lines.push_back("users " + sv(dialog->chatUID())); }
    void inserted(NRef<QDChatDialog>, NRef<NIndexSet> rows) { lines.push_back("insert " + join(rows.get())); }
    void updated(NRef<QDChatDialog>, NRef<NIndexSet> rows, NRef<NDictionary> pairs) {
        lines.push_back("update " + join(rows.get()) + " " + jsonText(pairs.get()));
    }
    void countChanged(NRef<QDChatDialog>, uint64_t count) {
        lines.push_back("count " + std::to_string(count));
    }
    void typingChanged(NRef<QDChatDialog>, bool typing) {
        lines.push_back(typing ? "typing on" : "typing off");
    }
    void dropped(NRef<QDChatDialog>, uint64_t units) { lines.push_back("dropped " + std::to_string(units)); }

    static std::string join(NIndexSet* rows) {
        std::string out;
        for (uint64_t i : indexes(rows)) out += (out.empty() ? "" : ",") + std::to_string(i);
        return out;
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }

    std::vector<std::string> lines;
};

// A chat over a scripted delegate, its events recorded, its clock in the test's hand (it moves by
// half a second at each reading, so two chunks of one text get different times).
class ChatTest : public ::testing::Test {
protected:
    void SetUp() override {
        chat = QDChat::create();
        chat->setClock([this] {
            const double now = clockValue;
            clockValue += clockStep;
            return now;
        });
        events->watchChat(chat.get());
    }
    void TearDown() override {
        for (const NRef<QDChatDialog>& dialog : watched) events->unwatch(dialog.get());
        events->unwatchChat(chat.get());
        chat->setDelegate(nullptr);
    }

    // Connected and logged in, then the chat list (a "set-chats" item given as JSON).
    void signIn(const std::string& setChats) {
        delegate->connected = true;
        delegate->loggedIn = true;
        chat->setDelegate(delegate.get());
        delegate->deliver(R"({"tag": "iq", "content": [)" + setChats + "]}");
    }
    // A dialog of the chat whose events are recorded.
    NRef<QDChatDialog> dialog(const char* chatUID) {
        NRef<QDChatDialog> found = chat->dialogForChatUID(ns(chatUID).get());
        EXPECT_TRUE(found) << chatUID;
        if (found) {
            events->watch(found.get());
            watched.push_back(found);
        }
        return found;
    }

    double clockValue = 757000000.0;
    double clockStep = 0.5;
    NRef<QDChat> chat;
    NRef<FakeChatDelegate> delegate = nnew<FakeChatDelegate>();
    NRef<ChatEvents> events = nnew<ChatEvents>();
    std::vector<NRef<QDChatDialog>> watched;
};

// The rows of a dialog as text: a message by its uid ("t<tmpuid>" without one), a day marker as
// "|<local date>".
inline std::vector<std::string> rowsOf(QDChatDialog* dialog) {
    std::vector<std::string> rows;
    for (uint64_t i = 0; i < dialog->rowCount(); ++i) {
        NRef<NObject> row = dialog->rowAtIndex(i);
        if (NRef<NDate> day = ncast<NDate>(row)) {
            int32_t d = 0, m = 0, y = 0;
            day->getComponents(false, &d, &m, &y, nullptr, nullptr, nullptr, nullptr);
            char text[32];
            std::snprintf(text, sizeof text, "|%04d-%02d-%02d", y, m, d);
            rows.push_back(text);
            continue;
        }
        NRef<NDictionary> message = ncast<NDictionary>(row);
        NRef<NNumber> uid = QDChatHub::value<NNumber>(message.get(), kQDChatKeyUID);
        NRef<NNumber> tmpuid = QDChatHub::value<NNumber>(message.get(), kQDChatKeyTmpUID);
        rows.push_back(uid ? std::to_string(uid->longLongValue())
                           : "t" + (tmpuid ? std::to_string(tmpuid->longLongValue()) : std::string("?")));
    }
    return rows;
}

inline int64_t statusAt(QDChatDialog* dialog, uint64_t index) {
    NRef<NNumber> status =
        QDChatHub::value<NNumber>(ncast<NDictionary>(dialog->rowAtIndex(index)).get(), kQDChatKeyStatus);
    return status ? status->longLongValue() : -1;
}

// Only the lines that begin with the prefix.
inline std::vector<std::string> linesStarting(const std::vector<std::string>& lines,
                                              const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

}  // namespace chattest
