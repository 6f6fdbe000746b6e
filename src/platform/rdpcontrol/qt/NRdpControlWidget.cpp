#include "platform/rdpcontrol/qt/NRdpControlWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/core/NLog.h"
#include "platform/rdpcontrol/qt/NRdpOutputWindow.h"
#include "platform/rdpcontrol/qt/NWindowMenu.h"

namespace {

constexpr char kNRdpWidgetTag[] = "RDPControlWidget";
constexpr char kNRdpWidgetSource[] = "RDP control";

// "{7cacbd7b-0d99-468f-ac33-22e495c0afe5}" (braces optional, any case): false when it is not a class id.
bool parseClassId(const QString& text, NComGUID* out) {
    QString hex = text.trimmed();
    if (hex.startsWith('{') && hex.endsWith('}')) hex = hex.mid(1, hex.size() - 2);
    const QStringList groups = hex.split('-');
    if (groups.size() != 5 || groups[0].size() != 8 || groups[1].size() != 4 || groups[2].size() != 4 ||
        groups[3].size() != 4 || groups[4].size() != 12)
        return false;
    const QString digits = groups.join(QString());
    for (QChar c : digits)
        if (!c.isDigit() && !(c.toLower() >= 'a' && c.toLower() <= 'f')) return false;
    bool ok = true;
    NComGUID guid;
    guid.data1 = digits.mid(0, 8).toUInt(&ok, 16);
    guid.data2 = uint16_t(digits.mid(8, 4).toUInt(&ok, 16));
    guid.data3 = uint16_t(digits.mid(12, 4).toUInt(&ok, 16));
    for (int i = 0; i < 8; ++i) guid.data4[i] = uint8_t(digits.mid(16 + 2 * i, 2).toUInt(&ok, 16));
    *out = guid;
    return true;
}

QString qtext(const std::u16string& text) {
    return QString::fromUtf16(text.data(), int(text.size()));
}

std::u16string utext(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

}  // namespace

// The question about a server certificate that is not trusted yet, or that changed.
class NRdpCertificatePrompt : public QDialog {
public:
    NRdpCertificatePrompt(const NRdpCertificateQuestion& question, QWidget* parent,
                          std::function<void(bool)> answered)
        : QDialog(parent), answered_(std::move(answered)) {
        setObjectName(QStringLiteral("CertificatePrompt"));
        setWindowTitle(tr("Server certificate"));
        setWindowModality(Qt::WindowModal);
        const bool changed = !question.keptFingerprint.empty();
        const QString server =
            QStringLiteral("%1:%2").arg(QString::fromStdString(question.host)).arg(question.port);
        QString text;
        if (changed) {
            text = tr("WARNING: the certificate of %1%2 has changed since you last connected. Someone may be "
                      "intercepting the connection. Connect only if you know why the certificate changed.")
                       .arg(question.gateway ? tr("the RD gateway ") : QString(), server);
        } else {
            text = tr("The identity of %1%2 cannot be verified: this computer has not met its certificate "
                      "before. "
                      "Connect only if the fingerprint below is the server's.")
                       .arg(question.gateway ? tr("the RD gateway ") : QString(), server);
        }
        if (!question.namesHost)
            text += QStringLiteral("\n\n") + tr("The certificate is not issued for this name.");
        auto* layout = new QVBoxLayout(this);
        auto* message = new QLabel(text, this);
        message->setObjectName(QStringLiteral("message"));
        message->setWordWrap(true);
        layout->addWidget(message);
        QString details =
            tr("Subject: %1\nIssuer: %2\nSHA-256 fingerprint: %3")
                .arg(QString::fromStdString(question.subject), QString::fromStdString(question.issuer),
                     QString::fromStdString(question.fingerprint));
        if (changed)
            details +=
                QStringLiteral("\n") +
                tr("Fingerprint trusted before: %1").arg(QString::fromStdString(question.keptFingerprint));
        auto* detailLabel = new QLabel(details, this);
        detailLabel->setObjectName(QStringLiteral("details"));
        detailLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(detailLabel);
        auto* buttons = new QDialogButtonBox(this);
        QPushButton* trust = buttons->addButton(
            changed ? tr("Trust the new certificate and connect") : tr("Trust and connect"),
            QDialogButtonBox::AcceptRole);
        trust->setObjectName(QStringLiteral("accept"));
        QPushButton* refuse = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
        refuse->setObjectName(QStringLiteral("refuse"));
        // Enter never trusts a certificate, wherever the focus is: the trusting button does not take
        // Enter even when focused (only a click or Space does), and Enter goes to "Cancel".
        trust->setAutoDefault(false);
        refuse->setAutoDefault(true);
        refuse->setDefault(true);
        refuse->setFocus();
        setFocusProxy(refuse);
        layout->addWidget(buttons);
        connect(trust, &QPushButton::clicked, this, [this] { finish(true); });
        connect(refuse, &QPushButton::clicked, this, [this] { finish(false); });
    }
    // Closed without an answer by the container (the connection ended): nothing is reported.
    void withdraw() {
        answered_ = nullptr;
        close();
        deleteLater();
    }

