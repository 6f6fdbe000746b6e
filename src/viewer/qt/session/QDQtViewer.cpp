#include "viewer/qt/session/QDQtViewer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/QDDesktopIntegration.h"
#include "connection/MQDAppleRFBFeatures.h"
#include "connection/MQDClipboardOperations.h"
#include "connection/MQDPlaybackControl.h"
#include "connection/MQDPrinting.h"
#include "connection/MQDRemoteConnectionRFB.h"
#include "connection/MQDScreenLocking.h"
#include "connection/QDRemoteConnection.h"
#include "connection/QDRemoteConnectionInfo.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRange.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/thread/NSelectorList.h"
#include "keyboard/QDKeyboardManager.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/coders/NImageCoder.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "viewer/QDViewerWindowState.h"
#include "viewer/qt/QDViewerWindow.h"
#include "viewer/qt/actions/QDViewerActionsModel.h"
#include "viewer/qt/actions/QDViewerModelNames.h"

namespace {

constexpr char kQDQtViewerTag[] = "QtViewer";

#define kWindowStateKey NSTR("windowState")
#define kIsGeometryKey NSTR("isGeometry")
#define kToolbarPinnedKey NSTR("isToolbarPinned")
#define kToolbarPinnedFullscreenKey NSTR("isToolbarPinnedFullscreen")
#define kStartFullscreenKey NSTR("kRFBServerSettingsKeyViewerStartFullscreen")
#define kViewResizeableKey NSTR("isViewResizeable")

constexpr int32_t kConnectionModeObserve = 0;
constexpr int32_t kConnectionModeControl = 1;
constexpr int32_t kWindowMakeFailed = -1;

QDQtViewer::WindowMaker& defaultMaker() {
    static QDQtViewer::WindowMaker maker;
    return maker;
}

int64_t roundHalfUp(double value) {
    return int64_t(std::floor(value + 0.5));
}

// Copies a picture (RGBA32 or BGRA32) into an RGBA32 bitmap at (left, top), clipped to the target.
void drawBitmapAt(NBitmap* target, NBitmap* source, int64_t left, int64_t top) {
    const int32_t format = source->pixelFormat();
    if (format != NBitmapFormatRGBA32 && format != NBitmapFormatBGRA32) return;
    const NIntSize from = source->size();
    const NIntSize to = target->size();
    source->lockPixels();
    target->lockPixels();
    const uint8_t* pixels = source->pixelData();
    for (int64_t y = 0; pixels && y < from.height; ++y) {
        const int64_t ty = top + y;
        if (ty < 0 || ty >= to.height) continue;
        const int64_t row = source->flipped() ? from.height - 1 - y : y;
        const uint8_t* in = pixels + row * source->bytesPerRow();
        uint8_t* out = target->pixelData() + ty * target->bytesPerRow();
        for (int64_t x = 0; x < from.width; ++x) {
            const int64_t tx = left + x;
            if (tx < 0 || tx >= to.width) continue;
            const uint8_t* p = in + x * 4;
            uint8_t* q = out + tx * 4;
            const bool swap = format == NBitmapFormatBGRA32;
            q[0] = swap ? p[2] : p[0];
            q[1] = p[1];
            q[2] = swap ? p[0] : p[2];
            q[3] = 0xFF;
        }
    }
    target->unlockPixels();
    source->unlockPixels();
}

bool appSpecificBool(NDictionary* app, NString* key, bool fallback) {
    NRef<NObject> value = app ? app->objectForKey(key) : nullptr;
    NNumber* number = ncast<NNumber>(value.get());
    return number ? number->boolValue() : fallback;
}

}  // namespace

NObject* QDQtViewer::create() {
    return new QDQtViewer();
}

QDQtViewer::QDQtViewer() : windowControllers_(NMutableArray::array()) {
    nlog(kQDQtViewerTag, this, kNLogLevelDebug, "ctor.");
}

QDQtViewer::~QDQtViewer() {
    nlog(kQDQtViewerTag, this, kNLogLevelDebug, "dtor.");
    cleanup();
}

void* QDQtViewer::cast(const char* token) {
    N_CAST_AS(QDQtViewer)
    return QDViewerWithActions::cast(token);
}

void QDQtViewer::setDefaultWindowMaker(WindowMaker maker) {
    defaultMaker() = std::move(maker);
}

QDViewerWindowLink* QDQtViewer::linkAt(uint64_t index) const {
    return ncast<QDViewerWindowLink>(windowControllers_->objectAtIndexNoRetain(index));
}

// ---- set-up ----

NRef<QDGLRendererHolder> QDQtViewer::rendererHolder() {
    NRef<QDServerConnection> connection = serverConnection();
    if (!connection) return nullptr;
    NRef<MQDPRenderer> renderer;
    NRef<QDRemoteConnection> remote = session();
    if (remote) renderer = remote->renderer();
    if (!renderer) renderer = connection->renderer();
    return NRef<QDGLRendererHolder>(renderer ? ncast<QDGLRendererHolder>(renderer.get()) : nullptr);
}

bool QDQtViewer::effectiveObserveMode() {
    // Without the setting sessions start in control, as the Dispatcher starts them.
    NRef<NAppSettings> settings = appSettings();
    const int64_t mode = settings && settings->hasObjectForKey(kQDViewerKeyDefaultConnectionMode)
                             ? settings->longLongForKey(kQDViewerKeyDefaultConnectionMode)
                             : kConnectionModeControl;
    return mode == kConnectionModeObserve || initialObserveMode_;
}

// The holder makes the view the session's first layer will go into now (`prepare`; the session adds
// that layer once its handshake is through): the view's window, render view and toolbar are built
// while the session connects and goes through its handshake, and shown at initializeViewer.
void QDQtViewer::prepareViewer(bool observe) {
    if (prepared_ || holder_) return;
    NRef<QDQtViewer> keep(this);
    holder_ = rendererHolder();
    if (!holder_) return;
    nlog(kQDQtViewerTag, this, kNLogLevelDebug, "preparing the viewer's windows while the session connects.");
    prepared_ = true;
    initialObserveMode_ = observe;
    holder_->addRendererCreatedListener(
        NSelectorBase::selectorWithMethod(this, &QDQtViewer::onRendererCreated).get());
    NRef<NArray> renderers = holder_->renderers();
    for (uint64_t i = 0; renderers && i < renderers->count(); ++i)
        if (QDGLRenderer* renderer = ncast<QDGLRenderer>(renderers->objectAtIndexNoRetain(i)))
            createWindow(renderer);
    // On this thread the holder tells its listeners at once: the new view's window is made here.
    if (!renderers || renderers->count() == 0) (void)holder_->prepare();
}

