// The computer list's three cell painters drawing into images: the grid tile and the list row from
// cell dictionaries of the tests' own (placeholder thumbnail, frame, online dot, selection colours,
// spinner, star states and the badge bar), and the table cells' icons, dot and sizes. The pixel
// checks read exact colours where nothing is blended, and a colour near the expected one where
// antialiasing may soften an edge.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include "ui/serverlist/QDServerListCellData.h"
#include "ui/serverlist/QDServerListDelegateGrid.h"
#include "ui/serverlist/QDServerListDelegateList.h"
#include "ui/serverlist/QDServerListDelegateTable.h"
#include "ui/serverlist/QDServerListModel.h"
#include "ui/serverlist/QDServerListPainterSupport.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

namespace {

const QColor kBackdrop(QStringLiteral("#102030"));  // a colour no painter uses

bool near(QColor actual, const QColor& expected, int tolerance = 12) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

::testing::AssertionResult pixelIs(const QImage& image, int x, int y, const char* expected,
                                   int tolerance = 0) {
    const QColor actual = image.pixelColor(x, y);
    if (near(actual, QColor(QString::fromLatin1(expected)), tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                         << actual.name().toStdString() << ", expected " << expected;
}

// One cell of a model of the tests' own: the display role holds the dictionary, or nothing.
class OneCell {
public:
    explicit OneCell(const QVariantMap& cell) {
        auto* item = new QStandardItem;
        if (!cell.isEmpty()) item->setData(cell, Qt::DisplayRole);
        model_.appendRow(item);
    }
    QModelIndex index() const { return model_.index(0, 0); }

private:
    QStandardItemModel model_;
};

QImage paint(QAbstractItemDelegate& delegate, const QModelIndex& index, const QSize& size,
             QStyle::State state = QStyle::State_Enabled | QStyle::State_Active) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(kBackdrop);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), size);
    option.state = state;
    delegate.paint(&painter, option, index);
    painter.end();
    return image;
}

QVariantMap tile(std::initializer_list<std::pair<const QString, QVariant>> values) {
    QVariantMap cell{{kQDServerListCellDataNameTruncated, QStringLiteral("Tile")},
                     {kQDServerListCellDataAddressTruncated, QStringLiteral("10.0.0.1")},
                     {kQDServerListCellDataServerOS, QStringLiteral("linux")}};
    for (const auto& value : values) cell.insert(value.first, value.second);
    return cell;
}

// The grid tile's inner rectangle for a 190 x 195 option without margins or paddings.
const QRect kGridInner(14, 14, 162, 167);

