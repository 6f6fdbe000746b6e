#include "viewer/qt/QDRendererView.h"
#include "renderer/QDRenderContextKinds.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTabletEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NError.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NSelector.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLWindowsContext.h"
#include "ngl/scene/NGLBBox.h"
#include "ngl/scene/NGLEvent.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/overlays/QDGLToolbar.h"
#include "renderer/scroll/QDGLScrollRenderer.h"
#include "viewer/qt/QDViewCursorQt.h"
#include "viewer/qt/QDViewerWindow.h"

namespace {

const char* const kQDRendererViewTag = "RendererView";
const char* const kWidgetTag = "RenderWidget";

#define kClipboardNotifierEnabledKey NSTR("isClipboardNotifierEnabled")
#define kBlackBackgroundKey NSTR("viewer.blackBackground")
#define kWheelSensitivityKey NSTR("win.mouseWheelSensitivity")

QString translate(const char* source, const char* comment) {
    return QCoreApplication::translate("QDRendererView", source, comment);
}

int roundHalfUp(double value) {
    return int(std::floor(value + 0.5));
}

}  // namespace

// ---- RenderWidget ----

RenderWidget::RenderWidget(QDRendererView* view, QWidget* parent) : QWidget(parent), view_(view) {
    setMouseTracking(true);
    setAcceptDrops(true);
    surface_ = new QDRenderSurface(this);
    container_ = QWidget::createWindowContainer(surface_, this);
    container_->setFocusPolicy(Qt::NoFocus);
    // The surface's own window covers the whole widget and draws every pixel of it, so nothing is
    // painted under it: an opaque widget is left out of the viewer window's background fill, which
    // would otherwise fill the whole window in its backing store at every exposure, unseen.
    setAttribute(Qt::WA_OpaquePaintEvent);
    container_->setAttribute(Qt::WA_OpaquePaintEvent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(container_);
    renderTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&renderTimer_, &QTimer::timeout, [this] {
        if (view_) view_->renderFrame();
    });
    promptRenderTimer_.setTimerType(Qt::PreciseTimer);
    promptRenderTimer_.setSingleShot(true);
    QObject::connect(&promptRenderTimer_, &QTimer::timeout, [this] {
        if (view_) view_->renderFrame();
    });
    toolbarTimer_.setSingleShot(true);
    QObject::connect(&toolbarTimer_, &QTimer::timeout, [this] {
        if (view_) view_->runToolbarTimers();
    });
}

RenderWidget::~RenderWidget() {
    nlog(kWidgetTag, this, kNLogLevelDebug, "dtor.");
    stopTimers();
    if (surface_) surface_->detach();
    NRef<QDRendererView> view = view_;
    view_ = nullptr;
    if (view && view->widget_ == this) view->widget_ = nullptr;
}

void RenderWidget::stopTimers() {
    renderTimer_.stop();
    promptRenderTimer_.stop();
    toolbarTimer_.stop();
}

void RenderWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!view_) return;
    const double ratio = view_->devicePixelRatio();
    view_->resizeView(roundHalfUp(event->size().width() * ratio),
                      roundHalfUp(event->size().height() * ratio));
}

// ---- the surface's events, to the view ----

void RenderWidget::mousePressed(QMouseEvent* event) {
    view_->mousePressed(event);
}

void RenderWidget::mouseReleased(QMouseEvent* event) {
    view_->mouseReleased(event);
}

void RenderWidget::mouseDoubleClicked(QMouseEvent* event) {
    view_->mouseDoubleClicked(event);
}

void RenderWidget::mouseMoved(QMouseEvent* event) {
    view_->mouseMoved(event);
}

void RenderWidget::wheelTurned(QWheelEvent* event) {
    view_->wheelTurned(event);
}

void RenderWidget::pointerEntered(QPointF at) {
    view_->pointerEntered(at);
}

void RenderWidget::pointerLeft() {
    view_->pointerLeft();
}

void RenderWidget::dragEntered(QDragEnterEvent* event) {
    view_->dragEntered(event);
}

void RenderWidget::dragMoved(QDragMoveEvent* event) {
    view_->dragMoved(event);
}

void RenderWidget::dragLeft(QDragLeaveEvent* event) {
    view_->dragLeft(event);
}

void RenderWidget::dropped(QDropEvent* event) {
    view_->dropped(event);
}

bool RenderWidget::surfaceTablet(QTabletEvent* event) {
    // The pen's own events where the platform delivers them: taken by the view, or left to Qt, which
    // then makes mouse events of them.
    if (!view_->tabletPoint(QDRendererView::tabletPointRecord(*event))) return false;
    event->accept();
    return true;
}

void RenderWidget::surfaceExposed() {
    // A window shown (for the first time, restored, uncovered) has no picture: it is drawn anew, even
    // when nothing in the scene changed meanwhile.
    view_->windowExposed();
}

bool RenderWidget::surfaceKeyboard(QEvent* event) {
    // A click into the picture gives the surface the keyboard focus; the window's road for keys and
    // typed text (and its answers to the input method) serves it as it serves the window.
    // An open popup (a toolbar menu) takes the keys, as Qt gives them to it in its widgets' windows:
    // Escape closes it, the arrows move in it.
    QWidget* popup = QApplication::activePopupWidget();
    if (popup && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        QCoreApplication::sendEvent(popup->focusWidget() ? popup->focusWidget() : popup, event);
        return true;
    }
    QWidget* top = window();
    if (top == this) return false;
    QCoreApplication::sendEvent(top, event);
    return true;
}

// ---- QDRendererView ----

NRef<QDRendererView> QDRendererView::rendererView(QDViewerWindowDelegate* viewer,
                                                  int32_t preferredContextKind, QWidget* parentWidget) {
    NRef<QDRendererView> view = nnew<QDRendererView>(viewer, preferredContextKind);
    view->widget_ = new RenderWidget(view.get(), parentWidget);
    return view;
}

QDRendererView::QDRendererView(QDViewerWindowDelegate* viewer, int32_t preferredContextKind)
    : preferredContextKind_(preferredContextKind),
      viewer_(viewer),
      renderLoop_(this, {kQDRendererViewTag, this}),
      cursorState_(*this, *this),
      toolbarRules_(*this) {
    nlog(kQDRendererViewTag, this, kNLogLevelDebug, "ctor.");
}

QDRendererView::~QDRendererView() {
    nlog(kQDRendererViewTag, this, kNLogLevelDebug, "dtor.");
    cleanup();
}

void* QDRendererView::cast(const char* token) {
    N_CAST_AS(QDRendererView)
    return NObject::cast(token);
}

const char* QDRendererView::contextKindName(int32_t kind) {
    const QDRenderContextKindInfo* info = qdRenderContextKindInfo(kind);
    return info ? info->name : nullptr;
}

