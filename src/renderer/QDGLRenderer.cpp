#include "renderer/QDGLRenderer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NLog.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFrameBuffer.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "ngl/scene/NGLAnimatedSprite.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLMosaicSprite.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLRenderTree.h"
#include "ngl/scene/NGLTouchRecognizers.h"
#include "ngl/scene/NGLValues.h"
#include "renderer/QDGLReconnectScreen.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer/layers/QDGLLayerHolder.h"
#include "renderer/layers/QDGLTiledSprite.h"
#include "renderer/overlays/QDGLAlert.h"
#include "renderer/overlays/QDGLConnectionInfoPanel.h"
#include "renderer/overlays/QDGLCursor.h"
#include "renderer/overlays/QDGLNotifier.h"
#include "renderer/overlays/QDGLPanel.h"
#include "renderer/overlays/QDGLShadowSprite.h"
#include "renderer/overlays/QDGLToolbar.h"
#include "renderer/overlays/QDGLToolbarHandler.h"

namespace {

constexpr char kQDGLRendererTag[] = "GLRenderer";

template <class T>
void qdglReleaseField(T*& field) {
    if (field) field->release();
    field = nullptr;
}

template <class T>
T* qdglKeep(NRef<T> object) {
    return object.detach();
}

// A new scene object of the manager, kept by the renderer (released by cleanup), hidden or not.
constexpr bool kQDGLHidden = true;
template <class T>
T* qdglMake(NGLRenderManager* manager, bool hidden = false) {
    T* object = qdglKeep(nnew<T>());
    object->initWithRenderManager(manager);
    if (hidden) object->setVisibleImmediate(false);
    return object;
}

bool qdglFinite(NRect r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

float qdglScaleOrOne(float s) {
    return std::isfinite(s) && s > 0 ? s : 1.0f;
}

}  // namespace

QDGLRenderer::QDGLRenderer() {
    manager_ = qdglKeep(NGLRenderManager::managerWithContext(nullptr));
    if (NRef<NGLVertexRepo> repo = manager_->vertexRepository())
        repo->registerModel(QDGLShadowSprite::createShadowModel().get());
    manager_->trackingClearedCallbacks().addFunction(this, &QDGLRenderer::trackingEndedCallback);
    manager_->hoverCallbacks().addFunction(this, &QDGLRenderer::hoverChangedCallback);
    NRef<QDGLLayerHolder> holder = nnew<QDGLLayerHolder>();
    holder->initWithRenderManager(manager_);
    holder_ = holder.detach();
}

QDGLRenderer::~QDGLRenderer() {
    nlog(kQDGLRendererTag, this, kNLogLevelDebug, "dtor.");
    if (!cleanedUp_) cleanup();
    dockPulledListeners.removeAll();
    pointerMovedListeners.removeAll();
    mouseButtonListeners.removeAll();
    verticalWheelListeners.removeAll();
    horizontalWheelListeners.removeAll();
    scrollStepsRightListeners.removeAll();
    scrollStepsLeftListeners.removeAll();
    scrollStepsUpListeners.removeAll();
    scrollStepsDownListeners.removeAll();
    singleTapListeners.removeAll();
    twoFingerTapListeners.removeAll();
    doubleTapListeners.removeAll();
    dragScrollingListeners.removeAll();
    viewScaleChangedListeners.removeAll();
    tabletPointListeners.removeAll();
    tabletProximityListeners.removeAll();
    connectionInfoCopiedListeners.removeAll();
    tooltipLinkHoveredListeners.removeAll();
    tooltipLinkClickedListeners.removeAll();
    pointerOverOverlayListeners.removeAll();
    alertAnsweredListeners.removeAll();
    if (alert_) alert_->statusListeners.removeSelectorsForTarget(this);
    qdglReleaseField(alert_);
    qdglReleaseField(holder_);
    qdglReleaseField(manager_);
}

void* QDGLRenderer::cast(const char* token) {
    N_CAST_AS(QDGLRenderer)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDPWindowedRenderer)
    N_CAST_AS(MQDPRenderer)
    N_CAST_AS(MQDClipboardAlertRenderer)
    return nullptr;
}

// ---- the scene ----

void QDGLRenderer::resetRenderState() {
    NRef<NGLStateManager> stateManager = manager_ ? manager_->stateManager() : nullptr;
    if (!stateManager) return;
    (void)stateManager->setDepthTestEnabled(false);
    (void)stateManager->setDepthWriteEnabled(false);
    (void)stateManager->setBlendMode(kNGLBlendPremultiplied);
}

