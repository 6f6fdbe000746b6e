// The history pane: wrapping worked out from the test's own font metrics, the rows laid out bottom to
// top on a real window (and read back from the X server's screen), paging near the top that keeps the
// same messages in view, the sending spinner, and the message edit (Enter and Shift+Enter, trimming,
// the typing-notice limit, growth to five lines).
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <memory>

#include "chat/QDChatHub.h"
#include "chat/qt/QDBottomToTopHeaderView.h"
#include "chat/qt/QDHistoryListModel.h"
#include "chat/qt/QDHistoryListTableView.h"
#include "chat/qt/QDHistoryListViewController.h"
#include "chat_qt/ChatWindowTestSupport.h"

namespace chatwindowtest {
namespace {

// ---- wrapping ----

// Sum of the characters' own advances, as the wrapping measures a line while it grows.
int advanceOfCharacters(const QString& text, const QFontMetrics& metrics) {
    int sum = 0;
    for (const QChar c : text) sum += metrics.horizontalAdvance(c);
    return sum;
}

TEST(HistoryWrapping, LinesBreakAfterSpacesAndLongWordsAtTheOverflowingCharacter) {
    const QFont font = QDHistoryListDelegateList::textFont();
    const QFontMetrics metrics(font);
    const int four = advanceOfCharacters("abcd", metrics);
    const QString spaces(40, QLatin1Char(' '));
    struct Case {
        const char* what;
        QString text;
        int width;
        QStringList lines;
    } cases[] = {
        {"fits: line breaks kept, the empty middle line too",
         "ab\n\ncd",
         metrics.horizontalAdvance("ab\n\ncd"),
         {"ab", "", "cd"}},
        {"a word wider than the width is cut where it overflows", "abcdabcdab", four, {"abcd", "abcd", "ab"}},
        {"breaks after the last space before the overflow",
         "abcd abcd",
         four + metrics.horizontalAdvance(' '),
         {"abcd ", "abcd"}},
        {"a long run of spaces stays on its line", "ab" + spaces + "cd", four, {"ab" + spaces, "cd"}},
        {"a break in an overflowing text ends its line", "ab\ncdabcdab", four, {"ab\n", "cdab", "cdab"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lines, QDHistoryListModel::wrapText(c.text, c.width, font)) << c.what;
        // No character is lost except the line breaks of a text that fits.
        if (metrics.horizontalAdvance(c.text) > c.width) {
            EXPECT_EQ(c.text, c.lines.join(QString())) << c.what;
        }
    }
}

TEST(HistoryWrapping, HeadersAreElidedToTheirWidth) {
    const QFontMetrics metrics(QDHistoryListDelegateList::headerFont());
    const QString name = QStringLiteral("Somebody with a long name");
    EXPECT_EQ(name, QDHistoryListModel::elideText(name, metrics.horizontalAdvance(name), metrics));
    const QString cut = QDHistoryListModel::elideText(name, 60, metrics);
    ASSERT_TRUE(cut.endsWith("..."));
    EXPECT_LE(metrics.horizontalAdvance(cut), 60);
    const QString prefix = cut.left(cut.size() - 3);
    EXPECT_GT(metrics.horizontalAdvance(name.left(prefix.size() + 1)) + metrics.horizontalAdvance("..."), 60)
        << "the longest prefix that fits";
}

// ---- the pane on a real window ----

class HistoryPaneTest : public ChatWindowTest {
protected:
    void SetUp() override {
        ChatWindowTest::SetUp();
        signIn();
        bridge = nnew<QDChatSelectorBridge>();
        pane = std::make_unique<QDHistoryListViewController>(bridge.get(), nullptr);
        pane->setClock([this] { return typingClock; });
        pane->widget()->setGeometry(40, 40, 500, 360);
        pane->widget()->show();
        ASSERT_TRUE(pumpUntil([this] { return pane->widget()->isVisible(); }));
    }
    void TearDown() override {
        if (pane) {
            pane->setDialog(nullptr);
            delete pane->widget();
            pane.reset();
        }
        bridge = nullptr;
        ChatWindowTest::TearDown();
    }
    // Messages from Bob with uids first..last on one day, each with its own body.
    void deliverBobMessages(int first, int last, const char* chatUID = "A") {
        std::string items;
        for (int uid = first; uid <= last; ++uid)
            items += (items.empty() ? "" : ", ") + windowItem(uid, "message " + std::to_string(uid));
        delegate->deliver(windowMessage(items, chatUID));
    }
    QDHistoryListTableView* table() { return pane->tableView(); }
    QDHistoryListModel* model() { return pane->model(); }
    QVariantMap row(int r) { return model()->data(model()->index(r, 0)).toMap(); }
    int top(int r) { return table()->rowViewportPosition(r); }
    int height(int r) { return table()->rowHeight(r); }
    void settleLayout() {
        settle();
        pumpUntil([this] { return table()->verticalHeader()->length() == model()->contentHeight(); });
        settle();
    }

    double typingClock = 1000.0;
    NRef<QDChatSelectorBridge> bridge;
    std::unique_ptr<QDHistoryListViewController> pane;
};

TEST_F(HistoryPaneTest, RowsStandBottomToTopWithTheirHeights) {
    std::string items;
    for (int uid = 1; uid <= 20; ++uid)
        items += (items.empty() ? "" : ", ") +
                 windowItem(uid, "older " + std::to_string(uid), "u-bob", "2024-03-01T10:00:00Z");
    items += ", " + windowItem(21, "one") + ", " + windowItem(22, "two", "u-al") + ", " +
             windowItem(23, "three") + ", " +
             windowItem(24,
                        "a longer message that needs more than one line in this pane to be read whole, "
                        "so it wraps into several lines at the column width");
    delegate->deliver(windowMessage(items, "G"));
    pane->setDialog(dialog("G").get());
    settleLayout();
    ASSERT_EQ(1 + 25, model()->rowCount()) << "typing row, 24 messages, one day row";

    // Row 0 at the bottom, each next row directly above the one before.
    for (int r = 0; r + 1 < model()->rowCount(); ++r)
        ASSERT_EQ(top(r), top(r + 1) + height(r + 1)) << "row " << r + 1 << " right above row " << r;
    int sum = 0;
    for (int r = 0; r < model()->rowCount(); ++r) sum += height(r);
    EXPECT_EQ(sum, table()->verticalHeader()->length());
    EXPECT_EQ(sum, model()->contentHeight());
    EXPECT_EQ(table()->viewport()->height(), top(0) + height(0))
        << "scrolled to the bottom: the typing row last";
    EXPECT_EQ(table()->verticalScrollBar()->maximum(), table()->verticalScrollBar()->value());
    EXPECT_EQ(0, table()->rowAt(table()->viewport()->height() - 1));
    EXPECT_EQ(1, table()->rowAt(top(0) - 1));

    // Heights: typing 40, day 10, a message text + 22 without header, + header height + 36 with one.
    const int lineHeight = QFontMetrics(QDHistoryListDelegateList::textFont()).height();
    const int headerHeight = QFontMetrics(QDHistoryListDelegateList::headerFont()).height();
    EXPECT_EQ(40, height(0));
    EXPECT_FALSE(row(1).value("isFirstMessage").toBool()) << "24 follows 23 of the same sender";
    const int lines24 = row(1).value("lines").toStringList().size();
    EXPECT_GT(lines24, 1);
    EXPECT_EQ(lines24 * lineHeight + (lines24 - 1) + 22, height(1));
    EXPECT_TRUE(row(2).value("isFirstMessage").toBool()) << "23 follows Alice's 22";
    EXPECT_EQ(lineHeight + headerHeight + 36, height(2));
    EXPECT_EQ("Bob", row(2).value("header").toString());
    EXPECT_EQ("Alice", row(3).value("header").toString());
    EXPECT_TRUE(row(4).value("isFirstMessage").toBool()) << "21 follows the day row";
    EXPECT_FALSE(row(5).contains("isMessageType"));
    EXPECT_EQ(10, height(5));
    EXPECT_FALSE(row(6).value("isFirstMessage").toBool());
    EXPECT_EQ(height(2) - height(6), headerHeight + 14);
    EXPECT_TRUE(row(25).value("isFirstMessage").toBool()) << "the oldest message";

    // Scrolled to the top, the oldest row is at the top of the view.
    table()->verticalScrollBar()->setValue(0);
    EXPECT_EQ(0, top(model()->rowCount() - 1));
}

TEST_F(HistoryPaneTest, TheNewestRowIsDrawnOnScreenRightAboveTheTypingRow) {
    deliverBobMessages(1, 30);
    pane->setDialog(dialog("A").get());
    settleLayout();
    delegate->sendStatus = -1;  // refused: the sent text turns into a failed row (#ffeeee)
    pane->messageEdit()->setPlainText("this one failed");
    QTest::keyClick(pane->messageEdit(), Qt::Key_Return);
    settleLayout();
    ASSERT_EQ(kQDChatStatusFailed, row(1).value("state").toInt());
    ASSERT_TRUE(pumpUntil([this] {
        peers::XvfbDisplay::Screenshot shot;
        if (!screen().screenshot(&shot)) return false;
        const QPoint bottom =
            table()->viewport()->mapToGlobal(QPoint(250, table()->viewport()->height() - 1));
        const QPoint failed = table()->viewport()->mapToGlobal(QPoint(250, top(1) + height(1) / 2));
        return shot.pixel(bottom.x(), bottom.y() - 20) == 0xffffff &&
               shot.pixel(failed.x(), failed.y()) == 0xffeeee &&
               shot.pixel(failed.x(), failed.y() + height(1) / 2 + 25) == 0xffffff;
    })) << "the failed message's background right above the white typing row at the bottom";
    peers::XvfbDisplay::Screenshot shot;
    ASSERT_TRUE(screen().screenshot(&shot));
    const QPoint topLeft = table()->viewport()->mapToGlobal(QPoint(250, 5));
    EXPECT_EQ(0xf7f7f8u, shot.pixel(topLeft.x(), topLeft.y())) << "older received messages above";
}

TEST_F(HistoryPaneTest, PagingNearTheTopAsksOnceAndKeepsTheSameMessagesInView) {
    deliverBobMessages(100, 139);
    pane->setDialog(dialog("A").get());
    settleLayout();
    ASSERT_GT(model()->contentHeight(), table()->viewport()->height())
        << "the rows fill the view: no fill request";
    EXPECT_TRUE(delegate->sentQueries(kQDChatQueryGetHistory).empty());

    QScrollBar* bar = table()->verticalScrollBar();
    bar->setValue(200);
    bar->setValue(59);
    ASSERT_EQ(1u, delegate->sentQueries(kQDChatQueryGetHistory).size()) << "59 px from the top asks";
    bar->setValue(20);
    EXPECT_EQ(1u, delegate->sentQueries(kQDChatQueryGetHistory).size()) << "one request for this approach";

    // The message at the middle of the view and its place.
    const int middleRow = table()->rowAt(table()->viewport()->height() / 2);
    const QString uid = row(middleRow).value("messageUid").toString();
    const int place = top(middleRow);
    ASSERT_FALSE(uid.isEmpty());
    const int rowsBefore = model()->rowCount();
    deliverBobMessages(70, 99);
    // Thirty more rows (a dialog shared with earlier tests of the program may hold rows of its own).
    ASSERT_TRUE(pumpUntil([this, rowsBefore] { return model()->rowCount() == rowsBefore + 30; }))
        << model()->rowCount() << " rows, " << rowsBefore << " before";
    settleLayout();
    const int moved = model()->rowForMessageId(uid);
    ASSERT_GT(moved, 0);
    EXPECT_EQ(place, top(moved)) << "the same message stays where it was";
    EXPECT_GT(bar->value(), 200) << "the new rows grew the content above";

    // Back above 60 px and near the top again: another page (the chat's own gate is 10 s).
    clockValue += 20;
    bar->setValue(300);
    bar->setValue(10);
    EXPECT_EQ(2u, delegate->sentQueries(kQDChatQueryGetHistory).size());
}

TEST_F(HistoryPaneTest, ADialogThatDoesNotFillTheViewAsksForOnePageOnSelection) {
    deliverBobMessages(1, 2);
    pane->setDialog(dialog("A").get());
    settleLayout();
    EXPECT_EQ(1u, delegate->sentQueries(kQDChatQueryGetHistory).size());
    EXPECT_TRUE(model()->isHistoryRequested());
}

TEST_F(HistoryPaneTest, OnlyRowsBeingSentSpinAndConfirmationStopsThem) {
    deliverBobMessages(1, 3);
    pane->setDialog(dialog("A").get());
    settleLayout();
    pane->messageEdit()->setPlainText("on its way");
    QTest::keyClick(pane->messageEdit(), Qt::Key_Return);
    settleLayout();
    ASSERT_EQ(kQDChatStatusPending, row(1).value("state").toInt());
    const std::string tmpuid = row(1).value("messageTmpuid").toString().toStdString();
    ASSERT_FALSE(tmpuid.empty());

    QSignalSpy changes(model(), &QAbstractItemModel::dataChanged);
    std::vector<int> seen;
    ASSERT_TRUE(pumpUntil([&] {
        const int frame = row(1).value("spinnerState").toInt();
        if (seen.empty() || seen.back() != frame) seen.push_back(frame);
        return seen.size() >= 14;
    })) << "the frames move on";
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i], 12);
    EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), 11));
    EXPECT_NE(seen.end(), std::find(seen.begin() + 1, seen.end(), 0)) << "after 11 comes 0";
    for (const QList<QVariant>& change : changes) {
        EXPECT_EQ(1, change.at(0).toModelIndex().row()) << "only the spinning row changes";
        EXPECT_EQ(1, change.at(1).toModelIndex().row());
    }
    EXPECT_EQ(0, row(2).value("spinnerState").toInt()) << "a received message does not spin";

    delegate->deliver(windowPresence(R"({"type": "sent", "uids": [500], "tmpuids": [)" + tmpuid + "]}"));
    ASSERT_TRUE(pumpUntil([this] { return row(1).value("state").toInt() == kQDChatStatusSent; }));
    EXPECT_EQ("500", row(1).value("messageUid").toString());
    EXPECT_EQ(1, model()->rowForMessageId("500"));
    const int frame = row(1).value("spinnerState").toInt();
    changes.clear();
    pumpFor(0.3);
    EXPECT_EQ(frame, row(1).value("spinnerState").toInt());
    EXPECT_TRUE(changes.isEmpty()) << "no tick signals once nothing is being sent";
}