    // Every way of closing the question answers it, and none of them trusts: Escape (which calls
    // reject), the window's close button and a close by the window manager all refuse.
    void reject() override { finish(false); }

protected:
    void closeEvent(QCloseEvent* event) override {
        finish(false);
        QDialog::closeEvent(event);
    }

private:
    void finish(bool trusted) {
        if (!answered_) return;
        auto answered = std::move(answered_);
        answered_ = nullptr;
        hide();
        deleteLater();
        answered(trusted);
    }
    std::function<void(bool)> answered_;
};

// The bar at the top of the screen in full screen: the connection's name and minimise, restore and
// close buttons.
class NRdpConnectionBar : public QWidget {
public:
    NRdpConnectionBar(QWidget* parent, std::function<void()> minimize, std::function<void()> restore,
                      std::function<void()> close)
        : QWidget(parent) {
        setObjectName(QStringLiteral("ConnectionBar"));
        setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 2, 6, 2);
        title_ = new QLabel(this);
        title_->setObjectName(QStringLiteral("title"));
        layout->addWidget(title_, 1);
        const struct {
            const char* name;
            QString text;
            std::function<void()> action;
        } buttons[] = {{"minimize", tr("Minimize"), std::move(minimize)},
                       {"restore", tr("Restore"), std::move(restore)},
                       {"close", tr("Close"), std::move(close)}};
        for (const auto& spec : buttons) {
            auto* button = new QToolButton(this);
            button->setObjectName(QString::fromLatin1(spec.name));
            button->setText(spec.text);
            button->setToolTip(spec.text);
            button->setFocusPolicy(Qt::NoFocus);
            std::function<void()> action = spec.action;
            connect(button, &QToolButton::clicked, this, [action] { action(); });
            layout->addWidget(button);
        }
        hide();
    }
    void setTitle(const QString& text) {
        title_->setText(text);
        adjustSize();
    }

private:
    QLabel* title_ = nullptr;
};

// The control's own full-screen window, used when the container does not handle full screen.
class NRdpFullScreenWindow : public QWidget {
public:
    explicit NRdpFullScreenWindow(std::function<void()> closed) : closed_(std::move(closed)) {
        setObjectName(QStringLiteral("RDPFullScreenWindow"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setAttribute(Qt::WA_QuitOnClose, false);
    }
    void leaving() { closed_ = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();  // leaving full screen moves the control's window back first
        if (closed_) closed_();
    }

private:
    std::function<void()> closed_;
};

NRdpControlWidget::NRdpControlWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &NRdpControlWidget::localClipboardChanged);
    connect(qApp, &QGuiApplication::screenAdded, this, &NRdpControlWidget::updateMonitors);
    connect(qApp, &QGuiApplication::screenRemoved, this, &NRdpControlWidget::updateMonitors);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &NRdpControlWidget::updateMonitors);
}

