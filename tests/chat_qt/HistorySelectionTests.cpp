// Text selection in the history pane with a real pointer on a real window: across messages (the rows
// between wholly marked) and the copied text with a header line per message; the line thresholds when
// dragging down (a third into a line) and up (above its lowest tenth); ends left of the text or past
// its right end; drags ending in a day row or the typing row; a plain click clearing; Copy and Ctrl+C
// without a selection leaving the clipboard alone; the selection keeping its characters when a
// resize re-wraps the text; and the auto-scroll while dragging below the view.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <memory>

#include "chat/qt/QDHistoryListModel.h"
#include "chat/qt/QDHistoryListTableView.h"
#include "chat/qt/QDHistoryListViewController.h"
#include "chat_qt/ChatWindowTestSupport.h"

namespace chatwindowtest {
namespace {

class HistorySelectionTest : public ChatWindowTest {
protected:
    void SetUp() override {
        ChatWindowTest::SetUp();
        signIn();
        bridge = nnew<QDChatSelectorBridge>();
        pane = std::make_unique<QDHistoryListViewController>(bridge.get(), nullptr);
        pane->widget()->setGeometry(40, 40, 500, 360);
        pane->widget()->show();
        ASSERT_TRUE(pumpUntil([this] { return pane->widget()->isVisible(); }));
        QApplication::clipboard()->setText(QStringLiteral("before"));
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
    // Bob's messages with these bodies, oldest first, uids from 1, on one day.
    void show(const std::vector<std::string>& bodies, const char* chatUID = "A") {
        std::string items;
        int uid = 1;
        for (const std::string& body : bodies) items += (items.empty() ? "" : ", ") + windowItem(uid++, body);
        delegate->deliver(windowMessage(items, chatUID));
        pane->setDialog(dialog(chatUID).get());
        settleMeasured();
    }
    void settleMeasured() {
        ASSERT_TRUE(pumpUntil([this] {
            return model()->builtRowCount() == model()->rowCount() &&
                   table()->verticalHeader()->length() == model()->contentHeight();
        }));
        settle();
    }
    QDHistoryListTableView* table() { return pane->tableView(); }
    QDHistoryListModel* model() { return pane->model(); }
    QVariantMap row(int r) { return model()->data(model()->index(r, 0)).toMap(); }
    static int lineHeight() { return QDHistoryListDelegateList::lineHeight(); }
    static int step() { return lineHeight() + QDHistoryListDelegateList::lineSpacing(); }
    // The top of line k of row r in the viewport.
    int lineTop(int r, int k) {
        const int textTop = row(r).value("isFirstMessage").toBool()
                                ? QDHistoryListDelegateList::textTopWithHeader()
                                : QDHistoryListDelegateList::textTopWithoutHeader();
        return table()->rowViewportPosition(r) + textTop + k * step();
    }
    // The x just right of the first `characters` characters of line k of row r.
    int xAfter(int r, int k, int characters) {
        const QString line = row(r).value("trimmedLines").toStringList().value(k);
        return QDHistoryListDelegateList::textLeft() +
               QFontMetrics(QDHistoryListDelegateList::textFont()).horizontalAdvance(line.left(characters)) +
               1;
    }
    void send(QEvent::Type type, const QPoint& at, Qt::MouseButtons held) {
        QWidget* viewport = table()->viewport();
        const Qt::MouseButton which = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, viewport->mapToGlobal(at), which, held, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    void drag(const QPoint& from, const QPoint& to) {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    // "top..bottom first..last" of a row's marks.
    std::string marks(int r) {
        const QVariantMap m = row(r);
        return std::to_string(m.value("topSelectedLine").toInt()) + ".." +
               std::to_string(m.value("bottomSelectedLine").toInt()) + " " +
               std::to_string(m.value("topSelectedLine_firstChar").toInt()) + ".." +
               std::to_string(m.value("topSelectedLine_lastChar").toInt()) + " " +
               std::to_string(m.value("bottomSelectedLine_firstChar").toInt()) + ".." +
               std::to_string(m.value("bottomSelectedLine_lastChar").toInt());
    }
    QString headerLine(int r) {
        return row(r).value("header").toString() + " [" + row(r).value("time").toString() + "]:\r\n";
    }
    QString copied() {
        QApplication::clipboard()->setText(QStringLiteral("before"));
        model()->copySelection();
        return QApplication::clipboard()->text();
    }

    NRef<QDChatSelectorBridge> bridge;
    std::unique_ptr<QDHistoryListViewController> pane;
};

TEST_F(HistorySelectionTest, ADragAcrossMessagesMarksTheRowsAndCopiesAHeaderLinePerMessage) {
    show({"alpha beta gamma", "middle one", "delta epsilon"});
    // Rows: 1 "delta epsilon" (newest, lowest), 2 "middle one", 3 "alpha beta gamma".
    const QPoint from(xAfter(3, 0, 6), lineTop(3, 0) + lineHeight() / 2);
    const QPoint to(xAfter(1, 0, 4), lineTop(1, 0) + lineHeight() - 2);
    drag(from, to);
    ASSERT_TRUE(model()->hasSelection());
    EXPECT_EQ("0..0 6..15 -1..-1", marks(3)) << "from \"beta\" to the end of its line";
    EXPECT_EQ("0..100000000 -1..-1 -1..-1", marks(2)) << "the row between wholly";
    EXPECT_EQ("0..0 0..4 -1..-1", marks(1)) << "up to the character under the pointer";
    EXPECT_EQ(
        headerLine(3) + "\tbeta gamma\r\n" + headerLine(2) + "\tmiddle one\r\n" + headerLine(1) + "\tdelta",
        copied());

    // The same drag upwards selects the same characters.
    drag(to, from);
    EXPECT_EQ(
        headerLine(3) + "\tbeta gamma\r\n" + headerLine(2) + "\tmiddle one\r\n" + headerLine(1) + "\tdelta",
        copied());

    // Within one line, the copy is exactly the highlighted characters.
    drag(QPoint(xAfter(3, 0, 6), lineTop(3, 0) + 3), QPoint(xAfter(3, 0, 9), lineTop(3, 0) + 3));
    EXPECT_EQ("0..0 6..9 -1..-1", marks(3));
    EXPECT_EQ("-1..-1 -1..-1 -1..-1", marks(1)) << "the earlier selection is gone";
    EXPECT_EQ(headerLine(3) + "\tbeta", copied());

    // A plain click clears it; copying then leaves the clipboard alone, and Copy is disabled.
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from, Qt::NoButton);
    EXPECT_FALSE(model()->hasSelection());
    EXPECT_EQ("-1..-1 -1..-1 -1..-1", marks(3));
    EXPECT_EQ("before", copied());
    QTest::keyClick(pane->messageEdit(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ("before", QApplication::clipboard()->text()) << "Ctrl+C in the edit without a selection";
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    });
    closer.start(20);
    table()->showContextMenu(QPoint(10, 10));
    closer.stop();
    EXPECT_FALSE(table()->copyAction()->isEnabled());

    // Ctrl+C in the edit copies a selection; so does the Copy action.
    drag(from, to);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(pane->messageEdit(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().endsWith("\tdelta"));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    table()->copyAction()->trigger();
    EXPECT_TRUE(QApplication::clipboard()->text().endsWith("\tdelta"));
}

TEST_F(HistorySelectionTest, TheLineUnderTheMovingEndCountsOnceFarEnoughIntoIt) {
    show({"first line\\nsecond line\\nthird line"});
    const int third = int(std::ceil(lineHeight() / 3.0));
    const int tenth = int(std::ceil(lineHeight() * 9.0 / 10.0));
    const int right = table()->viewport()->width() - 2;
    const int left = QDHistoryListDelegateList::textLeft() - 10;
    const struct {
        const char* what;
        QPoint from;
        QPoint to;
        std::string marks;
        const char* text;
    } cases[] = {
        {"down, not yet a third into the second line",
         {left, lineTop(1, 0) + 2},
         {right, lineTop(1, 1) + third - 1},
         "0..0 0..9 -1..-1",
         "first line"},
        {"down, a third into the second line",
         {left, lineTop(1, 0) + 2},
         {right, lineTop(1, 1) + third},
         "0..1 0..9 0..10",
         "first line\nsecond line"},
        {"up, within the lowest tenth of the second line",
         {right, lineTop(1, 2) + 2},
         {left, lineTop(1, 1) + tenth},
         "2..2 0..9 -1..-1",
         "third line"},
        {"up, above the lowest tenth of the second line",
         {right, lineTop(1, 2) + 2},
         {left, lineTop(1, 1) + tenth - 1},
         "1..2 0..10 0..9",
         "second line\nthird line"},
        {"down, ending left of the text: up to the end of the line before",
         {xAfter(1, 0, 6), lineTop(1, 0) + 2},
         {left, lineTop(1, 2) + lineHeight() - 1},
         "0..1 6..9 -1..-1",
         "line\nsecond line"},
        {"down, starting past the right end: from the next line",
         {right, lineTop(1, 0) + 2},
         {xAfter(1, 2, 4), lineTop(1, 2) + lineHeight() - 1},
         "1..2 -1..-1 0..4",
         "second line\nthird"},
    };
    for (const auto& c : cases) {
        drag(c.from, c.to);
        EXPECT_EQ(c.marks, marks(1)) << c.what;
        EXPECT_EQ(headerLine(1) + "\t" + c.text, copied()) << c.what;
    }
}

TEST_F(HistorySelectionTest, ADragIntoADayRowOrTheTypingRowEndsAtTheClosestMessage) {
    std::string items = windowItem(1, "yesterday's words", "u-bob", "2024-03-01T10:00:00Z") + ", " +
                        windowItem(2, "today's words", "u-bob", "2024-03-02T10:00:00Z");
    delegate->deliver(windowMessage(items));
    pane->setDialog(dialog("A").get());
    settleMeasured();
    // Rows: 0 typing, 1 today's, 2 the day row, 3 yesterday's.
    ASSERT_FALSE(row(2).contains("isMessageType"));
    const QPoint from(xAfter(3, 0, 12), lineTop(3, 0) + 2);
    drag(from, QPoint(200, table()->rowViewportPosition(2) + 5));
    EXPECT_EQ("0..0 12..16 -1..-1", marks(3));
    EXPECT_EQ(headerLine(3) + "\twords", copied());

    drag(from, QPoint(200, table()->rowViewportPosition(0) + 20));
    EXPECT_EQ("0..0 0..12 -1..-1", marks(1)) << "to the end of the newest message";
    EXPECT_EQ(headerLine(3) + "\twords\r\n" + headerLine(1) + "\ttoday's words", copied());
}

TEST_F(HistorySelectionTest, TheSelectionFollowsItsMessagesThroughConfirmationAndNewRowsUntilADialogChange) {
    show({"older words"});
    pane->messageEdit()->setPlainText("my own words");
    QTest::keyClick(pane->messageEdit(), Qt::Key_Return);
    settle();
    settleMeasured();
    // The own message is today's, below a day row: rows are found by message.
    ASSERT_EQ(kQDChatStatusPending, row(1).value("state").toInt());
    const QString tmpuid = row(1).value("messageTmpuid").toString();
    const int older = model()->rowForMessageId("1");
    ASSERT_GT(older, 1);
    // From "words" of the older message to "own" of the one being sent.
    drag(QPoint(xAfter(older, 0, 6), lineTop(older, 0) + 2),
         QPoint(xAfter(1, 0, 5), lineTop(1, 0) + lineHeight() - 1));
    const QString text = copied();
    ASSERT_EQ(headerLine(older) + "\twords\r\n" + headerLine(1) + "\tmy own", text);

    // The server's id replaces the temporary one: the same selection.
    delegate->deliver(
        windowPresence(R"({"type": "sent", "uids": [500], "tmpuids": [)" + tmpuid.toStdString() + "]}"));
    ASSERT_TRUE(pumpUntil([this] { return row(1).value("messageUid").toString() == "500"; }));
    EXPECT_TRUE(model()->hasSelection());
    EXPECT_EQ(text, copied());

    // A newer message moves the rows up; the marks move with their messages.
    delegate->deliver(windowMessage(windowItem(501, "newest", "u-bob", "2024-12-30T10:00:00Z")));
    ASSERT_TRUE(pumpUntil([this] { return row(1).value("messageUid").toString() == "501"; }));
    settleMeasured();
    EXPECT_EQ("0..0 6..10 -1..-1", marks(model()->rowForMessageId("1")));
    EXPECT_EQ("0..0 0..5 -1..-1", marks(model()->rowForMessageId("500")));
    EXPECT_EQ("-1..-1 -1..-1 -1..-1", marks(1));
    EXPECT_EQ(text, copied());

    // Another dialog: no selection, and nothing to copy.
    pane->setDialog(dialog("B").get());
    settle();
    EXPECT_FALSE(model()->hasSelection());
    EXPECT_EQ("before", copied());
}

TEST_F(HistorySelectionTest, AResizeThatReWrapsTheTextKeepsTheSameCharactersSelected) {
    const std::string body =
        "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen "
        "seventeen eighteen nineteen twenty";
    show({"before it", body});
    const QStringList wide = row(1).value("lines").toStringList();
    ASSERT_GE(wide.size(), 2);
    drag(QPoint(xAfter(1, 0, 4), lineTop(1, 0) + 2),
         QPoint(xAfter(1, 1, 3), lineTop(1, 1) + lineHeight() - 1));
    const QString text = copied();
    ASSERT_TRUE(text.startsWith(headerLine(1) + "\ttwo three")) << text.toStdString();

    pane->widget()->resize(300, 360);
    ASSERT_TRUE(pumpUntil([&] { return row(1).value("lines").toStringList().size() > wide.size(); }));
    settleMeasured();
    EXPECT_EQ(text, copied());
    // The marks follow: the selection starts at "two" on the first line and ends on a later line.
    const QVariantMap m = row(1);
    EXPECT_EQ(0, m.value("topSelectedLine").toInt());
    EXPECT_EQ(4, m.value("topSelectedLine_firstChar").toInt());
    EXPECT_GT(m.value("bottomSelectedLine").toInt(), m.value("topSelectedLine").toInt());
}

TEST_F(HistorySelectionTest, DraggingBelowTheViewScrollsFifteenPixelsAStepUntilTheBottom) {
    std::vector<std::string> bodies;
    for (int i = 1; i <= 40; ++i) bodies.push_back("message " + std::to_string(i));
    show(bodies);
    QScrollBar* bar = table()->verticalScrollBar();
    bar->setValue(0);
    settleMeasured();
    ASSERT_EQ(0, bar->value());
    const int oldest = model()->rowCount() - 1;
    const QPoint from(xAfter(oldest, 0, 0), lineTop(oldest, 0) + 2);
    const QPoint below(200, table()->height() - 2);
    QCursor::setPos(table()->viewport()->mapToGlobal(below));
    QSignalSpy values(bar, &QScrollBar::valueChanged);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, below, Qt::LeftButton);
    EXPECT_TRUE(table()->isAutoScrolling());
    ASSERT_TRUE(pumpUntil([&] { return bar->value() == bar->maximum() && !table()->isAutoScrolling(); }, 60));
    send(QEvent::MouseButtonRelease, below, Qt::NoButton);
    ASSERT_GE(values.size(), 2);
    for (int i = 0; i + 1 < values.size(); ++i)
        EXPECT_EQ(15 * (i + 1), values.at(i).at(0).toInt()) << "step " << i;
    EXPECT_TRUE(model()->hasSelection()) << "the selection followed the scrolling";
    EXPECT_EQ(headerLine(oldest) + "\tmessage 1", copied().left(headerLine(oldest).size() + 10));
    EXPECT_EQ("0..0 0..8 -1..-1", marks(oldest));
}

}  // namespace
}  // namespace chatwindowtest
