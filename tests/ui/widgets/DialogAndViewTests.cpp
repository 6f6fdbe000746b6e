// The string requester, the table view that lets Tab leave it, and the two text edits.
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTextCursor>

#include "WidgetsTestSupport.h"
#include "support/LogCapture.h"
#include "widgets/QDItemViews.h"
#include "widgets/QDStringRequester.h"

namespace {

TEST(StringRequester, OKFollowsTheAcceptabilityRuleOnceTheTextChanges) {
    struct Case {
        bool trims, allowsEmpty;
        QStringList forbidden;
        const char* typed;
        bool acceptable;
        const char* answer;
    } cases[] = {
        {true, false, {}, "   ", false, ""},                   // blanks trimmed to nothing
        {true, true, {}, "   ", true, ""},                     // allowed empty
        {true, true, {""}, "   ", false, ""},                  // unless the empty answer is forbidden
        {false, false, {}, "   ", true, "   "},                // no trimming: blanks are an answer
        {false, true, {"Office"}, "Office", false, "Office"},  // exact match blocks
        {false, true, {"Office"}, "office", true, "office"},   // other letter case does not
        {true, true, {"Office"}, "  Office ", false, "Office"},
        {true, true, {"Office"}, "  Lab ", true, "Lab"},
    };
    for (const Case& c : cases) {
        QDStringRequester requester;
        requester.setTrimsWhitespace(c.trims);
        requester.setAllowsEmpty(c.allowsEmpty);
        requester.setForbiddenValues(c.forbidden);
        requester.setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(requester.isTextAcceptable(), c.acceptable) << c.typed;
        EXPECT_EQ(requester.okButton()->isEnabled(), c.acceptable) << c.typed;
        EXPECT_EQ(requester.text().toStdString(), c.answer);
    }
}

TEST(StringRequester, IsBuiltAsAFixedModalPromptAndLogsItsLife) {
    LogCapture log;
    {
        QDStringRequester requester;
        EXPECT_TRUE(requester.isModal());
        EXPECT_TRUE(requester.windowTitle().isEmpty());
        EXPECT_FALSE(requester.windowFlags() & Qt::WindowContextHelpButtonHint);
        EXPECT_TRUE(requester.windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
        EXPECT_EQ(requester.okButton()->text(), QStringLiteral("OK"));
        EXPECT_EQ(requester.cancelButton()->text(), QStringLiteral("Cancel"));
        EXPECT_TRUE(requester.okButton()->isDefault());
        EXPECT_EQ(requester.iconLabel()->pixmap(Qt::ReturnByValue).size(),
                  QSize(48, 48));  // the program's logo
        requester.setMessage(QStringLiteral("<b>Name</b> of the group"));
        EXPECT_EQ(requester.messageLabel()->textFormat(), Qt::PlainText);
        requester.setOKButtonTitle(QStringLiteral("Create"));
        EXPECT_EQ(requester.okButton()->text(), QStringLiteral("Create"));
        requester.setMaxLength(5);
        requester.setText(QStringLiteral("abcdefgh"));
        EXPECT_EQ(requester.text(), QStringLiteral("abcde"));
        EXPECT_EQ(requester.lineEdit()->selectedText(), QStringLiteral("abcde"));
        // The forbidden values take effect at the next change of the text.
        requester.setForbiddenValues({QStringLiteral("abcde")});
        EXPECT_TRUE(requester.okButton()->isEnabled());
        requester.lineEdit()->end(false);
        QTest::keyClick(requester.lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(requester.lineEdit(), QStringLiteral("e"));
        EXPECT_FALSE(requester.okButton()->isEnabled());
    }
    EXPECT_EQ(log.countLines("[StringRequster  ] ctor."), 1) << log.text();
    EXPECT_EQ(log.countLines("[StringRequster  ] dtor."), 1);
}

TEST(StringRequester, EnterAcceptsOnlyWhileOKIsEnabledAndEscapeRejects) {
    struct Case {
        const char* typed;
        Qt::Key key;
        int result;
    } cases[] = {
        {"New group", Qt::Key_Return, QDialog::Accepted},
        {"", Qt::Key_Return, -1},  // OK is disabled: nothing happens
        {"New group", Qt::Key_Escape, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        QDStringRequester requester;
        requester.setAllowsEmpty(false);
        requester.show();
        requester.setResult(-1);
        requester.setText(QString::fromLatin1(c.typed));
        QTest::keyClick(requester.lineEdit(), c.key);
        EXPECT_EQ(requester.result(), c.result) << c.typed << " " << c.key;
    }
}

TEST(TableView, TabAndShiftTabLeaveTheTableWhileArrowsMoveTheCurrentCell) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    auto* table = new QDTableViewWithProperTab;
    auto* after = new QLineEdit;
    layout->addWidget(before);
    layout->addWidget(table);
    layout->addWidget(after);
    QStandardItemModel model(3, 3);
    table->setModel(&model);
    window.show();
    QApplication::setActiveWindow(&window);
    table->setFocus();
    table->setCurrentIndex(model.index(0, 0));
    ASSERT_TRUE(table->hasFocus());

    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex(), model.index(1, 0));
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    EXPECT_EQ(table->currentIndex(), model.index(1, 0));
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());
    EXPECT_EQ(table->currentIndex(), model.index(1, 0));
}

TEST(ClickableText, OnlyALeftPressAndReleaseAtTheSameSpotOnALinkReportsIt) {
    QDTextEditWithClickableURL edit(
        QStringLiteral("<p><a href=\"https://example.test/notes\">release notes</a> "
                       "and plain text</p>"));
    edit.resize(400, 200);
    edit.show();
    QTextCursor cursor(edit.document());
    cursor.setPosition(3);
    QPoint onLink = edit.cursorRect(cursor).center() + QPoint(2, 0);
    ASSERT_EQ(edit.anchorAt(onLink), QStringLiteral("https://example.test/notes"));
    cursor.setPosition(20);
    QPoint offLink = edit.cursorRect(cursor).center();
    QSignalSpy clicked(&edit, &QDTextEditWithClickableURL::urlClicked);
    QWidget* viewport = edit.viewport();
    struct Case {
        const char* what;
        Qt::MouseButton pressButton, releaseButton;
        QPoint press, release;
        int reports;  // the total so far
    } cases[] = {
        {"left click on the link", Qt::LeftButton, Qt::LeftButton, onLink, onLink, 1},
        {"released a pixel away", Qt::LeftButton, Qt::LeftButton, onLink, onLink + QPoint(1, 0), 1},
        {"right click", Qt::RightButton, Qt::RightButton, onLink, onLink, 1},
        {"left release after a right press", Qt::RightButton, Qt::LeftButton, onLink, onLink, 1},
        {"left click on plain text", Qt::LeftButton, Qt::LeftButton, offLink, offLink, 1},
        {"left click on the link again", Qt::LeftButton, Qt::LeftButton, onLink, onLink, 2},
    };
    for (const Case& c : cases) {
        sendMouse(viewport, QEvent::MouseButtonPress, c.press, c.pressButton, c.pressButton);
        sendMouse(viewport, QEvent::MouseButtonRelease, c.release, c.releaseButton, Qt::NoButton);
        EXPECT_EQ(clicked.count(), c.reports) << c.what;
    }
    EXPECT_EQ(clicked.at(0).at(0).toString(), QStringLiteral("https://example.test/notes"));
}

TEST(PlaceholderText, ShowsGreyWhileEmptyAndUnfocusedAndRealTextKeepsItsColour) {
    QWidget parent;
    auto* edit = new QDTextEditWithPlaceholder(&parent);
    EXPECT_EQ(edit->parent(), &parent);
    const QColor normal = edit->textColor();
    EXPECT_TRUE(edit->isEmpty());
    EXPECT_TRUE(edit->toPlainText().isEmpty());  // nothing shows before a placeholder is set
    edit->setPlaceholderText(QStringLiteral("Notes"));
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("Notes"));
    EXPECT_EQ(edit->textColor(), QColor(Qt::gray));
    edit->setPlaceholderText(QStringLiteral("Notes about this computer"));  // shown over itself
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("Notes about this computer"));

    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &focusIn);
    EXPECT_TRUE(edit->toPlainText().isEmpty());
    EXPECT_EQ(edit->textColor(), normal);  // not the grey of the placeholder shown twice
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &focusOut);
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("Notes about this computer"));

    edit->setPlainText(QStringLiteral("rack 4"));  // set by the owner while unfocused
    EXPECT_FALSE(edit->isEmpty());
    EXPECT_FALSE(edit->isShowingPlaceholder());
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("rack 4"));
    EXPECT_EQ(edit->textColor(), normal);
    edit->clear();  // cleared while unfocused: the placeholder returns
    EXPECT_TRUE(edit->isEmpty());
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("Notes about this computer"));

    struct Case {
        const char* text;
        bool empty;
    } cases[] = {{"", true}, {"\n", false}, {" ", false}};  // one empty line is empty; two are not
    for (const Case& c : cases) {
        QDTextEditWithPlaceholder other;
        other.setPlainText(QStringLiteral("x"));
        other.setPlainText(QString::fromLatin1(c.text));
        EXPECT_EQ(other.isEmpty(), c.empty) << '"' << c.text << '"';
    }
}

}  // namespace
