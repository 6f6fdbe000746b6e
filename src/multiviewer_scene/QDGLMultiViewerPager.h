// The multi-viewer's paged grid: a page render tree whose children are the tiles
// (QDGLMultiViewerItem). It picks one tile size for all tiles from the view, the tile count, the
// footer height and the grid-width factor (QDGLMultiViewerLayout.h), fills pages row by row, lays the
// pages side by side, animates tiles to new places, scrolls to the page of the selected or zoomed
// tile, and runs the full-page "zoomed" mode with its animated way in and out. The slideshow
// (QDGLMultiViewerSlideShow) turns its pages at a fixed period.
//
// Keys of the pager (others go to the page tree): 52 request a layout (NNumber bool: animated; OR-ed
// until it runs), 53 top inset, 54 zoom factor, 55 grid size (NGLNIntSizeValue columns × rows),
// 56 lay out now, 57 tell the frame listeners, 58 tell them at the next update, 59 zoom target
// (an item, or none), 60 start zooming out, 61 end any zoom at once, 62 the zoomed item (read only).
// Slideshow: 1 tick, 2 period (NNumber float seconds).
//
// Zoom modes: 0 grid, 1 zoomed (one tile per page, the whole page), 2 zooming out (the next layout
// puts every tile back at once with the zoomed tile still covering its page, then animates it into its
// cell). A zoom that needs no frame animation (the tile already stands where it goes, or a layout
// without animation put it there) ends at once: the zoom-state listeners are always told.
//
// Threading: the GUI thread's render pass and the renderer's calls; changes are transactions of the
// render manager. The pager has no lock of its own. Lifetime: made by QDGLMultiViewerRenderer; it
// retains its zoom target and zoomed tile, and its tiles only as its children.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/thread/NSelectorList.h"
#include "multiviewer_scene/QDGLMultiViewerItemOwner.h"
#include "ngl/scene/NGLObject.h"
#include "ngl/scene/NGLPageRenderTree.h"

class QDGLMultiViewerItem;

enum : int32_t {
    kQDGLMultiViewerPagerRequestLayout = 52,
    kQDGLMultiViewerPagerTopInset = 53,
    kQDGLMultiViewerPagerZoomFactor = 54,
    kQDGLMultiViewerPagerGridSize = 55,
    kQDGLMultiViewerPagerLayoutNow = 56,
    kQDGLMultiViewerPagerNotifyFrame = 57,
    kQDGLMultiViewerPagerRequestFrameNotification = 58,
    kQDGLMultiViewerPagerZoomTarget = 59,
    kQDGLMultiViewerPagerZoomOut = 60,
    kQDGLMultiViewerPagerClearZoom = 61,
    kQDGLMultiViewerPagerZoomedItem = 62,
    kQDGLMultiViewerSlideShowTick = 1,
    kQDGLMultiViewerSlideShowPeriod = 2,
};

enum : int32_t {
    kQDGLMultiViewerZoomGrid = 0,
    kQDGLMultiViewerZoomZoomed = 1,
    kQDGLMultiViewerZoomZoomingOut = 2,
};

// Durations of the grid's animations (seconds).
constexpr float kQDGLMultiViewerTileMoveDuration = 0.15f;
constexpr float kQDGLMultiViewerPageMoveDuration = 0.25f;

class QDGLMultiViewerPager : public NGLPageRenderTree, public QDGLMultiViewerItemOwner {
    N_OBJECT(QDGLMultiViewerPager)
public:
    using Listeners = NSelectorList<>;
    using FrameListeners = NSelectorList<NRect>;

    QDGLMultiViewerPager() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void handleEvent(NGLHiLevelEvent* event) override;
    void setFrameImmediate(NRect frame) override;
    // Every tile but the zoomed one first, the zoomed one last (above its neighbours).
    void drawChildren(NGLRenderInfo* info) override;
    // In a frame drawn in parts, a tile that lies wholly outside the part is left out.
    bool drawsChild(NGLSceneObject* child) override;