void QDQtViewer::initializeViewer(bool observe) {
    nlog(kQDQtViewerTag, this, kNLogLevelDebug, ">>>>>>>> initializing viewer.");
    NRef<QDQtViewer> keep(this);
    holder_ = rendererHolder();
    if (holder_) {
        if (!prepared_)
            holder_->addRendererCreatedListener(
                NSelectorBase::selectorWithMethod(this, &QDQtViewer::onRendererCreated).get());
        holder_->addLayerAddedListener(
            NSelectorBase::selectorWithMethod(this, &QDQtViewer::onLayerAdded).get());
        holder_->addRendererRemovedListener(
            NSelectorBase::selectorWithMethod(this, &QDQtViewer::onRendererRemoved).get());
    } else {
        nlog(kQDQtViewerTag, this, kNLogLevelWarn,
             "the session has no renderer holder; no window will show it.");
    }
    appSettingsChanged();
    initialObserveMode_ = observe;
    const bool effective = effectiveObserveMode();
    NRef<QDServerConnection> connection = serverConnection();
    if (connection) connection->setObserveMode(effective);
    if (!isDefaultSyncClipboard() && !isPlayback()) {
        NRef<RFBServerSettings> settings = serverSettings();
        NRef<QDRemoteConnection> remote = session();
        if (settings && remote) {
            (void)settings->setObjectForKey(NNumber::numberWithBool(false).get(),
                                            kRFBKeyClipboardIsAutoSyncEnabled);
            (void)remote->applyLiveSettings(settings.get());
        }
    }
    QDViewerWithActions::initializeViewer(effective);
    initialized_ = true;
    if (const int32_t failure = pendingWindowFailure_) {
        pendingWindowFailure_ = 0;
        viewerFailureCallbacks().perform(NRef<NObject>(this), failure);
    }
    // Windows built while the viewer was prepared get the keyboard hook now.
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->viewReady) installKeyboardHook();
    // Renderers (and layers) the holder made before the viewer listened get their windows now.
    if (holder_) {
        NRef<NArray> renderers = holder_->renderers();
        for (uint64_t i = 0; renderers && i < renderers->count(); ++i) {
            QDGLRenderer* renderer = ncast<QDGLRenderer>(renderers->objectAtIndexNoRetain(i));
            bool known = false;
            for (uint64_t j = 0; j < windowControllers_->count(); ++j)
                known = known || linkAt(j)->renderer().get() == renderer;
            if (renderer && !known) createWindow(renderer);
        }
        NRef<NArray> layers = holder_->layers();
        if (layers && layers->count() > 0) frameBufferReady();
    }
    nlog(kQDQtViewerTag, this, kNLogLevelDebug, "<<<<<<<< initialized viewer.");
}

void QDQtViewer::setCursorImage(NObject* image, NIntPoint hotspot, double scale, NPoint position) {
    NBitmap* bitmap = ncast<NBitmap>(image);
    const NIntSize size = bitmap ? bitmap->size() : NIntSize{0, 0};
    nlog(kQDQtViewerTag, this, kNLogLevelDebug,
         "initializing cursor: bmp {%p}, size [%dx%d], hotspot [%d, %d], scale [%.3f].",
         static_cast<void*>(bitmap), int(size.width), int(size.height), int(hotspot.x), int(hotspot.y),
         scale);
    if (!bitmap) return;
    const bool placed =
        position.x >= 0 && position.y >= 0 && std::isfinite(position.x) && std::isfinite(position.y);
    NRef<NArray> links = NArray::arrayWithArray(windowControllers_.get());
    for (uint64_t i = 0; i < links->count(); ++i) {
        QDViewerWindowLink* link = ncast<QDViewerWindowLink>(links->objectAtIndexNoRetain(i));
        if (!link->isLive()) continue;
        link->setCursorImage(bitmap, hotspot, scale);
        if (placed) link->setCursorPosition(NIntPoint{int64_t(position.x), int64_t(position.y)});
    }
}

// A window that failed while the viewer was only prepared is reported once the viewer is initialized:
// nobody listens before (the server connection attaches at initializeViewer).
void QDQtViewer::reportWindowFailure(int32_t status) {
    if (!initialized_) {
        if (!pendingWindowFailure_) pendingWindowFailure_ = status;
        return;
    }
    viewerFailureCallbacks().perform(NRef<NObject>(this), status);
}

void QDQtViewer::onRendererCreated(NRef<MQDPWindowedRenderer> renderer) {
    QDGLRenderer* shown = renderer ? ncast<QDGLRenderer>(renderer.get()) : nullptr;
    if (shown) createWindow(shown);
}

void QDQtViewer::onLayerAdded() {
    frameBufferReady();
}

void QDQtViewer::onRendererRemoved(NRef<MQDPWindowedRenderer> renderer) {
    rendererRemoved(renderer ? ncast<QDGLRenderer>(renderer.get()) : nullptr);
}

void QDQtViewer::createWindow(QDGLRenderer* renderer) {
    if (!renderer || !serverConnection()) return;
    NRef<QDQtViewer> keep(this);
    const WindowMaker& maker = windowMaker_ ? windowMaker_ : defaultMaker();
    NRef<QDViewerWindowLink> link = maker ? maker(this, renderer) : nullptr;
    if (!link) {
        nlog(kQDQtViewerTag, this, kNLogLevelWarn, "no window could be made for the renderer.");
        reportWindowFailure(kWindowMakeFailed);
        return;
    }
    const bool observe = effectiveObserveMode();
    windowControllers_->addObject(link.get());
    const int32_t status = link->initWithRenderer();
    if (status < 0) {
        // The controller stays in the list; cleanup tears it down. The window is never shown.
        NRef<NError> error = link->lastError();
        nlog(kQDQtViewerTag, this, kNLogLevelWarn, "render view failed [%d]: %N", status,
             error ? error->localizedDescription().get() : nullptr);
        reportWindowFailure(status);
        return;
    }
    link->viewReady = true;
    // Until the session's first picture is in it, the window's first showing is not what the start
    // waits for: the start's remaining work (the main window of a start with a link, the network
    // services) comes after the picture (attachToConnection).
    if (!isPlayback() && !attachedSession_)
        if (QObject* window = link->window()) window->setProperty(kQDAwaitsFirstPictureProperty, true);
    link->finishSetup(serverConnection().get(), observe);
    // Not while the viewer is only prepared: the user may be typing into the session's credential
    // questions then.
    if (initialized_) installKeyboardHook();
    rebuildActionsModel();
}

void QDQtViewer::installKeyboardHook() {
    if (keyboardHookInstalled_ || isPlayback()) return;
    keyboardHookInstalled_ = true;
    if (hookInstaller_) {
        hookInstaller_();
    } else {
        NRef<QDKeyboardManager> keyboard = QDKeyboardManager::shared();
        if (keyboard) keyboard->installHook();
    }
}

// ---- sizing and showing ----

