// The viewer of one remote session with Qt windows: one window per renderer of the session's renderer
// holder (one per remote display), each made through the window maker and kept as a QDViewerWindowLink
// in creation order. The viewer sizes and shows a window when its display's first layer arrives
// (restoring the geometry stored for that display), closes a window whose renderer went away (keeping
// its state for a display that returns in the same session), ends the session when a window that still
// shows a display is closed (handing every window's state to the server connection), and confirms a
// close when the base asks for it or when several windows are live.
//
// The Dispatcher makes it through the class factory (registered as QDSessionViewer at start-up), calls
// `initWithConnection`, `initializeViewer`, later `closeViewer`, and `cleanup` before it lets it go.
// `cleanup` takes the viewer's listeners off the renderer holder and detaches it from the server
// connection, so no late holder or session event reaches a viewer that is gone.
//
// Threading: GUI thread only (the holder delivers its events there). Lifetime: reference counted, held
// by the Dispatcher's connection record; the window links never retain the viewer. Log tag "QtViewer".
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "viewer/qt/QDViewerWindowDelegate.h"
#include "viewer/qt/session/QDViewerWindowLink.h"
#include "viewer/qt/session/QDViewerWithActions.h"

class MQDPWindowedRenderer;
class QDGLRenderer;
class QDGLRendererHolder;
class NError;
class QDQtViewer;
class QDViewerWindow;

// The window-list entry of a session window (the main window's Windows menu).
class QDWindowMenuEntry {
public:
    virtual void activate() = 0;
    // The window title for the display number (the menu asks with -1).
    virtual QString menuTitle(int32_t displayNumber) = 0;

protected:
    ~QDWindowMenuEntry() = default;
};

// The application setting that chooses how sessions start (0 watch only, 1 control, 2 curtain).
#define kQDViewerKeyDefaultConnectionMode NSTR("kQDSettingsKeyDefaultConnectionMode")

class QDQtViewer : public QDViewerWithActions, public QDWindowMenuEntry, public QDViewerWindowDelegate {
    N_OBJECT(QDQtViewer)
public:
    // Makes the window, render view and toolbar of one renderer for the viewer; null when it cannot.
    using WindowMaker = std::function<NRef<QDViewerWindowLink>(QDQtViewer*, QDGLRenderer*)>;
    // Whether the keyboard hook should be installed (the program's hook; tests count).
    using HookInstaller = std::function<void()>;

    static NObject* create();
    QDQtViewer();
    void* cast(const char* token) override;

    // The maker viewers use when they have none of their own (set at start-up).
    static void setDefaultWindowMaker(WindowMaker maker);
    void setWindowMaker(WindowMaker maker) { windowMaker_ = std::move(maker); }
    void setHookInstaller(HookInstaller installer) { hookInstaller_ = std::move(installer); }

    // ---- the Dispatcher's operations ----
    void initializeViewer(bool observe) override;
    void closeViewer(bool confirm) override;
    void cleanup() override;
    void bringToFront() override;
    void setFocused(bool focused) override;
    NRef<NData> captureScreenshot(int32_t maxWidth, int32_t maxHeight) override;
    void releaseInputLock() override { dropInputLock(); }
    void dropInputLock();
    void attachToConnection(QDServerConnection* connection) override;

    // ---- the renderer holder's events ----
    void createWindow(QDGLRenderer* renderer);
    void frameBufferReady();
    void rendererRemoved(QDGLRenderer* renderer);
    // The session's remote cursor at its first frame: every view of the session shows it.
    void setCursorImage(NObject* image, NIntPoint hotspot, double scale, NPoint position) override;

    // ---- the windows' events ----
    void windowActivated(QObject* window) override;
    void windowDeactivated(QObject* window) override;
    void windowShown() override;
    void windowHidden() override;
    void windowClosed(QObject* window) override;

    // ---- QDViewerWindowDelegate: the program's windows and render views ----
    void windowActivated(QDViewerWindow* window) override;
    void windowDeactivated(QDViewerWindow* window) override;
    void windowShown(QDViewerWindow*) override { windowShown(); }
    void windowHidden(QDViewerWindow*) override { windowHidden(); }
    void windowClosed(QDViewerWindow* window) override;
    void setAutoRendering(bool on) override;
    void renderOnPaint() override;
    void sizeMoveStarted() override;
    void sizeMoveEnded() override;
    void sendMouseMoveAtCursor() override;
    bool fullscreenByMaximization() override;
    bool isPlayback() override { return QDViewerWithActions::isPlayback(); }
    void showObserveNotice() override;
    void setZoomActionsState(bool actualSizeEnabled, bool fitEnabled) override {
        QDViewerWithActions::setZoomActionsState(actualSizeEnabled, fitEnabled);
    }
    void reportError(NError* error) override;
    bool fitWindowsToActualSize() override;

    // ---- window operations ----
    void setFullscreen(bool on) override;
    void setToolbarPinned(bool pinned);
    void minimize();
    int32_t shouldConfirmClose() override;

    // ---- QDWindowMenuEntry ----
    void activate() override { bringToFront(); }
    QString menuTitle(int32_t displayNumber) override;

    // ---- what the base asks of the window side ----
    void applySessionSettings(bool observe) override;
    void updateConnectionInfo() override;
    void updatePlayerPanel(bool show) override;
    void updateRecordingTime() override;
    void rebuildActionsModel() override;
    // The base's actions, then the window side: zoom of the window named by the parameter, the
    // connection-information panels.
    void performAction(NString* action, NObject* param) override;
    void updateWindowTitle() override;
    uint64_t nativeWindowId() override;

    // ---- lookups ----
    NRef<NArray> windowControllers() const { return NRef<NArray>(windowControllers_.get()); }
    NRef<QDViewerWindowLink> activeWindowController() const { return activeWindowController_; }
    NRef<QDViewerWindowLink> controllerForWindow(QObject* window);
    int64_t liveWindowCount();
    NRef<NDictionary> closedWindowStates() const { return NRef<NDictionary>(closedWindowStates_.get()); }
    bool isClosing() const { return closing_; }
    bool initialObserveMode() const { return initialObserveMode_; }
    NIntSize frameBufferSize() override;

protected:
    ~QDQtViewer() override;

private:
    // The holder's events, delivered on the GUI thread.
    void onRendererCreated(NRef<MQDPWindowedRenderer> renderer);
    void onLayerAdded();
    void onRendererRemoved(NRef<MQDPWindowedRenderer> renderer);
    NRef<QDGLRendererHolder> rendererHolder();
    bool effectiveObserveMode();
    bool restoreWindowState(QDViewerWindowLink* link, NDictionary* state);
    void teardownAll();
    QDViewerWindowLink* linkAt(uint64_t index) const;

    NRef<NMutableArray> windowControllers_;
    NRef<QDViewerWindowLink> activeWindowController_;
    NRef<QDGLRendererHolder> holder_;  // the holder the viewer listens to
    bool initialObserveMode_ = false;
    bool keyboardHookInstalled_ = false;
    bool closing_ = false;
    NRef<NMutableDictionary> closedWindowStates_;
    WindowMaker windowMaker_;
    HookInstaller hookInstaller_;
};
