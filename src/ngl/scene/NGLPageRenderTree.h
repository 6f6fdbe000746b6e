// The page render tree: a scroll render tree whose content is a row of equally wide pages, one view
// width each. A horizontal drag snaps to the next or previous page on release; a page control drawn
// on top of the content shows either one dot per page (when the dots fit) or a row of navigation
// buttons (first, previous, a "%d / %d" label, next, last). Moving past the last or the first page
// with the buttons wraps around behind a full-view colour cross-fade instead of scrolling through
// every page. Owners hear about page-count and page changes through two listener lists.
//
// The page control is made of four small classes: NGLPageButton (a round page dot with a circular
// hit area), NGLPageControlHolder (a container that swallows the input reaching it), NGLPageNavHolder
// (the page control's root: it stays in place while the content scrolls, and takes input inside its
// touch rectangle) and NGLPageCrossFade (the colour overlay that hides a wrap-around).
//
// Keys of the tree (others go to the scroll render tree): 41-48 the dot images (selected dot /
// other dots: normal 41/42, pressed 43/44, disabled 45/46, hover 47/48), 49 dot margins (m1 the
// outer margin on each side of the dots, m2 the spacing between items, m3 the vertical offset),
// 50 current page (below 0: not set, the page follows from the offset), 51 the page control's
// layout for a view rectangle (applied by the prepare pass, not readable).
// Dot: 41 touch diameter. Navigation holder: 10 touch rectangle. Cross-fade: 21 fade duration (below
// 0: no fade runs), 22 target page (write only), 23 colour.
//
// Threading: setters, page changes and gestures record transactions on the GUI thread; the layout of
// the page control (key 51), the cross-fade's reaction to its alpha and the page switch at full
// opacity run on the render pass under the render manager's lock and apply at once. The page-count
// listeners are called there too (they must not wait for the render pass); the page-change listeners
// are called by the operation that changed the page. Lifetime: reference counted; the tree owns its
// page control, which it builds when it is attached to a render manager.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/thread/NSelectorList.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLScrollRenderTree.h"
#include "ngl/scene/NGLSprite.h"

class NBitmap;
class NColor;
class NGLBar;
class NGLTextLabel;

enum : int32_t {
    kNGLPageTreeSelectedPageButtonImage = 41,
    kNGLPageTreePageButtonImage = 42,
    kNGLPageTreeSelectedPageButtonPressedImage = 43,
    kNGLPageTreePageButtonPressedImage = 44,
    kNGLPageTreeSelectedPageButtonDisabledImage = 45,
    kNGLPageTreePageButtonDisabledImage = 46,
    kNGLPageTreeSelectedPageButtonHoverImage = 47,
    kNGLPageTreePageButtonHoverImage = 48,
    kNGLPageTreePageButtonsMargins = 49,
    kNGLPageTreeCurrentPage = 50,
    kNGLPageTreePageControlLayoutRect = 51,
    kNGLPageButtonTouchDiameter = 41,
    kNGLPageNavHolderTouchRect = 10,
    kNGLPageCrossFadeDuration = 21,
    kNGLPageCrossFadeTargetPage = 22,
    kNGLPageCrossFadeColor = 23,
};

// "Not set" for the current page and the page a drag started on.
constexpr int64_t kNGLPageNone = -10;

// A round page dot: a toggle button whose hit area is the circle of its touch diameter around the
// frame's centre.
class NGLPageButton : public NGLButton {
    N_OBJECT(NGLPageButton)
public:
    NGLPageButton();
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    bool hitTest(NPoint point) override;

    double touchDiameter();
    void setTouchDiameter(double diameter);
    double appliedTouchDiameter() const { return touchDiameter_; }

protected:
    ~NGLPageButton() override = default;

private:
    double touchDiameter_ = 10.0;
};

// A container whose input handlers keep whatever reaches them. It takes every event the dispatcher
// offers it, so that the search goes on to its children (the dots, the navigation buttons); it is
// offered only what its parent, the navigation holder, took inside the touch rectangle.
class NGLPageControlHolder : public NGLSceneObject {
    N_OBJECT(NGLPageControlHolder)
public:
    NGLPageControlHolder() = default;
    void* cast(const char* token) override;
    bool acceptsTouch(NGLTouch* touch) override { return touch != nullptr; }
    bool acceptsMouseEvent(NGLMouseEvent* event) override { return event != nullptr; }
    bool acceptsTabletEvent(NGLTabletEvent* event) override { return event != nullptr; }
    bool acceptsHiLevelEvent(NGLHiLevelEvent* event) override { return event != nullptr; }
    void touchesEvent(NGLMultiTouchEvent* event) override;
    void mouseEvent(NGLMouseEvent* event) override;
    void tabletEvent(NGLTabletEvent* event) override;
    void handleEvent(NGLHiLevelEvent* event) override;

protected:
    ~NGLPageControlHolder() override = default;
};

