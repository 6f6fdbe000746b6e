#include "viewer/qt/session/QDQtViewerWindowLink.h"

#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <cmath>

#include "app/QDPlatformHelper.h"
#include "app/QDServerConnection.h"
#include "clipboard/QDClipboard.h"
#include "connection/MQDAppleRFBFeatures.h"
#include "connection/QDAppleDrag.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "media/imaging/NBitmap.h"
#include "qdp/channels/QDPInputClient.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/overlays/QDGLPanel.h"
#include "viewer/qt/QDQtViewerWindowController.h"
#include "viewer/qt/QDRendererView.h"
#include "viewer/qt/QDViewerWindow.h"
#include "viewer/qt/session/QDQtViewer.h"
#include "viewer/qt/toolbar/QDPlayerPanel.h"

namespace {

constexpr char kQDQtViewerWindowLinkTag[] = "QtViewer";

NIntRect toRect(const QRect& rect) {
    return NIntRect{{rect.x(), rect.y()}, {rect.width(), rect.height()}};
}

QRect toQRect(NIntRect rect) {
    return QRect(int(rect.origin.x), int(rect.origin.y), int(rect.size.width), int(rect.size.height));
}

// A render view's input, handed to the session through its server connection.
class ServerConnectionInput final : public QDRendererViewConnection {
public:
    explicit ServerConnectionInput(QDServerConnection* connection) : connection_(connection) {}
    void sendPointerEvent(uint8_t buttons, int64_t x, int64_t y, bool move) override {
        connection_->sendPointerEvent(buttons, x, y, move);
    }
    // The server connection has no whole-step path: the view falls back to scroll events.
    bool sendWheelSteps(int32_t, int32_t, int64_t, int64_t) override { return false; }
    bool prefersRawWheelDeltas() override { return false; }
    void sendScrollEvent(int64_t x, int64_t y, float horizontal, float vertical, bool precise) override {
        connection_->sendScrollEvent(x, y, horizontal, vertical, precise);
    }
    void rendererViewScaleChanged(float scale, int32_t display) override {
        connection_->rendererViewScaleChanged(scale, display);
    }
    void rendererViewRequestsFocus(int64_t x, int64_t y) override {
        connection_->rendererViewRequestsFocus(x, y);
    }
    void rendererViewRelinquishesFocus() override { connection_->rendererViewRelinquishesFocus(); }
    void rendererViewDragStarted() override { connection_->rendererViewDragStarted(); }

