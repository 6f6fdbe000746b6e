// The renderer's selection and zoom rules without a scene: keyboard moves across rows and pages,
// the zoom transitions that hold input back, page changes, removals and page turning.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "multiviewer_scene/QDGLMultiViewerLayout.h"

namespace {

using Event = QDMVSceneSteps::Event;
using Zoom = QDMVSceneSteps::Zoom;

// A model with n items and the given item selected (by a tap), zoomed in when asked.
QDMVSelectionModel modelWith(int32_t n, int32_t selected, bool zoomed = false) {
    QDMVSelectionModel model;
    model.setCount(n);
    if (selected >= 0) (void)model.tap(selected);
    if (zoomed) {
        (void)model.toggleZoom();
        model.zoomTransitionEnded();
    }
    return model;
}

QDMVPagerState pager(int64_t columns, int64_t rows, int64_t currentPage, int64_t pageCount) {
    QDMVPagerState state;
    state.columns = columns;
    state.rows = rows;
    state.currentPage = currentPage;
    state.pageCount = pageCount;
    return state;
}

TEST(MultiViewerSelection, KeyboardMovesInTheGrid) {
    // Ten items, three columns and two rows: pages 0 (0-5) and 1 (6-9).
    struct Case {
        const char* name;
        int32_t selected;
        int32_t direction;
        bool animated;
        int64_t currentPage;
        int32_t expected;
        QDMVPageMove move;
        int64_t page;
    } const cases[] = {
        {"right without a selection: the page's second item", -1, kQDMVMoveRight, true, 0, 1,
         QDMVPageMove::none, 0},
        {"left without a selection wraps to the last item", -1, kQDMVMoveLeft, true, 0, 9,
         QDMVPageMove::crossFade, 1},
        {"right without a selection on page 1", -1, kQDMVMoveRight, true, 1, 7, QDMVPageMove::none, 1},
        {"up on the first row changes nothing", 1, kQDMVMoveUp, true, 0, 1, QDMVPageMove::none, 0},
        {"down on the last row changes nothing", 4, kQDMVMoveDown, true, 0, 4, QDMVPageMove::none, 0},
        {"down one row", 1, kQDMVMoveDown, true, 0, 4, QDMVPageMove::none, 0},
        {"up one row", 5, kQDMVMoveUp, true, 0, 2, QDMVPageMove::none, 0},
        {"down stops at the last item", 7, kQDMVMoveDown, true, 1, 9, QDMVPageMove::none, 1},
        {"right across a page scrolls", 5, kQDMVMoveRight, true, 0, 6, QDMVPageMove::scroll, 1},
        {"right across a page without animation jumps", 5, kQDMVMoveRight, false, 0, 6, QDMVPageMove::jump,
         1},
        {"left back across a page", 6, kQDMVMoveLeft, true, 1, 5, QDMVPageMove::scroll, 0},
        {"right on the last item wraps with a cross-fade", 9, kQDMVMoveRight, true, 1, 0,
         QDMVPageMove::crossFade, 0},
        {"a selection on another page than the shown one", 2, kQDMVMoveRight, true, 1, 3,
         QDMVPageMove::scroll, 0},
    };
    for (const Case& c : cases) {
        QDMVSelectionModel model = modelWith(10, c.selected);
        const QDMVSceneSteps steps =
            model.moveSelection(c.direction, c.animated, pager(3, 2, c.currentPage, 2));
        EXPECT_EQ(model.selectedIndex(), c.expected) << c.name;
        EXPECT_EQ(steps.pageMove, c.move) << c.name;
        if (c.move != QDMVPageMove::none) {
            EXPECT_EQ(steps.page, c.page) << c.name;
        }
        EXPECT_EQ(steps.frameShown, c.expected) << c.name;
        EXPECT_EQ(steps.frameHidden, c.selected >= 0 && c.selected != c.expected ? c.selected : -1) << c.name;
        EXPECT_FALSE(steps.framesImmediate) << c.name;
        ASSERT_EQ(steps.events.size(), 1u) << c.name;
        EXPECT_EQ(steps.events[0], std::make_pair(Event::selectedItemChanged, c.expected)) << c.name;
    }
}

TEST(MultiViewerSelection, APageChangeDuringAKeyboardMoveKeepsTheSelection) {
    QDMVSelectionModel model = modelWith(10, 5);
    (void)model.moveSelection(kQDMVMoveRight, true, pager(3, 2, 0, 2));
    EXPECT_FALSE(model.selectionTracking());
    // The pager reports page 1 while the renderer carries the move out.
    EXPECT_TRUE(model.pageChanged(1).changesNothing());
    EXPECT_EQ(model.selectedIndex(), 6);
    model.finishMove();
    // A page turned by the user afterwards clears it.
    const QDMVSceneSteps steps = model.pageChanged(0);
    EXPECT_EQ(model.selectedIndex(), -1);
    EXPECT_EQ(steps.frameHidden, 6);
    EXPECT_TRUE(steps.framesImmediate);
    EXPECT_EQ(steps.events, (std::vector<std::pair<Event, int32_t>>{{Event::selectedItemChanged, -1}}));
}

TEST(MultiViewerSelection, ZoomInAndOutHoldInputUntilTheTransitionEnds) {
    QDMVSelectionModel model = modelWith(6, -1);
    EXPECT_TRUE(model.toggleZoom().changesNothing()) << "no selection: nothing to zoom";
    (void)model.tap(2);

    QDMVSceneSteps steps = model.toggleZoom();
    EXPECT_EQ(steps.zoom, Zoom::zoomIn);
    EXPECT_EQ(steps.zoomItem, 2);
    EXPECT_EQ(steps.infoPanelItem, 2);
    EXPECT_TRUE(steps.relayoutAnimated);
    EXPECT_TRUE(steps.stopSlideshow);
    EXPECT_EQ(steps.events, (std::vector<std::pair<Event, int32_t>>{{Event::slideshowStopped, 0}}));
    EXPECT_TRUE(model.zoomed());
    EXPECT_TRUE(model.inZoomTransition());
    EXPECT_FALSE(model.acceptsEvents());

    // Everything that needs the transition's end is ignored until then.
    const QDMVPagerState grid = pager(1, 1, 2, 6);
    EXPECT_TRUE(model.moveSelection(kQDMVMoveRight, true, grid).changesNothing());
    EXPECT_TRUE(model.toggleZoom().changesNothing());
    EXPECT_TRUE(model.cancelSelection().changesNothing());
    EXPECT_TRUE(model.removeItem(0).changesNothing());
    EXPECT_EQ(model.count(), 6);
    model.zoomTransitionEnded();
    EXPECT_TRUE(model.acceptsEvents());

    // Zoomed, the page is the selection.
    steps = model.pageChanged(4);
    EXPECT_EQ(model.selectedIndex(), 4);
    EXPECT_EQ(steps.zoom, Zoom::retarget);
    EXPECT_EQ(steps.zoomItem, 4);
    EXPECT_EQ(steps.infoPanelItem, 4);

    // Escape zooms out; once out, Escape clears the selection.
    steps = model.cancelSelection();
    EXPECT_EQ(steps.zoom, Zoom::zoomOut);
    EXPECT_TRUE(steps.hideInfoPanel);
    EXPECT_FALSE(model.zoomed());
    EXPECT_TRUE(model.clearSelection().changesNothing()) << "still zooming out";
    model.zoomTransitionEnded();
    steps = model.cancelSelection();
    EXPECT_EQ(model.selectedIndex(), -1);
    EXPECT_EQ(steps.frameHidden, 4);
    EXPECT_EQ(steps.events, (std::vector<std::pair<Event, int32_t>>{{Event::selectedItemChanged, -1}}));
}

TEST(MultiViewerSelection, ZoomedMovesStepThroughPagesOfOneItem) {
    struct Case {
        const char* name;
        int32_t n, selected, direction, expected;
        QDMVPageMove move;
    } const cases[] = {
        {"right", 3, 0, kQDMVMoveRight, 1, QDMVPageMove::scroll},
        {"right from the last wraps", 3, 2, kQDMVMoveRight, 0, QDMVPageMove::crossFade},
        {"left from the first wraps", 3, 0, kQDMVMoveLeft, 2, QDMVPageMove::crossFade},
        {"up changes nothing", 3, 1, kQDMVMoveUp, 1, QDMVPageMove::none},
        {"one item stays", 1, 0, kQDMVMoveRight, 0, QDMVPageMove::none},
    };
    for (const Case& c : cases) {
        QDMVSelectionModel model = modelWith(c.n, c.selected, true);
        const QDMVSceneSteps steps = model.moveSelection(c.direction, false, pager(1, 1, c.selected, c.n));
        EXPECT_EQ(model.selectedIndex(), c.expected) << c.name;
        EXPECT_EQ(steps.pageMove, c.move) << c.name;
        if (c.move != QDMVPageMove::none) {
            EXPECT_EQ(steps.page, c.expected) << c.name;
        }
        EXPECT_EQ(steps.frameShown, -1) << c.name << ": zoomed tiles show no frame";
    }
}

TEST(MultiViewerSelection, Removals) {
    struct Case {
        const char* name;
        int32_t n, selected;
        bool zoomed;
        int32_t removed, expected;
        Zoom zoom;
        int32_t frameShown;
        bool zoomedAfter;
    } const cases[] = {
        {"the selected last item: the new last is selected", 3, 2, false, 2, 1, Zoom::none, 1, false},
        {"zoomed on the last item: zooms onto the new last", 3, 2, true, 2, 1, Zoom::retarget, -1, true},
        {"the only item while zoomed: back to the grid at once", 1, 0, true, 0, -1, Zoom::clear, -1, false},
        {"an item before the selection", 3, 2, false, 0, 1, Zoom::none, -1, false},
        {"an item after the selection", 3, 0, false, 2, 0, Zoom::none, -1, false},
        {"no selection", 3, -1, false, 1, -1, Zoom::none, -1, false},
    };
    for (const Case& c : cases) {
        QDMVSelectionModel model = modelWith(c.n, c.selected, c.zoomed);
        const QDMVSceneSteps steps = model.removeItem(c.removed);
        EXPECT_EQ(model.count(), c.n - 1) << c.name;
        EXPECT_EQ(model.selectedIndex(), c.expected) << c.name;
        EXPECT_EQ(steps.zoom, c.zoom) << c.name;
        EXPECT_EQ(steps.frameShown, c.frameShown) << c.name;
        EXPECT_EQ(model.zoomed(), c.zoomedAfter) << c.name;
        EXPECT_EQ(steps.hideInfoPanel, c.zoom == Zoom::clear) << c.name;
        EXPECT_EQ(steps.events,
                  (std::vector<std::pair<Event, int32_t>>{{Event::slideshowStopped, 0},
                                                          {Event::itemRemoved, c.removed},
                                                          {Event::selectedItemChanged, c.expected}}))
            << c.name;
    }
    QDMVSelectionModel model = modelWith(2, 0);
    EXPECT_TRUE(model.removeItem(2).changesNothing()) << "outside the list";
    EXPECT_TRUE(model.removeItem(-1).changesNothing()) << "outside the list";
}

TEST(MultiViewerSelection, PageTurning) {
    struct Case {
        const char* name;
        bool next;
        int64_t current, pages;
        QDMVPageMove move;
        int64_t page;
    } const cases[] = {
        {"next", true, 1, 3, QDMVPageMove::scroll, 2},
        {"next from the last cross-fades to the first", true, 2, 3, QDMVPageMove::crossFade, 0},
        {"previous", false, 2, 3, QDMVPageMove::scroll, 1},
        {"previous from the first cross-fades to the last", false, 0, 3, QDMVPageMove::crossFade, 2},
        {"one page: nothing", true, 0, 1, QDMVPageMove::none, 0},
    };
    for (const Case& c : cases) {
        QDMVSelectionModel model = modelWith(12, -1);
        const QDMVPagerState state = pager(2, 2, c.current, c.pages);
        const QDMVSceneSteps steps = c.next ? model.nextPage(state) : model.previousPage(state);
        EXPECT_EQ(steps.pageMove, c.move) << c.name;
        EXPECT_EQ(steps.page, c.page) << c.name;
    }
    // Zoomed, turning a page moves the selection.
    QDMVSelectionModel zoomed = modelWith(3, 1, true);
    (void)zoomed.nextPage(pager(1, 1, 1, 3));
    EXPECT_EQ(zoomed.selectedIndex(), 2);
}

}  // namespace