int32_t QDRendererView::nextContextKind(int32_t preference, int32_t current) {
    switch (preference) {
        case kQDPreferAutomatic:
            switch (current) {
                case kQDContextNone:
                    return kQDContextDX11Hardware;
                case kQDContextDX11Hardware:
                    return kQDContextDX9Hardware;
                case kQDContextDX9Hardware:
                    return kQDContextDX11Software;
                case kQDContextDX11Software:
                    return kQDContextDX9Software;
                default:
                    return kQDContextNone;
            }
        case kQDPreferDirect3D9:
            switch (current) {
                case kQDContextNone:
                    return kQDContextDX9Hardware;
                case kQDContextDX9Hardware:
                    return kQDContextDX9Software;
                default:
                    return kQDContextNone;
            }
        case kQDPreferOpenGL:
            return current == kQDContextNone ? kQDContextOpenGLHardware : kQDContextNone;
        default:  // Direct3D 11 and unknown preferences
            switch (current) {
                case kQDContextNone:
                    return kQDContextDX11Hardware;
                case kQDContextDX11Hardware:
                    return kQDContextDX11Software;
                default:
                    return kQDContextNone;
            }
    }
}

QWidget* QDRendererView::widget() const {
    return widget_;
}

double QDRendererView::devicePixelRatio() const {
    return qApp ? static_cast<QGuiApplication*>(qApp)->devicePixelRatio() : 1.0;
}

QDViewerWindow* QDRendererView::window() const {
    return windowController_ ? windowController_->window() : nullptr;
}