// The page control's root: placed by the identity whatever its parent (it does not move with the
// content), taking the input whose point lies in its touch rectangle.
class NGLPageNavHolder : public NGLPageControlHolder {
    N_OBJECT(NGLPageNavHolder)
public:
    NGLPageNavHolder() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    bool acceptsTouch(NGLTouch* touch) override;
    bool acceptsMouseEvent(NGLMouseEvent* event) override;
    bool acceptsTabletEvent(NGLTabletEvent* event) override;
    bool acceptsHiLevelEvent(NGLHiLevelEvent* event) override;

    NRect touchRect();
    void setTouchRect(NRect rect);
    NRect appliedTouchRect() const { return touchRect_; }

protected:
    ~NGLPageNavHolder() override = default;

private:
    bool inTouchRect(NPoint point);
    NRect touchRect_{{0, 0}, {0, 0}};
};

// A full-view colour overlay: fades in, tells its listeners to switch the page when its alpha
// becomes 1, fades out and hides itself when its alpha becomes 0.
class NGLPageCrossFade : public NGLSprite {
    N_OBJECT(NGLPageCrossFade)
public:
    using PageSwitchListeners = NSelectorList<int64_t>;

    NGLPageCrossFade() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // The manager, the unit quad and the solid colour effect; the alpha starts at 0.
    void initWithRenderManager(NGLRenderManager* manager) override;
    // The colour (premultiplied by the alpha) over the whole target.
    void draw(NGLRenderInfo* info) override;

    // Records the target page; unless a fade runs, fades in over the duration after the delay.
    void startCrossFade(int64_t page, float duration, float delay);
    float fadeDuration();
    NRef<NColor> color();
    void setColor(NColor* color);

    float appliedFadeDuration() const { return fadeDuration_; }
    int64_t appliedTargetPage() const { return targetPage_; }

    PageSwitchListeners pageSwitchListeners;

protected:
    ~NGLPageCrossFade() override;

private:
    void alphaApplied(float alpha);

    int64_t targetPage_ = -1;
    NColor* color_ = nullptr;  // retained
    float fadeDuration_ = -1.0f;
};

// The three page-control margins.
struct NGLPageButtonsMargins {
    double m1 = 0, m2 = 0, m3 = 0;
};

class NGLPageRenderTree : public NGLScrollRenderTree {
    N_OBJECT(NGLPageRenderTree)
public:
    using PageListeners = NSelectorList<NRef<NGLPageRenderTree>, int64_t>;

    // Zooms by gesture never; scrolls vertically only when the content is taller than the view.
    NGLPageRenderTree();
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // The render tree's attachment, then the page control (cross-fade, holders, background, dots
    // holder, navigation buttons and label).
    void initWithRenderManager(NGLRenderManager* manager) override;
    // Lays the page control out first when an image, the frame size or the content size changed.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void setFrameImmediate(NRect frame) override;
    void beginScrolling() override;
    void scrollBy(NPoint translation, NPoint velocity) override;
    void endScrolling() override;
    // The page tree does not zoom by gesture.
    void beginZooming() override {}
    void zoomBy(float /*scale*/) override {}
    void endZooming() override {}
    void setContentRectImmediate(NRect rect) override;

    // ---- pages ----
    // ceil(content width / frame width) when both are above 0, else 0; through pending changes.
    int64_t pageCount();
    // The same from the applied content rectangle and frame.
    int64_t pageCountFromFrame();
    // Key 50 through pending changes; when not set, the page under the offset.
    int64_t currentPage();
    // The same from the applied values.
    int64_t currentPageOrComputed();
    // An animated move to the page.
    void scrollToPage(int64_t page, float duration, float delay);
    // The same without animation.
    void showPage(int64_t page);
    // A change of page behind the cross-fade: the offset jumps when the overlay is opaque.
    void setCurrentPage(int64_t page, float duration, float delay);

