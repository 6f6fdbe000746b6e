// The control's events: the viewer's state, the reports to the session and the Dispatcher, and the
// events that are only logged.
#include <QCoreApplication>
#include <QTimer>

#include "app/QDDispatcher.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "rdp/qt/MSRDPViewer.h"
#include "rdp/qt/MSRDPViewerPrivate.h"

namespace {

// OnDisconnected's reasons with a meaning of their own.
constexpr uint32_t kReasonLogonFailed = 0x807;
constexpr uint32_t kReasonPasswordExpired = 0x1F07;
constexpr uint32_t kReasonAccountRestricted = 0x2107;
constexpr uint32_t kReasonNoAuthority = 0x1807;
constexpr uint32_t kReasonNoError = 0x300001D;

// Extended disconnect reasons 1 to 12 and their codes (0 where the reason has no code of its own).
constexpr int32_t kExtendedReasonCodes[13] = {0,     -3001, -3002, -3003, -3004, -3005, 0,
                                              -3006, 0,     -3007, -3008, -3009, -3010};

const char* utf8(const QString& text, QByteArray* keep) {
    *keep = text.toUtf8();
    return keep->constData();
}

NRef<NString> nstring(const QString& text) {
    return NStringQt::stringWithQString(QString(text));
}

}  // namespace

NRef<NString> MSRDPViewer::remoteAppResultText(int32_t error) {
    static const char* const texts[] = {
        nullptr,
        QT_TRANSLATE_NOOP(
            "MSRDPViewer",
            "The remote session is locked and the RemoteApp program cannot be started. You must enter "
            "your credentials to unlock the session, and then start the RemoteApp program."),
        QT_TRANSLATE_NOOP("MSRDPViewer", "The RemoteApp program returned a protocol error."),
        QT_TRANSLATE_NOOP("MSRDPViewer",
                          "The RemoteApp program is not in the approved list of the RD Session Host server."),
        QT_TRANSLATE_NOOP("MSRDPViewer", "The network path to the RemoteApp program was denied."),
        QT_TRANSLATE_NOOP("MSRDPViewer", "The RemoteApp program file was not found."),
        QT_TRANSLATE_NOOP("MSRDPViewer", "The RemoteApp program failed to start."),
        QT_TRANSLATE_NOOP(
            "MSRDPViewer",
            "The RemoteApp program cannot be started because the session is currently displaying the "
            "secure desktop."),
    };
    if (error < 1 || error > 7) return nullptr;
    return nstring(QCoreApplication::translate("MSRDPViewer", texts[error], "[Qt] msrdp window - label"));
}

// ---- events that are only logged ----

void MSRDPViewer::ax_exception(int code, const QString& source, const QString& description,
                               const QString& help) {
    QByteArray a, b, c;
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "ACTIVE QT EXCEPTION: code %d.", code);
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "ACTIVE QT EXCEPTION: source %s.", utf8(source, &a));
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "ACTIVE QT EXCEPTION: dics %s.", utf8(description, &b));
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "ACTIVE QT EXCEPTION: help %s.", utf8(help, &c));
}

void MSRDPViewer::onAutoReconnecting(int reason, int attempt) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "auto reconnecting: reason %d, attempt %d.", reason,
         attempt);
}

void MSRDPViewer::onAutoReconnecting2(int reason, bool networkAvailable, int attempt, int maxAttempts) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
         "auto reconnecting2: reason %d, network available %d, attempt %d, max attempts count %d.", reason,
         networkAvailable ? 1 : 0, attempt, maxAttempts);
}

// The channel's payload is the remote side's data: only its channel and length are logged.
void MSRDPViewer::onChannelReceivedData(QString channel, QString data) {
    QByteArray a;
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "received data in channel: channel %s, data length %d.",
         utf8(channel, &a), int(data.size()));
}

void MSRDPViewer::onConnecting() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "onConnecting");
}

void MSRDPViewer::onIdleTimeoutNotification() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "idle timoeout.");
}

void MSRDPViewer::onRemoteDesktopSizeChange(int width, int height) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "remote desktop size changed to %dx%d.", width, height);
}

void MSRDPViewer::onRequestGoFullScreen() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "fullscreen requested.");
}

void MSRDPViewer::onWarning(int code) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "WARNING %d.", code);
}

void MSRDPViewer::onLogonError(int code) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "logon error %d.", code);
}

void MSRDPViewer::onMouseInputModeChanged(bool relative) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "mouse input mode changed, is relative %d.",
         relative ? 1 : 0);
}

void MSRDPViewer::onReceivedTSPublicKey(QString key) {
    QByteArray a;
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "public TS key received: %s.", utf8(key, &a));
}

void MSRDPViewer::onUserNameAcquired(QString name) {
    QByteArray a;
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "user name acquired: %s.", utf8(name, &a));
}

void MSRDPViewer::onServiceMessageReceived(QString message) {
    QByteArray a;
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "service message: %s.", utf8(message, &a));
}

void MSRDPViewer::onAutoReconnected() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "auto reconnected.");
}