TEST(ServerListGridPainter, TileLayersAndColours) {
    QDServerListDelegateGrid grid;
    const QSize size = grid.cellSize();
    {
        OneCell empty{QVariantMap()};
        const QImage image = paint(grid, empty.index(), size);
        EXPECT_TRUE(pixelIs(image, 0, 0, "#ffffff"));
        EXPECT_TRUE(pixelIs(image, 95, 97, "#ffffff"));  // only the white background
    }
    OneCell cell{tile({{kQDServerListCellDataIsOnline, true}})};
    const QImage image = paint(grid, cell.index(), size);
    EXPECT_TRUE(pixelIs(image, 1, 1, "#ffffff"));
    // The placeholder: 4:3 grey across the inner width, the frame on its edge, the system's picture
    // centred (not grey there).
    const QFontMetrics nameMetrics(QDServerListDelegateGrid::nameFont());
    const QFontMetrics addressMetrics(QDServerListDelegateGrid::addressFont());
    const int nameH = nameMetrics.height() - nameMetrics.leading();
    const int lineH =
        std::max({addressMetrics.height() - addressMetrics.leading(), 8, grid.iconSize(8).height()});
    const int tw = kGridInner.width();
    const int th = tw * 3 / 4;
    const int ty = kGridInner.bottom() - th - lineH - nameH - 9;
    EXPECT_TRUE(pixelIs(image, kGridInner.left() + 5, ty + 5, "#686868"));
    // The frame's one-pixel "#c9c9c9" line, antialiased, lies half on the picture and half outside it.
    EXPECT_TRUE(pixelIs(image, kGridInner.left() + 5, ty, "#989898", 8));
    EXPECT_TRUE(pixelIs(image, kGridInner.left() + 5, ty - 1, "#e4e4e4", 8));
    EXPECT_TRUE(pixelIs(image, kGridInner.left(), ty + 20, "#989898", 8));
    EXPECT_FALSE(pixelIs(image, kGridInner.left() + tw / 2, ty + th / 2, "#686868", 30));
    // The online dot ends at the inner rectangle's right edge, centred on the second line.
    const int top2 = kGridInner.top() + (kGridInner.height() - 1 - lineH - nameH - 9) + nameH + 10;
    EXPECT_TRUE(pixelIs(image, kGridInner.right() - 3, top2 + (lineH - 8) / 2 + 1 + 4, "#5cdd46", 20));

    // Selected: the tile (not its 4-pixel outer border) takes the active or the inactive colour.
    const QImage active = paint(grid, cell.index(), size,
                                QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected);
    EXPECT_TRUE(pixelIs(active, 6, 6, "#c3d3e0"));
    EXPECT_TRUE(pixelIs(active, 2, 2, "#ffffff"));
    const QImage inactive = paint(grid, cell.index(), size, QStyle::State_Enabled | QStyle::State_Selected);
    EXPECT_TRUE(pixelIs(inactive, 6, 6, "#d3d7d9"));
}

TEST(ServerListGridPainter, SpinnerOnlyWhileConnectingAndStarByState) {
    QDServerListDelegateGrid grid;
    const QSize size = grid.cellSize();
    auto centre = [&](const QImage& image) {
        return image.copy(QRect(kGridInner.center() - QPoint(19, 40), QSize(38, 38)));
    };
    OneCell idle{tile({{kQDServerListCellDataConnectionState, 0}, {kQDServerListCellDataSpinnerState, 4}})};
    OneCell connecting{
        tile({{kQDServerListCellDataConnectionState, 1}, {kQDServerListCellDataSpinnerState, 4}})};
    OneCell otherFrame{
        tile({{kQDServerListCellDataConnectionState, 2}, {kQDServerListCellDataSpinnerState, 13}})};
    const QImage a = paint(grid, idle.index(), size);
    const QImage b = paint(grid, connecting.index(), size);
    const QImage c = paint(grid, otherFrame.index(), size);
    EXPECT_NE(centre(a), centre(b));
    EXPECT_NE(centre(b), centre(c));

    // The star's three states draw three different pictures at the name line's right end; a state
    // outside them draws none; a computer that matches no stored one has neither star nor button.
    const QRect star(QPoint(kGridInner.right() + 1 - grid.iconSize(1).width(), 0), grid.iconSize(1));
    std::vector<QImage> stars;
    for (int state : {0, 1, 2, 7}) {
        OneCell starred{
            tile({{kQDServerListCellDataMatchingStored, true},
                  {QStringLiteral("_buttonsState"), QVariantMap{{QStringLiteral("star"), state}}}})};
        stars.push_back(paint(grid, starred.index(), size).copy(QRect(star.left(), 120, star.width(), 60)));
    }
    OneCell plain{tile({})};
    const QImage none = paint(grid, plain.index(), size).copy(QRect(star.left(), 120, star.width(), 60));
    EXPECT_NE(stars[0], stars[1]);
    EXPECT_NE(stars[1], stars[2]);
    EXPECT_NE(stars[0], none);
    EXPECT_EQ(stars[3], none);
    EXPECT_TRUE(grid.buttonsHitTest(QRect(QPoint(0, 0), size), QPoint(170, 150), tile({})).isEmpty());
}