int64_t QDRendererView::now() {
    if (clock_) return clock_->nowMicroseconds();
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int32_t QDRendererView::initWithRenderer(QDGLRendererHolder* holder, NRef<NError>* errorOut) {
    NRef<NArray> renderers = holder ? holder->renderers() : nullptr;
    QDGLRenderer* renderer = nullptr;
    if (renderers && renderers->count() > 0)
        renderer = ncast<QDGLRenderer>(renderers->objectAtIndex(0).get());
    return initWithRenderer(renderer, errorOut);
}

int32_t QDRendererView::initWithRenderer(QDGLRenderer* renderer, NRef<NError>* errorOut) {
    if (cleanedUp_ || !renderer || renderer->isCleanedUp()) {
        if (errorOut) *errorOut = NError::errorWithCode(NResultFail, nullptr);
        return -1;
    }
    renderer_ = NRef<QDGLRenderer>(renderer);
    const NIntRect rect = renderer->frameBufferRect();
    if (QDViewerWindow* w = window()) w->setContentSize(int(rect.size.width), int(rect.size.height), true);
    nlog(kQDRendererViewTag, this, kNLogLevelDebug, "initializing with renderer {%p}.",
         static_cast<void*>(renderer));
    if (createRenderer(errorOut) != 0 || !context_) {
        renderer_ = nullptr;
        return -1;
    }
    layerScalesApplied_ = false;
    const double ratio = devicePixelRatio();
    initialized_ = true;
    if (widget_) applyViewSize(roundHalfUp(widget_->width() * ratio), roundHalfUp(widget_->height() * ratio));
    return 0;
}

int32_t QDRendererView::createRenderer(NRef<NError>* errorOut) {
    nlog(kQDRendererViewTag, this, kNLogLevelDebug, "creating renderer.");
    rendererReady_ = false;
    for (int32_t kind = nextContextKind(preferredContextKind_, kQDContextNone); kind != kQDContextNone;
         kind = nextContextKind(preferredContextKind_, kind)) {
        const QDRenderContextKindInfo* info = qdRenderContextKindInfo(kind);
        nlog(kQDRendererViewTag, this, kNLogLevelInfo, "creating [%s] context.", info->name);
        contextOptions_.backend = info->backend;
        contextOptions_.rasterizer = info->software ? 1 : 0;
        context_ = nullptr;
        if (createContext(info->backend, info->software) == 0) {
            contextKind_ = kind;
            bindRenderer();
            rendererReady_ = true;
            return 0;
        }
    }
    contextKind_ = kQDContextNone;
    QString text = translate(
        "Context creation failed. %N requires DirectX 9.0 or later. Please install the latest DirectX 9 "
        "redistributable package.",
        "[qt] Viewer - DirectX 9 is not avail error");
    text.replace(QStringLiteral("%N"), QGuiApplication::applicationDisplayName());
    if (errorOut) *errorOut = NError::errorWithDescription(NStringQt::stringWithQString(QString(text)).get());
    return -1;
}

int32_t QDRendererView::createContext(int32_t api, bool software) {
    (void)software;  // the options carry it
    NRef<NGLWindowsContext> made;
    if (widget_ && widget_->surface())
        made = qdMakeWindowContext(widget_->surface()->presentHandle(), contextOptions_);
    if (!made) {
        nlog(kQDRendererViewTag, this, kNLogLevelWarn, "failed to create context [%d].", api);
        return -1;
    }
    (void)made->setMultithreadProtected(true);
    context_ = made;
    renderLoop_.contextMade();
    context_->setupDefaultStates();
    return 0;
}

void QDRendererView::bindRenderer() {
    QDGLRenderer* renderer = renderer_.get();
    renderer->buildScene(context_.get());
    renderer->setConnectionInfoCopyTitle(
        NStringQt::stringWithQString(
            translate("Copy to clipboard", "[qt] Renderer View - connection info panel button"))
            .get());
    // Observing sessions take no input from the scene's controls.
    renderer->setControlsDisabled(viewOnly_);
    renderer->setMaximumZoomScale(1.0f);
    if (QDGLScrollRenderer* scroll = renderer->scrollRenderer()) scroll->setActualSizeMinimum(true);
    {
        NRef<NAppSettings> settings = appSettings();
        blackBackground_ = settings && settings->boolForKey(kBlackBackgroundKey);
    }
    applyBackground();
    renderer->pointerMovedListeners.addFunction(this, &QDRendererView::onPointerMoved);
    renderer->mouseButtonListeners.addFunction(this, &QDRendererView::onMouseButton);
    renderer->doubleTapListeners.addFunction(this, &QDRendererView::onDoubleTap);
    renderer->verticalWheelListeners.addFunction(this, &QDRendererView::onVerticalWheel);
    renderer->horizontalWheelListeners.addFunction(this, &QDRendererView::onHorizontalWheel);
    renderer->viewScaleChangedListeners.addFunction(this, &QDRendererView::onViewScaleChanged);
    renderer->pointerOverOverlayListeners.addFunction(this, &QDRendererView::onPointerOverOverlay);
    renderer->tabletPointListeners.addFunction(this, &QDRendererView::onTabletPoint);
    renderer->tabletProximityListeners.addFunction(this, &QDRendererView::onTabletProximity);
    renderer->connectionInfoCopiedListeners.addFunction(this, &QDRendererView::onConnectionInfoCopied);
    renderer->tooltipLinkHoveredListeners.addFunction(this, &QDRendererView::onTooltipLinkHovered);
    renderer->tooltipLinkClickedListeners.addFunction(this, &QDRendererView::onTooltipLinkClicked);
    // The selector runs on the GUI thread only, and cleanup takes it away again before the view can
    // go: it does not keep the view alive.
    if (NGLRenderManager* manager = renderer->renderManager())
        manager->setFrameRequestSelector(
            NSelectorWithTarget::selectorWithMethod(this, &QDRendererView::frameRequested).get());
    applyOverlayImages();
}

void QDRendererView::setAppSettings(NAppSettings* settings) {
    appSettings_ = NRef<NAppSettings>(settings);
}

NRef<NAppSettings> QDRendererView::appSettings() {
    return appSettings_ ? appSettings_ : NAppSettings::sharedSettings();
}

int QDRendererView::wheelRepeats() {
    // A missing key reads as the default the application registers (1); a value beyond reason
    // (a damaged settings file) is bounded, so one wheel notch never floods the session.
    NRef<NAppSettings> settings = appSettings();
    if (!settings || !settings->hasObjectForKey(kWheelSensitivityKey)) return 1;
    const int64_t sensitivity = settings->longLongForKey(kWheelSensitivityKey);
    if (sensitivity <= 0) return 0;
    return int(std::min<int64_t>(sensitivity, kMaxWheelRepeats));
}

void QDRendererView::setBackgroundPicture(NBitmap* picture) {
    backgroundPicture_ = NRef<NBitmap>(picture);
    if (!cleanedUp_ && renderer_ && !blackBackground_) applyBackground();
}

void QDRendererView::applyBackground() {
    if (cleanedUp_ || !renderer_) return;
    if (blackBackground_) {
        NRef<NColor> black = NColor::blackColor();
        renderer_->setBackgroundColor(black.get());
    } else if (backgroundPicture_) {
        renderer_->showPlaceholder(backgroundPicture_.get());
    } else {
        // No picture: the render tree's own colour behind the remote screen.
        NRef<NColor> plain = NColor::colorWithFloats(0.2f, 0.3f, 0.5f, 1.0f);
        renderer_->setBackgroundColor(plain.get());
    }
    if (NGLRenderManager* manager = renderer_->renderManager()) manager->setNeedsRedraw();
}

void QDRendererView::showClipboardNotifier(int32_t notice) {
    if (notice == kQDClipboardNoticeReceiving) {
        if (!receivingNotice_) {
            receivingNotice_ = std::make_unique<QTimer>();
            receivingNotice_->setSingleShot(true);
            receivingNotice_->setInterval(kReceivingNoticeDelayMilliseconds);
            QObject::connect(receivingNotice_.get(), &QTimer::timeout,
                             [this] { showClipboardReceivingNotifier(); });
        }
        if (!receivingNotice_->isActive()) receivingNotice_->start();
        return;
    }
    if ((notice == kQDClipboardNoticeReceived || notice == kQDClipboardNoticeReceiveFailed) &&
        receivingNotice_)
        receivingNotice_->stop();
    switch (notice) {
        case kQDClipboardNoticeSending:
            return showClipboardSendingNotifier();
        case kQDClipboardNoticeSendFailed:
            return showClipboardSendErrorNotifier();
        case kQDClipboardNoticeSent:
            return showClipboardSentNotifier();
        case kQDClipboardNoticeReceiveFailed:
            return showClipboardReceivingErrorNotifier();
        case kQDClipboardNoticeReceived:
            return showClipboardReceivedNotifier();
        default:
            return;  // not a notice
    }
}

void QDRendererView::applySettings(bool initial) {
    if (cleanedUp_) return;
    if (renderer_ && renderer_->scrollRenderer()) renderer_->scrollRenderer()->setEdgeScrollEnabled(true);
    NRef<NAppSettings> settings = appSettings();
    // Missing keys read as the defaults the application registers.
    clipboardNotifiersEnabled_ = !settings || !settings->hasObjectForKey(kClipboardNotifierEnabledKey) ||
                                 settings->boolForKey(kClipboardNotifierEnabledKey);
    blackBackground_ = settings && settings->boolForKey(kBlackBackgroundKey);
    applyBackground();
    if (QDViewerWindow* w = window()) {
        w->setAspectResize(canResizeWindowToContent());
        if (!initial && canResizeWindowToContent()) w->fitToAspect();
    }
}

void QDRendererView::setViewOnly(bool on) {
    if (viewOnly_ == on) return;
    viewOnly_ = on;
    if (renderer_ && !cleanedUp_) renderer_->setControlsDisabled(on);
    cursorState_.setViewOnly(on);
}

void QDRendererView::setViewResizeable(bool on) {
    viewResizeable_ = on;
    if (QDViewerWindow* w = window()) w->setAspectResize(canResizeWindowToContent());
}

void QDRendererView::showAlert(const char* text) {
    if (cleanedUp_ || !renderer_) return;
    renderer_->setReconnectText(text ? NStringQt::stringWithQString(QString::fromUtf8(text)).get() : nullptr,
                                true);
}

void QDRendererView::cleanup() {
    if (cleanedUp_) return;
    nlog(kQDRendererViewTag, this, kNLogLevelDebug, "cleanup.");
    cleanedUp_ = true;
    receivingNotice_.reset();
    if (widget_) {
        widget_->stopTimers();
        if (widget_->surface()) widget_->surface()->setCursor(Qt::ArrowCursor);
    }
    cursorState_.cleanup();
    detachToolbar();
    NGLContextLockGuard hold(context_.get());
    rendererReady_ = false;
    if (renderer_) {
        if (NGLRenderManager* manager = renderer_->renderManager()) manager->setFrameRequestSelector(nullptr);
        renderer_->pointerMovedListeners.removeSelectorsForTarget(this);
        renderer_->mouseButtonListeners.removeSelectorsForTarget(this);
        renderer_->doubleTapListeners.removeSelectorsForTarget(this);
        renderer_->verticalWheelListeners.removeSelectorsForTarget(this);
        renderer_->horizontalWheelListeners.removeSelectorsForTarget(this);
        renderer_->viewScaleChangedListeners.removeSelectorsForTarget(this);
        renderer_->pointerOverOverlayListeners.removeSelectorsForTarget(this);
        renderer_->tabletPointListeners.removeSelectorsForTarget(this);
        renderer_->tabletProximityListeners.removeSelectorsForTarget(this);
        detachOverlayCallbacks();
        renderer_->cleanup();
        renderer_ = nullptr;
    }
    context_ = nullptr;
    hold.unlock();
    // No frame comes any more: what waited for one is not held up for ever.
    if (!afterPresent_.empty()) runAfterPresentWork();
}

// ---- rendering ----

void QDRendererView::startRendering() {
    if (cleanedUp_ || !widget_) return;
    widget_->renderTimer_.start(autoRendering_ ? autoRenderInterval_ : idleRenderInterval_);
}

void QDRendererView::setAutoRendering(bool on) {
    if (cleanedUp_) return;
    autoRendering_ = on;
    if (widget_ && widget_->renderTimer_.isActive())
        widget_->renderTimer_.start(on ? autoRenderInterval_ : idleRenderInterval_);
}

void QDRendererView::setRenderIntervals(int autoMs, int idleMs) {
    if (cleanedUp_) return;
    autoRenderInterval_ = std::max(1, autoMs);
    idleRenderInterval_ = std::max(1, idleMs);
    if (widget_ && widget_->renderTimer_.isActive())
        widget_->renderTimer_.start(autoRendering_ ? autoRenderInterval_ : idleRenderInterval_);
}

int64_t QDRendererView::minimumFrameSpacing() const {
    return std::min<int64_t>(kMinimumFrameSpacing, int64_t(autoRenderInterval_) * 1000);
}

void QDRendererView::frameRequested() {
    // Before rendering started the window is not ready for frames; while auto rendering is off (a
    // resize in progress) frames wait for the slow tick, as every other change does.
    if (cleanedUp_ || !widget_ || !autoRendering_ || !widget_->renderTimer_.isActive()) return;
    if (widget_->promptRenderTimer_.isActive()) return;  // a frame is already due
    const int64_t spacing = minimumFrameSpacing();
    const int64_t since = lastFrameStart_ < 0 ? spacing : now() - lastFrameStart_;
    if (since >= spacing) {
        renderFrame();
        return;
    }
    const int64_t wait = spacing - std::max<int64_t>(0, since);
    widget_->promptRenderTimer_.start(int((wait + 999) / 1000));
}

void QDRendererView::windowExposed() {
    if (cleanedUp_ || !renderer_) return;
    if (NGLRenderManager* manager = renderer_->renderManager()) manager->setNeedsRedraw();
    // Drawn once the event has been through every watcher of the window (the device learns from it
    // that the window shows); before rendering started or while auto rendering is off, on the tick.
    if (widget_ && autoRendering_ && widget_->renderTimer_.isActive()) widget_->promptRenderTimer_.start(0);
}

void QDRendererView::requestRender(bool force) {
    if (cleanedUp_ || !renderer_) return;
    if (NGLRenderManager* manager = renderer_->renderManager()) manager->setNeedsRedraw();
    if (force) renderFrame();
}

void QDRendererView::afterNextPresent(std::function<void()> work) {
    if (!work) return;
    if (cleanedUp_ || !renderer_) {
        work();
        return;
    }
    afterPresent_.push_back(std::move(work));
    if (NGLRenderManager* manager = renderer_->renderManager()) manager->setNeedsRedraw();
    if (widget_ && autoRendering_ && widget_->renderTimer_.isActive()) widget_->promptRenderTimer_.start(0);
}

void QDRendererView::runAfterPresentWork() {
    std::vector<std::function<void()>> work;
    work.swap(afterPresent_);
    for (std::function<void()>& step : work) step();
}

void QDRendererView::performDeferredUpdates() {
    if (cleanedUp_ || !renderer_) return;
    if (NGLRenderManager* manager = renderer_->renderManager()) manager->performDeferredUpdates();
}

void QDRendererView::updateLayerScales() {
    if (cleanedUp_ || !renderer_) return;
    renderer_->refreshBounds();
}

void QDRendererView::updateLayerScalesAndZoomState() {
    updateLayerScales();
    reportZoomState();
}

void QDRendererView::reportRenderError() {
    const QString text = viewer_ && viewer_->isPlayback()
                             ? translate("A DirectX internal error occurred.", "[Qt] Viewer - error text")
                             : translate("A DirectX internal error occurred. Try to reconnect to the server.",
                                         "[Qt] Viewer - error text");
    if (viewer_)
        viewer_->reportError(
            NError::errorWithDescription(NStringQt::stringWithQString(QString(text)).get()).get());
}

namespace {

// Tells the view when its top-level window moved: the window's controls moved on the screen with it,
// with no new frame drawn.
class QDWindowMoveWatcher final : public QObject {
public:
    QDWindowMoveWatcher(QObject* parent, std::function<void()> moved)
        : QObject(parent), moved_(std::move(moved)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move) moved_();
        return false;
    }

private:
    std::function<void()> moved_;
};

}  // namespace