NRdpControlWidget::NRdpControlWidget(const QString& classId, QWidget* parent, Qt::WindowFlags flags)
    : NRdpControlWidget(parent, flags) {
    setControl(classId);
}

NRdpControlWidget::~NRdpControlWidget() {
    clear();
}

bool NRdpControlWidget::setControl(const QString& classId) {
    clear();
    NComGUID guid;
    if (!parseClassId(classId, &guid)) {
        nlog(kNRdpWidgetTag, this, kNLogLevelWarn, "not a class id [%s].", classId.toUtf8().constData());
        return false;
    }
    NComPtr<IMsRdpClient> client;
    NComResult result = ncomCreateInstance(guid, IMsRdpClient::kIID, client.putVoid());
    if (result != kNComOK || !client) {
        nlog(kNRdpWidgetTag, this, kNLogLevelWarn, "control [%s] not made [0x%x].",
             classId.toUtf8().constData(), unsigned(result));
        return false;
    }
    NComPtr<MRdpControlHosting> hosting = client.query<MRdpControlHosting>();
    if (!hosting) {
        nlog(kNRdpWidgetTag, this, kNLogLevelWarn, "control [%s] cannot be hosted.",
             classId.toUtf8().constData());
        return false;
    }
    client_ = std::move(client);
    hosting_ = std::move(hosting);
    classId_ = QStringLiteral("{%1}").arg(QString::fromStdString(guid.string()).toLower());
    makeWindows();
    hosting_->attachHost(this);
    updateMonitors();
    // The local clipboard is read once the event loop runs: reading it asks the selection's owner
    // and looks at every image format Qt knows, which would hold up a Connect that follows at once.
    // The text is needed only when the session's clipboard channel opens.
    QMetaObject::invokeMethod(this, "localClipboardChanged", Qt::QueuedConnection);
    return true;
}

QString NRdpControlWidget::control() const {
    return client_ ? classId_ : QString();
}

void NRdpControlWidget::clear() {
    if (!hosting_) return;
    hosting_->attachHost(nullptr);  // no call of the connection's thread comes after this
    if (prompt_) prompt_->withdraw();
    prompt_.clear();
    if (output_) {
        output_->releaseKeyboard();
        output_->detach();
    }
    if (ownFullScreen_) ownFullScreen_->leaving();
    delete bar_;
    bar_ = nullptr;
    delete mainWindow_;  // with the output window and the reconnect notice
    mainWindow_ = nullptr;
    reconnectNotice_ = nullptr;
    output_ = nullptr;
    ownFullScreen_.reset();
    barShown_ = false;
    shownPictureSize_ = QSize();
    questionId_ = 0;
    hosting_.reset();
    client_.reset();  // the control stops its connection as it goes
    classId_.clear();
}

long NRdpControlWidget::queryInterface(const NComGUID& iid, void** out) const {
    if (!out) return kNComPointer;
    *out = nullptr;
    if (!client_) return kNComNoInterface;
    return client_->queryInterface(iid, out);
}

QWidget* NRdpControlWidget::controlMainWindow() const {
    return mainWindow_;
}

QWidget* NRdpControlWidget::controlOutputWindow() const {
    return output_;
}

QWidget* NRdpControlWidget::connectionBar() const {
    return bar_ && barShown_ ? bar_ : nullptr;
}

QWidget* NRdpControlWidget::certificatePrompt() const {
    return prompt_.data();
}

QWidget* NRdpControlWidget::reconnectNotice() const {
    return reconnectNotice_ && reconnectNotice_->isVisible() ? reconnectNotice_ : nullptr;
}

