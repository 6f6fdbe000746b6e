// The chat window controller on a real window: the current dialog is marked read when the window is
// activated, a machine UID asked for before its dialog exists is selected when a later chat change
// brings it, messages open or flag the window, Escape and closing clear the selection, and the
// filter and hint follow the chat going offline and online.
#include <QApplication>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

#include "chat/QDChatHub.h"
#include "chat/qt/QDChatWindowController.h"
#include "chat/qt/QDDialogListModel.h"
#include "chat/qt/QDDialogListViewController.h"
#include "chat/qt/QDHistoryListModel.h"
#include "chat/qt/QDHistoryListViewController.h"
#include "chat_qt/ChatWindowTestSupport.h"
#include "peers/WindowManagerPeer.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"
#include "widgets/QDLineEdits.h"

namespace chatwindowtest {
namespace {

class ChatWindowControllerTest : public ChatWindowTest {
protected:
    void TearDown() override {
        controller.reset();
        other.reset();
        ChatWindowTest::TearDown();
    }
    // The controller made with a signed-in delegate (the chat asks for its chats), then the chat list.
    void open() {
        delegate->connected = true;
        delegate->loggedIn = true;
        controller = std::make_unique<QDChatWindowController>(delegate.get(), nullptr);
        signIn(false);
        settle();
        ASSERT_TRUE(dialog("A"));
    }
    // Another top-level window takes the focus, so the chat window is visible but not active.
    void activateOther() {
        other = std::make_unique<QWidget>();
        other->setGeometry(700, 500, 200, 100);
        other->show();
        other->activateWindow();
        ASSERT_TRUE(pumpUntil([this] { return other->isActiveWindow(); }));
    }
    std::vector<NRef<NDictionary>> readMarks() { return delegate->sentQueries(kQDChatTypeRead); }
    QString selectedUid() {
        const QList<QString> uids = controller->dialogListPanel()->model()->selectedUids();
        return uids.isEmpty() ? QString() : uids.first();
    }

    std::unique_ptr<QDChatWindowController> controller;
    std::unique_ptr<QWidget> other;
};

TEST_F(ChatWindowControllerTest, ActivatingTheWindowMarksTheCurrentDialogRead) {
    open();
    controller->showWindow();
    ASSERT_TRUE(pumpUntil([this] { return controller->window()->isActiveWindow(); }));
    activateOther();
    controller->dialogListPanel()->selectDialog(dialog("A").get(), true);
    EXPECT_EQ(dialog("A").get(), chat->currentDialog().get());
    EXPECT_FALSE(dialog("A")->isAutoRead()) << "the window is not active";
    delegate->deliver(windowMessage(windowItem(7, "are you there?")));
    settle();
    EXPECT_TRUE(readMarks().empty()) << "received while not read: delivered only";
    ASSERT_EQ(1u, dialog("A")->unreadUIDs()->count());

    controller->showWindow();
    ASSERT_TRUE(pumpUntil([this] { return controller->window()->isActiveWindow(); }));
    EXPECT_TRUE(dialog("A")->isAutoRead());
    ASSERT_EQ(1u, readMarks().size());
    EXPECT_EQ(R"({"chatuid": "A", "content": [{"type": "read", "uids": [7]}], "tag": "presence"})",
              chattest::jsonText(readMarks()[0].get()));
    delegate->deliver(windowMessage(windowItem(8, "still?")));
    settle();
    EXPECT_EQ(2u, readMarks().size()) << "while active, a message is read at once";

    activateOther();
    EXPECT_FALSE(dialog("A")->isAutoRead()) << "deactivated";
}

// The window and its panels are made when first needed, with the chat as it is then: signed in (the
// filter field usable) with its dialogs listed.
TEST_F(ChatWindowControllerTest, TheWindowIsMadeWhenFirstNeededWithTheChatsStateOfThen) {
    open();
    EXPECT_FALSE(controller->hasWindow());
    controller->showWindow();
    ASSERT_TRUE(controller->hasWindow());
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(controller->dialogListPanel()->filterField()->isEnabled());
    controller->dialogListPanel()->selectDialog(dialog("A").get(), true);
    EXPECT_EQ("A", selectedUid());
    EXPECT_EQ(dialog("A").get(), chat->currentDialog().get());
}

TEST_F(ChatWindowControllerTest, AMachineUIDWithoutADialogWaitsForALaterChatChange) {
    open();
    controller->dialogListPanel()->selectDialog(dialog("A").get(), true);
    ASSERT_EQ("A", selectedUid());
    controller->selectDialogForMachineUID(NSTR("m-7"));
    controller->selectDialogForMachineUID(NSTR("m-9"));  // the second request replaces the first
    controller->showWindow();
    EXPECT_EQ("m-9", sv(controller->pendingMachineUID()));
    EXPECT_EQ("A", selectedUid()) << "the selection stays";
    EXPECT_TRUE(controller->window()->isVisible());

    // A chat change without the dialog keeps it pending.
    delegate->deliver(
        R"({"tag": "iq", "content": [{"query": "set-user-status", "uid": "u-bob", "status": "online"}]})");
    delegate->setStates(true, true);
    settle();
    EXPECT_EQ("m-9", sv(controller->pendingMachineUID()));

    delegate->deliver(R"({"tag": "iq", "content": [{"query": "set-chats", "selfuid": "u-me",
        "users": {"u-cy": {"info": {"name": "Cy"}}},
        "chats": [{"chatuid": "A", "participants": [{"uid": "u-bob", "machineuid": "m-1"}]},
                  {"chatuid": "C", "participants": [{"uid": "u-cy", "machineuid": "m-9"}]}]}]})");
    delegate->setStates(true, true);
    ASSERT_TRUE(pumpUntil([this] { return selectedUid() == "C"; }));
    EXPECT_FALSE(controller->pendingMachineUID());
    EXPECT_EQ(dialog("C").get(), chat->currentDialog().get());
    EXPECT_EQ(dialog("C").get(), controller->historyPanel()->model()->dialog().get());

    // A UID whose dialog exists is selected at once.
    controller->selectDialogForMachineUID(NSTR("m-1"));
    EXPECT_EQ("A", selectedUid());
    EXPECT_FALSE(controller->pendingMachineUID());
}