TEST_F(HistoryPaneTest, EnterSendsTrimmedTextAndShiftEnterBreaksTheLine) {
    pane->setDialog(dialog("A").get());
    QPlainTextEdit* edit = pane->messageEdit();
    struct Step {
        const char* what;
        std::function<void()> keys;
        std::vector<std::string> sentBodies;  // all texts sent so far
        QString left;                         // the edit's text afterwards
    } steps[] = {
        {"Shift+Enter breaks the line",
         [&] {
             QTest::keyClicks(edit, "hi");
             QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
             QTest::keyClicks(edit, "there");
         },
         {},
         "hi\nthere"},
        {"Enter sends with the inner break",
         [&] { QTest::keyClick(edit, Qt::Key_Return); },
         {"hi\nthere"},
         ""},
        {"the keypad's Enter too, trimmed at both ends",
         [&] {
             edit->setPlainText("  \n padded \n ");
             QTest::keyClick(edit, Qt::Key_Enter);
         },
         {"hi\nthere", "padded"},
         ""},
        {"all blank: nothing sent, the edit emptied",
         [&] {
             edit->setPlainText("   \n  ");
             QTest::keyClick(edit, Qt::Key_Return);
         },
         {"hi\nthere", "padded"},
         ""},
        {"the send button",
         [&] {
             edit->setPlainText("by button");
             pane->sendButton()->click();
         },
         {"hi\nthere", "padded", "by button"},
         ""},
    };
    for (const Step& step : steps) {
        step.keys();
        std::vector<std::string> bodies;
        for (const NRef<NDictionary>& message : delegate->sentTexts()) {
            NRef<NArray> content = QDChatHub::value<NArray>(message.get(), kQDChatKeyContent);
            for (uint64_t i = 0; content && i < content->count(); ++i)
                bodies.push_back(sv(QDChatHub::value<NString>(
                    ncast<NDictionary>(content->objectAtIndexNoRetain(i)), kQDChatKeyBody)));
        }
        EXPECT_EQ(step.sentBodies, bodies) << step.what;
        EXPECT_EQ(step.left, edit->toPlainText()) << step.what;
    }

    // The release of Enter never reaches the edit.
    int releases = 0;
    struct Counter : QObject {
        int* count;
        explicit Counter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyRelease) ++*count;
            return false;
        }
    } counter(&releases);
    edit->installEventFilter(&counter);  // runs before the pane's filter: sees every release
    QTest::keyRelease(edit, Qt::Key_A);
    EXPECT_EQ(1, releases);
    pane->messageEdit()->removeEventFilter(pane.get());
    pane->messageEdit()->installEventFilter(pane.get());  // the pane's filter now runs first
    QKeyEvent plainRelease(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &plainRelease);
    EXPECT_EQ(1, releases) << "consumed by the pane";
    QKeyEvent shiftRelease(QEvent::KeyRelease, Qt::Key_Return, Qt::ShiftModifier);
    QCoreApplication::sendEvent(edit, &shiftRelease);
    EXPECT_EQ(2, releases) << "with Shift it goes on";
    edit->removeEventFilter(&counter);
}