// Sizes and the widths handed to the model.
TEST(ServerListGridPainter, SizesAndInsets) {
    QDServerListDelegateGrid grid;
    OneCell first{tile({{kQDServerListCellDataLeftPadding, 8},
                        {kQDServerListCellDataTopPadding, 8},
                        {kQDServerListCellDataLeftMargin, 5},
                        {kQDServerListCellDataRightMargin, 5}})};
    OneCell middle{tile({{kQDServerListCellDataLeftMargin, 5}, {kQDServerListCellDataRightMargin, 5}})};
    EXPECT_EQ(grid.sizeHint(QStyleOptionViewItem(), first.index()), QSize(190 + 8 + 10, 195 + 8));
    EXPECT_EQ(grid.sizeHint(QStyleOptionViewItem(), middle.index()), QSize(190 + 10, 195));
    const int star = grid.iconSize(kQDServerListIconStar).width();
    const int cloud = grid.iconSize(kQDServerListIconCloud).width();
    ASSERT_GT(star, 0);
    EXPECT_EQ(grid.nameInset(true), star + 48);
    EXPECT_EQ(grid.nameInset(false), 32);
    EXPECT_EQ(grid.statusInset(false, false), 32);
    EXPECT_EQ(grid.statusInset(true, true), 8 + 38 + cloud + 6);
    EXPECT_EQ(grid.iconSize(99), QSize(-1, -1));
}

// The cell-button steps: a click needs a press on the hovered star and a release on it while it is
// still pressed; a move between them sets it back to hovered and the release clicks nothing.
TEST(ServerListGridPainter, ButtonStepsClickOnlyAPressedStar) {
    QDServerListDelegateGrid grid;
    const QRect rect(QPoint(0, 0), grid.cellSize());
    const QVariantMap base = tile({{kQDServerListCellDataMatchingStored, true}});
    const QMap<QString, bool> somewhere = grid.buttonsHitTest(rect, QPoint(30, 30), base);
    ASSERT_TRUE(somewhere.contains(QStringLiteral("star")));
    EXPECT_FALSE(somewhere.value(QStringLiteral("star")));
    QPoint onStar;
    for (int y = 0; y < rect.height() && onStar.isNull(); ++y)
        for (int x = rect.width() - 1; x >= 0 && onStar.isNull(); --x)
            if (grid.buttonsHitTest(rect, QPoint(x, y), base).value(QStringLiteral("star")))
                onStar = QPoint(x - 2, y + 2);
    ASSERT_FALSE(onStar.isNull());

    auto merged = [](QVariantMap cell, const QVariantMap& values) {
        for (auto it = values.begin(); it != values.end(); ++it) cell.insert(it.key(), it.value());
        return cell;
    };
    QVariantMap cell = merged(base, grid.hoverCellData(rect, onStar, base));
    EXPECT_EQ(cell.value(QStringLiteral("_entireCell")).toInt(), 1);
    EXPECT_EQ(qdserverlistpaint::starState(cell), 1);
    bool isStar = false;
    cell = merged(cell, grid.pressCellData(rect, onStar, cell, &isStar));
    EXPECT_TRUE(isStar);
    EXPECT_TRUE(grid.isButtonPressed());
    EXPECT_EQ(qdserverlistpaint::starState(cell), 2);
    // Released elsewhere: nothing clicks, the flag stays; the next hover resets the star.
    cell = merged(cell, grid.releaseCellData(rect, QPoint(30, 30), cell, nullptr, QModelIndex()));
    EXPECT_TRUE(grid.isButtonPressed());
    cell = merged(cell, grid.hoverCellData(rect, onStar, cell));
    EXPECT_EQ(qdserverlistpaint::starState(cell), 1);
    // A press on no button presses the whole cell.
    isStar = false;
    QVariantMap pressedCell = merged(cell, grid.pressCellData(rect, QPoint(30, 30), cell, &isStar));
    EXPECT_FALSE(isStar);
    EXPECT_FALSE(grid.isButtonPressed());
    EXPECT_EQ(pressedCell.value(QStringLiteral("_entireCell")).toInt(), 2);
}

