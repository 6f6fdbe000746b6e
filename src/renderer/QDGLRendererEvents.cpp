// The renderer's input events and overlays: what the scroll renderer reports, turned into remote
// points and raised to the listeners; the dispatch filter of the content modes; the notifiers, the
// connection-information panel, the reconnect screen, the alert, the cursor, the toolbar and panel,
// the indicators and the synthetic gestures.
#include <cmath>
#include <mutex>

#include "foundation/containers/NArray.h"
#include "foundation/core/NLog.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLAnimatedSprite.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLLayer.h"
#include "ngl/scene/NGLLinkLabel.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderTree.h"
#include "ngl/scene/NGLToolbar.h"
#include "renderer/QDGLReconnectScreen.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/layers/QDGLLayerHolder.h"
#include "renderer/overlays/QDGLAlert.h"
#include "renderer/overlays/QDGLConnectionInfoPanel.h"
#include "renderer/overlays/QDGLCursor.h"
#include "renderer/overlays/QDGLNotifier.h"
#include "renderer/overlays/QDGLPanel.h"
#include "renderer/overlays/QDGLToolbar.h"
#include "renderer/overlays/QDGLToolbarHandler.h"

namespace {

constexpr char kQDGLRendererEventsTag[] = "GLRenderer";
constexpr double kQDGLLargeIndicatorSide = 150;
constexpr double kQDGLSmallIndicatorSide = 100;

}  // namespace

// ---- converting reported positions ----

NIntPoint QDGLRenderer::convertReported(NPoint point) {
    if (scroll_ && scroll_->isPointerMode()) return contentPointToRemote(scroll_->virtualPointer());
    return rendererPointToRemote(point);
}

NIntPoint QDGLRenderer::pointerToRemote(NPoint point) {
    NIntPoint remote = convertReported(point);
    if (cursorFollowsPointer_) placeCursor(remote);
    return remote;
}

NIntPoint QDGLRenderer::tapToRemote(NPoint point) {
    NIntPoint remote = convertReported(point);
    if (cursorFollowsPointer_ && scroll_ && !scroll_->controlsDisabled()) placeCursor(remote);
    return remote;
}

void QDGLRenderer::placeCursor(NIntPoint remote) {
    if (!cursor_ || !holder_) return;
    NIntRect content = holder_->contentRect();
    cursor_->setPosition(NPoint{double(remote.x - content.origin.x), double(remote.y - content.origin.y)});
    cursor_->setVisible(true);
    requestLayout(kQDGLRendererLayoutCursor);
}

// ---- delegate operations ----

void QDGLRenderer::pointerMoved(NPoint point) {
    NIntPoint remote = pointerToRemote(point);
    pointerMovedListeners.perform(remote);
    if (panel_) panel_->showAndScheduleHide();
}

void QDGLRenderer::mouseButton(NPoint point, int32_t button, bool pressed, bool fromMouse) {
    NIntPoint remote = pointerToRemote(point);
    mouseButtonListeners.perform(remote, button, pressed, fromMouse);
}

void QDGLRenderer::verticalWheel(NPoint point, float delta) {
    verticalWheelListeners.perform(rendererPointToRemote(point), double(delta));
}

void QDGLRenderer::horizontalWheel(NPoint point, float delta) {
    horizontalWheelListeners.perform(rendererPointToRemote(point), double(delta));
}

void QDGLRenderer::dragScrollChanged(bool active) {
    dragScrollingListeners.perform(active);
}

void QDGLRenderer::singleTap(NPoint point) {
    singleTapListeners.perform(tapToRemote(point));
}

void QDGLRenderer::twoFingerTap(NPoint point) {
    twoFingerTapListeners.perform(tapToRemote(point));
}

void QDGLRenderer::doubleTap(NPoint point) {
    doubleTapListeners.perform(tapToRemote(point));
}

void QDGLRenderer::edgePulled(int32_t edge) {
    if (!scroll_ || scroll_->controlsDisabled()) return;
    int32_t code;
    switch (edge) {
        case kQDGLPulledEdgeLeft:
            code = kQDGLDockLeft;
            break;
        case kQDGLPulledEdgeRight:
            code = kQDGLDockRight;
            break;
        case kQDGLPulledEdgeBottom:
            code = kQDGLDockBottom;
            break;
        case kQDGLPulledEdgeTop:
            code = kQDGLDockTop;
            break;
        default:
            return;
    }
    dockPulledListeners.perform(code);
    scroll_->clearPulledEdge();
}

void QDGLRenderer::zoomChanged(float zoom) {
    reportScale(zoom);
}