// While the session reconnects its picture stands still: the notice dims it and says so, as long as
// the attempts last.
void NRdpControlWidget::showReconnectNotice(int attempt, int maximum) {
    if (!mainWindow_) return;
    if (!reconnectNotice_) {
        reconnectNotice_ = new QLabel(mainWindow_);
        reconnectNotice_->setObjectName(QStringLiteral("ReconnectNotice"));
        reconnectNotice_->setAlignment(Qt::AlignCenter);
        reconnectNotice_->setWordWrap(true);
        reconnectNotice_->setAttribute(Qt::WA_TransparentForMouseEvents);
        reconnectNotice_->setStyleSheet(QStringLiteral(
            "QLabel { background-color: rgba(0, 0, 0, 170); color: white; font-size: 16pt; }"));
    }
    reconnectNotice_->setText(
        maximum > 0
            ? tr("The connection was lost. Reconnecting\u2026 (attempt %1 of %2)").arg(attempt).arg(maximum)
            : tr("The connection was lost. Reconnecting\u2026 (attempt %1)").arg(attempt));
    placeReconnectNotice();
    reconnectNotice_->show();
    reconnectNotice_->raise();
    nlog(kNRdpWidgetTag, this, kNLogLevelInfo, "reconnecting, attempt %d of %d shown.", attempt, maximum);
}

void NRdpControlWidget::hideReconnectNotice() {
    if (reconnectNotice_) reconnectNotice_->hide();
}

void NRdpControlWidget::placeReconnectNotice() {
    if (reconnectNotice_ && mainWindow_) reconnectNotice_->setGeometry(mainWindow_->rect());
}

void NRdpControlWidget::makeWindows() {
    mainWindow_ = new QScrollArea(this);
    mainWindow_->setObjectName(QStringLiteral("UIMainClass"));
    mainWindow_->setFrameShape(QFrame::NoFrame);
    mainWindow_->setAlignment(Qt::AlignCenter);
    mainWindow_->setFocusPolicy(Qt::NoFocus);
    QPalette dark = mainWindow_->palette();
    dark.setColor(QPalette::Window, Qt::black);
    mainWindow_->setPalette(dark);
    mainWindow_->setBackgroundRole(QPalette::Window);
    output_ = new NRdpOutputWindow(hosting_.get());
    mainWindow_->setWidget(output_);
    mainWindow_->setWidgetResizable(hosting_->properties().smartSizing);
    layout()->addWidget(mainWindow_);
    output_->installEventFilter(this);
    mainWindow_->installEventFilter(this);  // its size is the reconnect notice's
    output_->updateGeometryForPicture();
    setFocusProxy(output_);
    // The connection bar is made when full screen first needs it: its labels and buttons would load
    // the fonts before the connection could start.
}

void NRdpControlWidget::makeConnectionBar() {
    if (bar_) return;
    bar_ = new NRdpConnectionBar(
        this, [this] { barMinimize(); }, [this] { barRestore(); }, [this] { barClose(); });
    const std::u16string& title = hosting_->properties().connectionBarText;
    if (!title.empty()) bar_->setTitle(qtext(title));
    bar_->installEventFilter(this);  // where its restore button is shown is logged (eventFilter)
    if (QWidget* restore = bar_->findChild<QWidget*>(QStringLiteral("restore")))
        restore->installEventFilter(this);
}