void QDRendererView::reportPlacement() {
    if (!placementListener_) return;
    QWidget* top = widget_ ? widget_->window() : nullptr;
    if (top && !moveWatcher_) {
        moveWatcher_ = new QDWindowMoveWatcher(widget_, [this] {
            if (placementListener_ && !cleanedUp_) placementListener_();
        });
        top->installEventFilter(moveWatcher_);
    }
    placementListener_();
}

void QDRendererView::renderFrame() {
    if (cleanedUp_ || !rendererReady_ || !context_ || !renderer_) return;
    NRef<NGLWindowsContext> context = context_;
    switch (renderLoop_.renderFrame(context.get())) {
        case QDRenderLoop::Frame::kPresented:
            ++framesDrawn_;
            if (placementListener_) reportPlacement();
            if (!afterPresent_.empty()) runAfterPresentWork();
            return;
        case QDRenderLoop::Frame::kFailed:
            reportRenderError();
            return;
        case QDRenderLoop::Frame::kNothingDrawn:
        case QDRenderLoop::Frame::kNotShown:
            return;
    }
}

bool QDRendererView::drawRenderLoopFrame() {
    const int64_t started = now();
    if (!renderer_->draw()) return false;
    lastFrameStart_ = started;
    // This frame shows every change so far, a requested one that waited too.
    if (widget_) widget_->promptRenderTimer_.stop();
    return true;
}

NResult QDRendererView::presentRenderLoopFrame(NGLWindowsContext* context) {
    return context->swapBuffers();
}

void QDRendererView::redrawRenderLoopScene() {
    if (NGLRenderManager* manager = renderer_ ? renderer_->renderManager() : nullptr)
        manager->setNeedsRedraw();
}

void QDRendererView::prepareRenderLoopReset() {
    NGLRenderManager* manager = renderer_ ? renderer_->renderManager() : nullptr;
    if (NRef<NGLStateManager> states = manager ? manager->stateManager() : nullptr)
        states->resourcesWillReset();
}

void QDRendererView::restoreRenderLoopReset() {
    NGLRenderManager* manager = renderer_ ? renderer_->renderManager() : nullptr;
    if (NRef<NGLStateManager> states = manager ? manager->stateManager() : nullptr)
        states->resourcesDidReset();
    if (renderer_) renderer_->refreshBounds();
}

NResult QDRendererView::recreateRenderLoopResources() {
    const NResult reloaded = renderer_->recreateResources();
    if (reloaded.failed()) return reloaded;
    renderer_->refreshBounds();
    return NResultOK;
}