bool QDQtViewer::restoreWindowState(QDViewerWindowLink* link, NDictionary* state) {
    bool restored = false;
    QDSavedWindowState saved;
    if (state && QDViewerWindowState::read(state, &saved)) {
        const bool isGeometry = appSpecificBool(state, kIsGeometryKey, false);
        const bool isContent = !isGeometry && saved.hasContentSize;
        NIntSize minimum = link->minimumSize();
        int64_t width = isContent ? saved.contentWidth : saved.width;
        int64_t height = isContent ? saved.contentHeight : saved.height;
        width = std::max(width, minimum.width);
        height = std::max(height, minimum.height);
        int64_t x = saved.x;
        int64_t y = saved.y;
        const NIntRect available = link->availableGeometryAt(NIntPoint{x, y});
        const NIntSize extra = link->frameExtra();
        const int64_t left = available.origin.x;
        const int64_t top = available.origin.y;
        if (x < left || x > left + available.size.width) x = left + extra.width / 2;
        if (y < top || y > top + available.size.height) y = top + extra.height;
        NIntRect rect{{x, y}, {width, height}};
        if (!isGeometry) rect = link->clientRectFromSaved(rect, isContent);
        if (rect.size.width != 0 && rect.size.height != 0) {
            nlog(kQDQtViewerTag, this, kNLogLevelDebug, "restoring geometry: (%d, %d) %dx%d.",
                 int(rect.origin.x), int(rect.origin.y), int(rect.size.width), int(rect.size.height));
            link->willRestoreGeometry();
            link->setGeometry(rect);
            if (link->canResizeWindowToContent()) link->fitToAspect();
            restored = true;
        }
    }
    if (state && state->objectForKey(NSTR("windowWidth")) && state->objectForKey(NSTR("windowHeight")) &&
        QGuiApplication::platformName() == QLatin1String("wayland")) {
        NIntSize minimum = link->minimumSize();
        link->resize(NIntSize{std::max<int64_t>(minimum.width, 0), std::max<int64_t>(minimum.height, 0)});
        link->fitToAspect();
        restored = true;
    }
    return restored;
}

void QDQtViewer::frameBufferReady() {
    NRef<QDQtViewer> keep(this);
    const bool observe = effectiveObserveMode();
    NRef<NArray> links = NArray::arrayWithArray(windowControllers_.get());
    for (uint64_t i = 0; i < links->count(); ++i) {
        NRef<QDViewerWindowLink> link(ncast<QDViewerWindowLink>(links->objectAtIndexNoRetain(i)));
        if (!link->isLive() || link->initialized || !link->viewReady) continue;
        NRef<QDGLRenderer> renderer = link->renderer();
        const NIntRect content = renderer->contentRect();
        nlog(kQDQtViewerTag, this, kNLogLevelDebug, "initializing viewer, fb [%dx%d].",
             int(content.size.width), int(content.size.height));
        link->setContentSize(content.size);
        link->setPhysicalMinimumSize(content.size);
        bool restored = false;
        NRef<RFBServerSettings> settings = serverSettings();
        NRef<NDictionary> app = settings ? settings->genericAppSpecificSettings() : nullptr;
        if (app) {
            const bool pinned = appSpecificBool(app.get(), kToolbarPinnedKey, true);
            const bool pinnedFullscreen = appSpecificBool(app.get(), kToolbarPinnedFullscreenKey, false);
            link->setToolbarPinnedDefaults(pinned, pinnedFullscreen);
            link->setToolbarPinned(pinned, true);
        } else {
            link->setToolbarPinned(true, true);
        }
        // A display that returns in the same session gets the geometry its window had, whether or
        // not the computer's settings hold stored states.
        const int64_t display = link->displayIdentifier();
        NRef<NDictionary> state = QDViewerWindowState::recordForDisplay(closedWindowStates_.get(), display);
        if (!state && app) {
            NRef<NDictionary> states = app->dictionaryForKey(kWindowStateKey);
            state = QDViewerWindowState::recordForDisplay(states.get(), display);
        }
        restored = restoreWindowState(link.get(), state.get());
        if (!restored) {
            const NIntRect rect = link->initialGeometry(content.size);
            nlog(kQDQtViewerTag, this, kNLogLevelDebug, "initial viewer geometry [(%d, %d) %dx%d].",
                 int(rect.origin.x), int(rect.origin.y), int(rect.size.width), int(rect.size.height));
            link->setGeometry(rect);
        }
        link->showWindowOnce();
        link->requestRender(true);
        if (settings && settings->boolForKey(kStartFullscreenKey))
            setFullscreen(true);
        else
            link->show();
        link->activate();
        NRef<QDRemoteConnection> remote = session();
        MQDScreenLocking* locking = remote ? ncast<MQDScreenLocking>(remote.get()) : nullptr;
        if (locking && locking->isScreenLocked())
            link->showLockNotifier(true);
        else if (observe)
            link->showObserveNotifier(remote && remote->isInputReady());
        link->zoomToFit();
        link->setAutofocus(isAutofocusEnabled());
        link->startRendering();
        link->initialized = true;
    }
    updateWindowTitle();
    applyLocalCursor();
    applySessionSettings(isObserveMode());
}

void QDQtViewer::rendererRemoved(QDGLRenderer* renderer) {
    if (!renderer) return;
    NRef<QDQtViewer> keep(this);
    for (uint64_t i = 0; i < windowControllers_->count(); ++i) {
        NRef<QDViewerWindowLink> link(linkAt(i));
        if (link->renderer().get() != renderer) continue;
        NRef<NArray> layers = renderer->layers();
        link->setConfirmClose(layers && layers->count() > 0);
        link->close();
        return;
    }
}

// ---- closing ----

NRef<QDViewerWindowLink> QDQtViewer::controllerForWindow(QObject* window) {
    for (uint64_t i = 0; window && i < windowControllers_->count(); ++i)
        if (linkAt(i)->window() == window) return NRef<QDViewerWindowLink>(linkAt(i));
    return nullptr;
}