    // ---- the page control's looks ----
    NRef<NBitmap> pageButtonImage(bool selected);
    void setPageButtonImage(NBitmap* image, bool selected);
    NRef<NBitmap> pageButtonPressedImage(bool selected);
    void setPageButtonPressedImage(NBitmap* image, bool selected);
    NRef<NBitmap> pageButtonDisabledImage(bool selected);
    void setPageButtonDisabledImage(NBitmap* image, bool selected);
    NRef<NBitmap> pageButtonHoverImage(bool selected);
    void setPageButtonHoverImage(NBitmap* image, bool selected);
    NGLPageButtonsMargins pageButtonsMargins();
    void setPageButtonsMargins(double m1, double m2, double m3);
    NRef<NBitmap> pageButtonsBackgroundImage();
    void setPageButtonsBackgroundImage(NBitmap* image);
    NRect navigationRect();
    void setCrossFadeColor(NColor* color);
    void setPageLabelTextColor(NColor* color);

    // ---- the page control's parts (borrowed; null before attachment) ----
    NGLButton* firstPageButton() const { return firstPageButton_; }
    NGLButton* previousPageButton() const { return previousPageButton_; }
    NGLButton* nextPageButton() const { return nextPageButton_; }
    NGLButton* lastPageButton() const { return lastPageButton_; }
    NGLTextLabel* pageLabel() const { return pageLabel_; }
    NGLPageNavHolder* navigationHolder() const { return navigationHolder_; }
    NGLPageControlHolder* pageButtonsHolder() const { return pageButtonsHolder_; }
    NGLPageControlHolder* navigationButtonsHolder() const { return navigationButtonsHolder_; }
    NGLBar* pageButtonsBackground() const { return pageButtonsBackground_; }
    NGLPageCrossFade* crossFade() const { return crossFade_; }

    // ---- applied state (render pass and tests) ----
    int64_t appliedCurrentPage() const { return currentPage_; }
    int64_t dragStartPage() const { return dragStartPage_; }
    int64_t dragPageDelta() const { return dragPageDelta_; }
    bool dragCommitted() const { return dragCommitted_; }

    PageListeners pageCountListeners;
    PageListeners pageChangeListeners;

protected:
    ~NGLPageRenderTree() override;

private:
    enum : int { kNormalSlot = 0, kPressedSlot = 1, kDisabledSlot = 2, kHoverSlot = 3 };
    static int imageKey(int slot, bool selected) {
        return kNGLPageTreeSelectedPageButtonImage + slot * 2 + (selected ? 0 : 1);
    }
    NRef<NBitmap> imageForKey(int32_t key);
    void recordImage(NBitmap* image, int32_t key);
    void layoutPageControl(NRect view);
    void layoutDots(NRect view, int64_t n, int64_t p);
    void layoutNavigationButtons(NRect view, int64_t n, int64_t p);
    void updatePageIndicators(int64_t page);
    void tellPageChange(int64_t page);
    void crossFadeSwitchedPage(int64_t page);
    void controlActivated(NRef<NGLControl> control);
    NGLButton* makeNavigationButton();
    static int64_t pageFromOffset(NRect frame, NRect content, NPoint offset);

    bool layoutNeeded_ = false;
    bool dragCommitted_ = false;
    int64_t dragPageDelta_ = 0;
    int64_t currentPage_ = kNGLPageNone;
    int64_t dragStartPage_ = kNGLPageNone;
    int64_t announcedPageCount_ = 0;
    NBitmap* images_[8] = {};                                  // retained; index = key − 41
    NGLPageNavHolder* navigationHolder_ = nullptr;             // retained
    NGLBar* pageButtonsBackground_ = nullptr;                  // retained
    NGLPageControlHolder* pageButtonsHolder_ = nullptr;        // retained
    NGLPageControlHolder* navigationButtonsHolder_ = nullptr;  // retained
    NGLPageButtonsMargins margins_;
    NGLButton* firstPageButton_ = nullptr;     // retained
    NGLButton* previousPageButton_ = nullptr;  // retained
    NGLTextLabel* pageLabel_ = nullptr;        // retained
    NGLButton* nextPageButton_ = nullptr;      // retained
    NGLButton* lastPageButton_ = nullptr;      // retained
    NGLPageCrossFade* crossFade_ = nullptr;    // retained
};
