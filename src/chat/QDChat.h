// The process-wide chat client.
//
// The chat follows the cloud gateway session through its delegate (the cloud machine-list scanner,
// discovery/QDNetScannerInet.h): when the session is connected and logged in and the hub is active it
// asks the hub for its chats ("get-chats", once per login), keeps the user's own uid, the table of
// users and one dialog (QDChatDialog.h) per chat in display order, routes every incoming hub message
// to its dialog or applies it itself, and tells the chat window what changed through three events. It
// sends nothing itself: every hub message goes to the delegate. While the session is offline or the
// hub inactive, dialogs and users are dropped.
//
// The user's own messages that the hub has not acknowledged when the dialogs are dropped are kept per
// chatuid; after the first chat list that follows the next login they return to their dialogs and are
// sent again. A hub request that fails reaches the chat through the delegate's failure listeners: the
// messages it carried go into the failed state, from which the user can send them again.
//
// Dialog order: dialogs whose first participant is online (no "lastseen") first, then those with a
// "lastseen" date, oldest first, then those with another "lastseen" value; ties by chatuid.
//
// Events (selector lists): chatDidChange (chat), chatDidChangeUnreadCount (chat, total of the dialogs
// that are not auto-read), chatDidReceiveMessage (dialog, description with the keys
// "kMessageDescriptionIsNewKey", "kMessageDescriptionFromKey", "kMessageDescriptionTextKey" and
// "kMessageDescriptionUsernameKey").
//
// Threads: the GUI thread only, no lock. The delegate calls its lists there (direct records of the
// chat), and the chat calls its own events there, inside the operation that causes them.
// Lifetime: a class-factory singleton ("QDChat", `shared`); tests make their own with `create`.
//
// Log tag "Chat". Message texts never reach the log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "chat/MQDChat.h"
#include "chat/QDChatDialog.h"
#include "discovery/QDNetScannerInet.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"

// Keys of the description of a received message.
constexpr char kMessageDescriptionIsNewKey[] = "kMessageDescriptionIsNewKey";
constexpr char kMessageDescriptionFromKey[] = "kMessageDescriptionFromKey";
constexpr char kMessageDescriptionTextKey[] = "kMessageDescriptionTextKey";
constexpr char kMessageDescriptionUsernameKey[] = "kMessageDescriptionUsernameKey";

class QDChat : public NObject, public MQDChat {
    N_OBJECT(QDChat)
public:
    using ChatEvent = NSelectorList<NRef<QDChat>>;
    using UnreadEvent = NSelectorList<NRef<QDChat>, uint64_t>;
    using MessageEvent = NSelectorList<NRef<QDChatDialog>, NRef<NDictionary>>;

    QDChat();
    void* cast(const char* token) override;

    // The shared chat (class-factory singleton "QDChat"); null when the factory has none.
    static NRef<QDChat> shared();
    // A chat of its own (the factory's creator; tests).
    static NRef<QDChat> create();

    // ---- the delegate ----
    // Leaves the old delegate's lists, joins the new one's (null: none) and takes its state.
    void setDelegate(MQDChatDelegate* delegate);
    NRef<MQDChatDelegate> delegate() override;
    NRef<NString> selfUID() override { return selfUID_; }
    // Hands the message to the delegate: its status, or -1 (nothing sent) without a delegate.
    int32_t sendMessage(NDictionary* message) override;
    double now() override { return clock_(); }
    double typingTimeout() override { return typingTimeout_; }
    bool isOffline() const { return offline_; }
    bool isHubInactive() const { return hubInactive_; }
    NRef<NString> activationURL() { return activationURL_; }

    // ---- dialogs ----
    NRef<QDChatDialog> dialogForChatUID(NString* chatUID);
    NRef<QDChatDialog> dialogForMachineUID(NString* machineUID);
    NRef<QDChatDialog> dialogForUID(NString* uid);
    NRef<QDChatDialog> firstUnreadDialog();
    // The dialogs in display order; with a filter, those whose title contains it (ignoring case).
    NRef<NMutableArray> dialogsMatchingFilter(NString* filter);
    // The distinct partner uids of the one-to-one dialogs.
    NRef<NMutableArray> partnerUIDs();
    NRef<QDChatDialog> currentDialog() { return currentDialog_; }
    NRef<NMutableDictionary> dialogs() { return dialogs_; }
    NRef<NMutableArray> sortedDialogs() { return sortedDialogs_; }
    NRef<NMutableDictionary> users() { return users_; }
    // The user's unacknowledged messages kept while their dialogs are gone, by chatuid.
    NRef<NMutableDictionary> keptPendingMessages() { return keptPending_; }

    // ---- selection (the chat window) ----
    void selectDialogWithChatUID(NString* chatUID);
    void deselectDialog();

    // ---- requests ----
    void requestChats();
    void requestUndelivered();

    // ---- the delegate's calls ----
    void connectionStateChanged();
    void didReceiveMessage(NRef<NDictionary> message);
    // A hub request failed: the messages it carried go into the failed state.
    void didFailMessage(NRef<NDictionary> message, int32_t status);

    // ---- events ----
    ChatEvent& chatDidChange() { return didChange_; }
    UnreadEvent& chatDidChangeUnreadCount() { return didChangeUnreadCount_; }
    MessageEvent& chatDidReceiveMessage() { return didReceiveMessage_; }

    // ---- tests ----
    // The clock of hashes, time stamps and history requests (seconds since 2001-01-01 UTC).
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }
    // Seconds the typing indicator stays on (kQDChatTypingTimeout unless changed).
    void setTypingTimeout(double seconds) { typingTimeout_ = seconds; }

protected:
    ~QDChat() override;

private:
    void handleQuery(NDictionary* message);
    // Applies a chat list; the dialogs that took back kept messages are added to `restored`.
    void updateChats(NDictionary* item, NMutableArray* restored);
    void updateUsers(NDictionary* item);
    void updateTotalUnreadCount();
    // Sends the unacknowledged messages of the dialogs (null: of every dialog), in order.
    void resendPendingMessages(NArray* dialogs);
    void clearDialogs();
    void sortDialogs(NMutableArray* dialogs);
    void leaveDelegate();

    QDChatDialog::ChatLink link_;
    MQDChatDelegate* delegate_ = nullptr;  // not retained
    NRef<NString> selfUID_;
    bool offline_ = true;
    bool hubInactive_ = true;
    NRef<NString> activationURL_;
    NRef<NMutableDictionary> dialogs_;
    NRef<NMutableArray> sortedDialogs_;
    NRef<QDChatDialog> currentDialog_;
    NRef<NMutableDictionary> users_;
    NRef<NMutableDictionary> keptPending_;
    // Set by a login: the next applied chat list sends the kept messages again.
    bool resendAfterChats_ = false;
    std::function<double()> clock_;
    double typingTimeout_;
    ChatEvent didChange_;
    UnreadEvent didChangeUnreadCount_;
    MessageEvent didReceiveMessage_;
};