void QDGLRenderer::buildScene(NGLContext* context) {
    if (sceneBuilt_ || cleanedUp_ || !manager_) return;
    sceneBuilt_ = true;
    manager_->setContext(context);
    resetRenderState();
    NRef<NGLNotifierRenderer> root = manager_->rootRenderer();
    if (root) root->setProjectionFollowsFrame(false);
    NRef<NNumber> noClear = NNumber::numberWithInt(0);

    baseTree_ = qdglMake<NGLRenderTree>(manager_);
    baseTree_->setProjectionFollowsFrame(false);
    manager_->addRenderer(baseTree_);

    {
        // Sessions ask for layouts from their own threads (a new layer's content rectangle), under the
        // manager's lock: the scroll renderer is published under it.
        QDGLScrollRenderer* scroll = qdglMake<QDGLScrollRenderer>(manager_);
        NLockGuard hold(manager_->lock());
        scroll_ = scroll;
    }
    (void)scroll_->setValueForKey(noClear.get(), kNGLRenderTreeClearMask);
    scroll_->setProjectionFollowsFrame(false);
    scroll_->setDelegate(this);
    manager_->addRenderer(scroll_);

    panRecognizer_ = qdglKeep(nnew<NGLPanRecognizer>());
    panRecognizer_->setMinimumTouches(1);
    panRecognizer_->setMaximumTouches(1);
    scroll_->addGestureRecognizer(panRecognizer_);

    overlayTree_ = qdglMake<NGLRenderTree>(manager_);
    (void)overlayTree_->setValueForKey(noClear.get(), kNGLRenderTreeClearMask);
    manager_->addRenderer(overlayTree_);

    scroll_->addChild(holder_);

    placeholder_ = qdglMake<NGLMosaicSprite>(manager_);
    placeholder_->setStandardEffect(3);
    baseTree_->addChild(placeholder_);

    cursor_ = qdglMake<QDGLCursor>(manager_, kQDGLHidden);
    scroll_->addChild(cursor_);

    largeIndicator_ = qdglMake<NGLAnimatedSprite>(manager_, kQDGLHidden);
    overlayTree_->addChild(largeIndicator_);
    smallIndicator_ = qdglMake<NGLAnimatedSprite>(manager_, kQDGLHidden);
    overlayTree_->addChild(smallIndicator_);

    centre_ = qdglMake<QDGLNotifier>(manager_);
    centre_->setPosition(kQDGLNotifierCentre);
    if (root) root->addChild(centre_);

    tooltip_ = qdglMake<QDGLNotifier>(manager_);
    tooltip_->setPosition(kQDGLNotifierTopLeft);
    tooltip_->linkHoverHandlers.addFunction(this, &QDGLRenderer::tooltipLinkHovered);
    tooltip_->linkClickHandlers.addFunction(this, &QDGLRenderer::tooltipLinkClicked);
    overlayTree_->addChild(tooltip_);

    top_ = qdglMake<QDGLNotifier>(manager_);
    top_->setPosition(kQDGLNotifierTopCentre);
    if (root) root->addChild(top_);

    blink_ = qdglMake<QDGLBlinkNotifier>(manager_);
    blink_->setPosition(kQDGLNotifierTopRight);
    overlayTree_->addChild(blink_);

    reconnect_ = qdglMake<QDGLReconnectScreen>(manager_, kQDGLHidden);
    overlayTree_->addChild(reconnect_);

    infoPanel_ = qdglMake<QDGLConnectionInfoPanel>(manager_);
    if (NGLButton* copy = infoPanel_->copyButton())
        copy->actionListeners.addFunction(this, &QDGLRenderer::infoPanelCopyClicked);
    overlayTree_->addChild(infoPanel_);
}

NRect QDGLRenderer::desktopRect() {
    NIntRect r = contentRect();
    return NRect{{double(r.origin.x), double(r.origin.y)}, {double(r.size.width), double(r.size.height)}};
}

void QDGLRenderer::resize(NRect rect, float screenScale, float interfaceScale, float contentScale) {
    if (!manager_ || !scroll_) return;
    if (!qdglFinite(rect) || rect.size.width < 0 || rect.size.height < 0 ||
        rect.size.width > kMaximumViewEdge || rect.size.height > kMaximumViewEdge ||
        std::fabs(rect.origin.x) > kMaximumViewEdge || std::fabs(rect.origin.y) > kMaximumViewEdge)
        return;
    screenScale = qdglScaleOrOne(screenScale);
    interfaceScale = qdglScaleOrOne(interfaceScale);
    contentScale = qdglScaleOrOne(contentScale);
    manager_->beginImplicitTransaction();
    if (scroll_->screenScale() != screenScale) scroll_->setZoomScaleChanged(true);
    manager_->setScreenScale(screenScale);
    manager_->setInterfaceScale(interfaceScale);
    manager_->setContentScale(contentScale);
    NRef<NGLNotifierRenderer> root = manager_->rootRenderer();
    if (root) {
        root->setPixelBounds(NRect{{rect.origin.x * screenScale, rect.origin.y * screenScale},
                                   {rect.size.width * screenScale, rect.size.height * screenScale}});
        root->setBounds(rect);
        root->setFrame(rect);
    }
    overlayTree_->setFrame(rect);
    baseTree_->setProjectionRect(rect);
    scroll_->setProjectionRect(rect);
    if (root) root->setProjectionRect(rect);
    layoutOverlays(rect);
}

void QDGLRenderer::setScreenScale(float screenScale) {
    if (!manager_ || !scroll_) return;
    screenScale = qdglScaleOrOne(screenScale);
    manager_->beginImplicitTransaction();
    if (scroll_->screenScale() != screenScale) scroll_->setZoomScaleChanged(true);
    manager_->setScreenScale(screenScale);
    if (NRef<NGLNotifierRenderer> root = manager_->rootRenderer()) {
        NRect b = root->bounds();
        root->setPixelBounds(NRect{{b.origin.x * screenScale, b.origin.y * screenScale},
                                   {b.size.width * screenScale, b.size.height * screenScale}});
    }
}