TEST_F(HistoryPaneTest, TypingNoticesGoOutAtMostOnceASecondAndNotForADialogChange) {
    pane->setDialog(dialog("A").get());
    EXPECT_TRUE(delegate->sentQueries(kQDChatTypeTyping).empty()) << "selecting clears the edit quietly";
    const struct {
        double at;
        size_t notices;
    } keys[] = {{0.0, 1}, {0.5, 1}, {1.0, 1}, {1.01, 2}, {1.5, 2}, {2.2, 3}};
    for (const auto& key : keys) {
        typingClock = 1000.0 + key.at;
        QTest::keyClick(pane->messageEdit(), Qt::Key_X);
        EXPECT_EQ(key.notices, delegate->sentQueries(kQDChatTypeTyping).size()) << "at " << key.at;
    }
    typingClock += 5;
    QTest::keyClick(pane->messageEdit(), Qt::Key_Return);
    EXPECT_EQ(4u, delegate->sentQueries(kQDChatTypeTyping).size()) << "emptying the edit after a send counts";
    typingClock += 5;
    pane->setDialog(dialog("B").get());
    EXPECT_EQ(4u, delegate->sentQueries(kQDChatTypeTyping).size());
}

TEST_F(HistoryPaneTest, TheEditGrowsToFiveLinesAndShrinksAgain) {
    pane->setDialog(dialog("A").get());
    QPlainTextEdit* edit = pane->messageEdit();
    const int line = pane->editLineHeight();
    ASSERT_GT(line, 0);
    const struct {
        const char* text;
        int lines;
    } cases[] = {{"", 1},        {"one", 1}, {"1\n2", 2}, {"1\n2\n3\n4\n5", 5}, {"1\n2\n3\n4\n5\n6", 5},
                 {"1\n2\n3", 3}, {"x", 1}};
    for (const auto& c : cases) {
        edit->setPlainText(c.text);
        EXPECT_EQ(c.lines * line + 10, edit->height()) << c.text;
        EXPECT_EQ(c.lines * line + 30, pane->footerWidget()->height()) << c.text;
    }
}

