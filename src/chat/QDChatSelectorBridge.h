// The one object through which the chat window's Qt side hears the chat core.
//
// The chat (QDChat.h) and its dialogs (QDChatDialog.h) report changes through selector lists. The
// bridge appends its own records to them and forwards each call to the receiver that wants it: the
// chat window controller (chat changes and received messages), the dialog list model (users, typing
// and unread changes of every listed dialog) and the history model (the current dialog's rows, its
// users and typing, and the tail of a sent text that was too long to go). The receivers register with the
// bridge after they are made and clear their pointer before they go; the bridge never holds them alive. It
// holds the chat, the listed dialogs and the current dialog.
//
// Every record of the bridge names no run loop, so each event becomes a queued call on the GUI
// thread, run after the chat core's operation has returned, in the order the events fired. A queued
// call holds the bridge (the main run loop keeps a queued call's target until it has run), so none
// reaches a bridge that is gone; a call whose receiver is not set when it runs is dropped. Whether a
// dialog is the current one is decided when the call runs.
//
// Threads: the GUI thread only; no lock. Log tag "ChatBridge".
#pragma once

#include <cstdint>

#include "chat/QDChat.h"
#include "chat/QDChatDialog.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NIndexSet.h"
#include "foundation/core/NObject.h"

// What the chat window controller receives.
class MQDChatWindowControllerEvents {
public:
    virtual void chatChanged(QDChat* chat) = 0;
    virtual void dialogReceivedMessage(QDChatDialog* dialog) = 0;

protected:
    ~MQDChatWindowControllerEvents() = default;
};

// What the dialog list model receives.
class MQDDialogListModelEvents {
public:
    virtual void updateDialog(QDChatDialog* dialog) = 0;

protected:
    ~MQDDialogListModelEvents() = default;
};

// What the history list model receives about the dialog it shows.
class MQDHistoryListModelEvents {
public:
    virtual void dialogUsersChanged(QDChatDialog* dialog) = 0;
    virtual void dialogTypingChanged(QDChatDialog* dialog, bool typing) = 0;
    virtual void dialogDidInsertRows() = 0;
    virtual void dialogDidUpdateRows(QDChatDialog* dialog, NIndexSet* rows, NDictionary* tmpuidToUID) = 0;
    // A text the user sent was longer than one send takes: that many UTF-16 units were not sent.
    virtual void dialogDroppedText(QDChatDialog* dialog, uint64_t units) = 0;

protected:
    ~MQDHistoryListModelEvents() = default;
};

class QDChatSelectorBridge : public NObject {
    N_OBJECT(QDChatSelectorBridge)
public:
    // A bridge on the shared chat.
    QDChatSelectorBridge();
    // A bridge on the given chat (tests).
    explicit QDChatSelectorBridge(QDChat* chat);
    void* cast(const char* token) override;

    // ---- receivers (null clears; nothing else happens) ----
    void setWindowController(MQDChatWindowControllerEvents* controller) { windowController_ = controller; }
    void setDialogListModel(MQDDialogListModelEvents* model) { dialogListModel_ = model; }
    void setHistoryModel(MQDHistoryListModelEvents* model) { historyModel_ = model; }

    // ---- what the bridge listens to ----
    // The dialogs the dialog list shows (null: none): the bridge leaves the old ones first.
    void setDialogs(NArray* dialogs);
    // The dialog of the history pane (null: none).
    void setCurrentDialog(QDChatDialog* dialog);
    NRef<QDChat> chat() { return chat_; }
    NRef<NArray> dialogs() { return dialogs_; }
    NRef<QDChatDialog> currentDialog() { return currentDialog_; }

protected:
    ~QDChatSelectorBridge() override;

private:
    void listenToChat();
    void leaveDialogs();
    void leaveCurrentDialog();

    // The queued calls.
    void chatDidChange(NRef<QDChat> chat);
    void chatDidReceiveMessage(NRef<QDChatDialog> dialog, NRef<NDictionary> description);
    void dialogDidChangeUsers(NRef<QDChatDialog> dialog);
    void dialogDidChangeTyping(NRef<QDChatDialog> dialog, bool typing);
    void dialogDidChangeUnreadCount(NRef<QDChatDialog> dialog, uint64_t count);
    void dialogDidInsertRows(NRef<QDChatDialog> dialog, NRef<NIndexSet> rows);
    void dialogDidUpdateRows(NRef<QDChatDialog> dialog, NRef<NIndexSet> rows, NRef<NDictionary> tmpuidToUID);
    void dialogDidDropText(NRef<QDChatDialog> dialog, uint64_t units);

    NRef<QDChat> chat_;
    MQDChatWindowControllerEvents* windowController_ = nullptr;  // not retained
    MQDDialogListModelEvents* dialogListModel_ = nullptr;        // not retained
    NRef<NArray> dialogs_;
    MQDHistoryListModelEvents* historyModel_ = nullptr;  // not retained
    NRef<QDChatDialog> currentDialog_;
};
