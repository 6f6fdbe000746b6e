// The grid's arithmetic without a scene: tile sizes, page grids and frames for given views, grid
// positions, the fit scale of a remote screen and when a new scale is worth reporting.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "multiviewer_scene/QDGLMultiViewerLayout.h"

namespace {

struct BestWidthCase {
    const char* name;
    double width, height, footer;
    int64_t count;
    double expected;
};

TEST(MultiViewerGrid, BestTileWidthForTheView) {
    const BestWidthCase cases[] = {
        {"one tile, picture height bound", 1000, 700, 0, 1, 896},
        {"one tile with a footer", 1000, 700, 35, 1, (672 - 35) / 0.75},
        {"five tiles: two rows of three", 1000, 600, 0, 5, (1000 - 4 * 14) / 3.0},
        {"tall view: one column, width bound", 600, 1000, 0, 2, 572},
        {"no tiles", 1000, 700, 0, 0, 180},
        {"a view too small keeps the smallest tile", 300, 200, 0, 4, 180},
        {"nine in a wide view: three rows, height bound", 1920, 989, 35, 9, 368},
    };
    for (const BestWidthCase& c : cases)
        EXPECT_NEAR(qdmvBestItemWidth(c.width, c.height, c.footer, c.count), c.expected, 1e-9) << c.name;
    // Pictures of another shape: 16:10 screens in three rows of three.
    EXPECT_NEAR(qdmvBestItemWidth(1000, 600, 0, 9, 0.625), (600 - 4 * 14) / 3.0 / 0.625, 1e-9);
}

TEST(MultiViewerGrid, PictureShapeFollowsTheRemoteScreens) {
    struct Case {
        const char* name;
        std::vector<double> screens;
        double aspect;
    } const cases[] = {
        {"none known yet: 4:3", {}, 0.75},
        {"no picture on any tile", {0, 0, 0}, 0.75},
        {"all 16:9", {0.5625, 0.5625, 0}, 0.5625},
        {"the median of three shapes", {0.75, 0.5625, 0.625}, 0.625},
        {"an even count takes the middle two", {0.5, 0.75}, 0.625},
        {"a very wide screen is bounded", {0.1}, 0.25},
        {"a tall one too", {5.0}, 2.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(qdmvPictureAspect(c.screens), c.aspect) << c.name;
}

struct GridCase {
    const char* name;
    double width, height, topInset;
    double zoomFactor;
    int64_t count;
    bool zoomed;
    double tileWidth, tileHeight;
    int64_t columns, rows, pages;
};

TEST(MultiViewerGrid, TileSizesGridsAndPages) {
    const GridCase cases[] = {
        {"one tile fills the page less the margins", 1000, 700, 0, 0, 1, false, 896, 672, 1, 1, 1},
        {"five tiles at the grid size", 1000, 600, 0, 0, 5, false, 314, 236, 3, 2, 1},
        {"five tiles at factor 0.3", 1000, 600, 0, 0.3, 5, false, 326, 245, 2, 2, 2},
        {"five tiles at factor 1: one per page", 1000, 600, 0, 1, 5, false, 762, 572, 1, 1, 5},
        {"the toolbar band is not grid", 1000, 650, 50, 0, 5, false, 314, 236, 3, 2, 1},
        {"zoomed: the whole page below the band", 800, 600, 40, 0.3, 3, true, 800, 560, 1, 1, 3},
        {"smaller than one tile: still one column and row", 100, 100, 0, 0, 3, false, 180, 135, 1, 1, 3},
        {"four tiles in a grid of six keep to two rows of two", 1000, 600, 0, 0, 4, false, 372, 279, 2, 2, 1},
    };
    for (const GridCase& c : cases) {
        QDMVGridInput input;
        input.frame = NRect{{0, 0}, {c.width, c.height}};
        input.topInset = c.topInset;
        input.zoomFactor = c.zoomFactor;
        input.count = c.count;
        input.zoomed = c.zoomed;
        const QDMVGridLayout layout = qdmvLayoutGrid(input);
        EXPECT_EQ(layout.tileWidth, c.tileWidth) << c.name;
        EXPECT_EQ(layout.tileHeight, c.tileHeight) << c.name;
        EXPECT_EQ(layout.columns, c.columns) << c.name;
        EXPECT_EQ(layout.rows, c.rows) << c.name;
        EXPECT_EQ(layout.pages, c.pages) << c.name;
        ASSERT_EQ(layout.frames.size(), size_t(c.count)) << c.name;
        EXPECT_EQ(layout.contentRect.size.width, double(c.pages) * c.width) << c.name;
        // Every tile lies on its page, inside the grid area under the inset.
        for (size_t i = 0; i < layout.frames.size(); ++i) {
            const NRect f = layout.frames[i];
            const double pageLeft = double(layout.tilePages[i]) * c.width;
            const double centre = f.origin.x + f.size.width / 2;
            EXPECT_GE(centre, pageLeft) << c.name << " tile " << i;
            EXPECT_LE(centre, pageLeft + c.width) << c.name << " tile " << i;
            if (f.size.width <= c.width) {
                EXPECT_GE(f.origin.x, pageLeft) << c.name << " tile " << i;
                EXPECT_LE(f.origin.x + f.size.width, pageLeft + c.width) << c.name << " tile " << i;
            }
            if (f.size.height <= c.height - c.topInset) {
                EXPECT_LE(f.origin.y + f.size.height, c.height - c.topInset + 1) << c.name << " tile " << i;
            }
            EXPECT_EQ(layout.tilePages[i], int64_t(i) / (c.columns * c.rows)) << c.name << " tile " << i;
        }
    }
}

TEST(MultiViewerGrid, FramesFillPagesRowByRowFromTheTop) {
    QDMVGridInput input;
    input.frame = NRect{{0, 0}, {1000, 600}};
    input.zoomFactor = 0.3;
    input.count = 5;
    const QDMVGridLayout layout = qdmvLayoutGrid(input);
    // 2 × 2 tiles of 326 × 245: gaps (1000 − 652) / 3 = 116 and (600 − 490) / 3 = 36.67.
    const double gy = (600 - 2 * 245) / 3.0;
    const double top = std::trunc(600 - 245 - gy);
    const double bottom = std::trunc(600 - 245 - gy - (gy + 245));
    const NRect expected[] = {
        {{116, top}, {326, 245}},    {{558, top}, {326, 245}},  {{116, bottom}, {326, 245}},
        {{558, bottom}, {326, 245}}, {{1116, top}, {326, 245}},  // page 1 starts at x = W
    };
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(layout.frames[i].origin.x, expected[i].origin.x) << i;
        EXPECT_EQ(layout.frames[i].origin.y, expected[i].origin.y) << i;
        EXPECT_EQ(layout.frames[i].size.width, expected[i].size.width) << i;
    }
    EXPECT_EQ(layout.contentRect.size.height, 600);
    const NRect page = qdmvFullPageFrame(input, 1);
    EXPECT_EQ(page.origin.x, 1000);
    EXPECT_EQ(page.size.height, 600);
}

// Nine computers full screen on 1920 x 1080 (a 64-point toolbar, a 27-point page-control band, 35-point
// footers): the tiles fit one page at the grid size, and the grid keeps to the rows and columns they
// use, spread over the whole page, for 4:3 pictures and for 16:9 ones.
TEST(MultiViewerGrid, NineTilesSpreadOverTheWholePage) {
    for (const double aspect : {0.75, 0.5625}) {
        QDMVGridInput input;
        input.frame = NRect{{0, 0}, {1920, 1080}};
        input.topInset = 64;
        input.controlBand = 27;
        input.footerHeight = 35;
        input.pictureAspect = aspect;
        input.count = 9;
        const QDMVGridLayout layout = qdmvLayoutGrid(input);
        EXPECT_EQ(layout.columns, 3) << aspect;
        EXPECT_EQ(layout.rows, 3) << aspect;
        EXPECT_EQ(layout.pages, 1) << aspect;
        ASSERT_EQ(layout.frames.size(), 9u);
        // The room above the first row and below the last one is the same: nothing piles up at the top.
        const double above = 1080 - 64 - (layout.frames[0].origin.y + layout.frames[0].size.height);
        const double below = layout.frames[8].origin.y - 27;
        EXPECT_NEAR(above, below, 1.5) << aspect;
        // And the same at the left and the right.
        const double left = layout.frames[0].origin.x;
        const double right = 1920 - (layout.frames[8].origin.x + layout.frames[8].size.width);
        EXPECT_NEAR(left, right, 1.5) << aspect;
        EXPECT_NEAR(layout.tileHeight, std::trunc(aspect * layout.tileWidth + 35), 1) << aspect;
    }
}

TEST(MultiViewerGrid, AWindowOpensWithEveryComputerOnItsFirstPage) {
    struct Case {
        const char* name;
        double width, height, stored;
        int64_t count;
        double opening;
    } const cases[] = {
        {"nine at the old default size: the grid size", 1016, 974, 0.3, 9, 0},
        {"nine at the grid size already", 1016, 974, 0, 9, 0},
        {"one tile keeps a larger size", 800, 600, 0.5, 1, 0.5},
        {"too many for one page anyway: the stored size stays", 800, 600, 0.3, 40, 0.3},
    };
    for (const Case& c : cases) {
        QDMVGridInput input;
        input.frame = NRect{{0, 0}, {c.width, c.height}};
        input.topInset = 64;
        input.controlBand = 27;
        input.footerHeight = 35;
        input.zoomFactor = c.stored;
        input.count = c.count;
        EXPECT_DOUBLE_EQ(qdmvOpeningZoomFactor(input), c.opening) << c.name;
    }
    // The size a window opens at holds its computers on one page with tiles of the preferred width.
    for (const int64_t count : {1, 2, 5, 9, 12, 16}) {
        const NSize size = qdmvPreferredViewSize(count, 64, 27, 35);
        QDMVGridInput input;
        input.frame = NRect{{0, 0}, size};
        input.topInset = 64;
        input.controlBand = 27;
        input.footerHeight = 35;
        input.count = count;
        const QDMVGridLayout layout = qdmvLayoutGrid(input);
        EXPECT_EQ(layout.pages, 1) << count;
        EXPECT_GE(layout.tileWidth, kQDMVPreferredTileWidth - 1) << count;
        EXPECT_GE(layout.columns, layout.rows) << count;
    }
}

TEST(MultiViewerGrid, GridPositions) {
    struct Case {
        int64_t index, columns, rows, page, row, column;
    } const cases[] = {
        {0, 3, 2, 0, 0, 0}, {4, 3, 2, 0, 1, 1}, {6, 3, 2, 1, 0, 0}, {11, 3, 2, 1, 1, 2}, {5, 0, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const QDMVGridPosition p = qdmvGridPosition(c.index, c.columns, c.rows);
        EXPECT_EQ(p.page, c.page) << c.index;
        EXPECT_EQ(p.row, c.row) << c.index;
        EXPECT_EQ(p.column, c.column) << c.index;
    }
}

TEST(MultiViewerGrid, FitScaleNeverEnlargesAndReportsOnlyClearChanges) {
    struct Case {
        const char* name;
        double width, contentHeight, screenWidth, screenHeight, scale;
    } const cases[] = {
        {"twice the tile: half", 206, 155, 412, 310, 0.5},
        {"smaller than the tile: 1", 206, 155, 100, 75, 1},
        {"width bound", 300, 100, 600, 100, 0.5},
        {"height bound", 300, 100, 300, 400, 0.25},
        {"no screen yet", 300, 100, 0, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(qdmvFitScale(c.width, c.contentHeight, c.screenWidth, c.screenHeight), c.scale)
            << c.name;

    struct Report {
        float scale, last;
        bool reported;
    } const reports[] = {{0.5f, 1.0f, true},
                         {0.95f, 1.0f, false},
                         {1.05f, 1.0f, false},
                         {1.2f, 1.0f, true},
                         {0.3f, 0.5f, true}};
    for (const Report& r : reports)
        EXPECT_EQ(qdmvScaleWorthReporting(r.scale, r.last), r.reported) << r.scale << " after " << r.last;
}

}  // namespace