void QDGLRenderer::layoutOverlays(NRect rect) {
    if (!scroll_) return;
    if (toolbar_) toolbar_->layoutInFrame(&rect);
    if (panel_) {
        // The panel's own layout size is the size it wants (a panel built without one keeps the size
        // its frame has): a panel that has not been placed yet has an empty frame, and a view that was
        // narrow for a while must not keep its panel narrow when it widens again.
        NRect frame = panel_->frame();
        const NGLLayoutSize& wanted = panel_->layoutSize();
        const double wantedWidth = wanted.width > 0 ? wanted.width : frame.size.width;
        const double width = std::max(0.0, std::min(rect.size.width - 32, wantedWidth));
        frame.origin.x = rect.origin.x + std::floor((rect.size.width - width) / 2 + 0.5);
        frame.origin.y = rect.origin.y + 16;
        frame.size.width = width;
        if (wanted.height > 0) frame.size.height = wanted.height;
        panel_->setFrame(frame);
        panel_->showAndScheduleHide();
    }
    placeholder_->setFrame(rect);
    baseTree_->setFrame(rect);
    scroll_->requestLayout(kQDGLRendererLayoutKeepZoom);
    NRef<NGLRectValue> from = NGLRectValue::valueWithRect(scroll_->frame());
    NRef<NGLRectValue> to = NGLRectValue::valueWithRect(rect);
    manager_->animateValueForKey(scroll_, from.get(), to.get(), kNGLSpriteFrame, 0, 0, false, false);
}

void QDGLRenderer::relayout() {
    if (!manager_) return;
    NRef<NGLNotifierRenderer> root = manager_->rootRenderer();
    if (root) layoutOverlays(root->bounds());
}

void QDGLRenderer::relayoutCallback(QDGLRenderer* self) {
    self->relayout();
}

void QDGLRenderer::requestLayout(uint32_t parts) {
    // Any thread: the scene may be in the making on the GUI thread.
    if (!manager_) return;
    NLockGuard hold(manager_->lock());
    if (scroll_) scroll_->requestLayout(parts);
}

bool QDGLRenderer::readScrollFlag(int32_t key) {
    if (!scroll_ || !manager_) return false;
    NRef<NNumber> number = manager_->valueForKey<NNumber>(scroll_, key);
    return number && number->boolValue();
}

void QDGLRenderer::layoutForFrame(NRect frame, uint32_t parts) {
    if (!scroll_) return;
    if (parts & kQDGLRendererLayoutLayers) holder_->updateLayers(&parts);
    if (parts & kQDGLRendererLayoutFit) layoutFit(frame, parts);
    if (parts & kQDGLRendererLayoutReconnect) reconnect_->layoutInRect(frame);
    if (parts & kQDGLRendererLayoutCentreNotifier) centre_->layoutContent(frame.size);
    if (parts & kQDGLRendererLayoutInfoPanel) infoPanel_->layoutInParent(frame);
    if (parts & kQDGLRendererLayoutTooltip) tooltip_->layoutContent(frame.size);
    if ((parts & kQDGLRendererLayoutAlert) && alert_) alert_->layoutContent(frame.size);
    if (parts & kQDGLRendererLayoutTopNotifier) top_->layoutContent(frame.size);
    if (parts & kQDGLRendererLayoutCursor) layoutCursor();
    if (parts & kQDGLRendererLayoutBlinkNotifier) blink_->layoutContent(frame.size);
    if (parts & kQDGLRendererLayoutCornerButton) layoutCornerButton(frame);
    if (parts & kQDGLRendererLayoutFocusCursor) {
        NPoint p = cursor_->position();
        scroll_->applyFocus(p);
    }
}

void QDGLRenderer::layoutFit(NRect rect, uint32_t parts) {
    if (int64_t(rect.size.width) == 0 || int64_t(rect.size.height) == 0) return;
    NIntRect content = holder_->contentRect();
    if (content.size.width <= 0 || content.size.height <= 0) return;
    float fit = 1.0f;
    if (scroll_->contentMode() != kQDGLContentModeTopLeft)
        fit = std::min(float(rect.size.width / double(content.size.width)),
                       float(rect.size.height / double(content.size.height)));
    bool reset = (parts & kQDGLRendererLayoutResetZoom) ||
                 ((parts & kQDGLRendererLayoutKeepZoom) && scroll_->isAtFitScale());
    scroll_->setContentRect(NRect{{0, 0}, {double(content.size.width), double(content.size.height)}});
    scroll_->fitScale = fit;
    applyFitScale(fit, reset);
    scroll_->followFrameAnimation(rect, cursor_->position());
    if (NRef<NGLNotifierRenderer> root = manager_->rootRenderer()) root->setFrameImmediate(rect);
}

