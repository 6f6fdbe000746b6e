// The legacy-storage import offer window: its texts and layout, one window at a time, and what each
// button does (offscreen, QtTest's clicks).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "dialogs/QDStorageDialogWindow.h"
#include "support/LogCapture.h"

namespace {

const char kMessage[] = "Quendal uses separate storage for each account.";

// Deletes what `deleteLater` queued.
void runDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class StorageDialogWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        delete QDStorageDialogWindow::current();
        runDeferredDeletes();
    }
    // The actions record what ran, and whether the window was still open then.
    QDStorageDialogActions recordingActions() {
        QDStorageDialogActions actions;
        actions.importLegacyStorage = [this] { ran.push_back(state("import")); };
        actions.doNotShowAgain = [this] { ran.push_back(state("don't show")); };
        return actions;
    }
    static std::string state(const char* action) {
        QDStorageDialogWindow* open = QDStorageDialogWindow::current();
        return std::string(action) + (open && open->isVisible() ? " while open" : " after close");
    }

    std::vector<std::string> ran;
};

TEST_F(StorageDialogWindowTest, TheWindowShowsItsTextsInOrder) {
    QDStorageDialogWindow::showWindow(kMessage, recordingActions());
    QDStorageDialogWindow* window = QDStorageDialogWindow::current();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isModal());
    EXPECT_FALSE(window->parent());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(window->messageLabel()->text().toStdString(), kMessage);
    EXPECT_TRUE(window->messageLabel()->wordWrap());
    EXPECT_EQ(window->messageLabel()->contentsMargins(), QMargins(0, 0, 0, 12));
    struct Button {
        QPushButton* button;
        const char* text;
    };
    const Button buttons[] = {{window->doNotShowButton(), "Don't show again"},
                              {window->importButton(), "Import"},
                              {window->cancelButton(), "Cancel"}};
    int lastRight = -1;
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.text);
        EXPECT_EQ(b.button->text().toStdString(), b.text);
        EXPECT_EQ(b.button->width(), 120);
        EXPECT_GT(b.button->x(), lastRight);  // left to right, not overlapping
        lastRight = b.button->x() + b.button->width();
    }
    // At least 40 between the first button and Import, exactly 8 between Import and Cancel.
    EXPECT_GE(window->importButton()->x() - (window->doNotShowButton()->x() + 120), 40);
    EXPECT_EQ(window->cancelButton()->x() - (window->importButton()->x() + 120), 8);
}

TEST_F(StorageDialogWindowTest, ASecondOfferWhileOpenBringsTheSameWindowForward) {
    LogCapture log;
    QDStorageDialogWindow::showWindow(kMessage, recordingActions());
    QPointer<QDStorageDialogWindow> first = QDStorageDialogWindow::current();
    ASSERT_TRUE(first);
    EXPECT_TRUE(log.mentions("showing new nag dialog."));
    QDStorageDialogWindow::showWindow("another text", recordingActions());
    EXPECT_EQ(QDStorageDialogWindow::current(), first.data());
    EXPECT_EQ(first->messageLabel()->text().toStdString(), kMessage);
    EXPECT_TRUE(log.mentions("showing nag dialog."));
    QTest::mouseClick(first->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(log.mentions("finished."));
    EXPECT_FALSE(QDStorageDialogWindow::current());
    runDeferredDeletes();
    EXPECT_FALSE(first);
    // After it closed, a new window is made.
    QDStorageDialogWindow::showWindow(kMessage, recordingActions());
    EXPECT_TRUE(QDStorageDialogWindow::current());
    EXPECT_EQ(log.count("showing new nag dialog."), 2);
}

TEST_F(StorageDialogWindowTest, EachButtonClosesTheWindowAndRunsItsAction) {
    struct Case {
        const char* name;
        QPushButton* (QDStorageDialogWindow::*button)() const;
        const char* logLine;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {"cancel", &QDStorageDialogWindow::cancelButton, "cancel.", {}},
        {"don't show again",
         &QDStorageDialogWindow::doNotShowButton,
         "don't show again.",
         {"don't show while open"}},
        {"import", &QDStorageDialogWindow::importButton, "import.", {"import after close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ran.clear();
        LogCapture log;
        QDStorageDialogWindow::showWindow(kMessage, recordingActions());
        QPointer<QDStorageDialogWindow> window = QDStorageDialogWindow::current();
        ASSERT_TRUE(window);
        QTest::mouseClick((window.data()->*c.button)(), Qt::LeftButton);
        EXPECT_TRUE(log.mentions(c.logLine));
        EXPECT_FALSE(QDStorageDialogWindow::current());
        EXPECT_EQ(ran, c.ran);
        runDeferredDeletes();
        EXPECT_FALSE(window);
        EXPECT_TRUE(log.mentions("dtor."));
    }
}

}  // namespace
