// The chat window (QDChatWindowController.h).
#include "chat/qt/QDChatWindowController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QWidget>

#include "chat/qt/QDDialogListViewController.h"
#include "chat/qt/QDHistoryListViewController.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NLocalizeQt.h"

namespace {

constexpr char kQDChatWindowControllerTag[] = "ChatWindowController";

}  // namespace

QDChatWindowController::QDChatWindowController(MQDChatDelegate* chatDelegate, QObject* parent)
    : QObject(parent), chat_(QDChat::shared()) {
    nlog(kQDChatWindowControllerTag, this, kNLogLevelDebug, "ctor.");
    if (chat_) chat_->setDelegate(chatDelegate);
    bridge_ = nnew<QDChatSelectorBridge>();
    bridge_->setWindowController(this);
}

void QDChatWindowController::makeWindow() {
    if (window_) return;
    window_ = new QWidget();
    window_->setWindowTitle(
        nlocalizeQString("%1 Chat", "[Qt] Chat - window title").arg(QCoreApplication::applicationName()));
    auto* layout = new QHBoxLayout(window_);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    dialogListPanel_ = new QDDialogListViewController(bridge_.get(), this);
    connect(dialogListPanel_, &QDDialogListViewController::selectedDialogChangedSignal, this,
            &QDChatWindowController::selectedDialogChangedSlot);
    historyPanel_ = new QDHistoryListViewController(bridge_.get(), this);
    connect(historyPanel_, &QDHistoryListViewController::escapePressedSignal, this,
            &QDChatWindowController::escapePressedSignalSlot);
    layout->addWidget(dialogListPanel_->widget(), 0);
    layout->addWidget(historyPanel_->widget(), 1);
    window_->setMinimumSize(630, 400);
    window_->installEventFilter(this);
    // The chat's state of its last change, which the panels did not see.
    if (chat_ && chatChangedBeforeWindow_) showChatState();
}

void QDChatWindowController::showChatState() {
    dialogListPanel_->setFilterEnabled(!chat_->isOffline());
    historyPanel_->setChatOffline(chat_->isOffline());
    dialogListPanel_->reload();
}

QWidget* QDChatWindowController::window() {
    makeWindow();
    return window_;
}

QDDialogListViewController* QDChatWindowController::dialogListPanel() {
    makeWindow();
    return dialogListPanel_;
}

QDHistoryListViewController* QDChatWindowController::historyPanel() {
    makeWindow();
    return historyPanel_;
}

QDChatWindowController::~QDChatWindowController() {
    nlog(kQDChatWindowControllerTag, this, kNLogLevelDebug, "dtor.");
    bridge_->setWindowController(nullptr);
    if (chat_) chat_->setDelegate(nullptr);
    if (window_) destroyWindow();
    chat_ = nullptr;
    pendingMachineUID_ = nullptr;
    bridge_ = nullptr;
}

void QDChatWindowController::destroyWindow() {
    window_->removeEventFilter(this);
    // The panels' widgets live in the window; the panels go first, then the window with the widgets.
    disconnect(dialogListPanel_, nullptr, this, nullptr);
    disconnect(historyPanel_, nullptr, this, nullptr);
    QWidget* historyWidget = historyPanel_->widget();
    historyWidget->setParent(nullptr);
    delete historyPanel_;
    delete historyWidget;
    QWidget* listWidget = dialogListPanel_->widget();
    listWidget->setParent(nullptr);
    delete dialogListPanel_;
    delete window_;
}

void QDChatWindowController::showWindow() {
    makeWindow();
    if (window_->isHidden()) {
        dialogListPanel_->widget()->setFocus(Qt::OtherFocusReason);
        window_->show();
    }
    if (window_->isMinimized()) window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

void QDChatWindowController::selectDialogForMachineUID(NString* machineUID) {
    makeWindow();
    NRef<QDChatDialog> dialog = chat_ && machineUID ? chat_->dialogForMachineUID(machineUID) : nullptr;
    if (dialog) {
        nlog(kQDChatWindowControllerTag, this, kNLogLevelDebug, "selecting dialog [%N].",
             dialog->chatUID().get());
        dialogListPanel_->selectDialog(dialog.get(), true);
        return;
    }
    nlog(kQDChatWindowControllerTag, this, kNLogLevelDebug, "no dialog for machineUID, make pending.");
    pendingMachineUID_ = NRef<NString>(machineUID);
}

void QDChatWindowController::chatChanged(QDChat*) {
    if (!chat_) return;
    // Without its window (made when first shown) the panels learn of it once made; an unread message
    // still opens the window (below).
    if (window_)
        showChatState();
    else
        chatChangedBeforeWindow_ = true;
    if (pendingMachineUID_ && dialogListPanel_) {
        nlog(kQDChatWindowControllerTag, this, kNLogLevelDebug, "have pending machineUID [%N], checking.",
             pendingMachineUID_.get());
        NRef<QDChatDialog> dialog = chat_->dialogForMachineUID(pendingMachineUID_.get());
        if (dialog) {
            nlog(kQDChatWindowControllerTag, this, kNLogLevelDebug, "selecting dialog [%N].",
                 dialog->chatUID().get());
            dialogListPanel_->selectDialog(dialog.get(), true);
            pendingMachineUID_ = nullptr;
        }
    } else if (wasOnline_) {
        if (NRef<QDChatDialog> unread = chat_->firstUnreadDialog()) dialogReceivedMessage(unread.get());
    }
    wasOnline_ = !chat_->isOffline();
}

void QDChatWindowController::dialogReceivedMessage(QDChatDialog* dialog) {
    if (!autoShowing_) return;
    if (!window_ || window_->isHidden()) {
        showWindow();
        dialogListPanel_->selectDialog(dialog, true);
    } else if (!window_->isActiveWindow()) {
        requestAttention();
    }
}

void QDChatWindowController::requestAttention() {
    // Until the window is activated; activation ends the request.
    ++attentionRequests_;
    QApplication::alert(window_, 0);
}

void QDChatWindowController::markCurrentDialogRead() {
    NRef<QDChatDialog> current = chat_ ? chat_->currentDialog() : nullptr;
    if (!current) return;
    current->setAutoRead(true);
    current->markActivatedRead();
}

void QDChatWindowController::setCurrentDialogAutoRead(bool autoRead) {
    NRef<QDChatDialog> current = chat_ ? chat_->currentDialog() : nullptr;
    if (current) current->setAutoRead(autoRead);
}

bool QDChatWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::WindowActivate:
                markCurrentDialogRead();
                break;
            case QEvent::WindowDeactivate:
                setCurrentDialogAutoRead(false);
                break;
            case QEvent::WindowStateChange:
                if (window_->isMinimized())
                    setCurrentDialogAutoRead(false);
                else
                    markCurrentDialogRead();
                break;
            case QEvent::Close:
                dialogListPanel_->selectDialog(nullptr, true);
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void QDChatWindowController::selectedDialogChangedSlot(QString dialogUid) {
    NRef<QDChatDialog> dialog = dialogUid.isEmpty() ? nullptr : dialogListPanel_->dialogForUid(dialogUid);
    if (dialog && chat_) {
        chat_->selectDialogWithChatUID(dialog->chatUID().get());
        if (window_->isActiveWindow()) {
            dialog->setAutoRead(true);
            dialog->markActivatedRead();
        }
        historyPanel_->setDialog(dialog.get());
        return;
    }
    if (chat_) chat_->deselectDialog();
    historyPanel_->setDialog(nullptr);
}

void QDChatWindowController::escapePressedSignalSlot() {
    dialogListPanel_->selectDialog(nullptr, false);
}