void QDQtViewer::windowClosed(QObject* window) {
    nlog(kQDQtViewerTag, this, kNLogLevelDebug, "viewer window closed: 0x%llx",
         static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
    if (closing_) return;
    NRef<QDQtViewer> keep(this);
    NRef<QDServerConnection> connection = serverConnection();
    if (!window) {
        if (connection) connection->viewerDidClose(NDictionary::dictionary().get());
        return;
    }
    NRef<QDViewerWindowLink> link = controllerForWindow(window);
    if (!link) return;
    if (activeWindowController_ == link) activeWindowController_ = nullptr;
    if (link->isLive()) {
        closing_ = true;
        activeWindowController_ = nullptr;
        NRef<NMutableDictionary> states = NMutableDictionary::dictionary();
        NRef<NArray> links = NArray::arrayWithArray(windowControllers_.get());
        for (uint64_t i = 0; i < links->count(); ++i) {
            QDViewerWindowLink* other = ncast<QDViewerWindowLink>(links->objectAtIndexNoRetain(i));
            if (!other->isLive()) continue;
            NRef<NDictionary> state = other->windowState();
            if (state)
                QDViewerWindowState::setRecordForDisplay(states.get(), other->displayIdentifier(),
                                                         state.get());
        }
        for (uint64_t i = 0; i < links->count(); ++i) {
            QDViewerWindowLink* other = ncast<QDViewerWindowLink>(links->objectAtIndexNoRetain(i));
            if (other == link.get()) continue;
            other->setConfirmClose(false);
            other->close();
        }
        if (connection) connection->viewerDidClose(states.get());
        return;
    }
    if (!closedWindowStates_) closedWindowStates_ = NMutableDictionary::dictionary();
    const int64_t display = link->displayIdentifier();
    NRef<NDictionary> state = link->windowState();
    if (state) {
        QDViewerWindowState::setRecordForDisplay(closedWindowStates_.get(), display, state.get());
    } else {
        QDViewerWindowState::setRecordForDisplay(closedWindowStates_.get(), display, nullptr);
        nlog(kQDQtViewerTag, this, kNLogLevelDebug, "Window state is null. (rem)");
    }
    link->teardown();
    windowControllers_->removeObject(link.get());
    if (windowControllers_->count() == 0 && connection) connection->viewerDidClose(nullptr);
}

void QDQtViewer::closeViewer(bool confirm) {
    nlog(kQDQtViewerTag, this, kNLogLevelDebug, "closing viewer.");
    NRef<QDQtViewer> keep(this);
    if (windowControllers_->count() == 0) {
        windowClosed(static_cast<QObject*>(nullptr));
        return;
    }
    NRef<NArray> links = NArray::arrayWithArray(windowControllers_.get());
    for (uint64_t i = 0; i < links->count(); ++i) {
        NRef<QDViewerWindowLink> link(ncast<QDViewerWindowLink>(links->objectAtIndexNoRetain(i)));
        // A window closed through an earlier one (or torn down by the owner's cleanup) is done.
        if (closing_ || windowControllers_->indexOfObject(link.get()) == NNotFound) break;
        const bool live = link->isLive();
        link->setConfirmClose(confirm);
        link->close();
        if (confirm && live) break;
    }
}

void QDQtViewer::teardownAll() {
    NRef<NArray> links = NArray::arrayWithArray(windowControllers_.get());
    for (uint64_t i = 0; i < links->count(); ++i)
        ncast<QDViewerWindowLink>(links->objectAtIndexNoRetain(i))->teardown();
    windowControllers_->removeAllObjects();
}

void QDQtViewer::cleanup() {
    // No holder event may reach the viewer once its owner let it go.
    if (holder_) holder_->removeListenersForTarget(this);
    holder_ = nullptr;
    // Nor any session event.
    detachFromSession();
    activeWindowController_ = nullptr;
    teardownAll();
    QDViewerWithActions::cleanup();
}

int32_t QDQtViewer::shouldConfirmClose() {
    const int32_t reason = QDViewerWithActions::shouldConfirmClose();
    if (reason == kQDViewerCloseReasonNone && !closing_ && liveWindowCount() > 1)
        return kQDViewerCloseReasonSeveralWindows;
    return reason;
}

bool QDQtViewer::wantsToCancelTermination() {
    return !closing_ && !isPlayback() && liveWindowCount() > 0;
}

// ---- window operations ----

void QDQtViewer::setFullscreen(bool on) {
    nlog(kQDQtViewerTag, this, kNLogLevelInfo, "fullscreen set to [%d].", on ? 1 : 0);
    NRef<NArray> links = NArray::arrayWithArray(windowControllers_.get());
    if (isFullscreen() && !on) {
        setFullscreenFlag(false);
        for (uint64_t i = 0; i < links->count(); ++i) {
            QDViewerWindowLink* link = ncast<QDViewerWindowLink>(links->objectAtIndexNoRetain(i));
            if (!link->isLive()) continue;
            link->setViewFullscreen(false);
            if (link->wasMaximized)
                link->showMaximized();
            else
                link->showNormal();
            link->wasMaximized = false;
            link->sendPointerMovedAtCursor();
        }
    } else if (!isFullscreen() && on) {
        for (uint64_t i = 0; i < links->count(); ++i) {
            QDViewerWindowLink* link = ncast<QDViewerWindowLink>(links->objectAtIndexNoRetain(i));
            if (!link->isLive()) continue;
            link->wasMaximized = link->isMaximized();
            link->setViewFullscreen(true);
            link->enterFullScreen();
            link->sendPointerMovedAtCursor();
        }
        setFullscreenFlag(true);
    }
    rebuildActionsModel();
}

void QDQtViewer::setToolbarPinned(bool pinned) {
    nlog(kQDQtViewerTag, this, kNLogLevelInfo, "set toolbar pinned to [%d].", pinned ? 1 : 0);
    NRef<RFBServerSettings> settings = serverSettings();
    if (settings) {
        NRef<NDictionary> old = settings->genericAppSpecificSettings();
        NRef<NMutableDictionary> app = old ? old->mutableDictionaryCopy() : NMutableDictionary::dictionary();
        const bool fullscreenView = windowControllers_->count() > 0 && linkAt(0)->isViewFullscreen();
        app->setObjectForKey(NNumber::numberWithBool(pinned).get(),
                             fullscreenView ? kToolbarPinnedFullscreenKey : kToolbarPinnedKey);
        settings->setGenericAppSpecificSettings(app.get());
        NRef<QDRemoteConnection> remote = session();
        if (remote) (void)remote->applyLiveSettings(settings.get());
    }
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->setToolbarPinned(pinned, false);
    rebuildActionsModel();
}

void QDQtViewer::minimize() {
    nlog(kQDQtViewerTag, this, kNLogLevelInfo, "minimize");
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->showMinimized();
}

void QDQtViewer::bringToFront() {
    NRef<NArray> links = NArray::arrayWithArray(windowControllers_.get());
    for (uint64_t i = 0; i < links->count(); ++i) {
        QDViewerWindowLink* link = ncast<QDViewerWindowLink>(links->objectAtIndexNoRetain(i));
        if (!link->isLive()) continue;
        if (link->isMinimized()) link->showNormal();
        link->raise();
        link->activate();
    }
}

void QDQtViewer::setFocused(bool focused) {
    if (isInputLockIndicatorEnabled()) updateWindowTitle();
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->setViewFocused(focused);
}

void QDQtViewer::dropInputLock() {
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->dropLock();
}

int64_t QDQtViewer::liveWindowCount() {
    int64_t count = 0;
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) ++count;
    return count;
}

NIntSize QDQtViewer::frameBufferSize() {
    NRef<QDGLRendererHolder> holder = serverConnection() ? rendererHolder() : nullptr;
    return holder ? holder->contentRect().size : NIntSize{0, 0};
}