int32_t QDRendererView::resetContext() {
    if (!context_) return -1;
    return renderLoop_.resetDevice(context_.get());
}

NRef<NBitmap> QDRendererView::snapshotBitmap(NIntSize size) {
    if (cleanedUp_ || !renderer_ || !context_ || !context_->isValid()) return nullptr;
    NGLContextLockGuard hold(context_.get());
    return renderer_->snapshotBitmap(size);
}

// ---- remote screen and zoom ----

float QDRendererView::optimalScale(int width, int height) {
    const NIntRect rect = renderer_ ? renderer_->frameBufferRect() : NIntRect{{0, 0}, {0, 0}};
    if (rect.size.width <= 0 || rect.size.height <= 0) return 1.0f;
    const float result =
        std::min(float(width) / float(rect.size.width), float(height) / float(rect.size.height));
    nlog(kQDRendererViewTag, this, kNLogLevelDebug,
         "optimal scale: size [%dx%d], view [%dx%d], result [%.3f].", width, height, int(rect.size.width),
         int(rect.size.height), double(result));
    return result;
}

float QDRendererView::optimalScaleForView() {
    return widget_ ? optimalScale(widget_->width(), widget_->height()) : 1.0f;
}

bool QDRendererView::canResizeWindowToContent() {
    return fitMode_ && windowNormalState_ && !fullscreen_ && !viewResizeable_;
}

bool QDRendererView::canZoomToFit() {
    if (!renderer_) return false;
    QDViewerWindow* w = window();
    if (w && w->isUserResizing()) return false;
    return std::fabs(renderer_->zoomScale() - optimalScaleForView()) > 0.001f;
}

bool QDRendererView::canZoomActualSize() {
    if (!renderer_) return false;
    QDViewerWindow* w = window();
    if (w && w->isUserResizing()) return false;
    if (std::fabs(renderer_->zoomScale() - 1.0f) > 0.00001f) return true;
    return !fullscreen_ && w && w->differsFromActualSize();
}

void QDRendererView::reportZoomState() {
    if (cleanedUp_ || !viewer_) return;
    viewer_->setZoomActionsState(canZoomActualSize(), canZoomToFit());
}

void QDRendererView::applyViewSize(int width, int height) {
    if (!renderer_ || width <= 0 || height <= 0) return;
    const double ratio = devicePixelRatio();
    const float interfaceScale = float(ratio > 1 ? ratio * 0.5 : ratio);
    renderer_->resize(NRect{{0, 0}, {width / ratio, height / ratio}}, float(ratio), interfaceScale, 1.0f);
    if (NGLRenderManager* manager = renderer_->renderManager()) manager->performDeferredUpdates();
    if (initialized_ && !layerScalesApplied_) {
        renderer_->refreshBounds();
        layerScalesApplied_ = true;
    }
}

void QDRendererView::resizeView(int width, int height) {
    if (cleanedUp_ || !renderer_) return;
    const NIntRect rect = renderer_->frameBufferRect();
    if (rect.size.width <= 0 || rect.size.height <= 0) return;
    if (QDViewerWindow* w = window()) w->setContentSize(int(rect.size.width), int(rect.size.height), false);
    if (context_) {
        NRef<NGLWindowsContext> context = context_;
        NGLContextLockGuard hold(context.get());
        (void)context->resizeBuffers(width, height);
        if (!renderLoop_.deviceLost()) (void)resetContext();
    }
    const float optimal = optimalScaleForView();
    viewLargerThanScreen_ = optimal > 1.0f;
    if (QDGLScrollRenderer* scroll = renderer_->scrollRenderer())
        scroll->setFitsToView(viewLargerThanScreen_);
    nlog(kQDRendererViewTag, this, kNLogLevelDebug, "resize: %dx%d, [%c%c], optimal: [%.3f].", width, height,
         fitMode_ ? 'A' : '.', windowNormalState_ ? 'N' : '.', double(optimal));
    applyViewSize(width, height);
    if (viewLargerThanScreen_) {
        renderer_->clearCustomMaximumZoom();
    } else {
        const float minimum = std::min(1.0f, optimal);
        renderer_->setMinimumZoomScale(minimum);
        renderer_->setMaximumZoomScale(std::max(1.0f, optimal));
        if (fullscreen_)
            zoomToFit();
        else
            renderer_->setZoomScale(std::max(minimum, fitMode_ ? optimal : renderer_->zoomScale()), false,
                                    false);
    }
    reportZoomState();
    requestRender(false);
}

void QDRendererView::frameBufferSizeChanged(NIntSize size) {
    if (cleanedUp_ || !renderer_) return;
    nlog(kQDRendererViewTag, this, kNLogLevelDebug, "fb size changed to [%dx%d].", int(size.width),
         int(size.height));
    const NIntRect rect = renderer_->frameBufferRect();
    if (QDViewerWindow* w = window()) {
        w->setContentSize(int(rect.size.width), int(rect.size.height), !fullscreen_);
        w->setPhysicalMinimumSize(int(rect.size.width), int(rect.size.height));
    }
    const float minimum = std::min(1.0f, optimalScaleForView());
    nlog(kQDRendererViewTag, this, kNLogLevelDebug, "updating minZoom to [%.3f]", double(minimum));
    renderer_->setMinimumZoomScale(minimum);
    if (size.width != frameBufferSize_.width || size.height != frameBufferSize_.height) {
        frameBufferSize_ = size;
        if (canResizeWindowToContent()) {
            if (QDViewerWindow* w = window()) w->fitToAspect();
            reportZoomState();
        }
        zoomToFit();
    }
}

void QDRendererView::zoomToFit() {
    if (cleanedUp_ || !renderer_) return;
    nlogAction(kQDRendererViewTag, this, "zoom to fit.");
    QDGLScrollRenderer* scroll = renderer_->scrollRenderer();
    if (viewLargerThanScreen_ && scroll) scroll->setFitsToView(true);
    renderer_->setZoomScale(optimalScaleForView(), false, false);
    renderer_->clearCustomMaximumZoom();
    fitMode_ = true;
    if (QDViewerWindow* w = window()) {
        w->setAspectResize(canResizeWindowToContent());
        if (!fullscreen_ && canResizeWindowToContent()) w->fitToAspect();
    }
}

void QDRendererView::zoomActualSize() {
    if (cleanedUp_ || !renderer_) return;
    nlogAction(kQDRendererViewTag, this, "zoom 1:1.");
    if (!fullscreen_) {
        fitMode_ = viewer_ ? viewer_->fitWindowsToActualSize() : false;
        // The window manager resizes the window after this returns: the resize, in fit mode, brings
        // the zoom to 1.0 with the new view. Zooming now would lay the remote screen out for the old
        // view and keep that offset.
        const NIntSize content = renderer_->frameBufferRect().size;
        if (fitMode_ && widget_ && (widget_->width() != content.width || widget_->height() != content.height))
            return;
    } else if (viewLargerThanScreen_) {
        if (QDGLScrollRenderer* scroll = renderer_->scrollRenderer()) scroll->setFitsToView(false);
        renderer_->setMinimumZoomScale(1.0f);
        renderer_->setMaximumZoomScale(1.0f);
    }
    renderer_->resetZoom(false);
}