void QDGLRenderer::applyFitScale(float fit, bool reset) {
    float s = scroll_->screenScale();
    if (readScrollFlag(kQDGLScrollFitsToView)) {
        scroll_->setMinimumZoomScale(fit);
        scroll_->setMaximumZoomScale(fit);
        scroll_->setZoomScaleCentredImmediate(fit);
    } else {
        float minimum = (fit > 1 && readScrollFlag(kQDGLScrollActualSizeMinimum)) ? 1.0f : fit;
        scroll_->setMinimumZoomScale(minimum);
        if (!scroll_->hasCustomMaximumZoom()) scroll_->setMaximumZoomScale(2 * s > fit ? 2 * s : minimum);
        if (reset || scroll_->contentMode() != kQDGLContentModeCentred)
            scroll_->setZoomScaleCentredImmediate(fit);
    }
    if (!manager_->isAnimatingKey(scroll_, kNGLSpriteFrame) && readScrollFlag(kQDGLScrollZoomScaleChanged)) {
        if (scroll_->reportsScaleChanges()) reportViewScale(double(s) * double(scroll_->zoomScale()));
        scroll_->setZoomScaleChanged(false);
    }
}

void QDGLRenderer::layoutCursor() {
    if (!cursor_->appliedBitmap()) return;
    NPoint remote = cursor_->position();
    NRect frame = scroll_->currentFrame();
    double contentHeight = double(holder_->contentRect().size.height);
    cursor_->setDrawPoint(NPoint{remote.x - frame.origin.x, contentHeight - remote.y - frame.origin.y});
}

void QDGLRenderer::layoutCornerButton(NRect rect) {
    if (!cornerButton_) return;
    NRef<NBitmap> bitmap = cornerButton_->bitmap();
    if (!bitmap) return;
    float s = qdglScaleOrOne(manager_->screenScale());
    NIntSize px = bitmap->size();
    double width = double(int64_t(double(px.width) / s));
    double height = double(int64_t(double(px.height) / s));
    cornerButton_->setFrameImmediate(
        NRect{{rect.origin.x + rect.size.width - width - 10, rect.origin.y + 10}, {width, height}});
}

NGLButton* QDGLRenderer::cornerButton() {
    if (!cornerButton_ && manager_ && overlayTree_) {
        cornerButton_ = qdglMake<NGLButton>(manager_, kQDGLHidden);
        overlayTree_->addChild(cornerButton_);
    }
    return cornerButton_;
}

// ---- zoom ----

float QDGLRenderer::zoomScale() {
    return scroll_ ? scroll_->zoomScale() : 1.0f;
}
float QDGLRenderer::minimumZoomScale() {
    return scroll_ ? scroll_->minimumZoomScale() : 1.0f;
}
float QDGLRenderer::maximumZoomScale() {
    return scroll_ ? scroll_->maximumZoomScale() : 1.0f;
}

void QDGLRenderer::reportScale(float zoom) {
    if (scroll_ && scroll_->reportsScaleChanges())
        reportViewScale(double(scroll_->screenScale()) * double(zoom));
}

// The fit runs inside the render pass, under the render manager's lock; the listeners (the viewer, and
// through it a session) are called once the pass has left it.
void QDGLRenderer::reportViewScale(double scale) {
    if (!manager_) {
        viewScaleChangedListeners.perform(scale);
        return;
    }
    manager_->performAfterPass(
        NSelectorWithTarget::initWithFunctionAndArguments(this, &QDGLRenderer::performViewScale, scale)
            .get());
}

void QDGLRenderer::performViewScale(QDGLRenderer* self, double scale) {
    self->viewScaleChangedListeners.perform(scale);
}

void QDGLRenderer::setZoomScale(float scale, bool animated, bool refreshLayout) {
    if (!scroll_ || !std::isfinite(scale) || scale <= 0) return;
    scroll_->clearZoomAnchor();
    if (animated)
        scroll_->animateZoomScale(scale, 0.25f, 0);
    else
        scroll_->setZoomScale(scale);
    if (refreshLayout) requestLayout(kQDGLRendererLayoutFocusCursor);
    reportScale(scale);
}

void QDGLRenderer::resetZoom(bool animated) {
    setZoomScale(1.0f, animated, false);
}

void QDGLRenderer::setZoomScaleNow(float scale) {
    if (!scroll_ || scroll_->contentMode() != kQDGLContentModeCentred || !std::isfinite(scale) || scale <= 0)
        return;
    scroll_->setZoomScale(scale);
    reportScale(scale);
}

void QDGLRenderer::zoomBy(float factor) {
    if (!scroll_ || !std::isfinite(factor) || factor <= 0) return;
    float target = scroll_->zoomScale() * factor;
    target = target > scroll_->maximumZoomScale() ? scroll_->maximumZoomScale()
                                                  : std::max(target, scroll_->minimumZoomScale());
    scroll_->zoomTo(target);
    reportScale(target);
}

void QDGLRenderer::zoomByAt(float factor, NPoint point) {
    if (!scroll_ || !std::isfinite(factor) || factor <= 0) return;
    float target = scroll_->zoomScale() * factor;
    target = target > scroll_->maximumZoomScale() ? scroll_->maximumZoomScale()
                                                  : std::max(target, scroll_->minimumZoomScale());
    scroll_->zoomToAtPoint(target, point);
    reportScale(target);
}

void QDGLRenderer::setMinimumZoomScale(float scale) {
    if (!scroll_ || scroll_->contentMode() != kQDGLContentModeCentred) return;
    scroll_->setMinimumZoomScale(scale);
}