    // A drop is filled into a clipboard of its own on the GUI thread and copied into the session's
    // drag state under the session's lock, which the session's threads hold while they use it.
    NRef<QDClipboard> dragClipboard() override { return appleFeatures() ? nnew<QDClipboard>() : nullptr; }
    int32_t beginDrop(QDClipboard* content) override {
        NRef<QDRemoteConnection> session = connection_->session();
        MQDAppleRFBFeatures* apple = appleFeatures();
        if (!session || !apple || !content) return -1;
        {
            NLockGuard guard(session->lock());
            NRef<QDAppleDrag> drag = apple->dragState();
            NRef<QDClipboard> target = drag ? drag->clipboard() : nullptr;
            if (!target) return -1;
            target->removeAll();
            NRef<NArray> types = NArray::arrayWithArray(content->types().get());
            for (uint64_t i = 0; i < types->count(); ++i) {
                NString* type = ncast<NString>(types->objectAtIndexNoRetain(i));
                if (type) (void)target->setDataForType(type, content->dataForType(type).get());
            }
            NRef<NMutableArray> files = content->fileURLPaths();
            if (files && files->count() > 0) target->setFileURLs(files.get());
        }
        return apple->dropClipboard().code();
    }
    void dragLeft() override {
        if (MQDAppleRFBFeatures* apple = appleFeatures())
            (void)apple->endDrop();  // only logged by the session
    }
    void finishDragOut(NArray* items, NString* target) override {
        if (MQDAppleRFBFeatures* apple = appleFeatures()) (void)apple->sendDraggedFiles(items, target);
    }
    bool supportsTabletEvents() override { return connection_->acceptsTabletEvents(); }
    void sendTabletPointEvent(const NGLTabletPointRecord& record) override {
        QDPTabletPoint point;
        point.x = record.location.x;
        point.y = record.location.y;
        point.pointerId = record.pointerId;
        point.mask = record.validFields;
        point.deviceType = record.penKind;
        point.inContact = record.inContact;
        point.buttons = record.buttons;
        point.tiltX = record.tiltX;
        point.tiltY = record.tiltY;
        point.pressure = record.pressure;
        point.rotation = record.rotation;
        point.absoluteX = record.himetricX;
        point.absoluteY = record.himetricY;
        (void)connection_->sendTabletPoint(point);
    }
    void sendTabletProximityEvent(const NGLTabletProximityRecord& record) override {
        QDPTabletProximity proximity;
        proximity.entering = record.entering;
        proximity.pointerId = record.pointerId;
        proximity.mask = record.validFields;
        proximity.deviceType = record.penKind;
        proximity.x = record.location.x;
        proximity.y = record.location.y;
        proximity.absoluteX = record.himetricX;
        proximity.absoluteY = record.himetricY;
        proximity.tiltX = record.tiltX;
        proximity.tiltY = record.tiltY;
        (void)connection_->sendTabletProximity(proximity);
    }

private:
    MQDAppleRFBFeatures* appleFeatures() {
        NRef<QDRemoteConnection> session = connection_->session();
        return session ? ncast<MQDAppleRFBFeatures>(session.get()) : nullptr;
    }

    NRef<QDServerConnection> connection_;
};

}  // namespace

// The toolbar's commands to the Qt viewer.
class QDQtViewerWindowLink::ToolbarCommands final : public MQDToolbarViewer {
public:
    explicit ToolbarCommands(QDQtViewer* viewer) : viewer_(viewer) {}
    void performAction(NString* action, NObject* param) override { viewer_->performAction(action, param); }
    void minimize() override { viewer_->minimize(); }
    void closeViewer(bool confirm) override { viewer_->closeViewer(confirm); }
    void setToolbarPinned(bool pinned) override { viewer_->setToolbarPinned(pinned); }
    void setFullscreen(bool on) override { viewer_->setFullscreen(on); }

private:
    QDQtViewer* viewer_;  // outlives its windows
};

NRef<QDViewerWindowLink> QDQtViewerWindowLink::make(QDQtViewer* viewer, QDGLRenderer* renderer) {
    if (!viewer || !renderer) return nullptr;
    return NRef<QDViewerWindowLink>(nnew<QDQtViewerWindowLink>(viewer, renderer).get());
}

QDQtViewerWindowLink::QDQtViewerWindowLink(QDQtViewer* viewer, QDGLRenderer* renderer) : renderer_(renderer) {
    auto* window = new QDViewerWindow(viewer);
    NRef<QDRendererView> view = QDRendererView::rendererView(viewer, kQDPreferAutomatic, window);
    if (view) view->setAppSettings(viewer->appSettings().get());
    overlays_.reset(new QDViewerOverlayHost(viewer));
    if (view) view->setOverlayHost(overlays_.get());
    toolbarCommands_.reset(new ToolbarCommands(viewer));
    if (view) toolbar_ = nnew<QDViewerToolbarController>(view.get(), toolbarCommands_.get());
    controller_ = QDQtViewerWindowController::windowControllerWith(window, view.get(), toolbar_.get());
}

QDQtViewerWindowLink::~QDQtViewerWindowLink() {
    teardown();
}

void* QDQtViewerWindowLink::cast(const char* token) {
    N_CAST_AS(QDQtViewerWindowLink)
    return QDViewerWindowLink::cast(token);
}