void NRdpControlWidget::controlHasWork() {
    // Any thread: one delivery waits at a time.
    if (deliveryPosted_.exchange(true)) return;
    QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void NRdpControlWidget::deliver() {
    deliveryPosted_.store(false);
    if (!hosting_) return;
    QPointer<NRdpControlWidget> alive(this);
    NComPtr<MRdpControlHosting> hosting = hosting_;  // a receiver may clear the container
    const std::vector<NRdpEvent> events = hosting->takeEvents();
    for (const NRdpEvent& event : events) {
        deliverEvent(event);
        if (!alive || hosting_.get() != hosting.get()) return;
    }
    std::shared_ptr<NRdpFrameBuffer> frames = hosting->frameBuffer();
    const NRdpRect changed = frames->takeChanges();
    const QSize size(frames->width(), frames->height());
    if (size != shownPictureSize_ && size.width() > 0) {
        shownPictureSize_ = size;
        output_->updateGeometryForPicture();
    } else if (!changed.empty()) {
        output_->pictureChanged(QRect(changed.x, changed.y, changed.width, changed.height));
    }
}

void NRdpControlWidget::deliverEvent(const NRdpEvent& event) {
    const int32_t a = event.values[0], b = event.values[1], c = event.values[2];
    switch (event.kind) {
        case NRdpEvent::kConnecting:
            emit OnConnecting();
            emitGeneric("OnConnecting()", {});
            break;
        case NRdpEvent::kConnected:
            hideReconnectNotice();
            emit OnConnected();
            emitGeneric("OnConnected()", {});
            break;
        case NRdpEvent::kLoginComplete:
            emit OnLoginComplete();
            emitGeneric("OnLoginComplete()", {});
            break;
        case NRdpEvent::kDisconnected: {
            if (prompt_) {
                prompt_->withdraw();
                prompt_.clear();
                emit OnAuthenticationWarningDismissed();
                emitGeneric("OnAuthenticationWarningDismissed()", {});
            }
            if (output_) output_->releaseKeyboard();
            if (ownFullScreen_) {
                (void)client_->put_FullScreen(kNVariantFalse);  // leaves the own full-screen window
            } else if (barShown_ && bar_) {
                bar_->hide();
                barShown_ = false;
            }
            if (output_) output_->unsetCursor();
            hideReconnectNotice();
            emit OnDisconnected(a);
            emitGeneric("OnDisconnected(int)", {NRdpVariant::ofInt32(a)});
            break;
        }
        case NRdpEvent::kFatalError:
            emit OnFatalError(a);
            emitGeneric("OnFatalError(int)", {NRdpVariant::ofInt32(a)});
            break;
        case NRdpEvent::kLogonError:
            emit OnLogonError(a);
            emitGeneric("OnLogonError(int)", {NRdpVariant::ofInt32(a)});
            break;
        case NRdpEvent::kReceivedTSPublicKey:
            emit OnReceivedTSPublicKey(qtext(event.text));
            emitGeneric("OnReceivedTSPublicKey(QString)", {NRdpVariant::ofString(event.text)});
            break;
        case NRdpEvent::kRemoteDesktopSizeChange:
            if (output_) output_->updateGeometryForPicture();
            emit OnRemoteDesktopSizeChange(a, b);
            emitGeneric("OnRemoteDesktopSizeChange(int, int)",
                        {NRdpVariant::ofInt32(a), NRdpVariant::ofInt32(b)});
            break;
        case NRdpEvent::kAutoReconnecting:
            showReconnectNotice(b, c);
            emit OnAutoReconnecting(a, b);
            emit OnAutoReconnecting2(a, true, b, c);
            emitGeneric("OnAutoReconnecting(int, int)", {NRdpVariant::ofInt32(a), NRdpVariant::ofInt32(b)});
            break;
        case NRdpEvent::kAutoReconnected:
            hideReconnectNotice();
            emit OnAutoReconnected();
            emitGeneric("OnAutoReconnected()", {});
            break;
        case NRdpEvent::kCertificateQuestion:
            askAboutCertificate();
            break;
        case NRdpEvent::kRemoteClipboardText:
            QGuiApplication::clipboard()->setText(qtext(event.text));
            break;
        case NRdpEvent::kPointerChanged:
            showPointer();
            break;
        case NRdpEvent::kStoreFailure:
            emit exception(1, QString::fromLatin1(kNRdpWidgetSource), qtext(event.text), QString());
            break;
    }
}

void NRdpControlWidget::emitGeneric(const char* name, std::vector<NRdpVariant> arguments) {
    std::vector<NRdpVariant> reversed(arguments.rbegin(), arguments.rend());
    emit signal(QString::fromLatin1(name), int(reversed.size()),
                reversed.empty() ? nullptr : reversed.data());
}

void NRdpControlWidget::askAboutCertificate() {
    const NRdpCertificateQuestion question = hosting_->certificateQuestion();
    if (question.id == 0 || question.id == questionId_) return;  // withdrawn already, or asked
    questionId_ = question.id;
    if (prompt_) prompt_->withdraw();
    emit OnAuthenticationWarningDisplayed();
    emitGeneric("OnAuthenticationWarningDisplayed()", {});
    if (!hosting_) return;
    QPointer<NRdpControlWidget> self(this);
    const uint64_t id = question.id;
    // Until the session connects its window is not shown: the question then stands on its own (a
    // dialog kept for a hidden window may be stacked anywhere by the window manager) in the middle of
    // the work area where the window will appear; otherwise it is centred on the window.
    QWidget* viewerWindow = window();
    const bool viewerShown = viewerWindow && viewerWindow->isVisible();
    prompt_ = new NRdpCertificatePrompt(question, viewerShown ? this : nullptr, [self, id](bool accept) {
        if (self && self->questionId_ == id) self->certificateAnswered(accept);
    });
    if (!viewerShown) prompt_->setWindowFlag(Qt::Dialog, true);
    prompt_->adjustSize();
    QRect around;
    if (viewerShown) {
        around = viewerWindow->frameGeometry();
    } else {
        QScreen* screen = viewerWindow ? viewerWindow->screen() : nullptr;
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) around = screen->availableGeometry();
    }
    if (around.isValid()) {
        QRect placed(QPoint(), prompt_->frameGeometry().size());
        placed.moveCenter(around.center());
        prompt_->move(placed.topLeft());
    }
    prompt_->show();
    prompt_->raise();
    prompt_->activateWindow();
}