void QDGLRenderer::setMaximumZoomScale(float scale) {
    if (!scroll_ || scroll_->contentMode() != kQDGLContentModeCentred) return;
    scroll_->setMaximumZoomScale(scale);
    scroll_->setCustomMaximumZoom(true);
}

void QDGLRenderer::clearCustomMaximumZoom() {
    if (scroll_) scroll_->setCustomMaximumZoom(false);
}

void QDGLRenderer::setReportsScaleChanges(bool enable, bool notifyNow) {
    if (!scroll_) return;
    scroll_->setReportsScaleChanges(enable);
    if (enable && notifyNow) reportViewScale(double(scroll_->screenScale()) * double(scroll_->zoomScale()));
}

void QDGLRenderer::setInteractionMode(int32_t mode) {
    if (!scroll_ || mode == scroll_->contentMode()) return;
    scroll_->setContentMode(mode);
    holder_->setShadowVisible(mode != kQDGLContentModeStretch && mode != kQDGLContentModeTopLeft);
    if (mode == kQDGLContentModeCentred)
        scroll_->addGestureRecognizer(panRecognizer_);
    else
        scroll_->removeGestureRecognizer(panRecognizer_);
}

void QDGLRenderer::setControlsDisabled(bool disabled) {
    if (scroll_) scroll_->setControlsDisabled(disabled);
}

void QDGLRenderer::setScrollInteractionNow(bool pointerInside, bool enteredAtEdge) {
    if (!scroll_) return;
    scroll_->setPointerInside(pointerInside);
    scroll_->setEnteredAtEdge(enteredAtEdge);
}

void QDGLRenderer::setRelativePointerMode(bool enable, bool trackFocus) {
    if (!scroll_) return;
    scroll_->setPointerMode(enable);
    if (enable && trackFocus) scroll_->setFocusSettings(0.25f, true);
}

void QDGLRenderer::setFocusDuration(float duration) {
    if (scroll_) scroll_->setFocusSettings(duration, false);
}

void QDGLRenderer::animateViewFrame(NRect windowRect, float duration, bool anchorsContent) {
    if (!scroll_ || !qdglFinite(windowRect)) return;
    NRef<NGLNotifierRenderer> root = manager_->rootRenderer();
    double rootHeight = root ? root->bounds().size.height : 0;
    if (!(rootHeight > 0)) return;
    NRect rect = windowRect;
    rect.origin.y = rootHeight - windowRect.origin.y - windowRect.size.height;
    scroll_->beginFrameAnimation(anchorsContent);
    NRef<NGLRectValue> from = NGLRectValue::valueWithRect(scroll_->frame());
    NRef<NGLRectValue> to = NGLRectValue::valueWithRect(rect);
    manager_->animateValueForKey(scroll_, from.get(), to.get(), kNGLSpriteFrame, duration, 0, false, false);
    if (scroll_->isPointerMode()) setFocusDuration(0);
}

// ---- background and images ----

void QDGLRenderer::setBackgroundColor(NColor* color) {
    if (!scroll_) return;
    placeholder_->setVisible(false);
    scroll_->setClearMask(kNGLRenderTreeClearsColor);
    scroll_->setClearColor(color);
}

void QDGLRenderer::showPlaceholder(NBitmap* bitmap) {
    if (!scroll_) return;
    placeholder_->setVisible(true);
    scroll_->setClearMask(0);
    placeholder_->setBitmap(bitmap);
}

void QDGLRenderer::setScrollIndicatorImage(NBitmap* bitmap) {
    if (!scroll_) return;
    scroll_->setHorizontalScrollBarImage(bitmap);
    scroll_->setVerticalScrollBarImage(bitmap);
}

void QDGLRenderer::setDockImages(NBitmap* left, NBitmap* right, NBitmap* bottom, NBitmap* top) {
    if (scroll_) scroll_->setDockImages(left, right, bottom, top);
}

void QDGLRenderer::setLayerShadowImage(NBitmap* bitmap) {
    if (holder_ && !cleanedUp_) holder_->setShadowBitmap(bitmap);
}

int32_t QDGLRenderer::primaryDisplayId() {
    return holder_ && !cleanedUp_ ? holder_->primaryDisplayId() : -1;
}

int64_t QDGLRenderer::primaryDisplayOrder() {
    return holder_ && !cleanedUp_ ? holder_->primaryDisplayOrder() : -1;
}

// ---- coordinates ----

NPoint QDGLRenderer::pointFromWindow(NPoint windowPoint) {
    NRef<NGLNotifierRenderer> root = manager_ && !cleanedUp_ ? manager_->rootRenderer() : nullptr;
    double height = root ? root->bounds().size.height : 0;
    return NPoint{windowPoint.x, height - windowPoint.y};
}

NIntPoint QDGLRenderer::remotePointFromWindow(NPoint windowPoint) {
    return rendererPointToRemote(pointFromWindow(windowPoint));
}

