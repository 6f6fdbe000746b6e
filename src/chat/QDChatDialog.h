// One conversation of the chat: a one-to-one chat with the user of a remote computer, or a group.
//
// A dialog holds its participants and their user records, the titles of the dialog list, the unread
// counter, the typing state and the rows of the history view: message rows (mutable dictionaries
// with the keys of a hub message record, QDChatHub.h) and day markers (the NDate of the older of
// its two neighbours), index 0 the newest. It applies the "message" and "presence" hub messages of
// its chatuid that the chat routes to it, drops duplicates (the same non-empty "hash" or the same
// "uid"), sends the user's text cut into chunks of at most 4000 units (never splitting a surrogate
// pair) with a temporary id and a hash each, and sends the typing, delivered and read marks.
//
// The user's own messages stay pending (status 3) until the hub's "sent" presence gives them their
// uid. A send the delegate refuses, or a hub request that fails, puts its messages in the failed
// state (status 4); `retryFailedMessages` sends them again. Pending and failed messages survive the
// chat going offline (the chat keeps them per chatuid) and are sent again after the next login.
//
// Events (selector lists; a run-loop record turns a call into a queued call on the GUI thread):
// dialogDidChangeUsers (dialog), dialogDidInsertRows (dialog, inserted indexes),
// dialogDidUpdateRows (dialog, changed indexes, tmpuid -> uid), dialogDidChangeUnreadCount (dialog,
// count), dialogDidChangeTyping (dialog, typing), dialogDidDropText (dialog, units dropped from a
// text longer than a send takes). Indexes are those of the rows after the operation.
//
// Threads: the GUI thread only, no lock; the typing timer runs on the main run loop. Lifetime: made by
// the chat while it applies a chat list; lives as long as someone holds it. Its chat is not retained:
// once the chat is gone the dialog sends nothing.
//
// Log tag "ChatDialog". Message texts never reach the log.
#pragma once

#include <cstdint>
#include <memory>

#include "chat/MQDChat.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NIndexSet.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"
#include "foundation/thread/NTimer.h"
#include "foundation/time/NDate.h"

class QDChatDialog : public NObject {
    N_OBJECT(QDChatDialog)
public:
    using UsersEvent = NSelectorList<NRef<QDChatDialog>>;
    using RowsEvent = NSelectorList<NRef<QDChatDialog>, NRef<NIndexSet>>;
    using UpdateEvent = NSelectorList<NRef<QDChatDialog>, NRef<NIndexSet>, NRef<NDictionary>>;
    using CountEvent = NSelectorList<NRef<QDChatDialog>, uint64_t>;
    using TypingEvent = NSelectorList<NRef<QDChatDialog>, bool>;

    // The chat's weak link: the cell holds the chat while it lives and null afterwards.
    using ChatLink = std::shared_ptr<MQDChat*>;

    explicit QDChatDialog(ChatLink chat);
    void* cast(const char* token) override;
    // "<QDChatDialog: chatuid, unread n\nparticipants (...)>".
    NRef<NString> description() override;

    // ---- accessors ----
    NRef<NString> chatUID() { return chatUID_; }
    NRef<MQDChat> chat();
    NRef<NString> title() { return title_; }
    NRef<NString> secondaryTitle() { return secondaryTitle_; }
    // The status line of a one-to-one dialog ("Online", "Offline", "Last seen ...", "Never been online").
    NRef<NString> subtitle();
    // The member line of a group ("Members: n; online: m").
    NRef<NString> groupSubtitle();
    NRef<NMutableArray> participants() { return participants_; }
    NRef<NMutableDictionary> users() { return users_; }
    bool isGroup() const { return group_; }
    // The "lastseen" of the first participant (null without participants or without the key).
    NRef<NObject> lastSeen();
    bool isOnline();
    uint64_t unreadCount() const { return unreadCount_; }
    bool isTyping() const { return typingTimer_ != nullptr; }
    void setAutoRead(bool autoRead) { autoRead_ = autoRead; }
    bool isAutoRead() const { return autoRead_; }
    uint64_t rowCount() { return rows_->count(); }
    // A message row (NMutableDictionary) or a day marker (NDate); null past the end.
    NRef<NObject> rowAtIndex(uint64_t index);
    bool isFirstMessageAtRow(uint64_t index);
    // The display name of the first participant with that uid; null when none.
    NRef<NString> displayNameForUID(NString* uid);
    // The "profileimage" of the partner's user record; null for a group or without one.
    NRef<NDictionary> profileImage();
    // The row indexes of a sender's messages (see `senderKey`); null for an unknown sender.
    NRef<NIndexSet> rowsOfSender(NString* senderKey);
    uint32_t tmpuidCounter() const { return tmpuidCounter_; }
    double lastHistoryRequest() const { return lastHistoryRequest_; }
    NRef<NArray> unreadUIDs() { return NArray::arrayWithArray(unreadUIDs_.get()); }

    // ---- hub input (from the chat) ----
    // Takes a chat element of "set-chats" with the user records of its participants.
    void updateWithChat(NDictionary* chat, NDictionary* users);
    // A "message" or "presence" of this dialog: true when rows were inserted.
    bool handleMessage(NDictionary* message);
    bool handleMessages(NArray* content);
    void handlePresence(NArray* content);
    // An "iq" item other than "set-chats": true when the participant's state changed.
    bool handleQuery(NDictionary* item);
    // Inserts a message record (own: as the user's pending message with its tmpuid); the inserted
    // row indexes (markers included), empty when nothing was inserted.
    NRef<NMutableIndexSet> insertMessage(NDictionary* record, bool own, NNumber* tmpuid);