    void requestLayout(bool animated);
    void requestFrameNotification();
    double topInset();
    void setTopInset(double inset);
    void setZoomFactor(double factor);
    // Columns and rows of one page (through pending changes).
    NIntSize gridSize();
    NRef<QDGLMultiViewerItem> zoomTarget();
    void setZoomTarget(QDGLMultiViewerItem* item);
    void setZoomTargetImmediate(QDGLMultiViewerItem* item);
    void clearZoom();
    bool isZoomedItem(QDGLMultiViewerItem* item) override;
    bool isRectVisible(NRect rect) override;
    bool isRectVisibleImmediate(NRect rect) override;
    bool showsZoomedPages() const override { return zoomMode_ == kQDGLMultiViewerZoomZoomed; }
    QDGLMultiViewerItem* currentZoomTarget() const override { return zoomTarget_; }
    QDGLMultiViewerItem* currentZoomedItem() const override { return zoomedItem_; }
    // The tile keeps the pager as its owner; the pager hears of the end of its frame animations.
    void attachItem(QDGLMultiViewerItem* item);
    // The tile leaves the grid: the pager stops listening to it.
    void detachItem(QDGLMultiViewerItem* item);
    // A tile's remote screen changed size: lay out again once no zoom animation runs.
    void markContentSizeChanged() { contentSizeChanged_ = true; }
    void layoutItems(bool animated, QDGLMultiViewerItem* fullPageItem);
    // The page-control band's height below the grid.
    double controlBand();
    // A rectangle of the content (points), grown by `margin`, as the view pixels (rows from the top)
    // it covers on the page shown now, cut to the view, at the applied offset and screen scale. False
    // when it lies outside the view; `*whole` is set when it cannot be told (no finite number).
    bool viewPixelsOf(NRect rect, double margin, NIntRect* pixels, bool* whole = nullptr);

    // ---- applied state (render pass and tests) ----
    int32_t zoomMode() const { return zoomMode_; }
    double appliedZoomFactor() const { return zoomFactor_; }
    double appliedTopInset() const { return topInset_; }
    int64_t appliedColumns() const { return columns_; }
    int64_t appliedRows() const { return rows_; }
    QDGLMultiViewerItem* appliedZoomTarget() const { return zoomTarget_; }  // borrowed
    QDGLMultiViewerItem* appliedZoomedItem() const { return zoomedItem_; }  // borrowed
    bool layoutPending() const { return layoutPending_; }

    Listeners backgroundTapped;
    Listeners zoomStateChanged;
    FrameListeners frameChanged;

protected:
    ~QDGLMultiViewerPager() override;

private:
    void onItemPropertyApplied(NRef<NGLObject> object, int32_t key);
    void setZoomTargetValue(NObject* value);
    void releaseZoomedItem();
    void tellZoomStateChanged();
    NRect visibleRect(bool immediate);

    bool layoutPending_ = false;
    bool layoutAnimated_ = false;
    bool runLayoutAnimated_ = false;  // the layout running now animates
    bool contentSizeChanged_ = false;
    bool frameNotificationPending_ = false;
    double zoomFactor_ = 0;
    double topInset_ = 0;
    int64_t columns_ = 0, rows_ = 0;
    QDGLMultiViewerItem* zoomTarget_ = nullptr;  // retained
    QDGLMultiViewerItem* zoomedItem_ = nullptr;  // retained
    int32_t zoomMode_ = kQDGLMultiViewerZoomGrid;
};

// Turns the pager's pages at a fixed period: scrolls to the next page, or cross-fades from the last
// page to the first. Each tick schedules the next as a timer animation of key 1.
class QDGLMultiViewerSlideShow : public NGLObject {
    N_OBJECT(QDGLMultiViewerSlideShow)
public:
    QDGLMultiViewerSlideShow() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;

    void setPager(QDGLMultiViewerPager* pager);
    QDGLMultiViewerPager* pager() const { return pager_; }
    void setPeriod(float seconds);
    float period();
    void start();
    void stop();
    // The tick: the next page, then the next tick after the period.
    void advance();
    bool isRunning();
    float appliedPeriod() const { return period_; }

protected:
    ~QDGLMultiViewerSlideShow() override;

private:
    void scheduleTick();

    QDGLMultiViewerPager* pager_ = nullptr;  // retained
    float period_ = 1.0f;
};