NIntPoint QDGLRenderer::rendererPointToRemote(NPoint p) {
    if (!scroll_ || !holder_) return NIntPoint{0, 0};
    NRect frame = scroll_->frame();
    NRect content = scroll_->contentRect();
    NPoint offset = scroll_->contentOffset();
    double zoom = scroll_->zoomScale();
    if (!(zoom > 0)) zoom = 1;
    NIntRect holderRect = holder_->contentRect();
    double u = 0, v = 0;
    if (scroll_->contentMode() == kQDGLContentModeStretch) {
        if (frame.size.width > 0) u = (p.x - frame.origin.x) * content.size.width / frame.size.width;
        if (frame.size.height > 0)
            v = (frame.origin.y + frame.size.height - p.y) * content.size.height / frame.size.height;
    } else {
        u = (p.x - frame.origin.x - frame.size.width * 0.5) / zoom + offset.x;
        v = (frame.origin.y + frame.size.height - p.y - frame.size.height * 0.5) / zoom +
            content.size.height - offset.y;
    }
    return NIntPoint::fromPoint(NPoint{double(holderRect.origin.x) + u, double(holderRect.origin.y) + v});
}

NPoint QDGLRenderer::remotePointToRenderer(NPoint remote) {
    if (!scroll_ || !holder_) return NPoint{0, 0};
    NRect frame = scroll_->frame();
    NRect content = scroll_->contentRect();
    NPoint offset = scroll_->contentOffset();
    double zoom = scroll_->zoomScale();
    if (!(zoom > 0)) zoom = 1;
    NIntRect holderRect = holder_->contentRect();
    double u = remote.x - double(holderRect.origin.x);
    double v = remote.y - double(holderRect.origin.y);
    if (scroll_->contentMode() == kQDGLContentModeStretch) {
        double x = content.size.width > 0 ? u * frame.size.width / content.size.width : 0;
        double y = content.size.height > 0 ? v * frame.size.height / content.size.height : 0;
        return NPoint{frame.origin.x + x, frame.origin.y + frame.size.height - y};
    }
    return NPoint{(u - offset.x) * zoom + frame.origin.x + frame.size.width * 0.5,
                  frame.origin.y + frame.size.height * 0.5 - (v - content.size.height + offset.y) * zoom};
}

NIntPoint QDGLRenderer::contentPointToRemote(NPoint c) {
    if (!scroll_ || !holder_) return NIntPoint{0, 0};
    NIntRect holderRect = holder_->contentRect();
    NRect content = scroll_->contentRect();
    return NIntPoint::fromPoint(
        NPoint{double(holderRect.origin.x) + c.x, double(holderRect.origin.y) + content.size.height - c.y});
}

NPoint QDGLRenderer::remotePointToContent(NIntPoint remote) {
    if (!scroll_ || !holder_) return NPoint{0, 0};
    NIntRect holderRect = holder_->contentRect();
    NRect content = scroll_->contentRect();
    return NPoint{double(remote.x - holderRect.origin.x),
                  content.size.height - double(remote.y - holderRect.origin.y)};
}

NPoint QDGLRenderer::windowLengthToContent(NPoint vector) {
    double zoom = scroll_ ? scroll_->zoomScale() : 1;
    if (!(zoom > 0)) zoom = 1;
    return NPoint{vector.x / zoom, vector.y / zoom};
}

NRect QDGLRenderer::visibleContentRect() {
    if (!scroll_) return NRect{};
    NRect frame = scroll_->frame();
    NRect content = scroll_->contentRect();
    NPoint offset = scroll_->contentOffset();
    double zoom = scroll_->zoomScale();
    double s = qdglScaleOrOne(scroll_->screenScale());
    return NRect{{(frame.size.width * 0.5 - zoom * offset.x) / s,
                  (frame.size.height * 0.5 - (content.size.height - offset.y) * zoom) / s},
                 {content.size.width * zoom / s, content.size.height * zoom / s}};
}

// ---- drawing ----

bool QDGLRenderer::draw() {
    // Without a scene there is no context to draw with.
    if (!manager_ || !holder_ || !sceneBuilt_ || cleanedUp_) return false;
    if (holder_->needsUpdate()) manager_->setNeedsRedraw();
    resetRenderState();
    bool drawn = manager_->renderFrame();
    if (continuousRedraw_) {
        manager_->setNeedsRedraw();
        return true;
    }
    return drawn;
}

NResult QDGLRenderer::recreateResources() {
    if (!manager_ || cleanedUp_) return NResultFail;
    NRef<NGLStateManager> stateManager = manager_->stateManager();
    if (!stateManager) return NResultFail;
    NResult status =
        stateManager->recreateResources(kNGLRecreateTextures | kNGLRecreateModels | kNGLRecreateEffects);
    if (scroll_) scroll_->addLayoutFlags(kQDGLLayoutResourcesRecreated);
    if (holder_) holder_->invalidateContent();
    return status;
}

void QDGLRenderer::refreshBounds() {
    if (!manager_ || cleanedUp_) return;
    NRef<NGLNotifierRenderer> root = manager_->rootRenderer();
    if (!root) return;
    NRect pixels = root->pixelBounds();
    manager_->beginImplicitTransaction();
    root->setPixelBounds(pixels);
}

