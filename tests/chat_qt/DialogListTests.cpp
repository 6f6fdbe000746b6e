// The dialog list: rows shortened to the room the cell leaves them, cells painted from their row maps
// (read back from an image), and the panel's filter that rebuilds the list and selects the chat's
// current dialog again.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTest>

#include "chat/qt/QDDialogListModel.h"
#include "chat/qt/QDDialogListTableView.h"
#include "chat/qt/QDDialogListViewController.h"
#include "chat_qt/ChatWindowTestSupport.h"
#include "foundation/qt/NStringQt.h"
#include "widgets/QDLineEdits.h"

namespace chatwindowtest {
namespace {

// The longest prefix whose per-character advances plus "..." fit, followed by "...", measured here.
QString expectedShortened(const QString& text, int width, const QFont& font) {
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= width) return text;
    QString prefix;
    for (int i = 0; i < text.size(); ++i) {
        const QString longer = text.left(i + 1);
        if (metrics.horizontalAdvance(longer) + metrics.horizontalAdvance(QStringLiteral("...")) > width)
            break;
        prefix = longer;
    }
    return prefix + QStringLiteral("...");
}

TEST(DialogListShortening, NamesAndSubtitlesFitTheirWidths) {
    const QFont font = QDDialogListDelegateList::nameFont();
    const QString name = QStringLiteral("Workstation in the basement");
    const int whole = QFontMetrics(font).horizontalAdvance(name);
    const struct {
        const char* what;
        int width;
        QString name;
        QString subtitle;
    } cases[] = {
        {"fits exactly", whole, name, name},
        {"one pixel short", whole - 1, expectedShortened(name, whole - 1, font),
         expectedShortened(name, whole - 1, font)},
        {"narrow", 40, expectedShortened(name, 40, font), expectedShortened(name, 40, font)},
        {"no room", 0, QStringLiteral("..."), QString()},
        {"less than none", -5, QStringLiteral("..."), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.name, QDDialogListModel::shortenedName(name, c.width, font)) << c.what;
        EXPECT_EQ(c.subtitle, QDDialogListModel::shortenedSubtitle(name, c.width, font)) << c.what;
    }
    EXPECT_TRUE(QDDialogListModel::shortenedName(name, whole - 1, font).endsWith(QStringLiteral("...")));
}

class DialogListModelTest : public ChatWindowTest {};

TEST_F(DialogListModelTest, TypingAndUnreadTakeRoomFromTheNameAndTheCounterFromTheSubtitle) {
    signIn();
    NRef<QDChatSelectorBridge> bridge = nnew<QDChatSelectorBridge>();
    QDDialogListModel model(bridge.get(), nullptr);
    const QFont nameFont = QDDialogListDelegateList::nameFont();
    const QFont subtitleFont = QDDialogListDelegateList::subtitleFont();
    model.setNameFont(nameFont);
    model.setSubtitleFont(subtitleFont);
    const int cell = 230, left = 46, typing = 23, counter = 40;
    model.setLayoutWidths(left, typing, counter);
    model.setCellWidth(cell);
    NRef<QDChatDialog> b = dialog("B");
    NRef<NMutableArray> dialogs = NMutableArray::array();
    dialogs->addObject(b.get());
    model.setDialogs(dialogs.get());
    const QString title = NStringQt::toQString(b->title().get()) + QString(40, QLatin1Char('x'));
    // The title is the dialog's; give it a long one through the partner's name.
    delegate->deliver(R"({"tag": "iq", "content": [{"query": "set-chats", "selfuid": "u-me",
        "users": {"u-al": {"info": {"name": ")" +
                      title.toStdString() + R"("}}},
        "chats": [{"chatuid": "B", "counter": 0, "participants": [{"uid": "u-al", "lastseen": "$date:2024-03-02T10:00:00Z"}]}]}]})");
    ASSERT_EQ(b.get(), dialog("B").get()) << "the dialog keeps its object";
    const QString fullTitle = NStringQt::toQString(b->title().get());
    // The secondary title, or for an offline dialog without one its status line.
    NRef<NString> secondary = b->secondaryTitle();
    const QString subtitle =
        NStringQt::toQString((secondary && secondary->length() ? secondary : b->subtitle()).get());
    ASSERT_FALSE(subtitle.isEmpty());
    const int nameWidth = cell - left;
    struct Case {
        const char* what;
        const char* presence;  // delivered first (null: none)
        int unread;
        int nameRoom;
        int subtitleRoom;
    } cases[] = {
        {"neither", nullptr, 0, nameWidth, nameWidth},
        {"unread only", nullptr, 5, nameWidth - counter, nameWidth - counter},
        {"typing and unread", R"({"type": "typing"})", 5, nameWidth - typing - counter, nameWidth - counter},
        {"typing only", R"({"type": "typing"})", 0, nameWidth - typing, nameWidth},
    };
    for (const Case& c : cases) {
        delegate->deliver(R"({"tag": "iq", "content": [{"query": "set-unread-counts", "counts": {"B": )" +
                          std::to_string(c.unread) + "}}]}");
        if (c.presence) delegate->deliver(windowPresence(c.presence, "B"));
        model.update();
        const QVariantMap row = model.data(model.index(0, 0)).toMap();
        EXPECT_EQ(expectedShortened(fullTitle, c.nameRoom, nameFont), row.value("name").toString()) << c.what;
        EXPECT_EQ(expectedShortened(subtitle, c.subtitleRoom, subtitleFont), row.value("subtitle").toString())
            << c.what;
        EXPECT_EQ(qulonglong(c.unread), row.value("messageCount").toULongLong()) << c.what;
        EXPECT_EQ(c.presence != nullptr, row.value("isTyping").toBool()) << c.what;
    }
}