uint64_t QDQtViewer::nativeWindowId() {
    return windowControllers_->count() > 0 ? linkAt(0)->nativeWindowId() : 0;
}

NRef<NData> QDQtViewer::captureScreenshot(int32_t maxWidth, int32_t maxHeight) {
    std::vector<QDViewerWindowLink*> live;
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) live.push_back(linkAt(i));
    NRef<NBitmap> bitmap;
    if (live.size() == 1) {
        bitmap = live[0]->snapshotBitmap(NIntSize{maxWidth, maxHeight});
    } else if (live.size() > 1) {
        bitmap = desktopSnapshot(live, maxWidth, maxHeight);
    }
    NRef<NMutableData> data = bitmap ? NMutableData::data() : nullptr;
    if (!data || NImageEncoder::encodeImage(bitmap.get(), data.get(), 0).failed()) {
        nlog(kQDQtViewerTag, this, kNLogLevelWarn, "failed to capture screenshot with size [%dx%d].",
             maxWidth, maxHeight);
        return nullptr;
    }
    return NRef<NData>(data.get());
}

NRef<NBitmap> QDQtViewer::desktopSnapshot(const std::vector<QDViewerWindowLink*>& live, int32_t& maxWidth,
                                          int32_t& maxHeight) {
    // The whole remote desktop, each display's picture at its place, scaled to fit the size asked for
    // (a side below 1 leaves that side unscaled).
    NRef<QDGLRendererHolder> holder = rendererHolder();
    const NIntRect desktop = holder ? holder->contentRect() : NIntRect{{0, 0}, {0, 0}};
    const double W = double(desktop.size.width);
    const double H = double(desktop.size.height);
    if (W < 1 || H < 1) return nullptr;
    const double fx = maxWidth < 1 ? 1.0 : maxWidth / W;
    const double fy = maxHeight < 1 ? 1.0 : maxHeight / H;
    const double f = std::min(fx, fy);
    const int64_t width = roundHalfUp(W * f);
    const int64_t height = roundHalfUp(H * f);
    if (width < 1 || height < 1 || width > kNBitmapMaxDimension || height > kNBitmapMaxDimension)
        return nullptr;
    maxWidth = int32_t(width);
    maxHeight = int32_t(height);
    std::vector<uint8_t> black(size_t(width) * size_t(height) * 4, 0);
    for (size_t i = 3; i < black.size(); i += 4) black[i] = 0xFF;
    NRef<NBitmap> result(NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{width, height},
                                                        width * 4, false, black.data(), true)
                             .get());
    if (!result || !result->pixelData()) return nullptr;
    for (QDViewerWindowLink* link : live) {
        NRef<QDGLRenderer> renderer = link->renderer();
        if (!renderer) continue;
        const NIntRect content = renderer->contentRect();
        const int64_t w = roundHalfUp(double(content.size.width) * f);
        const int64_t h = roundHalfUp(double(content.size.height) * f);
        int64_t left = roundHalfUp(double(content.origin.x - desktop.origin.x) * f);
        int64_t top = roundHalfUp(double(content.origin.y - desktop.origin.y) * f);
        if (w < 1 || h < 1) continue;
        if (left + w > width) left = width - w;
        if (left < 0) left = 0;
        if (top + h > height) top = height - h;
        if (top < 0) top = 0;
        NRef<NBitmap> picture = link->snapshotBitmap(NIntSize{w, h});
        if (picture) drawBitmapAt(result.get(), picture.get(), left, top);
    }
    return result;
}

// ---- window events ----

void QDQtViewer::windowActivated(QObject* window) {
    nlog(kQDQtViewerTag, this, kNLogLevelDebug, "viewer window activated.");
    NRef<QDViewerWindowLink> link = controllerForWindow(window);
    if (link) activeWindowController_ = link;
    QDViewerWithActions::windowActivated(window);
    rebuildActionsModel();
}

void QDQtViewer::windowDeactivated(QObject* window) {
    nlog(kQDQtViewerTag, this, kNLogLevelDebug, "viewer window deactivated.");
    NRef<QDRemoteConnection> remote = session();
    if (remote) remote->releaseAllModifiers();
    if (windowControllers_->count() <= 1) QDViewerWithActions::windowDeactivated(window);
}

void QDQtViewer::windowShown() {
    for (uint64_t i = 0; i < windowControllers_->count(); ++i) {
        if (linkAt(i)->isLive() && !linkAt(i)->isMinimized()) {
            QDViewerWithActions::windowShown();
            return;
        }
    }
    nlog(kQDQtViewerTag, this, kNLogLevelDebug,
         "QDQtViewer::windowShown -> Window show skipped (INVALID LOGIC)");
}

void QDQtViewer::windowHidden() {
    for (uint64_t i = 0; i < windowControllers_->count(); ++i) {
        if (linkAt(i)->isLive() && !linkAt(i)->isMinimized()) {
            nlog(kQDQtViewerTag, this, kNLogLevelDebug,
                 "QDQtViewer::windowHidden -> Window hide SKIPPED, some window open");
            return;
        }
    }
    QDViewerWithActions::windowHidden();
}

// ---- what windows and render views ask ----

void QDQtViewer::windowActivated(QDViewerWindow* window) {
    windowActivated(static_cast<QObject*>(window));
}

void QDQtViewer::windowDeactivated(QDViewerWindow* window) {
    windowDeactivated(static_cast<QObject*>(window));
}

void QDQtViewer::windowClosed(QDViewerWindow* window) {
    windowClosed(static_cast<QObject*>(window));
}

void QDQtViewer::setAutoRendering(bool on) {
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->setAutoRendering(on);
}

void QDQtViewer::renderOnPaint() {
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->requestRender(false);
}

void QDQtViewer::sizeMoveStarted() {
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->updateLayerScales(false);
}

void QDQtViewer::sizeMoveEnded() {
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->updateLayerScales(true);
}

void QDQtViewer::sendMouseMoveAtCursor() {
    if (activeWindowController_) activeWindowController_->sendPointerMovedAtCursor();
}

bool QDQtViewer::fullscreenByMaximization() {
    return appBool(NSTR("win.fullscreenByMaximization"), false);
}

void QDQtViewer::showObserveNotice() {
    NRef<QDRemoteConnection> remote = session();
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->showObserveNotifier(remote && remote->isInputReady());
}

void QDQtViewer::reportError(NError* error) {
    const int32_t code =
        error && error->code().code() < 0 ? int32_t(error->code().code()) : kWindowMakeFailed;
    nlog(kQDQtViewerTag, this, kNLogLevelWarn, "view error [%d].", code);
    viewerFailureCallbacks().perform(NRef<NObject>(this), code);
}