NRef<NBitmap> QDGLRenderer::snapshotBitmap(NIntSize requested) {
    if (!manager_ || !holder_ || !scroll_ || !placeholder_) return nullptr;
    NRef<NGLStateManager> sm = manager_->stateManager();
    if (!sm) return nullptr;
    NIntRect content = holder_->contentRect();
    const int64_t W = content.size.width, H = content.size.height;
    if (W <= 0 || H <= 0) return nullptr;
    if (requested.width < 0 || requested.height < 0) return nullptr;
    NIntSize targetLimit = sm->maxRenderTargetSize();
    NIntSize textureLimit = sm->maxTextureSize();
    const int64_t Mw = std::min(targetLimit.width, textureLimit.width);
    const int64_t Mh = std::min(targetLimit.height, textureLimit.height);
    int64_t w = 0, h = 0;
    if (requested.width == 0 && requested.height == 0) {
        double s = std::min(1.0, double(scroll_->zoomScale()) * double(scroll_->screenScale()));
        if (!(s > 0)) s = 1;
        w = int64_t(double(W) * s);
        h = int64_t(double(H) * s);
        if (w > 0 && h > 0 && (Mw < w || Mh < h)) {
            double k = std::min(double(Mw) / double(w), double(Mh) / double(h));
            if (k < 1) {
                w = int64_t(double(w) * k);
                h = int64_t(double(h) * k);
            }
        }
    } else {
        if (requested.width <= 0 || requested.height <= 0) return nullptr;
        double k = std::min(double(requested.width) / double(W), double(requested.height) / double(H));
        w = int64_t(double(W) * k);
        h = int64_t(double(H) * k);
        // A picture the device cannot render in one piece is refused rather than cut down.
        if (w > Mw || h > Mh) return nullptr;
    }
    w = std::min(w, Mw);
    h = std::min(h, Mh);
    if (w < 1 || h < 1) return nullptr;

    NLockGuard hold(manager_->lock());
    NRef<NGLTexture> texture = NGLTexture::renderTargetTexture(sm.get(), NIntSize{w, h});
    if (!texture) return nullptr;
    NRef<NGLFrameBuffer> frameBuffer = NGLFrameBuffer::frameBufferWithOptions(sm.get(), false);
    if (!frameBuffer || frameBuffer->bindTexture(texture.get()) < 0) return nullptr;
    NGLViewport saved = sm->viewport();
    if (saved.width < 1 || saved.height < 1) return nullptr;

    const NGLMatrix4 projection = sm->orthographicProjection(0, float(W), 0, float(H), -1, 1);
    const NRect bounds{{0, 0}, {double(W), double(H)}};
    const NRect viewport{{0, 0}, {double(w), double(h)}};
    NGLMatrix4 identity;
    NRect placeholderFrame = placeholder_->currentFrame();
    double scale = 1;
    if (placeholderFrame.size.width > 0 && placeholderFrame.size.height > 0)
        scale = std::max(double(W) / placeholderFrame.size.width, double(H) / placeholderFrame.size.height);
    NGLMatrix4 placeholderCamera;
    placeholderCamera.initScale(float(scale), float(scale), float(scale));
    NRef<NGLPrepareInfo> placeholderInfo = NGLPrepareInfo::prepareInfoWith(
        placeholderCamera, projection, identity, viewport, bounds, 0, false, false, 1, NPoint{0, 0});
    const bool placeholderShown = placeholder_->isShown();
    if (placeholderShown) (void)placeholder_->updateWorldTransform(placeholderInfo.get());
    std::vector<NGLSceneObject*> layers;
    if (NMutableArray* children = holder_->appliedChildren())
        for (uint64_t i = 0; i < children->count(); ++i)
            if (NGLSceneObject* child = ncast<NGLSceneObject>(children->objectAtIndexNoRetain(i)))
                if (child->isShown()) layers.push_back(child);
    NRef<NGLPrepareInfo> layerInfo = NGLPrepareInfo::prepareInfoWith(
        identity, projection, identity, viewport, bounds, 0, false, false, 1, NPoint{0, 0});
    for (NGLSceneObject* child : layers) (void)child->updateWorldTransform(layerInfo.get());

    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4, 0);
    (void)sm->beginFrame();
    resetRenderState();
    (void)sm->setFrameBuffer(frameBuffer.get());
    (void)sm->setViewport(0, 0, int32_t(w), int32_t(h), true);
    (void)sm->setScissorTestEnabled(false);
    sm->setClearColor(0, 0, 0, 0);
    (void)sm->clear(kNGLClearColor);
    NRef<NGLRenderInfo> renderInfo = NGLRenderInfo::renderInfoWith(false, viewport, bounds, 1, identity);
    if (placeholderShown) placeholder_->draw(renderInfo.get());
    for (NGLSceneObject* child : layers) child->draw(renderInfo.get());
    NResult read =
        sm->readPixels(0, 0, int32_t(w), int32_t(h), pixels.data(), pixels.size(), kNGLReadPixelsRGBA);
    (void)sm->setViewport(saved.x, saved.y, saved.width, saved.height, true);
    (void)sm->restoreMainRenderTarget();
    (void)sm->endFrame(false);
    // The world matrices were changed for the snapshot: the next frame prepares the scene again.
    manager_->setNeedsRedraw();
    if (read < 0) return nullptr;
    // Read-backs come bottom row first; bitmaps are top row first.
    std::vector<uint8_t> rows(pixels.size());
    const size_t stride = size_t(w) * 4;
    for (int64_t y = 0; y < h; ++y)
        std::copy_n(&pixels[size_t(h - 1 - y) * stride], stride, &rows[size_t(y) * stride]);
    return NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{w, h}, int64_t(stride), false,
                                          rows.data(), true);
}