TEST_F(ChatWindowControllerTest, AMessageOpensAHiddenWindowFlagsAnInactiveOneAndNothingWithoutAutoShowing) {
    open();
    const struct {
        const char* what;
        bool autoShowing;
        int state;  // 0 hidden, 1 visible and inactive, 2 active
        bool shownAfter;
        int attention;
    } cases[] = {
        {"auto-showing off, hidden", false, 0, false, 0},
        {"auto-showing off, inactive", false, 1, true, 0},
        {"hidden: shown with the dialog selected", true, 0, true, 0},
        {"visible, not active: attention", true, 1, true, 1},
        {"active: left alone", true, 2, true, 0},
    };
    for (const auto& c : cases) {
        controller->window()->hide();
        if (c.state >= 1) {
            controller->showWindow();
            ASSERT_TRUE(pumpUntil([this] { return controller->window()->isActiveWindow(); })) << c.what;
        }
        if (c.state == 1) activateOther();
        controller->setAutoShowing(c.autoShowing);
        const int before = controller->attentionRequests();
        controller->dialogReceivedMessage(dialog("B").get());
        EXPECT_EQ(c.shownAfter, controller->window()->isVisible()) << c.what;
        EXPECT_EQ(c.attention, controller->attentionRequests() - before) << c.what;
        if (c.autoShowing && c.state == 0) {
            EXPECT_EQ("B", selectedUid()) << c.what;
        }
        other.reset();
    }
}