QDViewerWindow* QDQtViewerWindowLink::viewerWindow() const {
    return controller_ ? controller_->window() : nullptr;
}

QDRendererView* QDQtViewerWindowLink::rendererView() const {
    return controller_ ? controller_->rendererView() : nullptr;
}

NRef<QDGLRenderer> QDQtViewerWindowLink::renderer() {
    return renderer_;
}

QObject* QDQtViewerWindowLink::window() {
    return viewerWindow();
}

int32_t QDQtViewerWindowLink::initWithRenderer() {
    QDRendererView* view = rendererView();
    if (!view) return -1;
    NRef<NError> error;
    const int32_t status = view->initWithRenderer(renderer_.get(), &error);
    lastError_ = status < 0 ? error : nullptr;
    if (status < 0)
        nlog(kQDQtViewerWindowLinkTag, this, kNLogLevelWarn, "render view not made [%d].", status);
    // A model that came before the view had its renderer builds the toolbar now.
    else if (toolbar_ && toolbar_->model())
        toolbar_->setModel(toolbar_->model());
    return status;
}

void QDQtViewerWindowLink::finishSetup(QDServerConnection* serverConnection, bool observe) {
    QDRendererView* view = rendererView();
    QDViewerWindow* shown = viewerWindow();
    if (!view || !shown) return;
    view->applySettings(true);
    view->setViewOnly(observe);
    input_.reset(serverConnection ? new ServerConnectionInput(serverConnection) : nullptr);
    view->setServerConnection(input_.get());
    shown->setCentralWidget(view->widget());
    // A played recording gets its player panel over the remote screen.
    if (serverConnection && serverConnection->isPlayingRecording() && renderer_ && controller_ &&
        !controller_->playerPanel()) {
        if (NRef<QDPlatformHelper> helper = QDPlatformHelper::shared())
            helper->useHighResolutionBitmaps(qApp &&
                                             static_cast<QGuiApplication*>(qApp)->devicePixelRatio() > 1);
        NRef<QDPlayerPanel> panel =
            nnew<QDPlayerPanel>(renderer_.get(), toolbarCommands_.get(), QDPlayerPanel::platformImages());
        controller_->setPlayerPanel(panel.get());
        renderer_->setPanel(panel->panel());
    }
}

void QDQtViewerWindowLink::setContentSize(NIntSize size) {
    if (QDViewerWindow* shown = viewerWindow())
        shown->setContentSize(int(size.width), int(size.height), false);
}

void QDQtViewerWindowLink::setPhysicalMinimumSize(NIntSize size) {
    if (QDViewerWindow* shown = viewerWindow())
        shown->setPhysicalMinimumSize(int(size.width), int(size.height));
}

NIntSize QDQtViewerWindowLink::minimumSize() {
    QDViewerWindow* shown = viewerWindow();
    return shown ? NIntSize{shown->minimumWidth(), shown->minimumHeight()} : NIntSize{0, 0};
}

NIntRect QDQtViewerWindowLink::availableGeometryAt(NIntPoint point) {
    QScreen* screen = QGuiApplication::screenAt(QPoint(int(point.x), int(point.y)));
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? toRect(screen->availableGeometry()) : NIntRect{{0, 0}, {0, 0}};
}

NIntSize QDQtViewerWindowLink::frameExtra() {
    QDViewerWindow* shown = viewerWindow();
    const QSize extra = shown ? shown->frameMargins() : QSize();
    return NIntSize{extra.width(), extra.height()};
}

NIntRect QDQtViewerWindowLink::clientRectFromSaved(NIntRect rect, bool isContentSize) {
    QDViewerWindow* shown = viewerWindow();
    if (!shown) return rect;
    return toRect(shown->clientRectFromSaved(int(rect.origin.x), int(rect.origin.y), int(rect.size.width),
                                             int(rect.size.height), isContentSize));
}