void QDGLRenderer::detachCallbacks() {
    if (manager_) {
        manager_->trackingClearedCallbacks().removeSelectorsForTarget(this);
        manager_->hoverCallbacks().removeSelectorsForTarget(this);
    }
    if (tooltip_) {
        tooltip_->linkHoverHandlers.removeSelectorsForTarget(this);
        tooltip_->linkClickHandlers.removeSelectorsForTarget(this);
    }
    if (infoPanel_ && infoPanel_->copyButton())
        infoPanel_->copyButton()->actionListeners.removeSelectorsForTarget(this);
    if (toolbar_) toolbar_->visibilityChangedListeners.removeSelectorsForTarget(this);
    if (scroll_) scroll_->setDelegate(nullptr);
}

void QDGLRenderer::cleanup() {
    if (cleanedUp_.exchange(true)) return;
    nlog(kQDGLRendererTag, this, kNLogLevelDebug, "cleanup");
    detachCallbacks();
    // A session's setContentRect reaches the scroll renderer from its own thread under the render
    // manager's lock (requestLayout): the field is cleared under that lock, and the renderer let go
    // after it, so such a call finds either a renderer it still holds or none.
    QDGLScrollRenderer* scroll;
    {
        std::optional<NLockGuard> hold;  // without a manager no session reaches it
        if (manager_) hold.emplace(manager_->lock());
        scroll = std::exchange(scroll_, nullptr);
    }
    qdglReleaseField(scroll);
    qdglReleaseField(baseTree_);
    qdglReleaseField(overlayTree_);
    qdglReleaseField(placeholder_);
    qdglReleaseField(cursor_);
    qdglReleaseField(largeIndicator_);
    qdglReleaseField(smallIndicator_);
    qdglReleaseField(toolbar_);
    qdglReleaseField(panel_);
    qdglReleaseField(panRecognizer_);
    qdglReleaseField(centre_);
    qdglReleaseField(tooltip_);
    qdglReleaseField(top_);
    qdglReleaseField(reconnect_);
    qdglReleaseField(infoPanel_);
    qdglReleaseField(blink_);
    qdglReleaseField(cornerButton_);
    if (manager_) manager_->shutdown();
}

// ---- MQDPRenderer ----

NResult QDGLRenderer::prepare() {
    return renderDevice() ? NResultOK : NResult(-1);
}

NRef<NObject> QDGLRenderer::renderDevice() {
    if (!manager_ || cleanedUp_) return nullptr;
    NRef<NGLStateManager> sm = manager_->stateManager();
    NGLContext* context = sm ? sm->context() : nullptr;
    if (!context) return nullptr;
    // The device belongs to the context; video code reaches it through the context it is handed.
    if (NGLDirectX11Context* d3d = ncast<NGLDirectX11Context>(context))
        if (!d3d->device()) return nullptr;
    return NRef<NObject>(context);
}

NIntRect QDGLRenderer::boundedContentRect(NIntRect r) {
    auto bound = [](int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); };
    r.origin.x = bound(r.origin.x, -kMaximumContentOrigin, kMaximumContentOrigin);
    r.origin.y = bound(r.origin.y, -kMaximumContentOrigin, kMaximumContentOrigin);
    r.size.width = bound(r.size.width, 0, kMaximumContentEdge);
    r.size.height = bound(r.size.height, 0, kMaximumContentEdge);
    return r;
}

void QDGLRenderer::addLayer(NObject* layer) {
    if (!holder_ || cleanedUp_) return;
    if (QDGLLayer* glLayer = ncast<QDGLLayer>(layer)) holder_->addLayer(glLayer);
}

void QDGLRenderer::removeLayer(NObject* layer) {
    if (!holder_ || cleanedUp_) return;
    if (QDGLLayer* glLayer = ncast<QDGLLayer>(layer)) holder_->removeLayer(glLayer);
}

void QDGLRenderer::removeAllLayers() {
    if (holder_ && !cleanedUp_) holder_->removeAllLayers();
}

NRef<NArray> QDGLRenderer::layers() {
    return holder_ && !cleanedUp_ ? holder_->layers() : nullptr;
}

NIntRect QDGLRenderer::contentRect() {
    return holder_ && !cleanedUp_ ? holder_->contentRect() : NIntRect{{0, 0}, {0, 0}};
}

void QDGLRenderer::setContentRect(NIntRect rect) {
    if (!holder_ || cleanedUp_) return;
    holder_->setContentRect(boundedContentRect(rect));
    requestLayout(kQDGLRendererLayoutNewContent);
}

void QDGLRenderer::setAlphaMode(int32_t mode) {
    if (!holder_ || cleanedUp_) return;
    NRef<NColor> clear = NColor::colorWithRGBA(0, 0, 0, 0);
    setBackgroundColor(clear.get());
    holder_->setAlphaMode(mode != 0);
}

void QDGLRenderer::setFixedInteraction(bool /*fixed*/) {
    setInteractionMode(kQDGLContentModeTopLeft);
}

bool QDGLRenderer::hasContent() {
    return holder_ && !cleanedUp_ && holder_->hasContent();
}
