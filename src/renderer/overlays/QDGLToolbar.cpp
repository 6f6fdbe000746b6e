#include "renderer/overlays/QDGLToolbar.h"

#include <cmath>

#include "foundation/containers/NArray.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLBBox.h"
#include "ngl/scene/NGLBar.h"
#include "ngl/scene/NGLLayouterBox.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "renderer/overlays/QDGLToolbarHandler.h"

namespace {

// The background image's caps: the left one 36 of its 131 pixels, the right one from pixel 38 on
// (93 pixels), in points as drawn.
constexpr float kQDGLToolbarLeftCapEnd = 36.0f / 131.0f;
constexpr float kQDGLToolbarRightCapStart = 38.0f / 131.0f;
constexpr float kQDGLToolbarLeftCapLength = 36.0f;
constexpr float kQDGLToolbarRightCapLength = 93.0f;
// How far an attached alert keeps below the top while the toolbar is shown.
constexpr double kQDGLToolbarAlertTopMargin = 34.0;

float qdglToolbarSeconds(float seconds) {
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0f;
}

}  // namespace

QDGLToolbar::~QDGLToolbar() {
    hoverBeganListeners.removeAll();
    hoverEndedListeners.removeAll();
    clickedListeners.removeAll();
    dragBeganListeners.removeAll();
    dragEndedListeners.removeAll();
    visibilityChangedListeners.removeAll();
    if (handle_) {
        handle_->hoverBeganListeners.removeSelectorsForTarget(this);
        handle_->hoverEndedListeners.removeSelectorsForTarget(this);
        handle_->clickedListeners.removeSelectorsForTarget(this);
        handle_->dragBeganListeners.removeSelectorsForTarget(this);
        handle_->dragEndedListeners.removeSelectorsForTarget(this);
        handle_->release();
    }
    if (bar_) bar_->release();
}

void* QDGLToolbar::cast(const char* token) {
    N_CAST_AS(QDGLToolbar)
    return NGLToolbar::cast(token);
}

void QDGLToolbar::initWithRenderManager(NGLRenderManager* manager) {
    NGLToolbar::initWithRenderManager(manager);
    if (handle_) return;
    NRef<QDGLToolbarHandler> handle = nnew<QDGLToolbarHandler>();
    handle->initWithRenderManager(manager);
    handle->hoverBeganListeners.addFunction(this, &QDGLToolbar::forwardHoverBegan);
    handle->hoverEndedListeners.addFunction(this, &QDGLToolbar::forwardHoverEnded);
    handle->clickedListeners.addFunction(this, &QDGLToolbar::forwardClicked);
    handle->dragBeganListeners.addFunction(this, &QDGLToolbar::forwardDragBegan);
    handle->dragEndedListeners.addFunction(this, &QDGLToolbar::forwardDragEnded);
    handle->setVisibleImmediate(false);
    handle_ = handle.get();
    handle_->retain();
}

void QDGLToolbar::forwardHoverBegan(QDGLToolbar* self, NRef<QDGLToolbarHandler> /*handle*/) {
    self->hoverBeganListeners.perform();
}
void QDGLToolbar::forwardHoverEnded(QDGLToolbar* self, NRef<QDGLToolbarHandler> /*handle*/) {
    self->hoverEndedListeners.perform();
}
void QDGLToolbar::forwardClicked(QDGLToolbar* self, NRef<QDGLToolbarHandler> /*handle*/) {
    self->clickedListeners.perform();
}
void QDGLToolbar::forwardDragBegan(QDGLToolbar* self, NRef<QDGLToolbarHandler> /*handle*/) {
    self->dragBeganListeners.perform();
}
void QDGLToolbar::forwardDragEnded(QDGLToolbar* self, NRef<QDGLToolbarHandler> /*handle*/) {
    self->dragEndedListeners.perform();
}

// ---- background ----

void QDGLToolbar::setBackgroundImage(NBitmap* bitmap) {
    if (!renderManager()) return;  // before the set-up there is nothing to attach the bar to
    if (!bar_) {
        NRef<NGLBar> bar = nnew<NGLBar>();
        bar->initWithRenderManager(renderManager());
        bar_ = bar.get();
        bar_->retain();
    }
    bar_->setBitmap(bitmap);
    if (!bitmap) return;
    bar_->setSliceCoordinates(kQDGLToolbarLeftCapEnd, kQDGLToolbarLeftCapEnd, kQDGLToolbarRightCapStart,
                              kQDGLToolbarRightCapStart);
    bar_->setLeftCapWidth(kQDGLToolbarLeftCapLength);
    bar_->setRightCapWidth(kQDGLToolbarRightCapLength);
}

