// The multi-viewer window's scene: a paged grid of tiles, one QDGLMultiViewerItem per observed
// computer, with a page control, a full-page zoomed view of one tile, a slideshow, a keyboard
// selection, a short-lived information panel, a placeholder text and a toolbar band. The renderer view
// makes one renderer on its render context, feeds it the view's size, input, images and the tiles'
// texts and states, asks it for a frame at every paint and hears its events through six listener lists.
//
// Renderers of the render manager, in drawing order: the background tree (clears with the background
// colour, optional tiled image), the pager (QDGLMultiViewerPager, the tiles), the overlay tree
// (information panel, placeholder, toolbar). Selection and zoom follow QDMVSelectionModel
// (QDGLMultiViewerLayout.h); while a zoom runs, most input is ignored until the pager reports its end,
// which it always does, also when the zoom needed no animation.
//
// Threading: every operation on the GUI thread; scene changes are transactions of the render manager,
// which has its own lock; the renderer holds none. A session reaches its tile only through the tile's
// MQDPRenderer interface. Lifetime: the view calls shutdown before it drops the renderer; shutdown
// breaks the listener links between the scene and the renderer.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "foundation/thread/NSelectorList.h"
#include "multiviewer_scene/QDGLMultiViewerLayout.h"

class NBitmap;
class NColor;
class NGLContext;
class NGLEvent;
class NGLMosaicSprite;
class NGLObject;
class NGLPageRenderTree;
class NGLRenderManager;
class NGLRenderTree;
class NGLSceneObject;
class NGLTextLabel;
class NMutableArray;
class NString;
class MQDPRenderer;
class QDGLConnectionInfoPanel;
class QDGLMultiViewerItem;
class QDGLMultiViewerPager;
class QDGLMultiViewerSlideShow;

class QDGLMultiViewerRenderer : public NObject {
    N_OBJECT(QDGLMultiViewerRenderer)
public:
    // Builds the scene on the context.
    explicit QDGLMultiViewerRenderer(NGLContext* context);
    void* cast(const char* token) override;

    // ---- images and colours (for existing and future tiles) ----
    void setSpinnerImage(NBitmap* image);
    void setSmallSpinnerImage(NBitmap* image);
    void setErrorImage(NBitmap* image);
    void setShadowImage(NBitmap* image);
    // Dots for the other pages (normal, pushed, hovered), the same for the current page, the bar, then
    // normal, pushed and hovered for the arrows first, left, right and last.
    void setPageControlImages(NBitmap* dotNormalOff, NBitmap* dotPushedOff, NBitmap* dotHoveredOff,
                              NBitmap* dotNormalOn, NBitmap* dotPushedOn, NBitmap* dotHoveredOn, NBitmap* bar,
                              NBitmap* const arrows[12]);
    void setBackgroundImage(NBitmap* image);
    void setBackgroundColor(NColor* color);
    void setInfoPanelBackground(NBitmap* image);
    void setTitleColor(NColor* color);
    void setSubtitleColor(NColor* color);
    void setSelectionColor(NColor* color);
    void setTileColor(NColor* color);
    void setPageLabelTextColor(NColor* color);
    void setPageCrossFadeColor(NColor* color);

    // ---- tiles (indices outside 0 .. count-1 are ignored) ----
    void setItemCount(int32_t count);
    int32_t itemCount() const;
    void setItemTitle(int32_t index, NString* title);
    void setItemSubtitle(int32_t index, NString* subtitle);
    void setItemUserIcon(int32_t index, NBitmap* icon);
    void setItemSpinnerVisible(int32_t index, bool visible);
    void setItemSmallSpinnerVisible(int32_t index, bool visible);
    void setItemErrorVisible(int32_t index, bool visible);
    void setItemWaitingForPicture(int32_t index);
    NRef<MQDPRenderer> rendererForItem(int32_t index);
    NRef<QDGLMultiViewerItem> itemAtIndex(int32_t index);
    void setShowServerInfo(bool show);
    void setShowUserIcons(bool show);
    void setGridItemWidth(double factor);
    void setSlideshowPeriod(double seconds);

    // ---- selection, zoom and pages ----
    void nextPage();
    void previousPage();
    void moveSelection(int32_t direction, bool animated);
    void toggleZoom();
    void cancelSelection();
    void clearSelection();
    void removeSelectedItem();
    void removeItem(int32_t index);
    int32_t selectedIndex() const { return model_.selectedIndex(); }
    bool isZoomed() const { return model_.zoomed(); }
    bool inZoomTransition() const { return model_.inZoomTransition(); }

