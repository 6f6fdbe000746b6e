// The container of the RDP control: a widget that makes the control of a class id through the class
// registry, hands out its interfaces (queryInterface), and emits the control's events as Qt signals, each
// also through the generic `signal` with its arguments as variants in reverse order, as containers of
// such controls do. The string-based connects of the RDP viewer find them by these signatures.
//
// Inside it, the control's windows: "UIMainClass", the control's main window (a scroll area), holding
// "OPWindowClass", the output window that shows the session's picture and takes keyboard and mouse
// input (qt/NRdpOutputWindow.h). The container also does what the control needs of the desktop: the
// text clipboard (QClipboard), the question about an untrusted server certificate (with
// OnAuthenticationWarningDisplayed and OnAuthenticationWarningDismissed around it), the full-screen
// window the control shows itself when the container does not handle full screen, and the connection
// bar with its minimise, restore and close buttons in full screen.
//
// Full screen: with ContainerHandledFullScreen the container's owner makes its window full screen and
// sets FullScreen; the control only shows the connection bar, whose restore button asks the owner to
// leave (OnRequestLeaveFullScreen) and whose minimise button asks it to minimise
// (OnRequestContainerMinimize). Otherwise the control moves its main window into a full-screen window
// of its own and reports OnEnterFullScreenMode and OnLeaveFullScreenMode. The bar's close button asks
// through the generic "OnConfirmClose(VARIANT_BOOL*)" (the owner may clear the flag) and then
// disconnects.
//
// The window menu (NWindowMenu.h, made on first request with its last item "Close") pops up on Alt+Space
// in the output window (the key then does not reach the session); a chosen item comes to
// `systemCommand` with its command id, whose base closes the window for kNRdpSystemCommandClose.
//
// GUI thread only. The control's connection wakes the container from its own thread through
// MRdpControlHost::controlHasWork, which posts the delivery to the GUI thread; `clear` lets the control
// go first, so nothing of it arrives afterwards.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>

#include "platform/com/NCom.h"
#include "platform/rdpcontrol/NRdpControl.h"
#include "platform/rdpcontrol/NRdpControlApi.h"

// The window menu's own "Close" command.
constexpr uint32_t kNRdpSystemCommandClose = 0xF060;

class NRdpCertificatePrompt;
class NWindowMenu;
class NRdpConnectionBar;
class NRdpFullScreenWindow;
class NRdpOutputWindow;
class QLabel;
class QScrollArea;

class NRdpControlWidget : public QWidget, private MRdpControlHost {
    Q_OBJECT
public:
    explicit NRdpControlWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    // With the control of the class id ("{7cacbd7b-...}", braces and case as one likes).
    NRdpControlWidget(const QString& classId, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~NRdpControlWidget() override;

    // Makes the control of the class id, in place of one held: false when no such class is registered.
    bool setControl(const QString& classId);
    // The class id of the control held ("{...}", lower case), or empty.
    QString control() const;
    bool isNull() const { return !client_; }
    // Lets the control go and with it its connection; no event of it comes afterwards.
    virtual void clear();
    // The control's interface iid with a reference in *out: the platform's result code.
    long queryInterface(const NComGUID& iid, void** out) const;

    // The control's main window ("UIMainClass") and output window ("OPWindowClass"); null without a control.
    QWidget* controlMainWindow() const;
    QWidget* controlOutputWindow() const;
    // The connection bar shown in full screen (null outside full screen).
    QWidget* connectionBar() const;
    // The certificate question shown now (null when none is).
    QWidget* certificatePrompt() const;
    // The notice over the picture while the control reconnects a lost session (null when none is
    // shown).
    QWidget* reconnectNotice() const;

    // Places the control's main window at the rectangle of this widget when the widget has the size
    // `within` (the space around it stays black); an empty rectangle gives it all of the widget again.
    void placeMainWindow(const QRect& rect, const QSize& within);

    // The window menu (made on the first call), and showing it at a point of the screen.
    NWindowMenu* systemMenu();
    void showSystemMenu(const QPoint& globalPosition);

signals:
    // Every event of the control: its name with its parameter list, the argument count and the
    // arguments (NRdpVariant[], last argument first; null without arguments).
    void signal(const QString& name, int argc, void* argv);
    // A failure of the container's own work that no event reports (the source is "RDP control").
    void exception(int code, const QString& source, const QString& description, const QString& help);

    void OnAutoReconnecting(int disconnectReason, int attemptCount);
    void OnAutoReconnecting2(int disconnectReason, bool networkAvailable, int attemptCount,
                             int maxAttemptCount);
    void OnChannelReceivedData(QString channel, QString data);
    void OnConnected();
    void OnConnecting();
    void OnDisconnected(int reason);
    void OnEnterFullScreenMode();
    void OnFatalError(int errorCode);
    void OnIdleTimeoutNotification();
    void OnLeaveFullScreenMode();
    void OnLoginComplete();
    void OnRemoteDesktopSizeChange(int width, int height);
    void OnRequestContainerMinimize();
    void OnRequestGoFullScreen();
    void OnRequestLeaveFullScreen();
    void OnWarning(int warningCode);
    void OnAuthenticationWarningDismissed();
    void OnAuthenticationWarningDisplayed();
    void OnLogonError(int error);
    void OnMouseInputModeChanged(bool clientMouseIsRelative);
    void OnReceivedTSPublicKey(QString publicKey);
    void OnUserNameAcquired(QString userName);
    void OnServiceMessageReceived(QString serviceMessage);
    void OnAutoReconnected();
    void OnConnectionBarPullDown();
    void OnDevicesButtonPressed();
    void OnNetworkStatusChanged(uint qualityLevel, int bandwidth, int rtt);

protected:
    // An item of the window menu was chosen.
    virtual void systemCommand(uint32_t id);
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void deliver();
    void localClipboardChanged();
    void updateMonitors();
    void certificateAnswered(bool accept);

private:
    // MRdpControlHost
    void controlHasWork() override;
    void controlPropertyChanged(NRdpShownProperty property) override;

    void makeWindows();
    void makeConnectionBar();
    void deliverEvent(const NRdpEvent& event);
    void askAboutCertificate();
    void showPointer();
    // Emits `signal` with the arguments (in their declared order; they travel reversed).
    void emitGeneric(const char* name, std::vector<NRdpVariant> arguments);
    void applyFullScreen();
    void enterOwnFullScreen();
    void leaveOwnFullScreen();
    void placeConnectionBar();
    void barMinimize();
    void barRestore();
    void barClose();
    bool fullScreen() const;
    bool containerHandlesFullScreen() const;
    void updateKeyboardGrab();
    void showReconnectNotice(int attempt, int maximum);
    void hideReconnectNotice();
    void placeReconnectNotice();

    NComPtr<IMsRdpClient> client_;
    NComPtr<MRdpControlHosting> hosting_;
    QString classId_;
    QScrollArea* mainWindow_ = nullptr;
    NRdpOutputWindow* output_ = nullptr;
    NRdpConnectionBar* bar_ = nullptr;
    QLabel* reconnectNotice_ = nullptr;  // a child of the main window, made when first needed
    QPointer<NRdpCertificatePrompt> prompt_;
    NWindowMenu* systemMenu_ = nullptr;
    std::unique_ptr<NRdpFullScreenWindow> ownFullScreen_;
    uint64_t questionId_ = 0;
    std::atomic<bool> deliveryPosted_{false};
    bool barShown_ = false;
    QSize shownPictureSize_;
};
