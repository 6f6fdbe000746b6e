// The viewer of one remote session with Qt windows: one window per renderer of the session's renderer
// holder (one per remote display), each made through the window maker and kept as a QDViewerWindowLink
// in creation order. The viewer sizes and shows a window when its display's first layer arrives
// (restoring the geometry stored for that display), closes a window whose renderer went away (keeping
// its state for a display that returns in the same session), ends the session when a window that still
// shows a display is closed (handing every window's state to the server connection), and confirms a
// close when the base asks for it or when several windows are live. While a window shows a session
// (not a recording) it is one of the application's windows that want to be asked before the program
// quits (QDAppMainWindow), so closing the computer list or the tray's "Quit" asks first.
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
#include <vector>

#include "app/QDQApplication.h"
#include "connection/QDRemoteConnection.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "viewer/qt/QDViewerWindowDelegate.h"
#include "viewer/qt/session/QDViewerWindowLink.h"
#include "viewer/qt/session/QDViewerWithActions.h"

class MQDPWindowedRenderer;
class NBitmap;
class NData;
class QDAppleDrag;
class QMimeData;
class QWidget;
class QDClipboard;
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

class QDQtViewer : public QDViewerWithActions,
                   public QDWindowMenuEntry,
                   public QDViewerWindowDelegate,
                   public QDAppMainWindow {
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
    void prepareViewer(bool observe) override;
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
    void installKeyboardHook();
    void reportWindowFailure(int32_t status);
    void createWindow(QDGLRenderer* renderer);
    void frameBufferReady();
    void rendererRemoved(QDGLRenderer* renderer);
    // The session's remote cursor at its first frame: every view of the session shows it.
    void setCursorImage(NObject* image, NIntPoint hotspot, double scale, NPoint position) override;
    // Whether the local cursor shows over the views: the session's settings and its local-cursor flag.
    void applyLocalCursor();
    // Set by a restart of a played recording until the next frame buffer is fetched; screen-lock
    // changes are ignored meanwhile.
    bool isRestartPending() const { return restartPending_; }
    void setRestartPending(bool on) { restartPending_ = on; }

    // ---- the session's events (attachToConnection registers them; GUI thread) ----
    void sessionFrameBufferFetched(QDRemoteConnection::Ref session);
    void sessionSizeChanged(QDRemoteConnection::Ref session, int32_t width, int32_t height);
    void sessionCursorMoved(QDRemoteConnection::Ref session, int32_t x, int32_t y);
    void sessionCursorImage(QDRemoteConnection::Ref session, NRef<NObject> image, int32_t hotX, int32_t hotY,
                            double scale);
    void sessionLocalCursor(QDRemoteConnection::Ref session, bool allowed);
    void sessionSettingsChanged(QDRemoteConnection::Ref session);
    void sessionReconnectStarted(QDRemoteConnection::Ref session, NRef<NString> message);
    void sessionReconnectFinished(QDRemoteConnection::Ref session);
    void sessionLockState(QDRemoteConnection::Ref session, bool locked);
    void sessionRecordingState(bool recording, int32_t);
    void sessionClipboardRequested(QDRemoteConnection::Ref session, NRef<QDClipboard> clipboard);
    void sessionClipboardSent(QDRemoteConnection::Ref session, int32_t status);
    void sessionClipboardReceiving(QDRemoteConnection::Ref session);
    void sessionClipboardReceived(QDRemoteConnection::Ref session, NRef<QDClipboard> clipboard,
                                  int32_t status);
    void sessionDisplaySleep(QDRemoteConnection::Ref session, bool sleeping);
    void sessionDragEvent(QDRemoteConnection::Ref session, NRef<QDAppleDrag> drag);
    void sessionPrintJob(QDRemoteConnection::Ref session, NRef<NString> name, NRef<NData> data);

    // ---- what the session asks of the user (QDQtViewerRequests.cpp) ----
    // The lock-message requester over the first window (modal): accepted, the remote screen is
    // locked with the entered message; otherwise the lock request is cancelled.
    void showLockMessageRequester();
    // Where a print job's document is opened: the desktop's default handler for the file unless set.
    using DocumentOpener = std::function<bool(const QString& path)>;
    void setDocumentOpener(DocumentOpener opener) { documentOpener_ = std::move(opener); }
    // The folder under which each print job gets a private folder of its own (the system's
    // temporary folder unless set).
    void setPrintJobRoot(const QString& root) { printJobRoot_ = root; }
    // Writes a print job's document into a new private folder (0700) as a new file (0600) that no
    // other file may stand in for; the path, or an empty string with `error` (errno) set.
    static QString savePrintJob(const QString& root, NData* data, int* error);
    // The folder items dragged out of the remote screen were last saved to.
    QString downloadsDirectory() const { return downloadsDirectory_; }
    void setDownloadsDirectory(const QString& path) { downloadsDirectory_ = path; }
    // Asks for the folder to save dragged items to (the folder dialog unless set); empty: none.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& start)>;
    void setFolderChooser(FolderChooser chooser) { folderChooser_ = std::move(chooser); }
    // A name the remote side gave for an item dragged out: true when its last component may name a
    // local file (not empty, not "." or "..", no backslash or NUL); `shown` takes that component.
    static bool acceptableDragName(const QString& path, QString* shown);

    // ---- reconnects and clipboard notices ----
    void autoreconnectStarted(NObject* object, NObject* message) override;
    void autoreconnectFinished(NObject* object) override;
    void clipboardSending() override;
    void clipboardSendFailed() override;
    void clipboardSent() override;
    void clipboardRequested() override;
    void clipboardReceiving() override;
    void clipboardReceiveFailed() override;
    void clipboardReceived() override;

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
    // QDAppMainWindow: a live window that shows a session (a recording's player asks nothing).
    bool wantsToCancelTermination() override;

    // ---- QDWindowMenuEntry ----
    void activate() override { bringToFront(); }
    QString menuTitle(int32_t displayNumber) override;
    // The title's name of the computer: its name, with the port when it is named by its address, and
    // the desktop's name the server gives (control characters as blanks, at most 60 characters).
    static QString titleName(RFBServerSettings* settings, NString* desktop);
    QString windowsMenuTitle() override { return menuTitle(-1); }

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
    void detachFromSession();
    // The pictures of several live windows at their places on the remote desktop; the size it was
    // made at goes back into maxWidth and maxHeight.
    NRef<NBitmap> desktopSnapshot(const std::vector<QDViewerWindowLink*>& live, int32_t& maxWidth,
                                  int32_t& maxHeight);
    void showClipboardNotice(int32_t notice);
    void showAlertEverywhere(const QString& text);
    QWidget* firstWindowWidget();
    void dragOutFiles(NArray* files);
    void dragOutContent(QDAppleDrag* drag, QDClipboard* clipboard);
    QDViewerWindowLink* linkAt(uint64_t index) const;

    NRef<NMutableArray> windowControllers_;
    NRef<QDViewerWindowLink> activeWindowController_;
    NRef<QDGLRendererHolder> holder_;  // the holder the viewer listens to
    bool initialObserveMode_ = false;
    bool prepared_ = false;     // prepareViewer ran: the holder's renderers already get windows
    bool initialized_ = false;  // initializeViewer ran: failures are reported at once
    int32_t pendingWindowFailure_ = 0;
    bool keyboardHookInstalled_ = false;
    bool closing_ = false;
    bool restartPending_ = false;
    NRef<QDRemoteConnection> attachedSession_;  // the session whose lists hold the viewer's records
    NRef<NMutableDictionary> closedWindowStates_;
    WindowMaker windowMaker_;
    HookInstaller hookInstaller_;
    DocumentOpener documentOpener_;
    QString printJobRoot_;
    QString downloadsDirectory_;
    FolderChooser folderChooser_;
};