NGLMatrix4 QDGLToolbar::updateWorldTransform(NGLPrepareInfo* info) {
    NGLMatrix4 world = NGLToolbar::updateWorldTransform(info);
    NBitmap* image = bar_ ? bar_->appliedBitmap() : nullptr;
    if (!image) return world;
    const double screen = appliedScreenScale();
    const double bh = screen > 0 ? double(image->size().height) / screen : 0;
    const NRect frame = currentFrame();
    const NRect lined{{frame.origin.x, frame.origin.y + frame.size.height - bh}, {frame.size.width, bh}};
    const NRect now = bar_->currentFrame();
    if (now.origin.x != lined.origin.x || now.origin.y != lined.origin.y ||
        now.size.width != lined.size.width || now.size.height != lined.size.height)
        bar_->setFrameImmediate(lined);
    (void)bar_->updateWorldTransform(info);
    return world;
}

void QDGLToolbar::draw(NGLRenderInfo* info) {
    NGLToolbar::draw(info);
    if (bar_ && bar_->appliedBitmap()) bar_->draw(info);
}

void QDGLToolbar::setAlphaImmediate(float alpha) {
    NGLToolbar::setAlphaImmediate(alpha);
    if (bar_) bar_->setAlphaImmediate(alpha);
}

// ---- layout ----

void QDGLToolbar::layoutInFrame(NRect* rect) {
    if (!rect) return;
    NRect& r = *rect;
    const double width = std::trunc(r.size.width), height = std::trunc(r.size.height);
    if (!std::isfinite(width) || !std::isfinite(height) || width == 0 || height == 0) return;
    // The toolbar's height is its own frame's. Its world bounds also take in its children, and an
    // item the row could not place (or one still where an earlier layout put it) would make the bar
    // as high as the view and push the row down from the top; the bounds stand in only before the
    // toolbar has a frame of its own.
    double h0 = frame().size.height;
    if (!(h0 > 0)) h0 = worldBounds().height;
    // A centred toolbar is laid out in the whole width the view offers and then shrunk to what it
    // placed: starting from its last (shrunk) width, a widened view would never get back the items
    // that had gone into the overflow.
    NRect f{{r.origin.x, r.size.height - h0}, {r.size.width, h0}};
    if (!centred_ && pinned_) {
        r.size.height -= h0;
    }
    setFrame(f);
    if (centred_) {
        layoutRecursively(this);
        const double w = contentWidth(this);
        f.size.width = w;
        f.origin.x = std::floor((r.size.width - w) / 2 + 0.5);
        setFrame(f);
    }
    if (handle_) handle_->setTrackRect(r);
}

double QDGLToolbar::contentWidth(NGLSprite* sprite) {
    if (!sprite) return 0;
    NGLLayouterBox* box = sprite->layouter();
    if (!box) return sprite->frame().size.width;
    double width = box->insetLeft + box->insetRight;
    NRef<NArray> children = sprite->children();
    bool first = true;
    for (uint64_t i = 0; children && i < children->count(); ++i) {
        NGLSprite* child = ncast<NGLSprite>(children->objectAtIndexNoRetain(i));
        if (!child || !child->isVisibleAndEnabled()) continue;
        if (!first) width += double(box->spacing);
        width += contentWidth(child);
        first = false;
    }
    return width;
}

void QDGLToolbar::layoutRecursively(NGLSceneObject* object) {
    if (!object) return;
    object->layout();
    NRef<NArray> children = object->children();
    for (uint64_t i = 0; children && i < children->count(); ++i)
        layoutRecursively(ncast<NGLSceneObject>(children->objectAtIndexNoRetain(i)));
}

// ---- showing and hiding ----

void QDGLToolbar::setAttachedAlert(QDGLAlert* alert) {
    attachedAlert_ = NRef<QDGLAlert>(alert);
}

bool QDGLToolbar::hitTestWhenOpaque(NPoint point) {
    return appliedAlpha() == 1.0f && hitTest(point);
}

void QDGLToolbar::notifyVisibilityListeners() {
    NRef<QDGLToolbar> keep(this);
    visibilityChangedListeners.perform();
}

void QDGLToolbar::show(float duration) {
    NRef<QDGLToolbar> keep(this);
    if (attachedAlert_) attachedAlert_->setMargins(0, 0, 0, kQDGLToolbarAlertTopMargin);
    if (!shown_ || pinned_) {
        cancelTransactionsForKeyRecursively(kNGLSpriteAlpha);
        animateAlpha(1.0f, qdglToolbarSeconds(duration), 0.0f);
        if (handle_) handle_->setVisible(false);
        shown_ = true;
    }
    notifyVisibilityListeners();
}

void QDGLToolbar::hide(float duration, float delay) {
    NRef<QDGLToolbar> keep(this);
    if (attachedAlert_) attachedAlert_->setMargins(0, 0, 0, 0);
    if (!shown_) return;
    cancelTransactionsForKeyRecursively(kNGLSpriteAlpha);
    animateAlpha(0.0f, qdglToolbarSeconds(duration), qdglToolbarSeconds(delay));
    if (handle_) handle_->setVisible(true);
    shown_ = false;
    pinned_ = false;
    notifyVisibilityListeners();
}

void QDGLToolbar::showPinned() {
    show(0.0f);
    pinned_ = true;
    notifyVisibilityListeners();
}