    // ---- the view ----
    void setPlaceholderText(NString* text);
    void setToolbar(NGLSceneObject* toolbar);
    void resize(NRect rect, float screenScale, float interfaceScale, float contentScale);
    // The view size (points) whose grid shows `count` tiles of the preferred width on one page, with
    // this scene's toolbar, page control and footers.
    NSize preferredViewSize(int32_t count);
    // The item size the grid opens with at the view's size (qdmvOpeningZoomFactor): `stored`, or the
    // grid size where `stored` would push tiles off the first page that fit on it at the grid size.
    double openingGridItemWidth(double stored);
    void handleEvent(NGLEvent* event);
    void pointerEntered(NPoint point);
    void pointerLeft();
    // Draws a frame when anything changed; false, drawing nothing, when nothing did. A frame where only
    // some tiles' remote screens changed draws only those tiles' rectangles (lastFrameRects).
    bool renderFrame();
    // What the last frame drew (view pixels, rows from the top): only these parts changed; an empty
    // list for the whole view.
    std::vector<NIntRect> lastFrameRects();
    // The next frame draws the whole view.
    void requestRedraw();
    // Nothing moves, changes or waits to be drawn: no transaction, no redraw asked for, no tile's
    // picture pending. A frame would draw nothing now (but a spinner's next step, see below).
    bool isResting();
    // Seconds until the next step of a shown spinner of a tile on the shown page; -1 when none turns.
    double secondsToNextSpinnerStep();
    // The last frame drawn only spinners' new steps (nothing else had changed).
    bool lastFrameOnlyTurnedSpinners() const { return onlySpinners_; }
    void prepareForDeviceReset();
    void restoreAfterDeviceReset();
    void recreateResources();
    void shutdown();

    // ---- parts (borrowed; null after shutdown) ----
    NGLRenderManager* renderManager() const { return manager_; }
    QDGLMultiViewerPager* pager() const { return pager_; }
    QDGLMultiViewerSlideShow* slideshow() const { return slideshow_; }
    QDGLConnectionInfoPanel* infoPanel() const { return infoPanel_; }
    NGLTextLabel* placeholderLabel() const { return placeholderLabel_; }
    NGLRenderTree* backgroundTree() const { return backgroundTree_; }

    // ---- events ----
    NSelectorList<int32_t, float> itemScaleChanged;
    NSelectorList<int32_t> pageCountChanged;
    NSelectorList<> slideshowStopped;
    NSelectorList<int32_t> selectedItemChanged;
    NSelectorList<int32_t> itemDoubleClicked;
    NSelectorList<int32_t> itemRemoved;

protected:
    ~QDGLMultiViewerRenderer() override;

private:
    int32_t indexOfItem(QDGLMultiViewerItem* item) const;
    QDGLMultiViewerItem* item(int32_t index) const;  // borrowed
    QDMVPagerState pagerState();
    void carryOut(const QDMVSceneSteps& steps);
    void showInfoPanel(QDGLMultiViewerItem* item);
    void placePlaceholder();
    void setupState();
    // Every change the scene is told of, but a tile's new picture, draws the whole view: some of them
    // reach the scene without a transaction (immediate settings).
    void redrawAll();
    void dropItem(QDGLMultiViewerItem* item);
    std::vector<QDGLMultiViewerItem*> shownTiles();

    // listeners of the scene
    void itemScaleReported(NRef<QDGLMultiViewerItem> item, float scale);
    void itemTapped(NRef<QDGLMultiViewerItem> item);
    void itemDoubleTapped(NRef<QDGLMultiViewerItem> item);
    void pagerPageCountChanged(NRef<NGLPageRenderTree> tree, int64_t count);
    void pagerPageChanged(NRef<NGLPageRenderTree> tree, int64_t page);
    void pagerBackgroundTapped();
    void pagerZoomStateChanged();
    void pagerFrameChanged(NRect frame);

    NGLRenderManager* manager_ = nullptr;  // retained, as every object field below
    NGLRenderTree* backgroundTree_ = nullptr;
    NGLMosaicSprite* backgroundSprite_ = nullptr;
    QDGLMultiViewerPager* pager_ = nullptr;
    QDGLMultiViewerSlideShow* slideshow_ = nullptr;
    NMutableArray* items_ = nullptr;
    NBitmap* spinnerImage_ = nullptr;
    NBitmap* smallSpinnerImage_ = nullptr;
    NBitmap* errorImage_ = nullptr;
    NBitmap* shadowImage_ = nullptr;
    NGLRenderTree* overlayTree_ = nullptr;
    NGLSceneObject* toolbar_ = nullptr;
    NGLTextLabel* placeholderLabel_ = nullptr;
    QDGLConnectionInfoPanel* infoPanel_ = nullptr;
    NColor* titleColor_ = nullptr;
    NColor* subtitleColor_ = nullptr;
    NColor* selectionColor_ = nullptr;
    NColor* tileColor_ = nullptr;
    QDMVSelectionModel model_;
    bool showServerInfo_ = true;
    bool showUserIcons_ = true;
    NRect viewRect_{{0, 0}, {0, 0}};  // the last size given to resize, points
    bool onlySpinners_ = false;       // see lastFrameOnlyTurnedSpinners
};