TEST_F(DialogListModelTest, WhileTheDialogIsReadAGrowingCountDoesNotRaiseTheShownNumber) {
    signIn();
    NRef<QDChatSelectorBridge> bridge = nnew<QDChatSelectorBridge>();
    QDDialogListModel model(bridge.get(), nullptr);
    NRef<NMutableArray> dialogs = NMutableArray::array();
    NRef<QDChatDialog> a = dialog("A");
    dialogs->addObject(a.get());
    model.setDialogs(dialogs.get());
    auto counts = [this](int n) {
        delegate->deliver(R"({"tag": "iq", "content": [{"query": "set-unread-counts", "counts": {"A": )" +
                          std::to_string(n) + "}}]}");
    };
    counts(2);
    model.updateDialog(a.get());
    EXPECT_EQ(2u, model.data(model.index(0, 0)).toMap().value("messageCount").toULongLong());
    a->setAutoRead(true);
    counts(4);
    model.updateDialog(a.get());
    EXPECT_EQ(2u, model.data(model.index(0, 0)).toMap().value("messageCount").toULongLong()) << "not raised";
    counts(1);
    model.updateDialog(a.get());
    EXPECT_EQ(1u, model.data(model.index(0, 0)).toMap().value("messageCount").toULongLong()) << "lowered";
    a->setAutoRead(false);
}

// ---- painted cells ----

QImage paintDialogCell(const QVariantMap& row, bool selected, int width = 230, int height = 60) {
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), row, Qt::DisplayRole);
    QDDialogListDelegateList delegate;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor("#123456"));
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, width, height);
    option.state = selected ? QStyle::State_Selected : QStyle::State_None;
    painter.setFont(QApplication::font());
    delegate.paint(&painter, option, model.index(0, 0));
    painter.end();
    return image;
}

QVariantMap dialogRow(int cellState, qulonglong count, bool group = false) {
    return QVariantMap{{"dialogUid", "A"}, {"name", "Bob"},           {"subtitle", "Online"},
                       {"isOnline", true}, {"isTyping", false},       {"messageCount", count},
                       {"isGroup", group}, {"_entireCell", cellState}};
}

// The columns of row y whose colour is near the colour.
std::vector<int> columnsOf(const QImage& image, int y, QColor colour, int tolerance = 40) {
    std::vector<int> found;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                std::abs(c.blue() - colour.blue()) <=
            tolerance)
            found.push_back(x);
    }
    return found;
}