TEST_F(ChatWindowControllerTest, TheWindowManagerIsAskedForAttentionUntilTheWindowIsActivated) {
    TempFolder folder("chat-openbox");
    peers::WindowManagerPeer openbox;
    ASSERT_TRUE(openbox.start(screen().display(), folder.path())) << openbox.log();
    open();
    // Qt takes a window for active as soon as it has given it the input focus itself; openbox once it
    // has read the focus change and the window's own request to be activated, and until then it may
    // focus the window again or refuse its request for attention (a focused window never demands
    // it). Its active window is named on the root window: each step waits until openbox has it.
    const auto managerActiveWindow = [] {
        return peers::WindowManagerPeer::activeWindow(screen().display());
    };
    // An event openbox read while it waited for a reply waits in its queue until the next one: each
    // look at its answers wakes it first.
    const auto openboxUntil = [](const std::function<bool()>& condition) {
        return pumpUntil([&] {
            peers::WindowManagerPeer::wake(screen().display());
            return condition();
        });
    };
    controller->showWindow();
    ASSERT_TRUE(openboxUntil([&] {
        return controller->window()->isActiveWindow() &&
               managerActiveWindow() == controller->window()->winId();
    })) << "openbox names the chat window active";
    // The window's _NET_WM_STATE as xprop (package x11-utils) reads it from the X server.
    const auto state = [this] {
        std::string output;
        runTool({"xprop", "-display", screen().display(), "-id",
                 std::to_string(controller->window()->winId()), "_NET_WM_STATE"},
                &output);
        return output;
    };
    activateOther();
    ASSERT_TRUE(openboxUntil([&] { return managerActiveWindow() == other->winId(); }))
        << "openbox names the other window active";
    ASSERT_TRUE(openboxUntil([&] { return state().find("DEMANDS_ATTENTION") == std::string::npos; }));
    controller->dialogReceivedMessage(dialog("B").get());
    EXPECT_EQ(1, controller->attentionRequests()) << "one request per message to an inactive window";
    std::string seen;
    const bool marked = openboxUntil([&] {
        seen = state();
        return seen.find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos;
    });
    if (!marked)
        std::cerr << "the request not marked: " << seen << "the chat window "
                  << (controller->window()->isActiveWindow() ? "active" : "not active")
                  << " for Qt; openbox's active window " << managerActiveWindow() << ", the chat window "
                  << controller->window()->winId() << ", the other " << other->winId() << "\n";
    EXPECT_TRUE(marked) << "openbox marks the chat window as demanding attention";
    controller->showWindow();
    ASSERT_TRUE(pumpUntil([this] { return controller->window()->isActiveWindow(); }));
    EXPECT_TRUE(openboxUntil([&] {
        seen = state();
        return seen.find("DEMANDS_ATTENTION") == std::string::npos;
    })) << "activation ends the request: "
        << seen;
    controller.reset();
    other.reset();
    (void)openbox.stop();  // its exit status does not matter here
}

TEST_F(ChatWindowControllerTest, EscapeAndClosingClearTheSelection) {
    open();
    controller->showWindow();
    controller->dialogListPanel()->selectDialog(dialog("B").get(), true);
    ASSERT_EQ(dialog("B").get(), chat->currentDialog().get());
    QTest::keyClick(controller->historyPanel()->messageEdit(), Qt::Key_Escape);
    EXPECT_EQ(QString(), selectedUid());
    EXPECT_FALSE(chat->currentDialog());
    EXPECT_FALSE(controller->historyPanel()->model()->dialog());

    controller->dialogListPanel()->selectDialog(dialog("A").get(), true);
    controller->window()->close();
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_FALSE(chat->currentDialog());
    EXPECT_EQ(0, controller->historyPanel()->model()->rowCount());
    controller->showWindow();
    EXPECT_EQ(QString(), selectedUid()) << "reopened with no dialog";
}

TEST_F(ChatWindowControllerTest,
       OfflineEmptiesAndDisablesTheFilterAndUnreadIsAnnouncedFromTheSecondChangeOn) {
    open();
    controller->setAutoShowing(true);
    QDLineEditWithClearButton* filter = controller->dialogListPanel()->filterField();
    filter->setText("Bo");
    delegate->setStates(false, false);
    settle();
    EXPECT_FALSE(filter->isEnabled());
    EXPECT_TRUE(filter->text().isEmpty());
    EXPECT_EQ(0, controller->dialogListPanel()->model()->rowCount());

    // Back online with an unread dialog: the first change does not announce it, the next does. (The
    // window reads the chat's state when the bridge's call runs, so each step is let run first.)
    delegate->setStates(true, true);
    settle();
    delegate->deliver(R"({"tag": "iq", "content": [{"query": "set-chats", "selfuid": "u-me",
        "chats": [{"chatuid": "A", "counter": 3, "participants": [{"uid": "u-bob"}]}]}]})");
    settle();
    EXPECT_TRUE(filter->isEnabled());
    EXPECT_FALSE(controller->window()->isVisible()) << "the first change after coming online";
    delegate->setStates(true, true);
    ASSERT_TRUE(pumpUntil([this] { return controller->window()->isVisible(); }));
    EXPECT_EQ("A", selectedUid());
}

}  // namespace
}  // namespace chatwindowtest