    // ---- sending ----
    // Sends the text (at most 128000 units; the rest is dropped and dialogDidDropText says how many
    // units). Answers the number of units dropped.
    uint64_t sendText(NString* text);
    void sendTyping();
    void sendDelivered(NArray* uids);
    void sendRead(NArray* uids);
    void markActivatedRead();
    void requestHistory();

    // ---- the user's own unacknowledged messages ----
    bool hasPendingMessages() { return pendingMessages_->count() > 0; }
    // The pending rows (status 3 or 4), in sending order.
    NRef<NArray> pendingMessages() { return NArray::arrayWithArray(pendingMessages_.get()); }
    // {"chatuid", "tag": "message", "content": copies of the pending rows, each with status 3}; the
    // rows themselves go back to status 3 (a failed row is being sent again).
    NRef<NDictionary> pendingMessagesMessage();
    // Sends every failed message again (status 3 until the hub answers); false when there was none.
    bool retryFailedMessages();
    // Sends the failed message with this tmpuid again; false when no failed message has it.
    bool retryMessageWithTmpuid(NNumber* tmpuid);
    // Puts the pending messages whose tmpuid one of the items carries into the failed state.
    void markMessagesFailed(NArray* items);
    // Takes back pending rows kept while the dialog was gone (the chat went offline): each becomes
    // the newest row again, pending, and the tmpuid counter moves past their tmpuids.
    void restorePendingMessages(NArray* rows);

    // ---- order and days ----
    // The dialog list's order (see QDChat.h): -1 when a comes first.
    static int compare(QDChatDialog* a, QDChatDialog* b);
    // Both are message rows with a date "ts" whose local year, month or day differ.
    static bool isDifferentDay(NObject* a, NObject* b);
    // "from", "username", "from[username]" or null.
    static NRef<NString> senderKey(NDictionary* row);

    // ---- events ----
    UsersEvent& dialogDidChangeUsers() { return didChangeUsers_; }
    RowsEvent& dialogDidInsertRows() { return didInsertRows_; }
    UpdateEvent& dialogDidUpdateRows() { return didUpdateRows_; }
    CountEvent& dialogDidChangeUnreadCount() { return didChangeUnreadCount_; }
    TypingEvent& dialogDidChangeTyping() { return didChangeTyping_; }
    CountEvent& dialogDidDropText() { return didDropText_; }

protected:
    ~QDChatDialog() override;

private:
    NRef<NMutableIndexSet> insertNewestRow(NMutableDictionary* row);
    NRef<NMutableIndexSet> insertRowAfter(uint64_t a, NMutableDictionary* row);
    // What every row insertion notes: the row's hash; the uid order is to be looked at again.
    void noteInsertedRow(NMutableDictionary* row);
    // True when every message row has a "uid" and they fall strictly from the newest row to the oldest
    // (looked at again after a row came in some other way or a row got its uid).
    bool rowsDescendByUID();
    // With the rows descending by uid: the oldest message row whose uid is greater than `uid`,
    // NNotFound when there is none.
    uint64_t oldestRowWithGreaterUID(NNumber* uid);
    void updateSenderRows(NMutableDictionary* row, uint64_t newIndex, uint64_t first, uint64_t count);
    void updateTitles();
    // The display name of a participant and where it came from (2 its own name and machine, 1 the
    // user table, 0 its uid).
    NRef<NString> displayNameForParticipant(NDictionary* participant, int32_t* source);
    bool hasDisconnectedDelegate();
    // Sets the status of the rows of those uids and reports the changed ones.
    void setStatusForMessages(NArray* uids, int32_t status);
    // Sets the status of pending rows and reports the changed ones.
    void setStatusForPendingRows(NArray* rows, int32_t status);
    // Sends a message of the user's rows; a refused send puts them in the failed state.
    void sendOwnRows(NDictionary* message, NArray* rows);
    void stopTyping(bool report);
    void typingTimerFired(NRef<NTimer> timer);
    int32_t sendToChat(NDictionary* message);
    uint64_t indexOfRow(NObject* row) { return indexOfIdentical(rows_.get(), row); }
    // The index of that very object (not an equal one) in the array, or NNotFound.
    static uint64_t indexOfIdentical(NArray* array, NObject* object);

    ChatLink chat_;
    NRef<NString> chatUID_;
    NRef<NMutableArray> participants_;
    NRef<NMutableDictionary> users_;
    bool group_ = false;
    NRef<NString> title_;
    NRef<NString> secondaryTitle_;
    uint64_t unreadCount_ = 0;
    NRef<NMutableArray> rows_;
    NRef<NMutableDictionary> messagesByUID_;
    NRef<NMutableArray> pendingMessages_;
    NRef<NMutableDictionary> pendingByTmpuid_;
    NRef<NMutableDictionary> senderRows_;
    // Every non-empty "hash" of the rows (a row's hash never changes once it is in).
    NRef<NMutableDictionary> rowHashes_;
    // Whether the rows descend by uid (rowsDescendByUID): not looked at yet, yes, no.
    enum class UIDOrder { kUnknown, kDescending, kOther };
    UIDOrder uidOrder_ = UIDOrder::kUnknown;
    NRef<NMutableArray> unreadUIDs_;
    uint32_t tmpuidCounter_ = 0;
    double lastHistoryRequest_ = 0;
    NRef<NTimer> typingTimer_;
    bool autoRead_ = false;
    UsersEvent didChangeUsers_;
    RowsEvent didInsertRows_;
    UpdateEvent didUpdateRows_;
    CountEvent didChangeUnreadCount_;
    TypingEvent didChangeTyping_;
    CountEvent didDropText_;
};