bool QDQtViewer::fitWindowsToActualSize() {
    bool all = true;
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive() && !linkAt(i)->fitToActualSize()) all = false;
    return all;
}

// ---- what the base asks of the window side ----

QString QDQtViewer::menuTitle(int32_t displayNumber) {
    NRef<RFBServerSettings> settings = serverSettings();
    NRef<QDServerConnection> connection = serverConnection();
    if (!settings && connection) settings = connection->settings();
    NRef<NString> desktop = connection ? connection->serverDesktopName() : nullptr;
    const QString name = titleName(settings.get(), desktop.get());
    const QString protocol = settings ? NStringQt::toQString(settings->protocolTitle().get()) : QString();
    NRef<NString> mode =
        isInputLockIndicatorEnabled() && connection ? connection->focusedKeyboardModeName() : nullptr;
    if (displayNumber > 0) {
        if (mode)
            return QStringLiteral("%1 [%2] (%3) - %4")
                .arg(name, QString::number(displayNumber), protocol, NStringQt::toQString(mode.get()));
        return QStringLiteral("%1 [%2] (%3)").arg(name, QString::number(displayNumber), protocol);
    }
    if (mode) return QStringLiteral("%1 (%2) - %3").arg(name, protocol, NStringQt::toQString(mode.get()));
    return QStringLiteral("%1 (%2)").arg(name, protocol);
}

QString QDQtViewer::titleName(RFBServerSettings* settings, NString* desktop) {
    QString name = settings ? NStringQt::toQString(settings->name().get()) : QString();
    // Two sessions to one host differ by their port: a computer named by its address shows it.
    NRef<NString> address = settings ? settings->address() : nullptr;
    const int64_t port = settings ? settings->port() : 0;
    if (address && port > 0 && name == NStringQt::toQString(address.get()))
        name += QStringLiteral(":%1").arg(port);
    // The server's name of its desktop, as a viewer of this kind shows it: one line of plain text,
    // not too long for a title bar.
    QString shown = desktop ? NStringQt::toQString(desktop) : QString();
    for (QChar& c : shown)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    shown = shown.simplified();
    constexpr int kDesktopNameLimit = 60;
    if (shown.size() > kDesktopNameLimit) shown = shown.left(kDesktopNameLimit - 1) + QChar(0x2026);
    if (!shown.isEmpty() && shown != name) name += QStringLiteral(" \u2014 ") + shown;
    return name;
}

void QDQtViewer::updateWindowTitle() {
    if (liveWindowCount() == 1) {
        // The one window that shows a display carries the plain title.
        for (uint64_t i = 0; i < windowControllers_->count(); ++i)
            if (linkAt(i)->isLive()) linkAt(i)->setTitle(menuTitle(-1));
        return;
    }
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->setTitle(menuTitle(int32_t(linkAt(i)->displayIndex() + 1)));
}

void QDQtViewer::applySessionSettings(bool) {
    const bool viewOnly = isObserveMode();
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->setViewOnly(viewOnly);
    NRef<RFBServerSettings> settings = serverSettings();
    if (settings && settings->boolForKey(kViewResizeableKey)) {
        nlog(kQDQtViewerTag, this, kNLogLevelDebug, "RDP/QDP: become resizeable, disabling controls.");
        for (uint64_t i = 0; i < windowControllers_->count(); ++i)
            if (linkAt(i)->isLive()) linkAt(i)->setViewResizeable(true);
        // The remote desktop follows the first window.
        const NIntSize size = windowControllers_->count() > 0 ? linkAt(0)->viewPixelSize() : NIntSize{0, 0};
        if (size.width > 0 && size.height > 0) setSize(size);
    }
    rebuildActionsModel();
}

void QDQtViewer::attachToConnection(QDServerConnection* connection) {
    NRef<QDRemoteConnection> remote = connection ? connection->session() : nullptr;
    if (!remote) remote = session();
    if (!remote || attachedSession_ == remote) return;
    detachFromSession();
    nlog(kQDQtViewerTag, this, kNLogLevelDebug, "attaching to the session's events.");
    attachedSession_ = remote;
    // The session has its first whole picture: once a window has shown it, the window no longer
    // waits for it.
    for (uint64_t i = 0; i < windowControllers_->count(); ++i) {
        QDViewerWindowLink* link = linkAt(i);
        QObject* window = link->window();
        if (!window || !window->property(kQDAwaitsFirstPictureProperty).toBool()) continue;
        QPointer<QObject> shown(window);
        link->afterNextPicture([shown] {
            if (!shown) return;
            nlog(kQDQtViewerTag, nullptr, kNLogLevelInfo, "first picture shown.");
            shown->setProperty(kQDAwaitsFirstPictureProperty, false);
        });
    }
    // The session calls its lists on its own threads under its lock; every record reposts its call to
    // the GUI thread.
    NLockGuard guard(remote->lock());
    QDRemoteConnection::Callbacks& lists = remote->callbacks();
    lists.validated.addMethodOnMainThread(this, &QDQtViewer::sessionFrameBufferFetched);
    lists.sizeChanged.addMethodOnMainThread(this, &QDQtViewer::sessionSizeChanged);
    lists.cursorMoved.addMethodOnMainThread(this, &QDQtViewer::sessionCursorMoved);
    lists.cursorImage.addMethodOnMainThread(this, &QDQtViewer::sessionCursorImage);
    lists.cursorVisible.addMethodOnMainThread(this, &QDQtViewer::sessionLocalCursor);
    lists.settingsChanged.addMethodOnMainThread(this, &QDQtViewer::sessionSettingsChanged);
    lists.reconnectStarted.addMethodOnMainThread(this, &QDQtViewer::sessionReconnectStarted);
    lists.reconnectFinished.addMethodOnMainThread(this, &QDQtViewer::sessionReconnectFinished);
    if (MQDScreenLocking* locking = ncast<MQDScreenLocking>(remote.get()))
        locking->lockStateCallbacks().addMethodOnMainThread(this, &QDQtViewer::sessionLockState);
    if (MQDRecordingControl* recording = ncast<MQDRecordingControl>(remote.get()))
        recording->recordingStateCallbacks().addMethodOnMainThread(this, &QDQtViewer::sessionRecordingState);
    if (MQDClipboardOperations* clipboard = ncast<MQDClipboardOperations>(remote.get())) {
        MQDClipboardOperations::ClipboardCallbacks& notices = clipboard->clipboardCallbacks();
        notices.dataRequested.addMethodOnMainThread(this, &QDQtViewer::sessionClipboardRequested);
        notices.dataSent.addMethodOnMainThread(this, &QDQtViewer::sessionClipboardSent);
        notices.dataReceiving.addMethodOnMainThread(this, &QDQtViewer::sessionClipboardReceiving);
        notices.dataReceived.addMethodOnMainThread(this, &QDQtViewer::sessionClipboardReceived);
    }
    if (MQDAppleRFBFeatures* apple = ncast<MQDAppleRFBFeatures>(remote.get()))
        apple->dragEventCallbacks().addMethodOnMainThread(this, &QDQtViewer::sessionDragEvent);
    if (MQDRemoteConnectionRFB* rfb = ncast<MQDRemoteConnectionRFB>(remote.get()))
        rfb->rfbCallbacks().displaySleep.addMethodOnMainThread(this, &QDQtViewer::sessionDisplaySleep);
    if (MQDPrinting* printing = ncast<MQDPrinting>(remote.get()))
        printing->printJobCallbacks().addMethodOnMainThread(this, &QDQtViewer::sessionPrintJob);
}