NIntRect QDQtViewerWindowLink::initialGeometry(NIntSize frameBufferSize) {
    QDViewerWindow* shown = viewerWindow();
    return shown ? toRect(shown->initialGeometry(int(frameBufferSize.width), int(frameBufferSize.height)))
                 : NIntRect{{0, 0}, {0, 0}};
}

void QDQtViewerWindowLink::willRestoreGeometry() {
    if (QDViewerWindow* shown = viewerWindow()) shown->willRestoreGeometry();
}

void QDQtViewerWindowLink::setGeometry(NIntRect rect) {
    if (QDViewerWindow* shown = viewerWindow()) shown->setGeometry(toQRect(rect));
}

void QDQtViewerWindowLink::resize(NIntSize size) {
    if (QDViewerWindow* shown = viewerWindow()) shown->resize(int(size.width), int(size.height));
}

void QDQtViewerWindowLink::fitToAspect() {
    if (QDViewerWindow* shown = viewerWindow()) shown->fitToAspect();
}

void QDQtViewerWindowLink::show() {
    if (QDViewerWindow* shown = viewerWindow()) shown->show();
}

void QDQtViewerWindowLink::showNormal() {
    if (QDViewerWindow* shown = viewerWindow()) shown->showNormal();
}

void QDQtViewerWindowLink::showMaximized() {
    if (QDViewerWindow* shown = viewerWindow()) shown->showMaximized();
}

void QDQtViewerWindowLink::showMinimized() {
    if (QDViewerWindow* shown = viewerWindow()) shown->showMinimized();
}

bool QDQtViewerWindowLink::isMaximized() {
    QDViewerWindow* shown = viewerWindow();
    return shown && shown->isMaximized();
}

bool QDQtViewerWindowLink::isMinimized() {
    QDViewerWindow* shown = viewerWindow();
    return shown && !shown->notMinimized();
}

void QDQtViewerWindowLink::enterFullScreen() {
    if (QDViewerWindow* shown = viewerWindow()) shown->enterFullScreen();
}

void QDQtViewerWindowLink::raise() {
    if (QDViewerWindow* shown = viewerWindow()) shown->raise();
}

void QDQtViewerWindowLink::activate() {
    if (QDViewerWindow* shown = viewerWindow()) shown->activateWindow();
}

bool QDQtViewerWindowLink::isActiveWindow() {
    QDViewerWindow* shown = viewerWindow();
    return shown && shown->isActiveWindow();
}

void QDQtViewerWindowLink::setTitle(const QString& title) {
    if (QDViewerWindow* shown = viewerWindow()) shown->setWindowTitle(title);
}

void QDQtViewerWindowLink::setConfirmClose(bool confirm) {
    if (QDViewerWindow* shown = viewerWindow()) shown->setConfirmClose(confirm);
}

void QDQtViewerWindowLink::close() {
    if (QDViewerWindow* shown = viewerWindow()) (void)shown->close();
}

NRef<NDictionary> QDQtViewerWindowLink::windowState() {
    QDViewerWindow* shown = viewerWindow();
    return shown ? NRef<NDictionary>(shown->windowStateRecord().get()) : nullptr;
}

uint64_t QDQtViewerWindowLink::nativeWindowId() {
    QDViewerWindow* shown = viewerWindow();
    return shown ? shown->nativeWindowId() : 0;
}

bool QDQtViewerWindowLink::canResizeWindowToContent() {
    QDRendererView* view = rendererView();
    return view && view->canResizeWindowToContent();
}

void QDQtViewerWindowLink::showDisplaySleepNotifier(bool sleeping) {
    QDRendererView* view = rendererView();
    if (!view) return;
    if (sleeping)
        view->showDisplaySleepNotifier();
    else
        view->hideDisplaySleepNotifier();
}

void QDQtViewerWindowLink::startDrag(QMimeData* mime, const QImage& picture) {
    if (QDRendererView* view = rendererView())
        view->startDrag(mime, picture);
    else
        QDViewerWindowLink::startDrag(mime, picture);
}