void QDGLRenderer::twoFingerPan(NGLPanEvent* event) {
    if (!event) return;
    if (event->phase() == kNGLPhaseBegan) {
        panRemainderX_ = 0;
        panRemainderY_ = 0;
        panOrigin_ = convertReported(event->location());
        return;
    }
    if (event->phase() != kNGLPhaseChanged) return;
    const NPoint d = windowLengthToContent(event->translation());
    const double step = panStep_;
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) return;
    // Bounded so that a wild translation cannot overflow the step count.
    auto steps = [step](double distance) {
        double n = std::trunc(distance / step);
        return int64_t(std::fmax(std::fmin(n, double(UINT32_MAX)), -double(UINT32_MAX)));
    };
    int64_t n = steps(d.x - panRemainderX_);
    if (n > 0) {
        scrollStepsRightListeners.perform(panOrigin_, uint32_t(n));
        panRemainderX_ += double(n) * step;
    } else if (n < 0) {
        scrollStepsLeftListeners.perform(panOrigin_, uint32_t(-n));
        panRemainderX_ -= double(-n) * step;
    }
    n = steps(d.y - panRemainderY_);
    if (n > 0) {
        scrollStepsUpListeners.perform(panOrigin_, uint32_t(n));
        panRemainderY_ += double(n) * step;
    } else if (n < 0) {
        scrollStepsDownListeners.perform(panOrigin_, uint32_t(-n));
        panRemainderY_ -= double(-n) * step;
    }
}

void QDGLRenderer::tabletPoint(NGLTabletPointEvent* event) {
    if (!event) return;
    NRef<NGLTabletPointEvent> held(event);
    NIntPoint remote = tapToRemote(event->location());
    event->setLocation(NPoint{double(remote.x), double(remote.y)});
    if (panel_) panel_->showAndScheduleHide();
    tabletPointListeners.perform(held);
}

void QDGLRenderer::tabletProximity(NGLTabletProximityEvent* event) {
    if (!event) return;
    NRef<NGLTabletProximityEvent> held(event);
    NIntPoint remote = tapToRemote(event->location());
    event->setLocation(NPoint{double(remote.x), double(remote.y)});
    if (panel_) panel_->showAndScheduleHide();
    tabletProximityListeners.perform(held);
}

void QDGLRenderer::setTextureFiltering(bool smooth) {
    if (holder_ && !cleanedUp_) holder_->setTextureFilter(smooth ? 1 : 0);
}

// ---- dispatch ----

void QDGLRenderer::dispatchEvent(NGLEvent* event) {
    if (!event || !manager_ || !scroll_) return;
    if (scroll_->contentMode() != kQDGLContentModeCentred) {
        if (touchInput_) {
            NGLTapEvent* tap = ncast<NGLTapEvent>(event);
            if (!ncast<NGLMultiTouchEvent>(event) && !(tap && tap->touchCount() == 2)) return;
        } else {
            if (ncast<NGLZoomEvent>(event)) return;
            NGLPanEvent* pan = ncast<NGLPanEvent>(event);
            if (pan && pan->touchCount() == 1) return;
        }
    }
    manager_->handleEvent(event);
}

bool QDGLRenderer::isInsideInteractiveOverlay(NGLSceneObject* object) {
    for (NGLSceneObject* o = object; o; o = o->parentReference())
        if (ncast<NGLControl>(o) || ncast<NGLToolbar>(o) || ncast<NGLLayer>(o) ||
            ncast<QDGLToolbarHandler>(o))
            return true;
    return false;
}

void QDGLRenderer::hoverChangedCallback(QDGLRenderer* self, NRef<NGLSceneObject> previous,
                                        NRef<NGLSceneObject> now) {
    const bool was = isInsideInteractiveOverlay(previous.get());
    const bool is = isInsideInteractiveOverlay(now.get());
    if (was && !is)
        self->pointerOverOverlayListeners.perform(false);
    else if (!was && is)
        self->pointerOverOverlayListeners.perform(true);
}

void QDGLRenderer::trackingEndedCallback(QDGLRenderer* self) {
    if (self->panel_ && self->panel_->alpha() == 1.0f) self->panel_->showAndScheduleHide();
}

void QDGLRenderer::tooltipLinkHovered(QDGLRenderer* self, NRef<NGLLinkLabel>, NRef<NString> link,
                                      int32_t phase) {
    self->tooltipLinkHoveredListeners.perform(link, uint32_t(phase));
}