void QDQtViewer::detachFromSession() {
    if (!attachedSession_) return;
    NRef<QDRemoteConnection> remote = attachedSession_;
    attachedSession_ = nullptr;
    NLockGuard guard(remote->lock());
    QDRemoteConnection::Callbacks& lists = remote->callbacks();
    lists.validated.removeSelectorsForTarget(this);
    lists.sizeChanged.removeSelectorsForTarget(this);
    lists.cursorMoved.removeSelectorsForTarget(this);
    lists.cursorImage.removeSelectorsForTarget(this);
    lists.cursorVisible.removeSelectorsForTarget(this);
    lists.settingsChanged.removeSelectorsForTarget(this);
    lists.reconnectStarted.removeSelectorsForTarget(this);
    lists.reconnectFinished.removeSelectorsForTarget(this);
    if (MQDScreenLocking* locking = ncast<MQDScreenLocking>(remote.get()))
        locking->lockStateCallbacks().removeSelectorsForTarget(this);
    if (MQDRecordingControl* recording = ncast<MQDRecordingControl>(remote.get()))
        recording->recordingStateCallbacks().removeSelectorsForTarget(this);
    if (MQDClipboardOperations* clipboard = ncast<MQDClipboardOperations>(remote.get())) {
        MQDClipboardOperations::ClipboardCallbacks& notices = clipboard->clipboardCallbacks();
        notices.dataRequested.removeSelectorsForTarget(this);
        notices.dataSent.removeSelectorsForTarget(this);
        notices.dataReceiving.removeSelectorsForTarget(this);
        notices.dataReceived.removeSelectorsForTarget(this);
    }
    if (MQDAppleRFBFeatures* apple = ncast<MQDAppleRFBFeatures>(remote.get()))
        apple->dragEventCallbacks().removeSelectorsForTarget(this);
    if (MQDRemoteConnectionRFB* rfb = ncast<MQDRemoteConnectionRFB>(remote.get()))
        rfb->rfbCallbacks().displaySleep.removeSelectorsForTarget(this);
    if (MQDPrinting* printing = ncast<MQDPrinting>(remote.get()))
        printing->printJobCallbacks().removeSelectorsForTarget(this);
}

// ---- the session's events ----

void QDQtViewer::sessionFrameBufferFetched(QDRemoteConnection::Ref) {
    if (!serverConnection()) return;
    showAlertEverywhere(QString());
    restartPending_ = false;
}

void QDQtViewer::sessionSizeChanged(QDRemoteConnection::Ref, int32_t width, int32_t height) {
    if (!serverConnection()) return;
    NRef<NArray> links = NArray::arrayWithArray(windowControllers_.get());
    for (uint64_t i = 0; i < links->count(); ++i) {
        QDViewerWindowLink* link = ncast<QDViewerWindowLink>(links->objectAtIndexNoRetain(i));
        if (link->isLive()) link->frameBufferSizeChanged(NIntSize{width, height});
    }
}

void QDQtViewer::sessionCursorMoved(QDRemoteConnection::Ref, int32_t x, int32_t y) {
    if (!serverConnection()) return;
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->setCursorPosition(NIntPoint{x, y});
}

void QDQtViewer::sessionCursorImage(QDRemoteConnection::Ref, NRef<NObject> image, int32_t hotX, int32_t hotY,
                                    double scale) {
    if (!serverConnection()) return;
    NBitmap* bitmap = ncast<NBitmap>(image.get());
    if (!bitmap) return;
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->setCursorImage(bitmap, NIntPoint{hotX, hotY}, scale);
}

void QDQtViewer::sessionLocalCursor(QDRemoteConnection::Ref, bool allowed) {
    if (!serverConnection()) return;
    setLocalCursorAllowed(allowed);
    applyLocalCursor();
}

void QDQtViewer::sessionSettingsChanged(QDRemoteConnection::Ref) {
    if (!serverConnection()) return;
    applySessionSettings(isObserveMode());
}

void QDQtViewer::sessionReconnectStarted(QDRemoteConnection::Ref source, NRef<NString> message) {
    if (!serverConnection()) return;
    autoreconnectStarted(source.get(), message.get());
}

void QDQtViewer::sessionReconnectFinished(QDRemoteConnection::Ref source) {
    if (!serverConnection()) return;
    autoreconnectFinished(source.get());
}

void QDQtViewer::sessionLockState(QDRemoteConnection::Ref, bool locked) {
    if (!serverConnection() || restartPending_) return;
    clearScreenLockPending();
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->showLockNotifier(locked);
    rebuildActionsModel();
}

void QDQtViewer::sessionRecordingState(bool recording, int32_t) {
    setRecording(recording);
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->setRecordingIndicatorVisible(recording);
    rebuildActionsModel();
}

void QDQtViewer::sessionClipboardRequested(QDRemoteConnection::Ref, NRef<QDClipboard>) {
    if (serverConnection()) clipboardRequested();
}

void QDQtViewer::sessionClipboardSent(QDRemoteConnection::Ref, int32_t status) {
    if (!serverConnection()) return;
    if (status < 0)
        clipboardSendFailed();
    else
        clipboardSent();
}

void QDQtViewer::sessionClipboardReceiving(QDRemoteConnection::Ref) {
    if (serverConnection()) clipboardReceiving();
}

void QDQtViewer::sessionClipboardReceived(QDRemoteConnection::Ref, NRef<QDClipboard>, int32_t status) {
    if (!serverConnection()) return;
    if (status < 0)
        clipboardReceiveFailed();
    else
        clipboardReceived();
}

void QDQtViewer::applyLocalCursor() {
    NRef<RFBServerSettings> settings = serverSettings();
    const bool hidden = settings && settings->hideLocalCursor();
    const bool always = settings && settings->alwaysShowCursor();
    const bool show = (!hidden || isPlayback()) && (always || isLocalCursorAllowed());
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->setShowLocalCursor(show);
}

// ---- reconnects and clipboard notices ----

void QDQtViewer::showAlertEverywhere(const QString& text) {
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->showAlert(text);
}

