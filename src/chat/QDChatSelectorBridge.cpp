// The chat window's bridge to the chat core (QDChatSelectorBridge.h).
#include "chat/QDChatSelectorBridge.h"

#include "foundation/core/NLog.h"

namespace {

constexpr char kQDChatSelectorBridgeTag[] = "ChatBridge";

}  // namespace

QDChatSelectorBridge::QDChatSelectorBridge() : chat_(QDChat::shared()) {
    listenToChat();
}

QDChatSelectorBridge::QDChatSelectorBridge(QDChat* chat) : chat_(chat) {
    listenToChat();
}

void QDChatSelectorBridge::listenToChat() {
    nlog(kQDChatSelectorBridgeTag, this, kNLogLevelDebug, "ctor.");
    if (!chat_) return;
    chat_->chatDidReceiveMessage().addMethodOnMainThread(this, &QDChatSelectorBridge::chatDidReceiveMessage);
    chat_->chatDidChange().addMethodOnMainThread(this, &QDChatSelectorBridge::chatDidChange);
}

QDChatSelectorBridge::~QDChatSelectorBridge() {
    nlog(kQDChatSelectorBridgeTag, this, kNLogLevelDebug, "dtor.");
    leaveDialogs();
    dialogs_ = nullptr;
    leaveCurrentDialog();
    currentDialog_ = nullptr;
    if (chat_) {
        chat_->chatDidReceiveMessage().removeSelectorsForTarget(this);
        chat_->chatDidChange().removeSelectorsForTarget(this);
    }
}

void* QDChatSelectorBridge::cast(const char* token) {
    N_CAST_AS(QDChatSelectorBridge)
    return NObject::cast(token);
}

// ---- what the bridge listens to ----

void QDChatSelectorBridge::leaveDialogs() {
    for (uint64_t i = 0; dialogs_ && i < dialogs_->count(); ++i) {
        QDChatDialog* dialog = ncast<QDChatDialog>(dialogs_->objectAtIndexNoRetain(i));
        if (!dialog) continue;
        dialog->dialogDidChangeUsers().removeSelectorsForTarget(this);
        dialog->dialogDidChangeTyping().removeSelectorsForTarget(this);
        dialog->dialogDidChangeUnreadCount().removeSelectorsForTarget(this);
    }
}

void QDChatSelectorBridge::setDialogs(NArray* dialogs) {
    // Always leave first, also for the same array: a dialog never carries two records of the bridge.
    leaveDialogs();
    dialogs_ = NRef<NArray>(dialogs);
    for (uint64_t i = 0; dialogs_ && i < dialogs_->count(); ++i) {
        QDChatDialog* dialog = ncast<QDChatDialog>(dialogs_->objectAtIndexNoRetain(i));
        if (!dialog) continue;
        dialog->dialogDidChangeUsers().addMethodOnMainThread(this,
                                                             &QDChatSelectorBridge::dialogDidChangeUsers);
        dialog->dialogDidChangeTyping().addMethodOnMainThread(this,
                                                              &QDChatSelectorBridge::dialogDidChangeTyping);
        dialog->dialogDidChangeUnreadCount().addMethodOnMainThread(
            this, &QDChatSelectorBridge::dialogDidChangeUnreadCount);
    }
}

void QDChatSelectorBridge::leaveCurrentDialog() {
    if (!currentDialog_) return;
    currentDialog_->dialogDidInsertRows().removeSelectorsForTarget(this);
    currentDialog_->dialogDidUpdateRows().removeSelectorsForTarget(this);
    currentDialog_->dialogDidDropText().removeSelectorsForTarget(this);
}

void QDChatSelectorBridge::setCurrentDialog(QDChatDialog* dialog) {
    leaveCurrentDialog();
    currentDialog_ = NRef<QDChatDialog>(dialog);
    if (!currentDialog_) return;
    currentDialog_->dialogDidInsertRows().addMethodOnMainThread(this,
                                                                &QDChatSelectorBridge::dialogDidInsertRows);
    currentDialog_->dialogDidUpdateRows().addMethodOnMainThread(this,
                                                                &QDChatSelectorBridge::dialogDidUpdateRows);
    currentDialog_->dialogDidDropText().addMethodOnMainThread(this, &QDChatSelectorBridge::dialogDidDropText);
}

// ---- the queued calls ----

void QDChatSelectorBridge::chatDidChange(NRef<QDChat> chat) {
    if (windowController_) windowController_->chatChanged(chat.get());
}

void QDChatSelectorBridge::chatDidReceiveMessage(NRef<QDChatDialog> dialog, NRef<NDictionary>) {
    if (windowController_) windowController_->dialogReceivedMessage(dialog.get());
}

void QDChatSelectorBridge::dialogDidChangeUsers(NRef<QDChatDialog> dialog) {
    if (dialogListModel_) dialogListModel_->updateDialog(dialog.get());
    if (historyModel_ && dialog.get() == currentDialog_.get())
        historyModel_->dialogUsersChanged(dialog.get());
}

void QDChatSelectorBridge::dialogDidChangeTyping(NRef<QDChatDialog> dialog, bool typing) {
    if (dialogListModel_) dialogListModel_->updateDialog(dialog.get());
    if (historyModel_ && dialog.get() == currentDialog_.get())
        historyModel_->dialogTypingChanged(dialog.get(), typing);
}

void QDChatSelectorBridge::dialogDidChangeUnreadCount(NRef<QDChatDialog> dialog, uint64_t) {
    if (dialogListModel_) dialogListModel_->updateDialog(dialog.get());
}

void QDChatSelectorBridge::dialogDidInsertRows(NRef<QDChatDialog>, NRef<NIndexSet>) {
    if (historyModel_) historyModel_->dialogDidInsertRows();
}

void QDChatSelectorBridge::dialogDidUpdateRows(NRef<QDChatDialog> dialog, NRef<NIndexSet> rows,
                                               NRef<NDictionary> tmpuidToUID) {
    if (historyModel_) historyModel_->dialogDidUpdateRows(dialog.get(), rows.get(), tmpuidToUID.get());
}

void QDChatSelectorBridge::dialogDidDropText(NRef<QDChatDialog> dialog, uint64_t units) {
    if (historyModel_ && dialog.get() == currentDialog_.get())
        historyModel_->dialogDroppedText(dialog.get(), units);
}