void QDGLRenderer::tooltipLinkClicked(QDGLRenderer* self, NRef<NGLLinkLabel>, NRef<NString> link) {
    self->tooltipLinkClickedListeners.perform(link);
}

void QDGLRenderer::infoPanelCopyClicked(QDGLRenderer* self, NRef<NGLControl>) {
    self->connectionInfoCopiedListeners.perform();
}

void QDGLRenderer::alertAnswered(QDGLRenderer* self, NRef<QDGLAlert>, int32_t status) {
    self->alertAnsweredListeners.perform(status);
    NSelectorList<int32_t> clipboard;  // performed with the mutex left: a listener may edit the list
    {
        std::lock_guard<std::mutex> guard(self->clipboardAlertMutex_);
        clipboard = self->clipboardAlertListeners_;
    }
    clipboard.perform(status);
}

void QDGLRenderer::addAlertResultSelector(ResultSelector* selector) {
    std::lock_guard<std::mutex> guard(clipboardAlertMutex_);
    clipboardAlertListeners_.addSelector(selector);
}

void QDGLRenderer::removeAlertResultSelectorsForTarget(MObject* target) {
    std::lock_guard<std::mutex> guard(clipboardAlertMutex_);
    clipboardAlertListeners_.removeSelectorsForTarget(target);
}

// ---- notifications ----

void QDGLRenderer::showNotificationWithImage(NBitmap* image, NString* text, NDictionary* style, double fadeIn,
                                             double hold, double fadeOut) {
    if (!centre_) return;
    if (NGLSprite* icon = centre_->iconSprite()) icon->setBitmap(image);
    centre_->label()->setLinkText(text);
    centre_->setStyle(style);
    centre_->showForDuration(float(fadeIn), float(hold), float(fadeOut));
    requestLayout(kQDGLRendererLayoutCentreNotifier);
}

void QDGLRenderer::showNotification(NString* text, NDictionary* style, double fadeIn, double hold,
                                    double fadeOut) {
    showNotificationWithImage(nullptr, text, style, fadeIn, hold, fadeOut);
}

void QDGLRenderer::flashNotification(NString* text, NDictionary* style, double fadeOut) {
    if (!centre_) return;
    if (NGLSprite* icon = centre_->iconSprite()) icon->setBitmap(nullptr);
    centre_->label()->setLinkText(text);
    centre_->setStyle(style);
    centre_->show(0);
    centre_->setFadeOutDuration(float(fadeOut));
    requestLayout(kQDGLRendererLayoutCentreNotifier);
}

void QDGLRenderer::showTooltip(NString* text, NDictionary* style, double fadeIn) {
    if (!tooltip_) return;
    tooltip_->label()->setLinkText(text);
    tooltip_->setStyle(style);
    tooltip_->show(float(fadeIn));
    requestLayout(kQDGLRendererLayoutTooltip);
}

void QDGLRenderer::hideTooltip(double fadeOut) {
    if (tooltip_) tooltip_->fadeOut(float(fadeOut));
}

void QDGLRenderer::showTooltipForDuration(NString* text, NDictionary* style, double fadeIn, double hold,
                                          double fadeOut) {
    if (!tooltip_) return;
    tooltip_->label()->setLinkText(text);
    tooltip_->setStyle(style);
    tooltip_->showForDuration(float(fadeIn), float(hold), float(fadeOut));
    requestLayout(kQDGLRendererLayoutTooltip);
}

void QDGLRenderer::showTopNotification(NString* text, NDictionary* style) {
    if (!top_) return;
    top_->label()->setLinkText(text);
    top_->setStyle(style);
    top_->show(0);
    requestLayout(kQDGLRendererLayoutTopNotifier);
}

void QDGLRenderer::hideTopNotification() {
    if (top_) top_->fadeOut(0);
}

void QDGLRenderer::setRecordingIndicatorImage(NBitmap* image) {
    if (blink_ && blink_->iconSprite()) blink_->iconSprite()->setBitmap(image);
}

// ---- connection information ----

void QDGLRenderer::setConnectionInfoPanelImages(NBitmap* background, NBitmap* normal, NBitmap* hovered,
                                                NBitmap* pressed) {
    if (!infoPanel_) return;
    infoPanel_->setBackgroundImage(background);
    if (NGLButton* copy = infoPanel_->copyButton()) {
        copy->setNormalImage(normal, false);
        copy->setHoverImage(hovered, false);
        copy->setPressedImage(pressed, false);
    }
}

void QDGLRenderer::setConnectionInfoCopyTitle(NString* title) {
    if (infoPanel_ && infoPanel_->copyButton()) infoPanel_->copyButton()->setTitle(title);
}