void NRdpControlWidget::certificateAnswered(bool accept) {
    const uint64_t id = questionId_;
    prompt_.clear();
    if (!hosting_) return;
    nlog(kNRdpWidgetTag, this, kNLogLevelInfo, "certificate %s by the user.",
         accept ? "accepted" : "refused");
    hosting_->answerCertificateQuestion(id, accept);
    emit OnAuthenticationWarningDismissed();
    emitGeneric("OnAuthenticationWarningDismissed()", {});
}

void NRdpControlWidget::showPointer() {
    if (!output_) return;
    const NRdpPointer pointer = hosting_->pointer();
    switch (pointer.kind) {
        case NRdpPointer::kDefault:
            output_->unsetCursor();
            break;
        case NRdpPointer::kHidden:
            output_->setCursor(Qt::BlankCursor);
            break;
        case NRdpPointer::kImage: {
            if (pointer.width <= 0 || pointer.height <= 0 ||
                pointer.pixels.size() < size_t(pointer.width) * size_t(pointer.height) * 4) {
                output_->unsetCursor();
                break;
            }
            const QImage shape(pointer.pixels.data(), pointer.width, pointer.height, pointer.width * 4,
                               QImage::Format_ARGB32);
            output_->setCursor(QCursor(QPixmap::fromImage(shape.copy()), pointer.hotX, pointer.hotY));
            break;
        }
    }
}

void NRdpControlWidget::localClipboardChanged() {
    if (!hosting_) return;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    hosting_->setLocalClipboardText(mime && mime->hasText() ? utext(mime->text()) : std::u16string());
}

void NRdpControlWidget::updateMonitors() {
    if (!hosting_) return;
    std::vector<NRdpMonitor> monitors;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        const double ratio = screen->devicePixelRatio();
        NRdpMonitor monitor;
        monitor.x = int32_t(area.x() * ratio);
        monitor.y = int32_t(area.y() * ratio);
        monitor.width = int32_t(area.width() * ratio);
        monitor.height = int32_t(area.height() * ratio);
        monitor.primary = screen == primary;
        monitors.push_back(monitor);
    }
    hosting_->setMonitors(monitors);
}