TEST(ServerListListPainter, RowLayersAndColours) {
    QDServerListDelegateList list;
    ASSERT_EQ(QDServerListDelegateList::rowSize(), QSize(-1, 80));
    const QSize size(400, 80);
    {
        OneCell empty{QVariantMap()};
        const QImage image = paint(list, empty.index(), size);
        EXPECT_TRUE(pixelIs(image, 200, 40, "#102030"));  // nothing at all
    }
    OneCell cell{tile({})};
    const QImage image = paint(list, cell.index(), size);
    EXPECT_TRUE(pixelIs(image, 380, 10, "#ffffff"));
    EXPECT_TRUE(pixelIs(image, 30, 40, "#686868"));      // the placeholder in the 93 x 70 box
    EXPECT_TRUE(pixelIs(image, 25, 79, "#c9c9c9", 40));  // the separator starts 19 pixels in
    EXPECT_TRUE(pixelIs(image, 10, 79, "#ffffff"));
    const QImage active = paint(list, cell.index(), size,
                                QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected);
    EXPECT_TRUE(pixelIs(active, 380, 10, "#e0ebf4"));
    const QImage inactive = paint(list, cell.index(), size, QStyle::State_Enabled | QStyle::State_Selected);
    EXPECT_TRUE(pixelIs(inactive, 380, 10, "#e0e3e5"));
    // The name starts 133 pixels in: nothing of it left of that column, some ink right of it.
    const int inset = list.nameInset(false);
    EXPECT_EQ(inset, 153);
    EXPECT_EQ(list.nameInset(true), 153 + list.starColumnWidth());
    auto hasInk = [&](int x0, int x1) {
        for (int y = 0; y < 79; ++y)
            for (int x = x0; x < x1; ++x)
                if (!near(image.pixelColor(x, y), Qt::white, 30)) return true;
        return false;
    };
    EXPECT_FALSE(hasInk(118, 133));
    EXPECT_TRUE(hasInk(133, 160));

    // The right column: the spinner while connecting, else the star of a matching computer.
    const QRect column(400 - 38 - 19 - 1, 0, 38, 80);
    OneCell starred{tile({{kQDServerListCellDataMatchingStored, true}})};
    OneCell spinning{tile({{kQDServerListCellDataMatchingStored, true},
                           {kQDServerListCellDataConnectionState, 3},
                           {kQDServerListCellDataSpinnerState, 0}})};
    const QImage star = paint(list, starred.index(), size).copy(column);
    const QImage spinner = paint(list, spinning.index(), size).copy(column);
    const QImage empty = image.copy(column);
    EXPECT_NE(star, empty);
    EXPECT_NE(spinner, empty);
    EXPECT_NE(spinner, star);
}