void MSRDPViewer::onConnectionBarPullDown() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "connection bar pulled down.");
}

void MSRDPViewer::onDevicesButtonPressed() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "devices button pressed.");
}

void MSRDPViewer::onNetworkStatusChanged(uint, int, int) {}

void MSRDPViewer::onRemoteProgramDisplayed(bool displayed, int information) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "remote program displayed: displayed %d, display info %d.",
         displayed ? 1 : 0, information);
}

// ---- the generic event: arguments last first ----

void MSRDPViewer::ax_signal(const QString& name, int argc, void* argv) {
    const NRdpVariant* args = static_cast<const NRdpVariant*>(argv);
    auto arg = [&](int declared) -> const NRdpVariant* {
        const int index = argc - 1 - declared;
        return args && index >= 0 && index < argc ? &args[index] : nullptr;
    };
    auto asBool = [](const NRdpVariant* v) { return v && (v->boolean != 0 || v->int32 != 0); };
    auto asInt = [](const NRdpVariant* v) {
        return v ? (v->type == NRdpVariant::kUInt32 ? int32_t(v->uint32) : v->int32) : 0;
    };
    if (name.startsWith(QLatin1String("OnRemoteProgramDisplayed("))) {
        onRemoteProgramDisplayed(asBool(arg(0)), asInt(arg(1)));
    } else if (name.startsWith(QLatin1String("OnRemoteProgramResult("))) {
        const NRdpVariant* program = arg(0);
        onRemoteProgramResult(
            program ? QString::fromUtf16(program->text.data(), int(program->text.size())) : QString(),
            asInt(arg(1)), asBool(arg(2)));
    } else if (name.startsWith(QLatin1String("OnRemoteWindowDisplayed("))) {
        const NRdpVariant* window = arg(1);
        onRemoteWindowDisplayed(asBool(arg(0)), window ? window->int64 : 0, asInt(arg(2)));
    } else if (name.startsWith(QLatin1String("OnConfirmClose("))) {
        const NRdpVariant* flag = arg(0);
        onConfirmClose(flag ? flag->boolReference : nullptr);
    } else if (name.startsWith(QLatin1String("OnAutoReconnecting("))) {
        onAutoReconnecting(asInt(arg(0)), asInt(arg(1)));
    } else {
        QByteArray a;
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "signal %s", utf8(name, &a));
    }
}

// ---- the session's life ----

void MSRDPViewer::onConnected() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "onConnected");
    if (!axWidget_ || remoteAppMode_) return;
    controlMainWindow_ = axWidget_->controlMainWindow();
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "UIMainClass HWND is 0x%x.",
         controlMainWindow_ ? unsigned(controlMainWindow_->winId()) : unsigned(-1));
    controlOutputWindow_ = axWidget_->controlOutputWindow();
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "OPWindowClass HWND is 0x%x.",
         controlOutputWindow_ ? unsigned(controlOutputWindow_->winId()) : unsigned(-1));
    if (containerHandlesFullScreen_) {
        if (isFullScreen_) {
            processWindowMaximization();
        } else {
            fitWindow(true, false);
        }
        axWidget_->show();
    } else {
        if (isFullScreen_) {
            processWindowMaximization();
        } else {
            axWidget_->show();
        }
        if (!hasParent_) fitWindow(true, false);
    }
    if (!registeredWithDispatcher_) {
        if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared())
            dispatcher->msrdpViewerWindowCreated(this);
        registeredWithDispatcher_ = true;
    }
    state_ = kMSRDPViewerConnected;
    startScreenshotTimer();
    NRef<MSRDPViewer> keep(this);
    connection_->viewerDidConnect(this);
    startConnectionReports();
}

void MSRDPViewer::disconnectReasonText(int32_t reason, int32_t* code, NRef<NString>* description) {
    *code = -1;
    *description = nullptr;
    int32_t extended = 0;
    if (client_ && client_->get_ExtendedDisconnectReason(&extended) >= 0) {
        if (extended > 0 && extended <= 12 && kExtendedReasonCodes[extended] != 0)
            *code = kExtendedReasonCodes[extended];
    } else {
        extended = 0;
    }
    NComPtr<IMsRdpClient5> client5 = client_ ? client_.query<IMsRdpClient5>() : NComPtr<IMsRdpClient5>();
    char16_t* text = nullptr;
    if (client5 && client5->GetErrorDescription(uint32_t(reason), uint32_t(extended), &text) == kNComOK &&
        text) {
        const std::u16string value = nrdpString(text);
        ncomTaskMemFree(text);
        if (!value.empty()) {
            *description = NString::stringWithCharacters(value.data(), value.size());
            nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "error description: %s", nrdpUTF8(value).c_str());
            *code = kMSRDPStatusDescribedError;
        }
    }
}