// ---- window state ----

void QDRendererView::showWindowOnce(bool deferred) {
    if (cleanedUp_) return;
    if ((frameBufferSize_.width == 0 || frameBufferSize_.height == 0) && renderer_)
        frameBufferSize_ = renderer_->frameBufferRect().size;
    if (!windowShown_ && !deferred) {
        windowShown_ = true;
        if (QDViewerWindow* w = window()) w->show();
    }
}

void QDRendererView::setWindowNormalState(bool on) {
    nlog(kQDRendererViewTag, this, kNLogLevelDebug, "window in normal state: %d", on ? 1 : 0);
    windowNormalState_ = on;
}

QPoint QDRendererView::cursorInWidget() const {
    return widget_ ? widget_->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
}

void QDRendererView::setFullscreen(bool on) {
    if (cleanedUp_) return;
    const QPoint at = cursorInWidget();
    toolbarRules_.setFullscreen(on, at.x(), at.y());
    fullscreen_ = on;
}

void QDRendererView::setToolbarPinned(bool pinned, bool force) {
    if (cleanedUp_) return;
    const QPoint at = cursorInWidget();
    if (!toolbarRules_.setToolbarPinned(pinned, force, at.x(), at.y())) return;
    if (!viewLargerThanScreen_ && renderer_)
        renderer_->setMaximumZoomScale(std::max(1.0f, optimalScaleForView()));
    reportZoomState();
}

void QDRendererView::setToolbarPinnedDefaults(bool windowed, bool fullscreen) {
    toolbarRules_.setToolbarPinnedDefaults(windowed, fullscreen);
}

void QDRendererView::setFocused(bool on) {
    if (cleanedUp_) return;
    cursorState_.setFocused(on);
}

void QDRendererView::setAutofocus(bool on) {
    if (cleanedUp_) return;
    cursorState_.setAutofocus(on);
}

void QDRendererView::windowActivated() {
    if (cleanedUp_) return;
    cursorState_.windowActivated();
}

void QDRendererView::windowDeactivated() {
    if (cleanedUp_) return;
    toolbarRules_.windowDeactivated();
    cursorState_.windowDeactivated();
}

void QDRendererView::hideToolbarUnlessPointerOver() {
    if (cleanedUp_) return;
    const QPoint at = cursorInWidget();
    toolbarRules_.hideToolbarUnlessPointerOver(at.x(), at.y());
}

void QDRendererView::setShowLocalCursor(bool show) {
    if (cleanedUp_) return;
    cursorState_.setShowLocalCursor(show);
}

void QDRendererView::setCursorImage(NBitmap* bitmap, NIntPoint hotSpot, double scale) {
    if (cleanedUp_) return;
    const double ratio = devicePixelRatio();
    QDConvertedCursor converted;
    // A bitmap that cannot be shown is refused with a log line; the previous cursor stays.
    if (!qdConvertCursor(bitmap, hotSpot, scale, ratio, ratio, &converted)) return;
    remoteCursor_ = converted.cursor();
    haveRemoteCursor_ = true;
    applyCursor();
    if (renderer_) {
        renderer_->setCursorImage(bitmap, converted.spriteHotSpot);
        renderer_->setCursorScale(float(converted.spriteScale));
    }
}

void QDRendererView::setCursorPosition(NIntPoint point) {
    if (cleanedUp_) return;
    cursorPosition_ = point;
    if (renderer_) renderer_->moveCursorTo(point, true);
}

void QDRendererView::setToolbar(QDGLToolbar* toolbar) {
    if (cleanedUp_ || !renderer_) return;
    renderer_->setToolbar(toolbar);
    detachToolbar();
    toolbar_ = NRef<QDGLToolbar>(toolbar);
    if (!toolbar) return;
    toolbar->hoverBeganListeners.addFunction(this, &QDRendererView::onHandleHoverEntered);
    toolbar->hoverEndedListeners.addFunction(this, &QDRendererView::onHandleHoverExited);
    toolbar->clickedListeners.addFunction(this, &QDRendererView::onHandleClicked);
    toolbar->dragBeganListeners.addFunction(this, &QDRendererView::onHandleDragBegan);
    toolbar->dragEndedListeners.addFunction(this, &QDRendererView::onHandleDragEnded);
}

void QDRendererView::detachToolbar() {
    if (!toolbar_) return;
    toolbar_->hoverBeganListeners.removeSelectorsForTarget(this);
    toolbar_->hoverEndedListeners.removeSelectorsForTarget(this);
    toolbar_->clickedListeners.removeSelectorsForTarget(this);
    toolbar_->dragBeganListeners.removeSelectorsForTarget(this);
    toolbar_->dragEndedListeners.removeSelectorsForTarget(this);
    toolbar_ = nullptr;
}

void QDRendererView::onHandleHoverEntered(QDRendererView* self) {
    if (self->cleanedUp_) return;
    self->toolbarRules_.handleHoverEntered(self->now());
    self->scheduleToolbarTimer();
    self->cursorState_.updateCursor();
}

void QDRendererView::onHandleHoverExited(QDRendererView* self) {
    if (self->cleanedUp_) return;
    self->toolbarRules_.handleHoverExited();
    self->scheduleToolbarTimer();
    self->cursorState_.updateCursor();
}

void QDRendererView::onHandleClicked(QDRendererView* self) {
    if (self->cleanedUp_) return;
    nlog(kQDRendererViewTag, self, kNLogLevelDebug, "CALLBACK: view toolbar handler clicked.");
    self->toolbarRules_.handleClicked();
    self->scheduleToolbarTimer();
}

void QDRendererView::onHandleDragBegan(QDRendererView* self) {
    if (self->cleanedUp_) return;
    self->toolbarRules_.handleDragBegan();
    self->scheduleToolbarTimer();
}

void QDRendererView::onHandleDragEnded(QDRendererView* self) {
    if (self->cleanedUp_) return;
    self->toolbarRules_.handleDragEnded();
}

void QDRendererView::runToolbarTimers() {
    if (cleanedUp_) return;
    toolbarRules_.update(now());
    scheduleToolbarTimer();
}

void QDRendererView::scheduleToolbarTimer() {
    if (!widget_) return;
    const int64_t deadline = toolbarRules_.nextDeadline();
    if (deadline == QDViewToolbarRules::kNoDeadline) {
        widget_->toolbarTimer_.stop();
        return;
    }
    const int64_t wait = std::max<int64_t>(0, deadline - now());
    widget_->toolbarTimer_.start(int((wait + 999) / 1000));
}

// ---- cursor sink, focus target, toolbar ----