// The badge bar: rounded only at its outer ends, one pixel apart, and "..." in place of a label
// that does not fit.
TEST(ServerListListPainter, BadgesFormOneRoundedBar) {
    QDServerListDelegateList list;
    struct Case {
        QString text;
        bool first, last;
        bool leftRound, rightRound;
    };
    const Case cases[] = {
        {QStringLiteral("__isonline__"), true, false, true, false},
        {QStringLiteral("VNC"), false, false, false, false},
        {QStringLiteral("RDP"), false, true, false, true},
        {QStringLiteral("VNC"), true, true, true, true},
    };
    for (const Case& c : cases) {
        const QImage badge = list.badgePixmap(c.text, c.first, c.last).toImage();
        SCOPED_TRACE(c.text.toStdString());
        ASSERT_EQ(badge.height(), list.badgeHeight());
        EXPECT_EQ(badge.width(),
                  c.text == QLatin1String("__isonline__") ? list.badgeHeight() : list.badgeWidth(c.text));
        EXPECT_EQ(qAlpha(badge.pixel(0, 0)) < 128, c.leftRound);
        EXPECT_EQ(qAlpha(badge.pixel(badge.width() - 1, 0)) < 128, c.rightRound);
        EXPECT_GT(qAlpha(badge.pixel(badge.width() / 2, 1)), 200);
    }
    const QImage online = list.badgePixmap(QStringLiteral("__isonline__"), true, false).toImage();
    EXPECT_TRUE(near(online.pixelColor(online.width() / 2, online.height() / 2), QColor("#5cdd46"), 20));
    const int cached = QDServerListDelegateList::badgeCacheSize();
    list.badgePixmap(QStringLiteral("VNC"), false, false);
    EXPECT_EQ(QDServerListDelegateList::badgeCacheSize(), cached);

    // A row too narrow for the second label shows "..." after the first.
    const QVariantMap labels = tile({{kQDServerListCellDataProtocols,
                                      QVariantList{QStringLiteral("VNC"), QStringLiteral("RDPLONGLABEL")}}});
    OneCell narrow{labels};
    const int textX = 133;
    const int width =
        textX + list.badgeWidth(QStringLiteral("VNC")) + 1 + list.badgeWidth(QStringLiteral("...")) + 2;
    const QImage row = paint(list, narrow.index(), QSize(width, 80));
    const QImage ellipsis = list.badgePixmap(QStringLiteral("..."), false, true).toImage();
    const int bx = textX + list.badgeWidth(QStringLiteral("VNC")) + 1;
    int badgeTop = -1;
    for (int y = 0; y < 80 && badgeTop < 0; ++y)
        if (near(row.pixelColor(textX + 2, y), QColor("#adadad"), 10)) badgeTop = y;
    ASSERT_GE(badgeTop, 0);
    // The "..." badge, rounded at its right end as the last, and nothing after it.
    EXPECT_TRUE(near(row.pixelColor(bx + 1, badgeTop), QColor("#adadad"), 10));
    EXPECT_FALSE(near(row.pixelColor(bx + ellipsis.width() - 1, badgeTop), QColor("#adadad"), 10));
    EXPECT_TRUE(near(row.pixelColor(bx + ellipsis.width() / 2, badgeTop + 1), QColor("#adadad"), 10));
}

// The table cells: the online dot before the status, the star centred alone in its column, the
// sizes (one dot wider when online, always 25 high).
TEST(ServerListTablePainter, CellsAndSizes) {
    QDServerListDelegateTable table;
    QStandardItemModel model(3, 7);
    model.setData(model.index(0, kQDServerListColumnStatus), QStringLiteral("Online"));
    model.setData(model.index(0, kQDServerListColumnStatus), true, kQDServerListRoleIcon);
    model.setData(model.index(0, kQDServerListColumnStatus), 8, kQDServerListRolePadding);
    model.setData(model.index(1, kQDServerListColumnStatus), QStringLiteral("Online"));
    model.setData(model.index(1, kQDServerListColumnStatus), 8, kQDServerListRolePadding);
    const QPixmap star = qdPixmapNamed(kQDServerListStarName, kQDServerListGridFolder);
    ASSERT_FALSE(star.isNull());
    model.setData(model.index(2, kQDServerListColumnStar), star, kQDServerListRoleIcon);

    QStyleOptionViewItem option;
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    const QSize online = table.sizeHint(option, model.index(0, kQDServerListColumnStatus));
    const QSize offline = table.sizeHint(option, model.index(1, kQDServerListColumnStatus));
    EXPECT_EQ(online.width() - offline.width(), 8);
    EXPECT_EQ(online.height(), 25);
    EXPECT_EQ(table.sizeHint(option, model.index(2, 3)).height(), 25);

    const QImage status = paint(table, model.index(0, kQDServerListColumnStatus), QSize(120, 25));
    EXPECT_TRUE(pixelIs(status, 8 + 3 + 4, 12, "#5cdd46", 20));
    const QImage starCell = paint(table, model.index(2, kQDServerListColumnStar), QSize(30, 25));
    const QImage starImage = star.toImage().convertToFormat(QImage::Format_ARGB32);
    const int sx = (29 - star.width() + 1) / 2;
    const int sy = (24 - star.height() + 1) / 2;
    EXPECT_TRUE(near(starCell.pixelColor(sx + star.width() / 2, sy + star.height() / 2),
                     starImage.pixelColor(star.width() / 2, star.height() / 2), 10));
}

}  // namespace