void MSRDPViewer::onDisconnected(int reason) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "onDisconnected, reason [%d].", reason);
    disconnected_ = true;
    if (initDialogTimer_) initDialogTimer_->stop();
    stopSessionDisplayUpdate();  // a pending update would retry against the closed session
    if (leftFullScreenTimer_) {
        leftFullScreenTimer_->deleteLater();
        leftFullScreenTimer_ = nullptr;
    }
    const uint32_t value = uint32_t(reason);
    if (value <= 2) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "graceful shutdown.");
        NRef<MSRDPViewer> keep(this);
        if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared())
            dispatcher->msrdpConnectionWindowClosed(this, connection_->ownerObject());
        return;
    }
    int32_t code = -1;
    NRef<NString> description;
    if (value == kReasonLogonFailed || value == kReasonPasswordExpired || value == kReasonAccountRestricted) {
        code = commonCredential_ ? kMSRDPStatusCommonCredentialFailed : kMSRDPStatusCredentialsMissing;
    } else if (value == kReasonNoError) {
        code = 0;
    } else {
        disconnectReasonText(reason, &code, &description);
        if (code == -1 && value == kReasonNoAuthority) code = kMSRDPStatusNoAuthority;
    }
    reportDisconnect(code, description.get());
}

void MSRDPViewer::onFatalError(int code) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "onFatalError %d.", code);
    reportDisconnect(kMSRDPStatusFatalError, nullptr);
}

void MSRDPViewer::onLoginComplete() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "successfully logged on RD host.");
    loggedIn_ = true;
    takeThumbnail();
    if (!remoteAppMode_) return;
    auto text = [](NString* s) { return s && s->UTF8String() ? s->UTF8String() : "<empty>"; };
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
         "on login complete: RemoteApp session connected, launching:\napp %s\ncmd %s\ndir %s",
         text(remoteAppProgram_.get()), text(remoteAppCommandLine_.get()), text(remoteAppWorkDir_.get()));
    NComPtr<IMsRdpClient5> client5 = client_ ? client_.query<IMsRdpClient5>() : NComPtr<IMsRdpClient5>();
    if (!client5) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "on login complete: cannot get IMsRdpClient5 interface.");
        return;
    }
    NComPtr<ITSRemoteProgram> program;
    long result = client5->get_RemoteProgram(program.put());
    if (result < 0 || !program) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "on login complete: failed to obtain ITSRemoteProgram interface with error 0x%x.",
             unsigned(result));
        return;
    }
    auto u16 = [](NString* s) { return s ? std::u16string(s->characters(), s->length()) : std::u16string(); };
    const std::u16string app = u16(remoteAppProgram_.get()), dir = u16(remoteAppWorkDir_.get()),
                         cmd = u16(remoteAppCommandLine_.get());
    result = program->ServerStartProgram(app.c_str(), nullptr, dir.c_str(), kNVariantTrue, cmd.c_str(),
                                         kNVariantTrue);
    if (result < 0)
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "on login complete: failed to launch remote app with error 0x%x.", unsigned(result));
}

void MSRDPViewer::onRemoteProgramResult(QString program, int error, bool isExecutable) {
    QByteArray a;
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
         "remote program result: name %s, lError %d, is executable %d.", utf8(program, &a), error,
         isExecutable ? 1 : 0);
    if (error != 0) {
        NRef<NString> text = remoteAppResultText(error);
        reportDisconnect(kMSRDPStatusDescribedError, text.get());
        return;
    }
    if (!registeredWithDispatcher_) {
        if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared())
            dispatcher->msrdpViewerWindowCreated(this);
        registeredWithDispatcher_ = true;
    }
    state_ = kMSRDPViewerConnected;
    NRef<MSRDPViewer> keep(this);
    connection_->viewerDidConnect(this);
}

void MSRDPViewer::onRemoteWindowDisplayed(bool displayed, qint64 window, int attribute) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
         "remote window displayed: displayed %d, hwnd {0x%x}, window attribute %d.", displayed ? 1 : 0,
         unsigned(window), attribute);
    if (displayed && attribute == 1) remoteAppWindow_ = window;
}

void MSRDPViewer::onConfirmClose(NVariantBool* allowClose) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "onConfirmClose");
    const bool allowed = confirmClose(true);
    if (allowClose) *allowClose = allowed ? kNVariantTrue : kNVariantFalse;
}

// ---- the control's own dialogs ----

void MSRDPViewer::onAuthenticationWarningDisplayed() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "auth warning displayed.");
    if (initDialogTimer_) initDialogTimer_->stop();
    reportDialogVisibility(true);
}

void MSRDPViewer::onAuthenticationWarningDismissed() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "auth warning dismissed.");
    if (!initDialogTimer_) {
        initDialogTimer_ = new QTimer(this);
        initDialogTimer_->setSingleShot(true);
        connect(initDialogTimer_, SIGNAL(timeout()), this, SLOT(initDialogTimerSlot()));
    }
    initDialogTimer_->start(kMSRDPInitDialogDelay);
}

void MSRDPViewer::initDialogTimerSlot() {
    if (initDialogTimer_) initDialogTimer_->stop();
    reportDialogVisibility(false);
}

void MSRDPViewer::onRequestContainerMinimize() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "minimizing requested.");
    if (containerHandlesFullScreen_ && axWidget_) axWidget_->showMinimized();
}
