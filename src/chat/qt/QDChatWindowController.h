// The chat window: the dialog list pane (QDDialogListViewController.h) on the left and the history
// pane (QDHistoryListViewController.h) on the right, titled "<product> Chat".
//
// The controller hands the chat its delegate (the cloud side of the chat), keeps the chat's current
// dialog equal to the dialog selected in the list, marks the current dialog auto-read and read while
// the window is active, opens the window when a message arrives while it is hidden (when auto-showing
// is on) or asks for the user's attention when it is visible but not active (QApplication::alert; the
// request ends when the window is activated), and lets the main window open the chat of one computer
// by machine UID, also before the chat knows a dialog for it (the UID waits for the chat's next
// changes). Closing the window only hides it, after clearing the selection. The window and its panels
// are made when first shown or asked for (a program that never shows its chat makes none of them);
// the chat's changes before then reach the panels as they are made.
//
// GUI thread only; the chat's events arrive through the window's selector bridge as queued calls.
// Log tag "ChatWindowController", debug level.
#pragma once

#include <QObject>
#include <QString>

#include "chat/QDChat.h"
#include "chat/QDChatSelectorBridge.h"

class QWidget;
class QDDialogListViewController;
class QDHistoryListViewController;

class QDChatWindowController : public QObject, public MQDChatWindowControllerEvents {
    Q_OBJECT
public:
    QDChatWindowController(MQDChatDelegate* chatDelegate, QObject* parent);
    ~QDChatWindowController() override;

    void showWindow();
    void selectDialogForMachineUID(NString* machineUID);
    void setAutoShowing(bool autoShowing) { autoShowing_ = autoShowing; }

    // ---- the bridge's calls ----
    void chatChanged(QDChat* chat) override;
    void dialogReceivedMessage(QDChatDialog* dialog) override;

    // ---- what tests look at (each makes the window) ----
    QWidget* window();
    QDDialogListViewController* dialogListPanel();
    QDHistoryListViewController* historyPanel();
    // Whether the window and its panels were made (they are when first needed).
    bool hasWindow() const { return window_ != nullptr; }
    NRef<NString> pendingMachineUID() { return pendingMachineUID_; }
    NRef<QDChatSelectorBridge> bridge() { return bridge_; }
    // How often the window asked for attention.
    int attentionRequests() const { return attentionRequests_; }

public slots:
    void selectedDialogChangedSlot(QString dialogUid);
    void escapePressedSignalSlot();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window and its panels, made when first shown or asked for.
    void makeWindow();
    void destroyWindow();
    // Hands the chat's state (online, dialogs) to the panels.
    void showChatState();
    void requestAttention();
    void markCurrentDialogRead();
    void setCurrentDialogAutoRead(bool autoRead);

    NRef<QDChat> chat_;
    NRef<QDChatSelectorBridge> bridge_;
    NRef<NString> pendingMachineUID_;
    bool wasOnline_ = true;
    bool chatChangedBeforeWindow_ = false;
    QWidget* window_ = nullptr;
    QDDialogListViewController* dialogListPanel_ = nullptr;
    QDHistoryListViewController* historyPanel_ = nullptr;
    bool autoShowing_ = true;
    int attentionRequests_ = 0;
};