void NRdpControlWidget::controlPropertyChanged(NRdpShownProperty property) {
    if (!hosting_ || !output_) return;
    const NRdpControlProperties& p = hosting_->properties();
    switch (property) {
        case NRdpShownProperty::kFullScreen:
            applyFullScreen();
            break;
        case NRdpShownProperty::kSmartSizing:
        case NRdpShownProperty::kZoom:
            mainWindow_->setWidgetResizable(p.smartSizing);
            output_->updateGeometryForPicture();
            break;
        case NRdpShownProperty::kConnectionBarText:
            if (bar_) {
                bar_->setTitle(qtext(p.connectionBarText));
                placeConnectionBar();
            }
            break;
        case NRdpShownProperty::kFullScreenTitle:
            if (ownFullScreen_) ownFullScreen_->setWindowTitle(qtext(p.fullScreenTitle));
            break;
        case NRdpShownProperty::kKeyboardHookMode:
            updateKeyboardGrab();
            break;
        case NRdpShownProperty::kContainerHandledFullScreen:
            break;
    }
}

bool NRdpControlWidget::fullScreen() const {
    NVariantBool on = kNVariantFalse;
    return client_ && client_->get_FullScreen(&on) == kNComOK && on != kNVariantFalse;
}

bool NRdpControlWidget::containerHandlesFullScreen() const {
    return hosting_ && hosting_->properties().containerHandledFullScreen != 0;
}

void NRdpControlWidget::applyFullScreen() {
    const bool on = fullScreen();
    if (containerHandlesFullScreen()) {
        barShown_ = on;
        if (on) {
            makeConnectionBar();
            bar_->setParent(this);
            bar_->show();
            placeConnectionBar();
            bar_->raise();
        } else if (bar_) {
            bar_->hide();
        }
    } else if (on && !ownFullScreen_) {
        enterOwnFullScreen();
    } else if (!on && ownFullScreen_) {
        leaveOwnFullScreen();
    }
    updateKeyboardGrab();
}

void NRdpControlWidget::enterOwnFullScreen() {
    ownFullScreen_ = std::make_unique<NRdpFullScreenWindow>([this] { barRestore(); });
    ownFullScreen_->setWindowTitle(qtext(hosting_->properties().fullScreenTitle));
    layout()->removeWidget(mainWindow_);
    ownFullScreen_->layout()->addWidget(mainWindow_);
    makeConnectionBar();
    bar_->setParent(ownFullScreen_.get());
    barShown_ = true;
    ownFullScreen_->setGeometry(window()->screen() ? window()->screen()->geometry() : QRect());
    ownFullScreen_->showFullScreen();
    bar_->show();
    placeConnectionBar();
    bar_->raise();
    output_->setFocus(Qt::OtherFocusReason);
    QPointer<NRdpControlWidget> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || !self->ownFullScreen_) return;
            emit self->OnEnterFullScreenMode();
            if (self) self->emitGeneric("OnEnterFullScreenMode()", {});
        },
        Qt::QueuedConnection);
}

void NRdpControlWidget::leaveOwnFullScreen() {
    ownFullScreen_->leaving();
    ownFullScreen_->layout()->removeWidget(mainWindow_);
    mainWindow_->setParent(this);
    layout()->addWidget(mainWindow_);
    mainWindow_->show();
    if (bar_) {
        bar_->hide();
        bar_->setParent(this);
    }
    barShown_ = false;
    ownFullScreen_.reset();
    QPointer<NRdpControlWidget> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            emit self->OnLeaveFullScreenMode();
            if (self) self->emitGeneric("OnLeaveFullScreenMode()", {});
        },
        Qt::QueuedConnection);
}

void NRdpControlWidget::placeConnectionBar() {
    if (!bar_ || !bar_->parentWidget()) return;
    bar_->adjustSize();
    const int width = qMax(bar_->sizeHint().width(), 320);
    bar_->resize(width, bar_->sizeHint().height());
    bar_->move((bar_->parentWidget()->width() - width) / 2, 0);
}

void NRdpControlWidget::barMinimize() {
    if (containerHandlesFullScreen()) {
        emit OnRequestContainerMinimize();
        emitGeneric("OnRequestContainerMinimize()", {});
    } else if (ownFullScreen_) {
        ownFullScreen_->showMinimized();
    }
}