void QDQtViewer::autoreconnectStarted(NObject* object, NObject* message) {
    if (!serverConnection()) return;
    QDViewerWithActions::autoreconnectStarted(object, message);
    // The connection-information panel goes away while the session reconnects.
    setConnectionInfoVisible(false);
    updateConnectionInfo();
    NString* given = ncast<NString>(message);
    const QString text =
        given ? NStringQt::toQString(given)
              : QCoreApplication::translate("QDQtViewer", "Reconnecting...", "[qt] viewer - label");
    for (uint64_t i = 0; i < windowControllers_->count(); ++i) {
        if (!linkAt(i)->isLive()) continue;
        linkAt(i)->hideShortcutTooltip();
        linkAt(i)->showAlert(text);
    }
    rebuildActionsModel();
}

void QDQtViewer::autoreconnectFinished(NObject* object) {
    if (!serverConnection()) return;
    QDViewerWithActions::autoreconnectFinished(object);
    showAlertEverywhere(QString());
    rebuildActionsModel();
}

void QDQtViewer::showClipboardNotice(int32_t notice) {
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->showClipboardNotice(notice);
}

void QDQtViewer::clipboardSending() {
    showClipboardNotice(kQDClipboardNoticeSending);
}

void QDQtViewer::clipboardSendFailed() {
    showClipboardNotice(kQDClipboardNoticeSendFailed);
}

void QDQtViewer::clipboardSent() {
    showClipboardNotice(kQDClipboardNoticeSent);
}

void QDQtViewer::clipboardRequested() {
    // The remote side asked for the local clipboard: no notice.
}

void QDQtViewer::clipboardReceiving() {
    showClipboardNotice(kQDClipboardNoticeReceiving);
}

void QDQtViewer::clipboardReceiveFailed() {
    showClipboardNotice(kQDClipboardNoticeReceiveFailed);
}

void QDQtViewer::clipboardReceived() {
    showClipboardNotice(kQDClipboardNoticeReceived);
}

void QDQtViewer::updateConnectionInfo() {
    NRef<QDServerConnection> connection = serverConnection();
    NRef<QDRemoteConnectionInfo> info = connection ? connection->connectionInfo() : nullptr;
    const bool show = isConnectionInfoVisible() && info;
    NRef<NString> title, address, text;
    NRef<NBitmap> image;
    if (show) {
        NRef<NMutableString> lines = NMutableString::string();
        if (NRef<NString> infoText = info->infoText()) lines->appendString(infoText.get());
        if (NRef<NString> mode = connection->keyboardModeName()) {
            lines->appendString(NSTR("\n"));
            lines->appendString(NStringQt::stringWithQString(
                                    QCoreApplication::translate(
                                        "QDQtViewer", "Input mode: ", "[qt] Viewer - connection info item"))
                                    .get());
            lines->appendString(mode.get());
        }
        text = NRef<NString>(lines.get());
        title = info->serverName();
        address = info->addressText();
        // The remote user's picture, when its server sent one.
        image = NRef<NBitmap>(ncast<NBitmap>(info->userPicture().get()));
    }
    for (uint64_t i = 0; windowControllers_ && i < windowControllers_->count(); ++i) {
        NRef<QDViewerWindowLink> link(linkAt(i));
        if (!link->isLive()) continue;
        if (show)
            link->showConnectionInfoPanel(image.get(), title.get(), address.get(), text.get());
        else
            link->hideConnectionInfoPanel();
    }
    rebuildActionsModel();
}

void QDQtViewer::updatePlayerPanel(bool show) {
    NRef<QDServerConnection> connection = serverConnection();
    if (!connection || !connection->hasPlaybackControl()) return;
    NRef<QDRemoteConnection> remote = session();
    MQDPlaybackControl* control = remote ? ncast<MQDPlaybackControl>(remote.get()) : nullptr;
    if (!control) return;
    NRef<NString> speed = connection->playbackSpeedName();
    NRef<NArray> links = NArray::arrayWithArray(windowControllers_.get());
    for (uint64_t i = 0; i < links->count(); ++i) {
        QDViewerWindowLink* link = ncast<QDViewerWindowLink>(links->objectAtIndexNoRetain(i));
        if (!link->isLive()) continue;
        NRef<NMutableDictionary> state =
            nnew<QDViewerActionsModel>()->playerState(control, connection->recordingEnded(), speed.get());
        link->updatePlayerPanel(state.get(), show);
    }
}

void QDQtViewer::updateRecordingTime() {
    NRef<NString> text = nnew<QDViewerActionsModel>()->recordingTimeText(this);
    for (uint64_t i = 0; windowControllers_ && i < windowControllers_->count(); ++i) {
        NRef<QDViewerWindowLink> link(linkAt(i));
        if (link->isLive()) link->setRecordingTime(text.get());
    }
}

void QDQtViewer::performAction(NString* action, NObject* param) {
    NRef<QDQtViewer> keep(this);
    QDViewerWithActions::performAction(action, param);
    if (!action) return;
    auto is = [action](const char* name) { return action->isEqual(NString::constantStringNoRetain(name)); };
    bool actual = is(kQDActionZoomActual);
    if (actual || is(kQDActionZoomFit)) {
        // The window the toolbar belongs to; a parameter that names no window of this viewer does nothing.
        for (uint64_t i = 0; windowControllers_ && i < windowControllers_->count(); ++i) {
            QDViewerWindowLink* link = linkAt(i);
            if (static_cast<NObject*>(link) != param) continue;
            if (actual)
                link->zoomActualSize();
            else
                link->zoomToFit();
            return;
        }
    } else if (is(kQDActionConnectionInfoShow) || is(kQDActionConnectionInfoHide)) {
        updateConnectionInfo();
    } else if (is(kQDActionRestart)) {
        // The recording plays again from its start; lock notices wait for its first frame buffer.
        restartPending_ = true;
        showAlertEverywhere(
            QCoreApplication::translate("QDQtViewer", "Loading...", "[qt] Viewer - player label"));
        NRef<QDServerConnection> connection = serverConnection();
        if (connection) (void)connection->openPlaybackStream();
        updatePlayerPanel(true);
    }
}

void QDQtViewer::rebuildActionsModel() {
    if (!windowControllers_) return;
    bool player = isPlayback();
    // A copy: a toolbar that performs an action while it takes its model may change the list.
    NRef<NArray> links = NRef<NArray>(windowControllers_->mutableArrayCopy().get());
    for (uint64_t i = 0; i < links->count(); ++i) {
        NRef<QDViewerWindowLink> link(ncast<QDViewerWindowLink>(links->objectAtIndexNoRetain(i)));
        if (!link) continue;
        NRef<QDViewerActionsModel> builder = nnew<QDViewerActionsModel>();
        NRef<NMutableDictionary> model = player ? builder->buildPlayerModel(this, link.get())
                                                : builder->buildActionsModel(this, link.get());
        link->setToolbarModel(model.get());
    }
}