void QDQtViewerWindowLink::finishDragOut(NArray* items, NString* target) {
    if (QDRendererView* view = rendererView()) view->finishDragOut(items, target);
}

void QDQtViewerWindowLink::releaseDragPointer() {
    if (QDRendererView* view = rendererView()) view->releaseDragPointer();
}

void QDQtViewerWindowLink::updatePlayerPanel(NDictionary* state, bool show) {
    QDPlayerPanel* panel = controller_ ? ncast<QDPlayerPanel>(controller_->playerPanel()) : nullptr;
    if (!panel) return;
    panel->updateWithState(state);
    if (show && panel->panel()) panel->panel()->showAndScheduleHide();
}

void QDQtViewerWindowLink::setToolbarModel(NDictionary* model) {
    NObject* toolbar = controller_ ? controller_->toolbarController() : nullptr;
    if (MQDToolbarModelSink* sink = toolbar ? ncast<MQDToolbarModelSink>(toolbar) : nullptr)
        sink->setModel(model);
}

void QDQtViewerWindowLink::setRecordingTime(NString* text) {
    NObject* toolbar = controller_ ? controller_->toolbarController() : nullptr;
    if (MQDToolbarModelSink* sink = toolbar ? ncast<MQDToolbarModelSink>(toolbar) : nullptr)
        sink->setRecordingTime(text);
}

void QDQtViewerWindowLink::setToolbarPinnedDefaults(bool windowed, bool fullscreen) {
    if (QDRendererView* view = rendererView()) view->setToolbarPinnedDefaults(windowed, fullscreen);
}

void QDQtViewerWindowLink::setToolbarPinned(bool pinned, bool forced) {
    if (QDRendererView* view = rendererView()) view->setToolbarPinned(pinned, forced);
}

bool QDQtViewerWindowLink::isViewFullscreen() {
    QDRendererView* view = rendererView();
    return view && view->isFullscreen();
}

void QDQtViewerWindowLink::setViewFullscreen(bool on) {
    if (QDRendererView* view = rendererView()) view->setFullscreen(on);
}

void QDQtViewerWindowLink::sendPointerMovedAtCursor() {
    if (QDRendererView* view = rendererView()) view->sendPointerMovedAtCursor();
}

void QDQtViewerWindowLink::showWindowOnce() {
    if (QDRendererView* view = rendererView()) view->showWindowOnce(true);
}

void QDQtViewerWindowLink::requestRender(bool forced) {
    if (QDRendererView* view = rendererView()) view->requestRender(forced);
}

void QDQtViewerWindowLink::afterNextPicture(std::function<void()> work) {
    if (QDRendererView* view = rendererView())
        view->afterNextPresent(std::move(work));
    else if (work)
        work();
}

void QDQtViewerWindowLink::showLockNotifier(bool locked) {
    if (QDRendererView* view = rendererView()) view->showLockNotifier(locked);
}

void QDQtViewerWindowLink::showObserveNotifier(bool inputReady) {
    if (QDRendererView* view = rendererView()) view->showObserveNotifier(inputReady);
}

void QDQtViewerWindowLink::zoomToFit() {
    if (QDRendererView* view = rendererView()) view->zoomToFit();
}

void QDQtViewerWindowLink::zoomActualSize() {
    if (QDRendererView* view = rendererView()) view->zoomActualSize();
}

void QDQtViewerWindowLink::setAutofocus(bool on) {
    if (QDRendererView* view = rendererView()) view->setAutofocus(on);
}

void QDQtViewerWindowLink::startRendering() {
    if (QDRendererView* view = rendererView()) view->startRendering();
}

void QDQtViewerWindowLink::dropLock() {
    if (QDRendererView* view = rendererView()) view->dropLock(true);
}

void QDQtViewerWindowLink::setViewOnly(bool on) {
    if (QDRendererView* view = rendererView()) view->setViewOnly(on);
}