void NRdpControlWidget::barRestore() {
    if (containerHandlesFullScreen()) {
        hosting_->leaveFullScreenFromContainer();
        if (bar_) bar_->hide();
        barShown_ = false;
        updateKeyboardGrab();
        emit OnRequestLeaveFullScreen();
        emitGeneric("OnRequestLeaveFullScreen()", {});
    } else {
        (void)client_->put_FullScreen(kNVariantFalse);
    }
}

void NRdpControlWidget::barClose() {
    NVariantBool allow = kNVariantTrue;
    QPointer<NRdpControlWidget> self(this);
    emitGeneric("OnConfirmClose(VARIANT_BOOL*)", {NRdpVariant::ofBoolReference(&allow)});
    if (!self || !client_ || allow == kNVariantFalse) return;
    (void)client_->Disconnect();
}

void NRdpControlWidget::updateKeyboardGrab() {
    if (!output_ || !hosting_) return;
    const int32_t mode = hosting_->properties().keyboardHookMode;
    const bool connected = hosting_->connectionState() == 2;
    const bool grab =
        connected &&
        ((mode == kNRdpKeyboardHookFullScreen && fullScreen()) ||
         (mode == kNRdpKeyboardHookRemote && output_->hasFocus() && output_->window()->isActiveWindow()));
    if (grab)
        output_->grabKeyboard();
    else
        output_->releaseKeyboard();
}

void NRdpControlWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (barShown_ && !ownFullScreen_) placeConnectionBar();
}

void NRdpControlWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) updateKeyboardGrab();
}

void NRdpControlWidget::placeMainWindow(const QRect& rect, const QSize& within) {
    if (!layout()) return;
    if (rect.isEmpty()) {
        layout()->setContentsMargins(0, 0, 0, 0);
        return;
    }
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    setPalette(dark);
    setAutoFillBackground(true);
    layout()->setContentsMargins(std::max(0, rect.x()), std::max(0, rect.y()),
                                 std::max(0, within.width() - rect.right() - 1),
                                 std::max(0, within.height() - rect.bottom() - 1));
}

NWindowMenu* NRdpControlWidget::systemMenu() {
    if (systemMenu_) return systemMenu_;
    systemMenu_ = new NWindowMenu(this);
    (void)systemMenu_->insertItem(0, kNRdpSystemCommandClose, tr("Close"));
    connect(systemMenu_, &NWindowMenu::commandChosen, this, [this](uint32_t id) { systemCommand(id); });
    return systemMenu_;
}

void NRdpControlWidget::showSystemMenu(const QPoint& globalPosition) {
    systemMenu()->menu()->popup(globalPosition);
}

void NRdpControlWidget::systemCommand(uint32_t id) {
    if (id == kNRdpSystemCommandClose) close();
}

bool NRdpControlWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == output_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::AltModifier) {
            showSystemMenu(mapToGlobal(QPoint(0, 0)));
            return true;
        }
    }
    if (watched == output_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        updateKeyboardGrab();
    if (ownFullScreen_ && watched == output_ && event->type() == QEvent::Resize) placeConnectionBar();
    if (watched == mainWindow_ && event->type() == QEvent::Resize) placeReconnectNotice();
    // Where the connection bar's restore button is shown (logged, for the program's tests to press it
    // as a user does): after the button or the bar moved, or showed.
    if (bar_ && (watched == bar_ || watched->parent() == bar_) &&
        (event->type() == QEvent::Move || event->type() == QEvent::Show || event->type() == QEvent::Resize)) {
        QWidget* restore = bar_->findChild<QWidget*>(QStringLiteral("restore"));
        if (restore && restore->isVisible()) {
            const QPoint centre = restore->mapTo(restore->window(), restore->rect().center());
            nlog(kNRdpWidgetTag, this, kNLogLevelDebug,
                 "connection bar shown, restore at %d,%d of its window.", centre.x(), centre.y());
        }
    }
    return QWidget::eventFilter(watched, event);
}