void QDRendererView::showViewCursor(bool remote) {
    showsRemoteCursor_ = remote;
    applyCursor();
}

void QDRendererView::systemCursorChanged() {
    applyCursor();
}

void QDRendererView::applyCursor() {
    if (!widget_ || !widget_->surface()) return;
    QCursor cursor(Qt::ArrowCursor);
    if (!QDSystemCursor::isShown())
        cursor = QCursor(Qt::BlankCursor);
    else if (showsRemoteCursor_ && haveRemoteCursor_)
        cursor = remoteCursor_;
    widget_->surface()->setCursor(cursor);
}

bool QDRendererView::isPlayback() {
    return viewer_ && viewer_->isPlayback();
}

bool QDRendererView::isForeground() {
    if (foregroundTest_) return foregroundTest_();
    QDViewerWindow* w = window();
    return w && w->isForeground();
}

bool QDRendererView::pointerInsideFrame() {
    return widget_ && widget_->rect().contains(cursorInWidget());
}

void QDRendererView::requestFocus() {
    if (!connection_ || !renderer_) return;
    const QPoint at = cursorInWidget();
    const NIntPoint remote = renderer_->remotePointFromWindow(NPoint{double(at.x()), double(at.y())});
    connection_->rendererViewRequestsFocus(remote.x, remote.y);
}

void QDRendererView::relinquishFocus() {
    if (connection_) connection_->rendererViewRelinquishesFocus();
}

bool QDRendererView::isVisible() {
    QDGLToolbar* toolbar = renderer_ ? renderer_->toolbar() : nullptr;
    return toolbar && toolbar->isToolbarShown();
}

void QDRendererView::show(double duration) {
    if (QDGLToolbar* toolbar = renderer_ ? renderer_->toolbar() : nullptr) toolbar->show(float(duration));
}

void QDRendererView::showPinned() {
    if (QDGLToolbar* toolbar = renderer_ ? renderer_->toolbar() : nullptr) toolbar->showPinned();
}

void QDRendererView::hide(double duration, double delay) {
    if (QDGLToolbar* toolbar = renderer_ ? renderer_->toolbar() : nullptr)
        toolbar->hide(float(duration), float(delay));
}

bool QDRendererView::containsPoint(int x, int y) {
    QDGLToolbar* toolbar = renderer_ ? renderer_->toolbar() : nullptr;
    if (!toolbar || !widget_ || !widget_->rect().contains(x, y)) return false;
    return toolbar->hitTest(renderer_->pointFromWindow(NPoint{double(x), double(y)}));
}

int QDRendererView::boundsOriginY() {
    QDGLToolbar* toolbar = renderer_ ? renderer_->toolbar() : nullptr;
    if (!toolbar || !widget_) return 0;
    // The scene's y grows upwards: the toolbar's lower edge in widget positions.
    const NGLBBox box = toolbar->worldBounds();
    return int(std::lround(widget_->height() - box.y));
}

bool QDRendererView::sceneTracksPointer() {
    NGLRenderManager* manager = renderer_ ? renderer_->renderManager() : nullptr;
    return manager && manager->trackingObject();
}

bool QDRendererView::showsMenu() {
    return windowController_ && windowController_->toolbarShowsMenu();
}

// ---- input ----

int32_t QDRendererView::buttonNumber(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return 1;
        case Qt::RightButton:
            return 3;
        case Qt::XButton1:
            return 4;
        case Qt::XButton2:
            return 5;
        default:
            return 2;
    }
}

uint8_t QDRendererView::buttonMaskBit(int32_t button) {
    switch (button) {
        case 1:
            return 0x01;
        case 2:
            return 0x02;
        case 3:
            return 0x04;
        case 4:
            return 0x08;
        case 5:
            return 0x10;
        default:
            return 0;
    }
}

NPoint QDRendererView::scenePoint(QPointF widgetPoint) {
    return renderer_->pointFromWindow(NPoint{widgetPoint.x(), widgetPoint.y()});
}

void QDRendererView::dispatchMouse(QPointF widgetPoint, int32_t button, bool pressed) {
    const NPoint at = scenePoint(widgetPoint);
    NRef<NGLMouseEvent> event = button == 0 ? NGLMouseEvent::eventAtLocation(at)
                                            : NGLMouseEvent::eventWithButton(at, button, pressed);
    renderer_->dispatchEvent(event.get());
}

void QDRendererView::mousePressed(QMouseEvent* event) {
    if (cleanedUp_ || !renderer_) return;
    const int32_t button = buttonNumber(event->button());
    if (button == 1) leftButtonDown_ = true;
    dispatchMouse(event->localPos(), button, true);
    if (viewOnly_ && viewer_ && !containsPoint(int(event->localPos().x()), int(event->localPos().y())))
        viewer_->showObserveNotice();
    if (!cursorState_.pointerInside()) pointerEntered(event->localPos());
}

void QDRendererView::mouseReleased(QMouseEvent* event) {
    if (cleanedUp_ || !renderer_) return;
    const int32_t button = buttonNumber(event->button());
    if (button == 1) leftButtonDown_ = false;
    dispatchMouse(event->localPos(), button, false);
    if (!showsMenu()) toolbarRules_.buttonReleased(int(event->localPos().x()), int(event->localPos().y()));
    if (!cursorState_.pointerInside()) pointerEntered(event->localPos());
}

void QDRendererView::mouseDoubleClicked(QMouseEvent* event) {
    if (cleanedUp_ || !renderer_ || event->button() != Qt::LeftButton) return;
    onDoubleTap(this, renderer_->remotePointFromWindow(NPoint{event->localPos().x(), event->localPos().y()}));
}

void QDRendererView::mouseMoved(QMouseEvent* event) {
    if (cleanedUp_ || !renderer_) return;
    if (!cursorState_.pointerInside()) pointerEntered(event->localPos());
    toolbarRules_.trackToolbarForPointer(int(event->localPos().x()), int(event->localPos().y()), now());
    scheduleToolbarTimer();
    dispatchMouse(event->localPos(), 0, false);
    if (dragOutArmed_ && leftButtonDown_ && widget_ &&
        !widget_->rect().contains(event->localPos().toPoint())) {
        nlog(kQDRendererViewTag, this, kNLogLevelDebug, "begin drag work.");
        dragOutArmed_ = false;
        if (connection_) connection_->rendererViewDragStarted();
    }
}