void QDQtViewerWindowLink::setViewFocused(bool focused) {
    if (QDRendererView* view = rendererView()) view->setFocused(focused);
}

void QDQtViewerWindowLink::setAutoRendering(bool on) {
    if (QDRendererView* view = rendererView()) view->setAutoRendering(on);
}

void QDQtViewerWindowLink::updateLayerScales(bool withZoomState) {
    QDRendererView* view = rendererView();
    if (!view) return;
    if (withZoomState)
        view->updateLayerScalesAndZoomState();
    else
        view->updateLayerScales();
}

bool QDQtViewerWindowLink::fitToActualSize() {
    QDViewerWindow* shown = viewerWindow();
    return shown && shown->fitToActualSize();
}

NRef<NBitmap> QDQtViewerWindowLink::snapshotBitmap(NIntSize size) {
    QDRendererView* view = rendererView();
    return view ? view->snapshotBitmap(size) : nullptr;
}

void QDQtViewerWindowLink::setCursorImage(NBitmap* bitmap, NIntPoint hotSpot, double scale) {
    if (QDRendererView* view = rendererView()) view->setCursorImage(bitmap, hotSpot, scale);
}

void QDQtViewerWindowLink::setCursorPosition(NIntPoint point) {
    if (QDRendererView* view = rendererView()) view->setCursorPosition(point);
}

void QDQtViewerWindowLink::setShowLocalCursor(bool show) {
    if (QDRendererView* view = rendererView()) view->setShowLocalCursor(show);
}

void QDQtViewerWindowLink::frameBufferSizeChanged(NIntSize size) {
    if (QDRendererView* view = rendererView()) view->frameBufferSizeChanged(size);
}

void QDQtViewerWindowLink::showAlert(const QString& text) {
    QDRendererView* view = rendererView();
    if (!view) return;
    if (text.isNull()) {
        view->showAlert(nullptr);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    view->showAlert(utf8.constData());
}

void QDQtViewerWindowLink::hideShortcutTooltip() {
    if (QDRendererView* view = rendererView()) view->hideShortcutTooltip();
}

void QDQtViewerWindowLink::showClipboardNotice(int32_t notice) {
    if (QDRendererView* view = rendererView()) view->showClipboardNotifier(notice);
}

void QDQtViewerWindowLink::setRecordingIndicatorVisible(bool on) {
    if (QDRendererView* view = rendererView()) view->setRecordingIndicatorVisible(on);
}

void QDQtViewerWindowLink::showConnectionInfoPanel(NBitmap* image, NString* title, NString* text,
                                                   NString* rows) {
    if (QDRendererView* view = rendererView()) view->showConnectionInfoPanel(image, title, text, rows);
}

void QDQtViewerWindowLink::hideConnectionInfoPanel() {
    if (QDRendererView* view = rendererView()) view->hideConnectionInfoPanel();
}

void QDQtViewerWindowLink::setViewResizeable(bool on) {
    if (QDRendererView* view = rendererView()) view->setViewResizeable(on);
}

NIntSize QDQtViewerWindowLink::viewPixelSize() {
    QDRendererView* view = rendererView();
    QWidget* widget = view ? view->widget() : nullptr;
    if (!widget) return NIntSize{0, 0};
    const double ratio = qApp ? static_cast<QGuiApplication*>(qApp)->devicePixelRatio() : 1.0;
    return NIntSize{int64_t(std::floor(widget->width() * ratio + 0.5)),
                    int64_t(std::floor(widget->height() * ratio + 0.5))};
}

void QDQtViewerWindowLink::teardown() {
    // The view may outlive the link (its widget holds it): it lets go of the link's image store first.
    if (QDRendererView* view = rendererView()) view->setOverlayHost(nullptr);
    if (controller_) {
        NRef<QDQtViewerWindowController> controller = controller_;
        controller_ = nullptr;
        controller->teardown();
    }
    toolbar_ = nullptr;
    input_.reset();
}