void QDGLRenderer::showConnectionInfoPanel(NBitmap* image, NString* title, NString* text, NString* detail) {
    if (!infoPanel_) return;
    infoPanel_->setImage(image);
    infoPanel_->setTitle(title);
    infoPanel_->setText(text);
    infoPanel_->setDetail(detail);
    infoPanel_->fadeIn(0.25f);
    requestLayout(kQDGLRendererLayoutInfoPanel);
}

void QDGLRenderer::hideConnectionInfoPanel() {
    if (infoPanel_) infoPanel_->fadeOut(0.25f);
}

// ---- reconnect screen ----

void QDGLRenderer::setReconnectSpinnerImage(NBitmap* image) {
    if (reconnect_) reconnect_->setSpinnerImage(image);
}

void QDGLRenderer::setReconnectImage(NBitmap* image) {
    if (reconnect_) reconnect_->setStillImage(image);
}

void QDGLRenderer::setReconnectText(NString* text, bool showSpinner) {
    if (!reconnect_) return;
    reconnect_->setText(text, showSpinner);
    if (text) requestLayout(kQDGLRendererLayoutReconnect);
}

// ---- alert ----

void QDGLRenderer::showAlert(NString* text, NString* answerTitle, NDictionary* style, double duration) {
    if (!manager_ || !overlayTree_ || cleanedUp_) {
        nlog(kQDGLRendererEventsTag, this, kNLogLevelDebug,
             "::showAlert render manager is null. alert no show");
        return;
    }
    if (!alert_) {
        NRef<QDGLAlert> made = nnew<QDGLAlert>();
        made->initWithRenderManager(manager_);
        if (toolbar_) toolbar_->setAttachedAlert(made.get());
        made->statusListeners.addFunction(this, &QDGLRenderer::alertAnswered);
        overlayTree_->addChild(made.get());
        alert_ = made.detach();
    }
    alert_->showWithText(text, answerTitle, style, duration);
    requestLayout(kQDGLRendererLayoutAlert);
}

// ---- cursor ----

void QDGLRenderer::setCursorImage(NBitmap* image, NIntPoint hotSpot) {
    if (!cursor_) return;
    cursor_->setBitmap(image);
    cursor_->setHotSpot(hotSpot);
}

void QDGLRenderer::setCursorScale(float scale) {
    if (!cursor_) return;
    cursor_->setScale(scale);
    cursor_->setVisible(true);
    requestLayout(kQDGLRendererLayoutCursor);
}

void QDGLRenderer::moveCursorTo(NIntPoint remote, bool force) {
    if (!cursor_ || !scroll_) return;
    placeCursor(remote);
    if (force || scroll_->isPointerMode()) requestLayout(kQDGLRendererLayoutFocusCursor);
}

void QDGLRenderer::moveCursorBy(NPoint vector) {
    if (!cursor_ || !holder_ || !std::isfinite(vector.x) || !std::isfinite(vector.y)) return;
    NPoint p = cursor_->position();
    NIntRect content = holder_->contentRect();
    NIntPoint remote = NIntPoint::fromPoint(
        NPoint{p.x + vector.x + double(content.origin.x), p.y + vector.y + double(content.origin.y)});
    moveCursorTo(remote, false);
    pointerMovedListeners.perform(remote);
}

NIntPoint QDGLRenderer::cursorPosition() {
    if (!cursor_ || !scroll_) return NIntPoint{0, 0};
    if (scroll_->isPointerMode()) return contentPointToRemote(scroll_->virtualPointer());
    NIntRect content = holder_->contentRect();
    NPoint p = cursor_->position();
    return NIntPoint::fromPoint(NPoint{p.x + double(content.origin.x), p.y + double(content.origin.y)});
}

// ---- toolbar and panel ----

void QDGLRenderer::setToolbar(QDGLToolbar* toolbar) {
    if (!overlayTree_) return;
    if (toolbar_) {
        toolbar_->visibilityChangedListeners.removeSelectorsForTarget(this);
        toolbar_->removeFromParent();
        if (QDGLToolbarHandler* handler = toolbar_->handler()) handler->removeFromParent();
        toolbar_->release();
        toolbar_ = nullptr;
    }
    if (toolbar) {
        toolbar->retain();
        toolbar_ = toolbar;
        // The toolbar has no layout event of its own: showing, hiding and pinning it are what change
        // the room it takes, so its visibility event lays the overlays out again.
        toolbar_->visibilityChangedListeners.addFunction(this, &QDGLRenderer::relayoutCallback);
        if (QDGLToolbarHandler* handler = toolbar_->handler()) overlayTree_->addChild(handler);
        overlayTree_->addChild(toolbar_);
        if (alert_) toolbar_->setAttachedAlert(alert_);
        centre_->setMargins(10, 10, 10, toolbar_->frame().size.height + 10);
    } else {
        centre_->setMargins(10, 10, 10, 10);
    }
    relayout();
}

