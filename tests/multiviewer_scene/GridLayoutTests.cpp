// The grid's arithmetic without a scene: tile sizes, page grids and frames for given views, grid
// positions, the fit scale of a remote screen and when a new scale is worth reporting.
#include <gtest/gtest.h>

#include <cmath>

#include "multiviewer/scene/QDGLMultiViewerLayout.h"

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
    };
    for (const BestWidthCase& c : cases)
        EXPECT_NEAR(qdmvBestItemWidth(c.width, c.height, c.footer, c.count), c.expected, 1e-9) << c.name;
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
        {"five tiles at the default factor", 1000, 600, 0, 0.3, 5, false, 326, 245, 2, 2, 2},
        {"five tiles at factor 1: one per page", 1000, 600, 0, 1, 5, false, 762, 572, 1, 1, 5},
        {"the toolbar band is not grid", 1000, 650, 50, 0, 5, false, 314, 236, 3, 2, 1},
        {"zoomed: the whole page below the band", 800, 600, 40, 0.3, 3, true, 800, 560, 1, 1, 3},
        {"smaller than one tile: still one column and row", 100, 100, 0, 0, 3, false, 180, 135, 1, 1, 3},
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