TEST(DialogListPainter, BackgroundFollowsSelectionAndHoverAndCounterHasItsWidth) {
    ASSERT_EQ(1.0, qApp->devicePixelRatio()) << "the counter widths below are those of ratio 1";
    const struct {
        const char* what;
        int state;
        bool selected;
        const char* background;
    } cases[] = {
        {"normal", 0, false, "#ffffff"},
        {"hover", 1, false, "#eaeaea"},
        {"pressed, not selected: white until the release", 2, false, "#ffffff"},
        {"selected wins over hover", 1, true, "#1f77aa"},
    };
    for (const auto& c : cases) {
        const QImage image = paintDialogCell(dialogRow(c.state, 0), c.selected);
        EXPECT_EQ(QColor(c.background), image.pixelColor(225, 3)) << c.what;
        EXPECT_EQ(QColor(c.background), image.pixelColor(2, 55)) << c.what;
    }
    // The counter: its middle row, red from X0 = R - 11 - CW to R - 11.
    const int R = 229;
    const int middle = (59 - 12) / 2 + 6;  // the counter's middle row
    const QColor red("#e24538");
    {
        const std::vector<int> red7 = columnsOf(paintDialogCell(dialogRow(0, 7), false), middle, red);
        ASSERT_FALSE(red7.empty());
        EXPECT_EQ(R - 11 - 11, red7.front()) << "a one-character count: 12 - 1 px at ratio 1";
        EXPECT_EQ(R - 11 - 1, red7.back());
    }
    {
        const QImage image = paintDialogCell(dialogRow(0, 100), false);
        const std::vector<int> red100 = columnsOf(image, middle, red);
        ASSERT_FALSE(red100.empty());
        const int width =
            12 + QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("99+")) - 4 - 1;
        EXPECT_EQ(R - 11 - width, red100.front()) << "\"99+\" in the painter's font";
        EXPECT_EQ(R - 11 - 1, red100.back());
        // White text inside the counter.
        bool white = false;
        for (int x = red100.front(); x <= red100.back(); ++x)
            for (int y = middle - 6; y < middle + 6; ++y)
                white = white || image.pixelColor(x, y).lightness() > 240;
        EXPECT_TRUE(white) << "the count is drawn in white";
    }
    EXPECT_TRUE(columnsOf(paintDialogCell(dialogRow(0, 0), false), middle, red).empty())
        << "no counter for 0";
}

TEST(DialogListPainter, GroupIconTurnsWhiteOnTheSelectedRowButOnlineMarksDoNot) {
    const QColor groupInk("#7d8c98");
    const QColor online("#3fb34f");
    auto near = [](const QImage& image, int x0, int y0, int w, int h, QColor colour) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                        std::abs(c.blue() - colour.blue()) <
                    30)
                    return true;
            }
        return false;
    };
    const int iconTop = (59 - 8) / 2;
    EXPECT_TRUE(near(paintDialogCell(dialogRow(0, 0, true), false), 12, iconTop, 10, 8, groupInk));
    const QImage selectedGroup = paintDialogCell(dialogRow(0, 0, true), true);
    EXPECT_FALSE(near(selectedGroup, 12, iconTop, 10, 8, groupInk));
    EXPECT_TRUE(near(selectedGroup, 12, iconTop, 10, 8, QColor("#ffffff")));
    EXPECT_TRUE(near(paintDialogCell(dialogRow(0, 0), true), 13, iconTop, 8, 8, online))
        << "the mark stays green";
}

// ---- the panel ----

class DialogListPanelTest : public ChatWindowTest {};