void QDRendererView::wheelTurned(QWheelEvent* event) {
    if (cleanedUp_ || !renderer_) return;
    const QPoint angle = event->angleDelta();
    const bool vertical = angle.y() != 0;
    const int delta = vertical ? angle.y() : angle.x();
    if (std::abs(delta) == 120)
        wheelNotchStreak_ = std::min<int64_t>(wheelNotchStreak_ + 1, 2);
    else
        wheelNotchStreak_ = 0;
    const NPoint at = scenePoint(event->position());
    // Sessions that take the wheel's steps as they come get each event once; the others as many
    // times as the wheel sensitivity says.
    const int repeats = connection_ && !connection_->prefersRawWheelDeltas() ? wheelRepeats() : 1;
    for (int i = 0; i < repeats && !cleanedUp_ && renderer_; ++i) {
        NRef<NGLMouseEvent> wheel = vertical ? NGLMouseEvent::verticalWheelEvent(at, float(delta))
                                             : NGLMouseEvent::horizontalWheelEvent(at, float(delta));
        renderer_->dispatchEvent(wheel.get());
    }
    event->ignore();
}

void QDRendererView::pointerEntered(QPointF at) {
    if (cleanedUp_ || !renderer_) return;
    dragOutArmed_ = true;
    renderer_->dispatchEvent(NGLMouseOverWindowEvent::enteredEventAtLocation(scenePoint(at)).get());
    cursorState_.pointerEntered();
}

void QDRendererView::pointerLeft() {
    if (cleanedUp_) return;
    dropLock(false);
    buttonMask_ = 0;
    releaseDragPointer();
    if (!showsMenu()) {
        toolbarRules_.pointerLeft(now());
        scheduleToolbarTimer();
    }
}

void QDRendererView::dropLock(bool relinquish) {
    if (cleanedUp_) return;
    nlog(kQDRendererViewTag, this, kNLogLevelDebug, "dropping lock.");
    dragOutArmed_ = false;
    leftButtonDown_ = false;
    cursorState_.setPointerOverOverlay(false);
    cursorState_.pointerLeft();
    if ((relinquish || cursorState_.autofocus()) && connection_) connection_->rendererViewRelinquishesFocus();
    // The scene takes a pointer at (-1, -1) as one that left.
    if (renderer_) renderer_->dispatchEvent(NGLMouseOverWindowEvent::eventAtLocation(NPoint{-1, -1}).get());
}

void QDRendererView::releaseDragPointer() {
    if (cleanedUp_ || viewOnly_ || !connection_) return;
    connection_->sendPointerEvent(0, lastSentPoint_.x, lastSentPoint_.y, true);
}

void QDRendererView::sendPointerMovedAtCursor() {
    if (cleanedUp_ || !renderer_) return;
    dispatchMouse(cursorInWidget(), 0, false);
}

bool QDRendererView::requestFocusAllowed() {
    return cursorState_.autofocus() && !cursorState_.focused() && !isPlayback();
}

void QDRendererView::requestFocusOnClick(NIntPoint remote) {
    if (!requestFocusAllowed() || !connection_) return;
    nlog(kQDRendererViewTag, this, kNLogLevelDebug, "requesting focus.");
    connection_->rendererViewRequestsFocus(remote.x, remote.y);
    // With the keyboard focus on hover the keys go where the pointer is: the viewer's window becomes
    // the active one, or they would still reach the window that was active (the computer list).
    QWidget* top = widget_ ? widget_->window() : nullptr;
    if (top && !top->isActiveWindow()) {
        nlog(kQDRendererViewTag, this, kNLogLevelDebug, "activating the window for the keyboard.");
        top->activateWindow();
    }
}

void QDRendererView::onPointerMoved(QDRendererView* self, NIntPoint point) {
    if (self->cleanedUp_ || self->viewOnly_ || !self->connection_) return;
    self->lastSentPoint_ = point;
    self->connection_->sendPointerEvent(self->buttonMask_, point.x, point.y, true);
    self->requestFocusOnClick(point);
}

void QDRendererView::onMouseButton(QDRendererView* self, NIntPoint point, int32_t button, bool pressed,
                                   bool) {
    if (self->cleanedUp_) return;
    nlog(kQDRendererViewTag, self, kNLogLevelDebug, "CALLBACK: button %d %s (%d, %d).", button,
         pressed ? "pressed" : "released", int(point.x), int(point.y));
    if (self->viewOnly_) return;
    self->requestFocusOnClick(point);
    const uint8_t bit = buttonMaskBit(button);
    if (!bit) return;
    if (pressed)
        self->buttonMask_ = uint8_t(self->buttonMask_ | bit);
    else
        self->buttonMask_ = uint8_t(self->buttonMask_ & ~bit);
    self->lastSentPoint_ = point;
    if (self->connection_) self->connection_->sendPointerEvent(self->buttonMask_, point.x, point.y, false);
}

void QDRendererView::onDoubleTap(QDRendererView* self, NIntPoint point) {
    if (self->cleanedUp_) return;
    nlog(kQDRendererViewTag, self, kNLogLevelDebug, "CALLBACK: double clicked (%d, %d).", int(point.x),
         int(point.y));
    if (self->viewOnly_) return;
    self->requestFocusOnClick(point);
    self->buttonMask_ = uint8_t(self->buttonMask_ | 0x01);
    self->lastSentPoint_ = point;
    if (self->connection_) self->connection_->sendPointerEvent(self->buttonMask_, point.x, point.y, false);
}

void QDRendererView::wheelCallback(NIntPoint point, double delta, bool vertical) {
    if (cleanedUp_ || viewOnly_ || !connection_) return;
    // The renderer hands on Qt's units (kWheelNotchDelta a notch); whole wheel steps are notches.
    const int32_t steps = int32_t(std::floor(delta / double(kWheelNotchDelta) + 0.5));
    if (steps != 0 &&
        connection_->sendWheelSteps(vertical ? 0 : steps, vertical ? steps : 0, point.x, point.y))
        return;
    const bool raw = connection_->prefersRawWheelDeltas();
    const float amount = float(raw ? delta : delta / 12.0);
    connection_->sendScrollEvent(point.x, point.y, vertical ? 0.0f : amount, vertical ? amount : 0.0f,
                                 wheelNotchStreak_ != 2);
}

void QDRendererView::onVerticalWheel(QDRendererView* self, NIntPoint point, double delta) {
    self->wheelCallback(point, delta, true);
}

void QDRendererView::onHorizontalWheel(QDRendererView* self, NIntPoint point, double delta) {
    self->wheelCallback(point, delta, false);
}

void QDRendererView::onViewScaleChanged(QDRendererView* self, double scale) {
    if (self->cleanedUp_) return;
    if (std::fabs(scale - self->viewScale_) <= 1e-15) return;
    self->viewScale_ = scale;
    if (self->renderer_ && self->connection_) {
        const int32_t display = self->renderer_->primaryDisplayId();
        nlog(kQDRendererViewTag, self, kNLogLevelDebug, "CALLBACK: view scale changed to %f for display %d.",
             scale, display);
        self->connection_->rendererViewScaleChanged(float(scale), display);
    }
    self->reportZoomState();
}

void QDRendererView::onPointerOverOverlay(QDRendererView* self, bool over) {
    if (self->cleanedUp_) return;
    self->cursorState_.setPointerOverOverlay(over);
}
