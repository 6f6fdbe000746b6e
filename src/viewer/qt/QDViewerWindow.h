// The viewer window: the top-level window of one remote display of a session, its central widget the
// render view's widget. It keeps the client area at the remote screen's aspect ratio while the user
// sizes it, maximises itself to the largest aspect-correct rectangle of its screen, sizes itself to
// the remote screen's actual size, keeps a physical minimum, switches continuous rendering off while
// the user resizes, tells the viewer of activation, minimising and closing, asks before closing a busy
// session and hands its geometry back as a window-state record.
//
// One class for this system's window system: the sizing rules (QDViewerWindowSizing) are driven from
// the window's Qt events by its QDViewerWindowSizingQt over the QScreen geometry facade, and the
// window is its sizing rules' delegate, which it forwards to the viewer.
//
// Keys: typed characters and input-method commits, whatever inside the window has the keyboard focus,
// go through the window's `QDKeyboardCharFilter` to the keyboard manager (the render surface hands its
// keyboard events to the window); the other keys are the keyboard hook's.
//
// The close alert goes through `MQDViewerCloseAlert` so that tests can answer it; the default shows a
// modal warning box.
//
// Threading: GUI thread only. Lifetime: a Qt object without parent; the window controller hides it,
// runs `cleanup` and deletes it later.
#pragma once

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <memory>

#include "foundation/core/NObject.h"
#include "viewer/QDViewerWindowSizing.h"
#include "viewer/qt/QDViewerWindowDelegate.h"
#include "viewer/qt/QDViewerWindowSizingQt.h"

class NMutableDictionary;
class QDKeyboardManager;
class QDQtViewerWindowController;

// The question asked before a busy session's window closes.
class MQDViewerCloseAlert {
public:
    virtual ~MQDViewerCloseAlert() = default;
    // True when the user chose the first button ("Close").
    virtual bool confirmClose(const QString& title, const QString& text, const QString& closeButton,
                              const QString& keepButton) = 0;
};

class QDViewerWindow : public QMainWindow, private MQDWindowSizingDelegate {
    Q_OBJECT
public:
    // The clock drives the end of resize bursts (null: the system's monotonic clock).
    explicit QDViewerWindow(QDViewerWindowDelegate* delegate, MQDSizingClock* clock = nullptr);
    ~QDViewerWindow() override;

    // The close question; null restores the message box.
    static void setCloseAlert(MQDViewerCloseAlert* alert);
    // The title, text and buttons of the close question for a reason (empty title for reason 0).
    static void closeAlertTexts(int32_t reason, QString* title, QString* text, QString* closeButton,
                                QString* keepButton);

    QDViewerWindowDelegate* delegate() const { return delegate_; }
    void setWindowController(QDQtViewerWindowController* controller) { windowController_ = controller; }
    QDQtViewerWindowController* windowController() const { return windowController_; }
    void setConfirmClose(bool confirm) { confirmClose_ = confirm; }
    bool confirmClose() const { return confirmClose_; }
    bool notMinimized() const { return notMinimized_; }
    // True when closing needs the user's word (the application asks every window before it quits).
    bool needsCloseConfirmation();

    // ---- the viewer's operations ----
    // Forgets the delegate: the window then takes no part in rendering and closes without asking.
    void cleanup();
    void setContentSize(int width, int height, bool apply);
    void setAspectResize(bool on);
    void setPhysicalMinimumSize(int frameBufferWidth, int frameBufferHeight);
    bool isUserResizing();
    bool differsFromActualSize();
    void fitToAspect();
    void enterFullScreen();
    bool isForeground();
    bool fitToActualSize();
    QRect initialGeometry(int frameBufferWidth, int frameBufferHeight);
    void willRestoreGeometry() {}
    uint64_t nativeWindowId();
    // The window-state record (docs/viewer.md).
    NRef<NMutableDictionary> windowStateRecord();
    // The frame extras in logical pixels, and a saved window rectangle as a Qt geometry.
    QSize frameMargins();
    QRect clientRectFromSaved(int x, int y, int width, int height, bool contentOnly);
    // The window's own maximise toggle (the toolbar's and the shortcut's; the window manager's
    // maximise is seen as a system maximise).
    bool toggleMaximize();

    QDViewerWindowSizingQt& sizingDriver() { return *sizingDriver_; }
    QDViewerWindowSizing& sizing() { return sizingDriver_->sizing(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // ---- MQDWindowSizingDelegate ----
    void setFullscreen(bool on) override;
    void setAutoRendering(bool on) override;
    void renderOnPaint() override;
    void sizeMoveStarted() override;
    void sizeMoveEnded() override;
    bool fullscreenByMaximization() override;

    bool runCloseAlert();

    QDViewerWindowDelegate* delegate_;
    QDQtViewerWindowController* windowController_ = nullptr;
    NRef<QDKeyboardManager> keyboardManager_;
    std::unique_ptr<QDViewerWindowSizingQt> sizingDriver_;
    bool confirmClose_ = true;
    bool notMinimized_ = true;
    bool nativeEnabled_ = false;
    bool closing_ = false;
};
