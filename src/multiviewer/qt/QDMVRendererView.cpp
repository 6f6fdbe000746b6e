#include "multiviewer/qt/QDMVRendererView.h"
#include "renderer/QDRenderContextKinds.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/QDPlatformHelper.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NSelector.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "multiviewer/qt/MQDMVWindowOwner.h"
#include "multiviewer_scene/QDGLMultiViewerRenderer.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLWindowsContext.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLEvent.h"
#include "renderer_api/MQDPRenderer.h"

namespace {

constexpr char kMVRendererViewTag[] = "MVRendererView";
constexpr int kAutoRenderInterval = 20;
constexpr int kIdleRenderInterval = 500;
// While nothing moves, changes, or waits to be drawn, the timer rests: it ticks at a spinner's next step,
// or after this long at the latest (a change the controller makes shows within it; longer than a
// spinner's step, so a turning spinner costs one tick a step). A session's new picture and the user's
// input end the rest at once.
constexpr int kRestingRenderInterval = 150;
// A device lost for longer than this is a failure.
constexpr double kLostDeviceLimit = 1.0;
// Presses above this band (the toolbar's, in Qt pixels from the top) never start a pan.
constexpr int kPanBandTop = 40;

QDMVRendererView::ContextMaker& contextMakerHook() {
    static QDMVRendererView::ContextMaker maker;
    return maker;
}

QDMVRendererView::Clock& clockHook() {
    static QDMVRendererView::Clock clock;
    return clock;
}

NRef<NGLWindowsContext> defaultContext(int32_t backend, bool software, void* window,
                                       const NGLContextOptions& base) {
    NGLContextOptions options = base;
    options.backend = backend;
    options.rasterizer = software ? 1 : 0;
    return qdMakeWindowContext(window, options);
}

QString mvRendererViewText(const char* source, const char* comment) {
    return QCoreApplication::translate("QDMVRendererView", source, comment);
}

void readBool(NDictionary* options, NString* key, bool* out) {
    NRef<NNumber> number = options ? options->numberForKey(key) : nullptr;
    if (number) *out = number->boolValue();
}

}  // namespace

// ---- callback listener ----

void* QDMVRendererViewCallbackListener::cast(const char* token) {
    N_CAST_AS(QDMVRendererViewCallbackListener)
    return NObject::cast(token);
}

void QDMVRendererViewCallbackListener::frameRequested() {
    if (view_) view_->frameRequested();
}

// ---- the view ----

void QDMVRendererView::setContextMaker(ContextMaker maker) {
    contextMakerHook() = std::move(maker);
}

void QDMVRendererView::setClock(Clock clock) {
    clockHook() = std::move(clock);
}