TEST_F(DialogListPanelTest, TheFilterRebuildsTheListAndSelectsTheCurrentDialogAgain) {
    signIn();
    NRef<QDChatSelectorBridge> bridge = nnew<QDChatSelectorBridge>();
    QDDialogListViewController panel(bridge.get(), nullptr);
    panel.widget()->resize(230, 400);
    panel.widget()->show();
    QSignalSpy announced(&panel, &QDDialogListViewController::selectedDialogChangedSignal);
    chat->selectDialogWithChatUID(NSTR("B"));
    panel.reload();
    ASSERT_EQ(3, panel.model()->rowCount());
    const int rowOfB = panel.model()->indexForDialogUid("B").row();
    EXPECT_TRUE(panel.tableView()->selectionModel()->isRowSelected(rowOfB, QModelIndex()));
    EXPECT_EQ(QStringList{"B"}, panel.model()->selectedUids());
    ASSERT_FALSE(announced.isEmpty());
    EXPECT_EQ("B", announced.takeLast().at(0).toString());

    const struct {
        const char* filter;
        int rows;
        const char* announcedUid;
    } steps[] = {
        {"zzz", 0, ""},   // nothing matches: an empty selection is announced
        {"", 3, "B"},     // all back, the current dialog selected again
        {"BOB", 2, ""},   // A and the group: the current dialog is hidden, none selected
        {"ali", 2, "B"},  // ignoring case
    };
    for (const auto& step : steps) {
        announced.clear();
        panel.filterField()->setText(QString::fromUtf8(step.filter));
        EXPECT_EQ(step.rows, panel.model()->rowCount()) << step.filter;
        ASSERT_FALSE(announced.isEmpty()) << step.filter;
        EXPECT_EQ(QString::fromUtf8(step.announcedUid), announced.last().at(0).toString()) << step.filter;
        const QModelIndexList selected = panel.tableView()->selectionModel()->selectedRows();
        if (*step.announcedUid) {
            ASSERT_EQ(1, selected.size()) << step.filter;
            EXPECT_EQ(step.announcedUid, selected.at(0).data().toMap().value("dialogUid").toString())
                << step.filter;
        } else {
            EXPECT_TRUE(selected.isEmpty()) << step.filter;
        }
    }
    // Disabling the filter empties it, which rebuilds the list.
    panel.filterField()->setText("zzz");
    panel.setFilterEnabled(false);
    EXPECT_TRUE(panel.filterField()->text().isEmpty());
    EXPECT_FALSE(panel.filterField()->isEnabled());
    EXPECT_EQ(3, panel.model()->rowCount());
}

TEST_F(DialogListPanelTest, AClickSelectsOnceAndEscapeDeselectsWithoutScrolling) {
    signIn();
    NRef<QDChatSelectorBridge> bridge = nnew<QDChatSelectorBridge>();
    QDDialogListViewController panel(bridge.get(), nullptr);
    panel.widget()->resize(230, 400);
    panel.widget()->show();
    ASSERT_TRUE(pumpUntil([&] { return panel.widget()->isVisible(); }));
    QSignalSpy chosen(panel.model(), &QDDialogListModel::dialogSelected);
    QSignalSpy announced(&panel, &QDDialogListViewController::selectedDialogChangedSignal);
    QWidget* viewport = panel.tableView()->viewport();
    const QRect rowRect = panel.tableView()->visualRect(panel.model()->index(1, 0));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, rowRect.center());
    EXPECT_EQ(1, chosen.size()) << "one announcement of the click";
    ASSERT_FALSE(announced.isEmpty());
    const QString uid = panel.model()->data(panel.model()->index(1, 0)).toMap().value("dialogUid").toString();
    EXPECT_EQ(uid, announced.last().at(0).toString());
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, rowRect.center());
    EXPECT_EQ(1, chosen.size()) << "the selected row again announces nothing";

    // Clicking below the last row deselects without announcing a choice.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(100, 390));
    EXPECT_TRUE(panel.model()->selectedUids().isEmpty());
    EXPECT_EQ(1, chosen.size());

    announced.clear();
    panel.selectDialog(panel.dialogForUid(uid).get(), true);
    QTest::keyClick(panel.tableView(), Qt::Key_Escape);
    ASSERT_FALSE(announced.isEmpty());
    EXPECT_EQ(QString(), announced.last().at(0).toString());
    EXPECT_TRUE(panel.tableView()->selectionModel()->selectedRows().isEmpty());

    // Down and Up move the selection by one row, within the list.
    const auto uidAt = [&](int r) {
        return panel.model()->data(panel.model()->index(r, 0)).toMap().value("dialogUid");
    };
    panel.selectDialog(panel.dialogForUid(uidAt(0).toString()).get(), true);
    const struct {
        Qt::Key key;
        int row;
    } moves[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}};
    for (const auto& move : moves) {
        QTest::keyClick(panel.tableView(), move.key);
        EXPECT_EQ(uidAt(move.row).toString(), announced.last().at(0).toString()) << move.row;
        EXPECT_EQ(QStringList{uidAt(move.row).toString()}, panel.model()->selectedUids()) << move.row;
    }
}

}  // namespace
}  // namespace chatwindowtest