void QDGLRenderer::setPanel(QDGLPanel* panel) {
    if (!overlayTree_) return;
    if (panel_) {
        panel_->removeFromParent();
        panel_->release();
        panel_ = nullptr;
    }
    if (!panel) return;
    panel->retain();
    panel_ = panel;
    overlayTree_->addChild(panel_);
    panel_->showAndScheduleHide();
}

// ---- indicators ----

void QDGLRenderer::configureIndicator(NGLAnimatedSprite* indicator, NArray* frames, double side) {
    if (!indicator) return;
    indicator->setFrames(frames);
    indicator->setVisible(false);
    indicator->setFrame(NRect{{0, 0}, {side, side}});
}

void QDGLRenderer::configureLargeIndicator(NArray* frames) {
    configureIndicator(largeIndicator_, frames, kQDGLLargeIndicatorSide);
}

void QDGLRenderer::configureSmallIndicator(NArray* frames) {
    configureIndicator(smallIndicator_, frames, kQDGLSmallIndicatorSide);
}

void QDGLRenderer::showIndicatorAt(NGLAnimatedSprite* indicator, NIntPoint remote) {
    if (!indicator || !scroll_ || scroll_->controlsDisabled()) return;
    indicator->setVisible(true);
    indicator->setCenter(remotePointToRenderer(NPoint{double(remote.x), double(remote.y)}));
    indicator->setRunning(true);
}

void QDGLRenderer::hideIndicator(NGLAnimatedSprite* indicator) {
    if (!indicator || !scroll_ || scroll_->controlsDisabled()) return;
    indicator->setRunning(false);
    indicator->setVisible(false);
}

void QDGLRenderer::showLargeIndicatorAt(NIntPoint remote) {
    showIndicatorAt(largeIndicator_, remote);
}
void QDGLRenderer::showSmallIndicatorAt(NIntPoint remote) {
    showIndicatorAt(smallIndicator_, remote);
}
void QDGLRenderer::hideLargeIndicator() {
    hideIndicator(largeIndicator_);
}
void QDGLRenderer::hideSmallIndicator() {
    hideIndicator(smallIndicator_);
}

// ---- synthetic gestures ----

void QDGLRenderer::panBegan(NPoint point) {
    if (!scroll_ || scroll_->contentMode() != kQDGLContentModeCentred) return;
    manager_->handleEvent(
        NGLPanEvent::eventWithTranslation(point, kNGLPhaseBegan, 1, NPoint{0, 0}, NPoint{0, 0}).get());
}

void QDGLRenderer::panChanged(NPoint point, NPoint translation, NPoint velocity) {
    if (!scroll_ || scroll_->contentMode() != kQDGLContentModeCentred) return;
    manager_->handleEvent(
        NGLPanEvent::eventWithTranslation(point, kNGLPhaseChanged, 1, translation, velocity).get());
}

void QDGLRenderer::panEnded(NPoint point) {
    if (!scroll_ || scroll_->contentMode() != kQDGLContentModeCentred) return;
    manager_->handleEvent(
        NGLPanEvent::eventWithTranslation(point, kNGLPhaseEnded, 1, NPoint{0, 0}, NPoint{0, 0}).get());
}

void QDGLRenderer::zoomBegan(NPoint point) {
    if (!scroll_ || scroll_->contentMode() != kQDGLContentModeCentred) return;
    manager_->handleEvent(NGLZoomEvent::eventWithScale(point, kNGLPhaseBegan, 2, 1, 0).get());
}

void QDGLRenderer::zoomChanged(NPoint point, float scale, float velocity) {
    if (!scroll_ || scroll_->contentMode() != kQDGLContentModeCentred) return;
    manager_->handleEvent(NGLZoomEvent::eventWithScale(point, kNGLPhaseChanged, 2, scale, velocity).get());
}

void QDGLRenderer::zoomEnded(NPoint point) {
    if (!scroll_ || scroll_->contentMode() != kQDGLContentModeCentred) return;
    manager_->handleEvent(NGLZoomEvent::eventWithScale(point, kNGLPhaseEnded, 2, 1, 0).get());
}