QDMVRendererView::QDMVRendererView(MQDMVWindowOwner* windowController, int32_t contextMode, QWidget* parent)
    : QWidget(parent),
      windowController_(windowController),
      contextMode_(contextMode),
      renderLoop_(this, {kMVRendererViewTag, this, kLostDeviceLimit, true}, [this] { return now(); }) {
    nlog(kMVRendererViewTag, this, kNLogLevelDebug, "ctor.");
    if (windowController_) windowController_->retain();
    setAttribute(Qt::WA_PaintOnScreen, true);
    setAttribute(Qt::WA_MouseTracking, true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    contextOptions_.sampleCount = 1;
    callbackListener_ = nnew<QDMVRendererViewCallbackListener>(this);
    surface_ = new QDRenderSurface(this);
    container_ = QWidget::createWindowContainer(surface_, this);
    container_->setFocusPolicy(Qt::NoFocus);
    container_->setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(container_);
}

QDMVRendererView::~QDMVRendererView() {
    nlog(kMVRendererViewTag, this, kNLogLevelDebug, "dtor.");
    cleanup();
    if (surface_) surface_->detach();
    toolbar_ = nullptr;
    for (NRef<NGLButton>& button : buttons_) button = nullptr;
    slider_ = nullptr;
    sliderGroup_ = nullptr;
    images_ = nullptr;
}

int32_t QDMVRendererView::nextContextKind(int32_t contextMode, int32_t current) {
    static const int32_t mode0[] = {kQDMVContextDX11Hardware,   kQDMVContextDX9Hardware,
                                    kQDMVContextDX11Software,   kQDMVContextDX9Software,
                                    kQDMVContextOpenGLHardware, kQDMVContextNone};
    static const int32_t mode1[] = {kQDMVContextDX11Hardware, kQDMVContextDX11Software, kQDMVContextNone};
    static const int32_t mode2[] = {kQDMVContextDX9Hardware, kQDMVContextDX9Software, kQDMVContextNone};
    static const int32_t mode3[] = {kQDMVContextOpenGLHardware, kQDMVContextNone};
    const int32_t* order = contextMode == 1   ? mode1
                           : contextMode == 2 ? mode2
                           : contextMode == 3 ? mode3
                                              : mode0;
    if (current == kQDMVContextNone) return order[0];
    for (int i = 0; order[i] != kQDMVContextNone; ++i)
        if (order[i] == current) return order[i + 1];
    return kQDMVContextNone;
}

const char* QDMVRendererView::contextKindName(int32_t kind) {
    const QDRenderContextKindInfo* info = qdRenderContextKindInfo(kind);
    return info ? info->name : nullptr;
}

double QDMVRendererView::now() const {
    if (clockHook()) return clockHook()();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- life ----

void QDMVRendererView::setup(NDictionary* options) {
    if (dying_) return;
    bool showInfo = true, showIcon = true;
    readBool(options, NSTR("multiViewerShowServerInfo"), &showInfo);
    readBool(options, NSTR("multiViewerShowUserIcon"), &showIcon);
    auto number = [options](NString* key) { return options ? options->numberForKey(key) : nullptr; };
    NRef<NNumber> count = number(NSTR("initialItemsCount"));
    NRef<NNumber> quality = number(NSTR("multiViewerImageQuality"));
    NRef<NNumber> width = number(NSTR("initWidth"));
    NRef<NNumber> height = number(NSTR("initHeight"));
    NRef<NNumber> itemWidth = number(NSTR("multiViewerGridItemWidth"));
    NRef<NNumber> period = number(NSTR("multiViewerSlideshowPeriod"));
    if (!count || !quality || !width || !height || !itemWidth || !period) {
        nlog(kMVRendererViewTag, this, kNLogLevelWarn, "setup options incomplete.");
        return;
    }
    const int initWidth = width->intValue();
    const int initHeight = height->intValue();
    gridItemWidth_ = itemWidth->doubleValue();
    slideshowPeriod_ = period->doubleValue();
    nlog(kMVRendererViewTag, this, kNLogLevelDebug, "******** multiviewer renderer setup(), size %d x %d.",
         initWidth, initHeight);
    imageQuality_ = quality->intValue();
    if (!renderer_) {
        if (createRenderer(count->intValue(), gridItemWidth_) != 0) return;
    }
    if (!context_ || !renderer_) return;
    renderer_->setShowServerInfo(showInfo);
    renderer_->setShowUserIcons(showIcon);
    selectQualityButton(imageQuality_);
    layoutScene(initWidth, initHeight);
    renderTimer_ = new QTimer();
    renderTimer_->setTimerType(Qt::PreciseTimer);
    connect(renderTimer_, &QTimer::timeout, this, &QDMVRendererView::renderFrame);
    renderTimer_->start(autoRendering_ ? kAutoRenderInterval : kIdleRenderInterval);
}

QSize QDMVRendererView::preferredSize(int32_t count) const {
    if (!renderer_ || dying_) return QSize();
    const NSize points = renderer_->preferredViewSize(count);
    return QSize(int(std::ceil(points.width)), int(std::ceil(points.height)));
}

void QDMVRendererView::openAt(QSize size) {
    if (!renderer_ || dying_ || size.isEmpty()) return;
    const double ratio = qApp ? static_cast<QGuiApplication*>(qApp)->devicePixelRatio() : 1.0;
    layoutScene(int(size.width() * ratio), int(size.height() * ratio));
    const double opening = renderer_->openingGridItemWidth(gridItemWidth_);
    if (opening != gridItemWidth_) {
        nlog(kMVRendererViewTag, this, kNLogLevelDebug, "item size %0.3f opens at %0.3f, all on one page.",
             gridItemWidth_, opening);
        setGridItemWidth(opening);
    }
}

void QDMVRendererView::cleanup() {
    if (dying_) return;
    nlog(kMVRendererViewTag, this, kNLogLevelDebug, "cleanup.");
    dying_ = true;
    if (renderTimer_) {
        renderTimer_->stop();
        delete renderTimer_;
        renderTimer_ = nullptr;
    }
    if (callbackListener_) {
        callbackListener_->forget();
        callbackListener_ = nullptr;
    }
    NRef<NGLWindowsContext> context = context_;
    {
        NGLContextLockGuard hold(context.get());
        if (context) (void)context->activate();
        releaseScene();
        if (windowController_) {
            windowController_->release();
            windowController_ = nullptr;
        }
        if (context) context->deactivate();
    }
    if (context) context->releaseDevice();
    context_ = nullptr;
    contextValid_ = false;
}

void QDMVRendererView::releaseScene() {
    if (!renderer_) return;
    QDGLMultiViewerRenderer* scene = renderer_.get();
    if (windowController_) {
        scene->pageCountChanged.removeSelectorsForTarget(windowController_);
        scene->itemScaleChanged.removeSelectorsForTarget(windowController_);
        scene->slideshowStopped.removeSelectorsForTarget(windowController_);
        scene->selectedItemChanged.removeSelectorsForTarget(windowController_);
        scene->itemDoubleClicked.removeSelectorsForTarget(windowController_);
        scene->itemRemoved.removeSelectorsForTarget(windowController_);
    }
    if (NGLRenderManager* manager = scene->renderManager()) manager->setFrameRequestSelector(nullptr);
    scene->shutdown();
    renderer_ = nullptr;
}

// ---- contexts ----

bool QDMVRendererView::selectNextContextKind() {
    const int32_t next = nextContextKind(contextMode_, contextKind_);
    if (next == kQDMVContextNone) return false;
    nlog(kMVRendererViewTag, this, kNLogLevelDebug, "creating context #%d.", next);
    contextKind_ = next;
    const QDRenderContextKindInfo* info = qdRenderContextKindInfo(next);
    nlog(kMVRendererViewTag, this, kNLogLevelDebug, "%s", info->name);
    contextOptions_.backend = info->backend;
    contextOptions_.rasterizer = info->software ? 1 : 0;
    return true;
}

int32_t QDMVRendererView::createContext() {
    const QDRenderContextKindInfo* info = qdRenderContextKindInfo(contextKind_);
    NRef<NGLWindowsContext> made;
    void* window = surface_ ? surface_->presentHandle() : nullptr;
    if (info) {
        made = contextMakerHook() ? contextMakerHook()(info->backend, info->software, window)
                                  : defaultContext(info->backend, info->software, window, contextOptions_);
    }
    if (!made || !made->isValid()) {
        nlog(kMVRendererViewTag, this, kNLogLevelDebug, "failed to create context [%d].",
             contextOptions_.backend);
        return -1;
    }
    context_ = made;
    renderLoop_.contextMade();
    (void)context_->setMultithreadProtected(true);
    context_->setupDefaultStates();
    return 0;
}

int32_t QDMVRendererView::createRenderer(int32_t initialItemsCount, double gridItemWidth) {
    contextValid_ = false;
    bool found = selectNextContextKind();
    while (found) {
        context_ = nullptr;
        releaseScene();
        if (createContext() == 0) break;
        found = selectNextContextKind();
    }
    if (found && context_) {
        renderer_ = nnew<QDGLMultiViewerRenderer>(context_.get());
        if (renderer_->renderManager()) {
            renderer_->setItemCount(initialItemsCount);
            renderer_->setGridItemWidth(gridItemWidth);
            contextValid_ = true;
            QDGLMultiViewerRenderer* scene = renderer_.get();
            MQDMVWindowOwner* owner = windowController_;
            scene->pageCountChanged.addMethod(owner, &MQDMVWindowOwner::rendererPageCountChanged);
            scene->itemScaleChanged.addMethod(owner, &MQDMVWindowOwner::rendererItemScaleChanged);
            scene->slideshowStopped.addMethod(owner, &MQDMVWindowOwner::rendererSlideshowStopped);
            scene->selectedItemChanged.addMethod(owner, &MQDMVWindowOwner::rendererSelectedItemChanged);
            scene->itemDoubleClicked.addMethod(owner, &MQDMVWindowOwner::rendererItemDoubleClicked);
            scene->itemRemoved.addMethod(owner, &MQDMVWindowOwner::rendererItemRemoved);
            // A session's finished update wakes a resting timer (through the listener, which forgets the
            // view at its cleanup; releaseScene takes the selector away).
            scene->renderManager()->setFrameRequestSelector(
                NSelectorWithTarget::selectorWithMethod(callbackListener_.get(),
                                                        &QDMVRendererViewCallbackListener::frameRequested)
                    .get());
        }
    }
    if (!contextValid_ || !context_) {
        QString text = mvRendererViewText(
            "Context creation failed. %N requires DirectX 9.0 or later. Install the latest DirectX 9 "
            "redistributable package.",
            "[qt] Viewer - DirectX 9 is not avail error");
        NRef<NString> product = QDPlatformHelper::productName();
        text.replace(QStringLiteral("%N"), product ? NStringQt::toQString(product.get()) : QString());
        reportError(text);
        return -1;
    }
    if (loadImageSet() != 0) return -1;
    giveSceneImages();
    buildToolbar();
    return 0;
}

int32_t QDMVRendererView::resetContext() {
    if (!context_) return -1;
    return renderLoop_.resetDevice(context_.get());
}

void QDMVRendererView::reportError(const QString& message) {
    if (windowController_) {
        NRef<MQDMVWindowOwner> owner(windowController_);
        owner->rendererError(message);
    }
}

void QDMVRendererView::reportDirectXError() {
    // One report per view: a failure that lasts would otherwise raise a new (modal) error page on every
    // tick of the frame timer.
    if (failureReported_) return;
    failureReported_ = true;
    reportError(mvRendererViewText("A DirectX internal error occurred.", "[Qt] Multiviewer - error text"));
}

// ---- drawing ----

int QDMVRendererView::renderInterval() const {
    return renderTimer_ ? renderTimer_->interval() : 0;
}

void QDMVRendererView::requestFrame(bool force) {
    if (dying_) return;
    // A forced frame (the window was exposed) shows everything, changed or not.
    if (force && renderer_) renderer_->requestRedraw();
    if (!autoRendering_ || force) renderFrame();
}

void QDMVRendererView::setAutoRendering(bool on) {
    if (autoRendering_ == on) return;
    nlog(kMVRendererViewTag, this, kNLogLevelDebug, "setting auto rendering property to %d.", int(on));
    autoRendering_ = on;
    if (!renderTimer_) return;
    if (on) {
        nlog(kMVRendererViewTag, this, kNLogLevelDebug, "starting timer.");
        renderTimer_->start(kAutoRenderInterval);
    } else {
        nlog(kMVRendererViewTag, this, kNLogLevelDebug, "stopping timer.");
        renderTimer_->start(kIdleRenderInterval);
    }
}

void QDMVRendererView::renderFrame() {
    const bool drew = drawFrame();
    paceFrames(drew);
}

void QDMVRendererView::wakeFrames() {
    if (!resting_ || dying_ || !renderTimer_ || !autoRendering_) return;
    resting_ = false;
    renderTimer_->start(kAutoRenderInterval);
}

void QDMVRendererView::frameRequested() {
    // A session's new picture: the next tick comes at the usual interval, drawing whatever else
    // arrived by then too.
    wakeFrames();
}

void QDMVRendererView::paceFrames(bool drew) {
    if (dying_ || !renderTimer_ || !autoRendering_) return;
    // After a frame that drew, the next tick comes at the usual interval: what arrives meanwhile is
    // drawn together with it. A frame of spinners' steps alone leaves the scene resting.
    int interval = kAutoRenderInterval;
    if ((!drew || (renderer_ && renderer_->lastFrameOnlyTurnedSpinners())) && renderer_ &&
        renderer_->isResting()) {
        interval = kRestingRenderInterval;
        // To just past the next step (a timer may fire a little early).
        const double step = renderer_->secondsToNextSpinnerStep();
        if (step >= 0) interval = std::clamp(int(std::ceil(step * 1000)) + 2, 1, kRestingRenderInterval);
    }
    resting_ = interval != kAutoRenderInterval;
    if (renderTimer_->interval() != interval || !renderTimer_->isActive()) renderTimer_->start(interval);
}

// One tick's frame; false when there was nothing to draw (a device in trouble counts as drawing: the
// ticks keep coming until it is well again).
bool QDMVRendererView::drawFrame() {
    if (dying_ || !context_) return false;
    NRef<NGLWindowsContext> context = context_;
    switch (renderLoop_.renderFrame(context.get())) {
        case QDRenderLoop::Frame::kNothingDrawn:
            return false;
        case QDRenderLoop::Frame::kPresented:
            if (framePresented) framePresented();
            return true;
        case QDRenderLoop::Frame::kNotShown:
            return true;
        case QDRenderLoop::Frame::kFailed:
            reportDirectXError();
            return true;
    }
    return true;
}

bool QDMVRendererView::drawRenderLoopFrame() {
    return renderer_ && renderer_->renderFrame();
}

NResult QDMVRendererView::presentRenderLoopFrame(NGLWindowsContext* context) {
    // A frame of some tiles shows only their rectangles.
    return context->swapBuffersChanged(renderer_->lastFrameRects());
}

void QDMVRendererView::redrawRenderLoopScene() {
    if (renderer_) renderer_->requestRedraw();
}

// The scene brackets the reset for its state manager: its resources let go of the device and come
// back.
void QDMVRendererView::prepareRenderLoopReset() {
    if (renderer_) renderer_->prepareForDeviceReset();
}

void QDMVRendererView::restoreRenderLoopReset() {
    if (renderer_) renderer_->restoreAfterDeviceReset();
}

NResult QDMVRendererView::recreateRenderLoopResources() {
    if (renderer_) renderer_->recreateResources();
    return NResultOK;
}

void QDMVRendererView::layoutScene(int width, int height) {
    if (!renderer_ || width <= 0 || height <= 0) return;
    const double ratio = qApp ? static_cast<QGuiApplication*>(qApp)->devicePixelRatio() : 1.0;
    const float interfaceScale = float(ratio > 1 ? ratio * 0.5 : ratio);
    renderer_->resize(NRect{{0, 0}, {width / ratio, height / ratio}}, float(ratio), interfaceScale, 1.0f);
    if (NGLRenderManager* manager = renderer_->renderManager()) manager->performDeferredUpdates();
}

void QDMVRendererView::resizeEvent(QResizeEvent* event) {
    if (dying_) return;
    nlog(kMVRendererViewTag, this, kNLogLevelDebug, "resize event.");
    QWidget::resizeEvent(event);
    const double ratio = qApp ? static_cast<QGuiApplication*>(qApp)->devicePixelRatio() : 1.0;
    const int width = int(event->size().width() * ratio);
    const int height = int(event->size().height() * ratio);
    if (renderer_) {
        if (!context_ && createContext() != 0) return;
        {
            NRef<NGLWindowsContext> context = context_;
            NGLContextLockGuard hold(context.get());
            (void)context->resizeBuffers(width, height);
            if (!renderLoop_.deviceLost()) (void)resetContext();
        }
        layoutScene(width, height);
    }
    requestFrame(false);
}

// ---- slideshow and pages ----

void QDMVRendererView::setSlideshowPlaying(bool playing) {
    if (slideshowPlaying_ == playing) return;
    nlog(kMVRendererViewTag, this, kNLogLevelDebug, "changing slideshow play state to %d.", int(playing));
    slideshowPlaying_ = playing;
    if (renderer_ && !dying_) renderer_->setSlideshowPeriod(playing ? slideshowPeriod_ : 0);
    if (NGLButton* button = toolbarButton(kQDMVToolbarSlideshow)) {
        NRef<NBitmap>* look = playing ? pauseImages_ : playImages_;
        button->setNormalImage(look[0].get(), false);
        button->setHoverImage(look[1].get(), false);
        button->setPressedImage(look[2].get(), false);
        const QString title = playing ? mvRendererViewText("Stop slideshow", "[Qt] Viewer Toolbar - button")
                                      : mvRendererViewText("Start slideshow", "[Qt] Viewer Toolbar - button");
        button->setTitle(NStringQt::stringWithQString(QString(title)).get());
    }
}

void QDMVRendererView::setSlideshowEnabled(bool enabled) {
    if (slideshowEnabled_ == enabled) return;
    nlog(kMVRendererViewTag, this, kNLogLevelDebug, "changing slideshow enabled state to %d.", int(enabled));
    if (!enabled) setSlideshowPlaying(false);
    slideshowEnabled_ = enabled;
    for (int32_t tag : {kQDMVToolbarPreviousPage, kQDMVToolbarSlideshow, kQDMVToolbarNextPage})
        if (NGLButton* button = toolbarButton(tag)) button->setEnabled(enabled);
}

void QDMVRendererView::setSlideshowPeriod(double seconds) {
    slideshowPeriod_ = seconds;
    if (slideshowPlaying_ && renderer_ && !dying_) renderer_->setSlideshowPeriod(seconds);
}

void QDMVRendererView::setGridItemWidth(double factor) {
    if (factor == gridItemWidth_) return;
    gridItemWidth_ = factor;
    if (slider_ && std::fabs(double(slider_->value()) - factor) > 1e-6) slider_->setValue(float(factor));
    if (renderer_ && !dying_) renderer_->setGridItemWidth(factor);
}

void QDMVRendererView::nextPage() {
    setSlideshowPlaying(false);
    if (renderer_ && !dying_) renderer_->nextPage();
}

void QDMVRendererView::previousPage() {
    setSlideshowPlaying(false);
    if (renderer_ && !dying_) renderer_->previousPage();
}

int32_t QDMVRendererView::selectedItemIndex() {
    return renderer_ && !dying_ ? renderer_->selectedIndex() : -1;
}

// ---- forwarders ----

void QDMVRendererView::setEmptyMessage(NString* text) {
    if (renderer_ && !dying_) renderer_->setPlaceholderText(text);
}
void QDMVRendererView::setItemsCount(int32_t count) {
    if (renderer_ && !dying_) renderer_->setItemCount(count);
}
void QDMVRendererView::setItemTitle(int32_t index, NString* text) {
    if (renderer_ && !dying_) renderer_->setItemTitle(index, text);
}
void QDMVRendererView::setItemStatus(int32_t index, NString* text, bool) {
    if (renderer_ && !dying_) renderer_->setItemSubtitle(index, text);
}
void QDMVRendererView::setItemProgressVisible(int32_t index, bool visible) {
    if (renderer_ && !dying_) renderer_->setItemSpinnerVisible(index, visible);
}
void QDMVRendererView::setItemSmallProgressVisible(int32_t index, bool visible, bool) {
    if (renderer_ && !dying_) renderer_->setItemSmallSpinnerVisible(index, visible);
}
void QDMVRendererView::setItemErrorVisible(int32_t index, bool visible) {
    if (renderer_ && !dying_) renderer_->setItemErrorVisible(index, visible);
}
void QDMVRendererView::setItemUserIcon(int32_t index, NBitmap* icon) {
    if (renderer_ && !dying_) renderer_->setItemUserIcon(index, icon);
}
void QDMVRendererView::itemFrameReloadStarted(int32_t index) {
    if (renderer_ && !dying_) renderer_->setItemWaitingForPicture(index);
}
void QDMVRendererView::toggleItemZoom() {
    if (renderer_ && !dying_) renderer_->toggleZoom();
}
void QDMVRendererView::removeSelectedItem() {
    if (renderer_ && !dying_) renderer_->removeSelectedItem();
}
NRef<MQDPRenderer> QDMVRendererView::rendererForItem(int32_t index) {
    return renderer_ && !dying_ ? renderer_->rendererForItem(index) : nullptr;
}
void QDMVRendererView::setShowServerInfo(bool show) {
    if (renderer_ && !dying_) renderer_->setShowServerInfo(show);
}
void QDMVRendererView::setShowUserIcon(bool show) {
    if (renderer_ && !dying_) renderer_->setShowUserIcons(show);
}
void QDMVRendererView::setItemActionsEnabled(bool observe, bool control, bool curtain) {
    if (NGLButton* button = toolbarButton(kQDMVToolbarObserve)) button->setEnabled(observe);
    if (NGLButton* button = toolbarButton(kQDMVToolbarControl)) button->setEnabled(control);
    if (NGLButton* button = toolbarButton(kQDMVToolbarCurtain)) button->setEnabled(curtain);
}
void QDMVRendererView::setRemoveEnabled(bool enabled) {
    if (NGLButton* button = toolbarButton(kQDMVToolbarRemove)) button->setEnabled(enabled);
}

// ---- input ----

QPointF QDMVRendererView::sceneLocation(const QPointF& local) const {
    return QPointF(local.x(), double(height()) - local.y());
}

static NPoint npoint(const QPointF& p) {
    return NPoint{p.x(), p.y()};
}

void QDMVRendererView::mousePressed(QMouseEvent* event) {
    wakeFrames();
    if (dying_ || !renderer_ || event->button() != Qt::LeftButton) return;
    const QPointF at = sceneLocation(event->localPos());
    renderer_->handleEvent(NGLMouseEvent::eventWithButton(npoint(at), 1, true).get());
    dragState_ = 1;
}

void QDMVRendererView::mouseMoved(QMouseEvent* event) {
    wakeFrames();
    if (dying_ || !renderer_) return;
    const QPointF at = sceneLocation(event->localPos());
    renderer_->handleEvent(NGLMouseEvent::eventAtLocation(npoint(at)).get());
    if (event->localPos().y() < kPanBandTop || event->buttons() != Qt::LeftButton) return;
    if (dragState_ == 1) {
        dragStart_ = at;
        dragState_ = 2;
        renderer_->handleEvent(
            NGLPanEvent::eventWithTranslation(npoint(at), kNGLPhaseBegan, 1, NPoint{0, 0}, NPoint{0, 0})
                .get());
        setSlideshowPlaying(false);
    } else if (dragState_ == 2) {
        renderer_->handleEvent(NGLPanEvent::eventWithTranslation(npoint(at), kNGLPhaseChanged, 1,
                                                                 NPoint{at.x() - dragStart_.x(), 0},
                                                                 NPoint{0, 0})
                                   .get());
    }
}

void QDMVRendererView::mouseReleased(QMouseEvent* event, int64_t tapCount) {
    wakeFrames();
    if (dying_ || !renderer_ || event->button() != Qt::LeftButton) return;
    NRef<QDGLMultiViewerRenderer> scene = renderer_;
    const QPointF at = sceneLocation(event->localPos());
    scene->handleEvent(NGLTapEvent::eventWithLocation(npoint(at), 1, tapCount).get());
    scene->handleEvent(NGLMouseEvent::eventWithButton(npoint(at), 1, false).get());
    if (dragState_ == 2 && !dying_)
        scene->handleEvent(NGLPanEvent::eventWithTranslation(npoint(at), kNGLPhaseEnded, 1,
                                                             NPoint{at.x() - dragStart_.x(), 0}, NPoint{0, 0})
                               .get());
    dragState_ = 0;
}

void QDMVRendererView::wheelTurned(QWheelEvent* event) {
    wakeFrames();
    if (dying_) return;
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta > 0)
        nextPage();
    else if (delta < 0)
        previousPage();
    dragState_ = 0;
}

void QDMVRendererView::pointerEntered() {
    wakeFrames();
    if (dying_ || !renderer_) return;
    nlog(kMVRendererViewTag, this, kNLogLevelDebug, "mouse enter.");
    const QPointF local = mapFromGlobal(QCursor::pos());
    renderer_->pointerEntered(npoint(sceneLocation(local)));
}

void QDMVRendererView::pointerLeft() {
    wakeFrames();
    if (dying_ || !renderer_) return;
    nlog(kMVRendererViewTag, this, kNLogLevelDebug, "mouse leave.");
    renderer_->pointerLeft();
}

bool QDMVRendererView::surfaceKeyboard(QEvent* event) {
    if (event->type() != QEvent::KeyRelease) return false;
    keyReleased(static_cast<QKeyEvent*>(event));
    return true;
}

void QDMVRendererView::keyReleased(QKeyEvent* event) {
    wakeFrames();
    if (dying_ || !renderer_) return;
    const bool animated = !event->isAutoRepeat();
    switch (event->key()) {
        case Qt::Key_Space:
            nlog(kMVRendererViewTag, this, kNLogLevelDebug, "selection: zoom.");
            renderer_->toggleZoom();
            break;
        case Qt::Key_Escape:
            nlog(kMVRendererViewTag, this, kNLogLevelDebug, "selection: drop.");
            renderer_->cancelSelection();
            break;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            nlog(kMVRendererViewTag, this, kNLogLevelDebug, "selection: remove.");
            renderer_->removeSelectedItem();
            break;
        case Qt::Key_Left:
            nlog(kMVRendererViewTag, this, kNLogLevelDebug, "selection: move left.");
            renderer_->moveSelection(0, animated);
            break;
        case Qt::Key_Right:
            nlog(kMVRendererViewTag, this, kNLogLevelDebug, "selection: move right.");
            renderer_->moveSelection(1, animated);
            break;
        case Qt::Key_Up:
            nlog(kMVRendererViewTag, this, kNLogLevelDebug, "selection: move up.");
            renderer_->moveSelection(2, animated);
            break;
        case Qt::Key_Down:
            nlog(kMVRendererViewTag, this, kNLogLevelDebug, "selection: move down.");
            renderer_->moveSelection(3, animated);
            break;
        default:
            break;
    }
}

void QDMVRendererView::dragEntered(QDragEnterEvent* event) {
    wakeFrames();
    if (dying_) return;
    nlog(kMVRendererViewTag, this, kNLogLevelDebug, "drag enter.");
    if (event->mimeData() && event->mimeData()->hasFormat(kQDMVServersMimeType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void QDMVRendererView::dragMoved(QDragMoveEvent* event) {
    wakeFrames();
    if (dying_) return;
    nlog(kMVRendererViewTag, this, kNLogLevelDebug, "drag move.");
    if (event->mimeData() && event->mimeData()->hasFormat(kQDMVServersMimeType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void QDMVRendererView::dragLeft(QDragLeaveEvent* event) {
    wakeFrames();
    if (dying_) return;
    nlog(kMVRendererViewTag, this, kNLogLevelDebug, "drag leave.");
    event->accept();
}

bool QDMVRendererView::readDroppedServers(const QByteArray& payload, NRef<NMutableArray>* uids) {
    QDataStream stream(payload);
    stream.setVersion(QDataStream::Qt_5_15);
    stream.setByteOrder(QDataStream::BigEndian);
    QString source;
    qint32 count = 0;
    stream >> source >> count;
    if (stream.status() != QDataStream::Ok || count < 0) return false;
    // A count beyond the cap is cut to it: the rest of the drop is left out, so a damaged or hostile
    // payload never makes the grid grow without bound.
    const qint32 taken = std::min<qint32>(count, kQDMVMaxDroppedServers);
    NRef<NMutableArray> result = NMutableArray::array();
    for (qint32 i = 0; i < taken; ++i) {
        QString uid;
        stream >> uid;
        if (stream.status() != QDataStream::Ok) return false;
        if (!uid.isEmpty()) result->addObject(NStringQt::stringWithQString(QString(uid)).get());
    }
    if (uids) *uids = result;
    return true;
}

void QDMVRendererView::dropped(QDropEvent* event) {
    if (dying_ || !event->mimeData() || !event->mimeData()->hasFormat(kQDMVServersMimeType)) return;
    NRef<NMutableArray> uids;
    if (!readDroppedServers(event->mimeData()->data(kQDMVServersMimeType), &uids)) {
        nlog(kMVRendererViewTag, this, kNLogLevelWarn, "dropped data is malformed, ignoring.");
        return;
    }
    event->acceptProposedAction();
    if (uids && uids->count() > 0 && windowController_) {
        NRef<MQDMVWindowOwner> owner(windowController_);
        owner->rendererDroppedServers(uids.get());
    }
}

// Qt's own events of the widget (the parts not covered by the present window).
void QDMVRendererView::mousePressEvent(QMouseEvent* event) {
    mousePressed(event);
}
void QDMVRendererView::mouseMoveEvent(QMouseEvent* event) {
    mouseMoved(event);
}
void QDMVRendererView::mouseReleaseEvent(QMouseEvent* event) {
    mouseReleased(event, 1);
}
void QDMVRendererView::mouseDoubleClickEvent(QMouseEvent* event) {
    mouseReleased(event, 2);
}
void QDMVRendererView::wheelEvent(QWheelEvent* event) {
    wheelTurned(event);
}
void QDMVRendererView::keyReleaseEvent(QKeyEvent* event) {
    keyReleased(event);
}
void QDMVRendererView::enterEvent(QEvent*) {
    pointerEntered();
}
void QDMVRendererView::leaveEvent(QEvent*) {
    pointerLeft();
}
void QDMVRendererView::dragEnterEvent(QDragEnterEvent* event) {
    dragEntered(event);
}
void QDMVRendererView::dragMoveEvent(QDragMoveEvent* event) {
    dragMoved(event);
}
void QDMVRendererView::dragLeaveEvent(QDragLeaveEvent* event) {
    dragLeft(event);
}
void QDMVRendererView::dropEvent(QDropEvent* event) {
    dropped(event);
}