TEST_F(HistoryPaneTest, ClickingIntoTheHistoryLeavesTheKeyboardWithTheEditAndDoesNotScroll) {
    deliverBobMessages(1, 40);
    pane->setDialog(dialog("A").get());
    settleLayout();
    pane->widget()->activateWindow();
    ASSERT_TRUE(pumpUntil([this] { return pane->widget()->isActiveWindow(); }));
    pane->messageEdit()->setFocus();
    QScrollBar* bar = table()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int value = bar->value();
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 5));
    ASSERT_TRUE(pumpUntil([this] { return QApplication::focusWidget() == pane->messageEdit(); }));
    EXPECT_EQ(value, bar->value()) << "a click does not make the history jump to the row";
    table()->setFocus();
    EXPECT_EQ(pane->messageEdit(), QApplication::focusWidget()) << "the table never keeps the focus";
}

TEST_F(HistoryPaneTest, EscapeInAnEmptyEditAsksToLeaveTheDialogAndTheHintShowsWithoutOne) {
    QSignalSpy escape(pane.get(), &QDHistoryListViewController::escapePressedSignal);
    pane->setDialog(dialog("A").get());
    pane->messageEdit()->setPlainText("draft");
    QTest::keyClick(pane->messageEdit(), Qt::Key_Escape);
    EXPECT_EQ(0, escape.size());
    pane->messageEdit()->clear();
    QTest::keyClick(pane->messageEdit(), Qt::Key_Escape);
    EXPECT_EQ(1, escape.size());

    // Remote names are plain text, never markup.
    EXPECT_EQ(Qt::PlainText, pane->titleLabel()->textFormat());
    EXPECT_EQ("Bob", pane->titleLabel()->text());

    pane->setDialog(nullptr);
    pane->setChatOffline(false);
    EXPECT_FALSE(pane->tableView()->isVisible());
    EXPECT_FALSE(pane->footerWidget()->isVisible());
    ASSERT_TRUE(pumpUntil([this] {
        peers::XvfbDisplay::Screenshot shot;
        if (!screen().screenshot(&shot)) return false;
        const QPoint origin = pane->widget()->mapToGlobal(QPoint(0, 0));
        const int w = pane->widget()->width(), h = pane->widget()->height();
        bool grey = false;  // the hint's text near the middle
        for (int y = h / 2 - 8; y < h / 2 + 8; ++y)
            for (int x = w / 4; x < 3 * w / 4; ++x)
                grey = grey || shot.pixel(origin.x() + x, origin.y() + y) != 0xffffff;
        return shot.pixel(origin.x(), origin.y() + 10) == 0xe2e2e2 &&
               shot.pixel(origin.x() + 1, origin.y() + 10) == 0xffffff && grey;
    })) << "a 1 px #e2e2e2 left border, white, the grey hint in the middle";
}

}  // namespace
}  // namespace chatwindowtest
