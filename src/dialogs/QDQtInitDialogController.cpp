#include "dialogs/QDQtInitDialogController.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "dialogs/QDCertificateSummary.h"
#include "dialogs/QDInitDialogKeys.h"
#include "dialogs/QDPasswordRequester.h"
#include "dialogs/QDQDPPasswordRequester.h"
#include "dialogs/QDRDPPasswordRequester.h"
#include "dialogs/QDRequesterSupport.h"
#include "dialogs/QDSSHPasswordRequester.h"
#include "dialogs/QDSessionSelectRequesters.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "net/NSSLCertificate.h"
#include "settings/QDErrorDescriptions.h"
#include "settings/RFBServerSettings.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

namespace {

constexpr char kQDQtInitDialogTag[] = "InitDialog";
constexpr char kQDQtInitDialogLabelComment[] = "[qt] Init Dialog - label";
constexpr char kQDQtInitDialogButtonComment[] = "[qt] Init Dialog - button";
constexpr int kQDQtInitDialogRejectClose = 1;
constexpr int kQDQtInitDialogRejectCancel = 2;
constexpr int kQDQtInitDialogButtonWidth = 128;
constexpr int kQDQtInitDialogMinimumWidth = 400;
constexpr int kQDQtInitDialogDetailsWidth = 422;
// The message of the error page is left-aligned between spacers when it is wider than the window
// less this margin.
constexpr int kQDQtInitDialogMessageMargin = 40;

NRef<NString> qdQtInitDialogNString(QString text) {
    return NStringQt::stringWithQString(std::move(text));
}

// An answer record holding its action.
NRef<NMutableDictionary> qdQtInitDialogRecord(int32_t action) {
    NRef<NMutableDictionary> record = NMutableDictionary::dictionary();
    record->setObjectForKey(NNumber::numberWithInt(action).get(), kQDInitDialogKeyAction);
    return record;
}

}  // namespace

QDQtInitDialogController::QDQtInitDialogController(QDInitDialogAnswerTarget* controller,
                                                   RFBServerSettings* settings)
    : controller_(controller), settings_(settings) {
    nlog(kQDQtInitDialogTag, this, kNLogLevelDebug, "ctor.");
    window_ = new QDialog(nullptr);
    window_->setSizeGripEnabled(false);
    window_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    window_->setWindowFlags((window_->windowFlags() | Qt::MSWindowsFixedSizeDialogHint) &
                            ~Qt::WindowContextHelpButtonHint);
    window_->setWindowModality(Qt::NonModal);
    window_->setMinimumWidth(kQDQtInitDialogMinimumWidth);
    if (settings_) window_->setWindowTitle(computerName());

    mainLayout_ = new QVBoxLayout(window_);
    mainLayout_->setContentsMargins(10, 10, 10, 10);
    mainLayout_->setSpacing(0);

    headingArea_ = new QWidget(window_);
    auto* headingLayout = new QVBoxLayout(headingArea_);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->setSpacing(0);
    heading_ = new QLabel(headingArea_);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setAlignment(Qt::AlignCenter);
    heading_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont headingFont = window_->font();
    headingFont.setPointSize(10);
    heading_->setFont(headingFont);
    headingLayout->addWidget(heading_, 0, Qt::AlignHCenter);
    headingLayout->addSpacing(10);
    mainLayout_->addWidget(headingArea_);
    mainLayout_->addSpacing(16);

    auto* buttonRow = new QHBoxLayout();
    buttonRow->setSpacing(5);
    buttonRow->addStretch();
    actionButton_ = new QPushButton(window_);
    dismissButton_ = new QPushButton(window_);
    actionButton_->setMinimumWidth(kQDQtInitDialogButtonWidth);
    dismissButton_->setMinimumWidth(kQDQtInitDialogButtonWidth);
    buttonRow->addWidget(actionButton_);
    buttonRow->addWidget(dismissButton_);
    mainLayout_->addLayout(buttonRow);

    connectRejected();
    fitWindow();
}

QDQtInitDialogController::~QDQtInitDialogController() {
    nlog(kQDQtInitDialogTag, this, kNLogLevelDebug, "dtor.");
    QObject::disconnect(window_, nullptr, this, nullptr);
    QObject::disconnect(actionButton_, nullptr, this, nullptr);
    QObject::disconnect(dismissButton_, nullptr, this, nullptr);
    if (content_) QObject::disconnect(content_, nullptr, this, nullptr);
    window_->hide();
    window_->deleteLater();
}

// ---- window control ----

void QDQtInitDialogController::showDialog() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void QDQtInitDialogController::hideDialog() {
    ++closings_;
    window_->hide();
}

void QDQtInitDialogController::closeDialog() {
    ++closings_;
    QObject::disconnect(window_, nullptr, this, nullptr);
    window_->close();
}

void QDQtInitDialogController::setProgressValue(int percent) {
    if (progressBar_) progressBar_->setValue(percent);
}

// ---- frame of every page ----

void QDQtInitDialogController::connectRejected() {
    QObject::disconnect(window_, nullptr, this, nullptr);
    connect(window_, &QDialog::rejected, this, &QDQtInitDialogController::dialogRejectAction);
}

QString QDQtInitDialogController::computerName() const {
    if (!settings_) return QString();
    NRef<NString> name = settings_->name();
    return NStringQt::toQString(name.get());
}

QString QDQtInitDialogController::titleWithLabel(const char* label, const char* comment) const {
    return nlocalizeQString(label, comment ? comment : kQDQtInitDialogLabelComment) + QStringLiteral(": ") +
           computerName();
}

void QDQtInitDialogController::preparePage(const char* actionText, void (QDQtInitDialogController::*answer)(),
                                           bool enableAction, Dismiss dismiss, int rejectValue,
                                           const QString& title) {
    QObject::disconnect(actionButton_, nullptr, nullptr, nullptr);
    if (!actionText) {
        actionButton_->hide();
    } else {
        actionButton_->setText(nlocalizeQString(actionText, kQDQtInitDialogButtonComment));
        actionButton_->show();
        if (enableAction) actionButton_->setEnabled(true);
        connect(actionButton_, &QPushButton::clicked, this, answer);
    }
    QObject::disconnect(dismissButton_, nullptr, nullptr, nullptr);
    if (dismiss == Dismiss::kCancel) {
        dismissButton_->setText(nlocalizeQString("Cancel", ""));
        connect(dismissButton_, &QPushButton::clicked, this, &QDQtInitDialogController::cancelAction);
    } else {
        dismissButton_->setText(nlocalizeQString("Close", kQDQtInitDialogButtonComment));
        connect(dismissButton_, &QPushButton::clicked, this, &QDQtInitDialogController::closeAction);
    }
    rejectValue_ = rejectValue;
    if (!title.isNull()) window_->setWindowTitle(title);
}

void QDQtInitDialogController::setHeading(const char* text) {
    setHeadingText(nlocalizeQString(text, kQDQtInitDialogLabelComment));
}

void QDQtInitDialogController::setHeadingText(const QString& text) {
    heading_->setText(text);
    heading_->adjustSize();
    headingArea_->show();
}

void QDQtInitDialogController::hideHeading() {
    headingArea_->hide();
}

void QDQtInitDialogController::fitWindow() {
    // The user cannot resize the window; each page fixes its size anew (at least the minimum width).
    window_->setMinimumSize(kQDQtInitDialogMinimumWidth, 0);
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window_->layout()->invalidate();
    window_->adjustSize();
    // Word-wrapped labels need the height they take at the width the window got.
    QLayout* layout = window_->layout();
    if (layout->hasHeightForWidth())
        window_->resize(window_->width(),
                        std::max(window_->height(), layout->totalHeightForWidth(window_->width())));
    window_->setFixedSize(window_->size());
}

void QDQtInitDialogController::adjustWindow() {
    QCoreApplication::processEvents();
    fitWindow();
}

void QDQtInitDialogController::setContentWidget(QWidget* widget) {
    connectRejected();
    if (widget != progressBar_) progressBar_ = nullptr;
    if (content_) {
        QWidget* old = content_;
        mainLayout_->removeWidget(old);
        QObject::disconnect(old, nullptr, this, nullptr);
        // An answer may arrive from a button inside the old content while its click is still being
        // delivered: hidden now, deleted once control is back in the event loop.
        old->hide();
        old->deleteLater();
    }
    content_ = widget;
    if (widget) {
        // A requester picks the field typing goes to while it is a window of its own; moving it into
        // this window forgets that choice, so the field takes the focus again once shown here.
        QPointer<QWidget> field = widget->focusWidget();
        mainLayout_->insertWidget(1, widget);
        widget->setParent(window_);
        widget->show();
        if (field && field != widget && widget->isAncestorOf(field)) field->setFocus(Qt::OtherFocusReason);
        QWidget::setTabOrder(widget, actionButton_);
        QWidget::setTabOrder(actionButton_, dismissButton_);
    }
    actionButton_->setDefault(true);
    dismissButton_->setDefault(false);
    dismissButton_->setAutoDefault(false);
    const uint64_t closingsBefore = closings_;
    adjustWindow();
    if (closings_ != closingsBefore) return;  // closed by an event run while fitting
    showDialog();
}

// ---- pages ----

void QDQtInitDialogController::showConnectingPage() {
    showStatusPage("Connecting...");
}

void QDQtInitDialogController::showReconnectingPage() {
    showStatusPage("Reconnecting");
}

void QDQtInitDialogController::showAuthenticatingPage() {
    showStatusPage("Authenticating...");
}

void QDQtInitDialogController::showStatusPage(const char* heading) {
    preparePage(nullptr, nullptr, false, Dismiss::kCancel, kQDQtInitDialogRejectCancel, computerName());
    setHeading(heading);
    setContentWidget(nullptr);
}

void QDQtInitDialogController::showProgressPage(NString* text) {
    preparePage(nullptr, nullptr, false, Dismiss::kCancel, kQDQtInitDialogRejectCancel, computerName());
    setHeadingText(NStringQt::toQString(text));
    auto* bar = new QProgressBar();
    bar->setValue(0);
    progressBar_ = bar;
    setContentWidget(bar);
}

void QDQtInitDialogController::showErrorPage(NString* message, bool canReconnect) {
    preparePage(canReconnect ? "Reconnect" : nullptr, &QDQtInitDialogController::reconnectAction, true,
                Dismiss::kClose, kQDQtInitDialogRejectClose, computerName());
    setHeading("Error");
    const QString text = NStringQt::toQString(message);
    auto* area = new QWidget();
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    QLabel* label = qdRequesterPlainLabel(text);
    label->setWordWrap(true);
    const bool wide = QFontMetrics(window_->font()).horizontalAdvance(text) >
                          window_->width() - kQDQtInitDialogMessageMargin ||
                      text.contains(QLatin1Char('\n'));
    if (wide) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row->addItem(new QSpacerItem(20, 1, QSizePolicy::Minimum, QSizePolicy::Minimum));
        row->addWidget(label);
        row->addItem(new QSpacerItem(20, 1, QSizePolicy::Minimum, QSizePolicy::Minimum));
    } else {
        label->setAlignment(Qt::AlignCenter);
        row->addWidget(label);
    }
    setContentWidget(area);
    if (!canReconnect) {
        actionButton_->setDefault(false);
        dismissButton_->setDefault(true);
    }
}

void QDQtInitDialogController::showAuthFailedPage(int32_t code, NString* detail) {
    nlog(kQDQtInitDialogTag, this, kNLogLevelDebug, "show auth error: %d.", code);
    preparePage("Reconnect", &QDQtInitDialogController::reconnectAction, true, Dismiss::kClose,
                kQDQtInitDialogRejectClose, titleWithLabel("Authentication failed"));
    hideHeading();
    NRef<NString> message = errorDescriptionForCode(code, detail);
    const QString text = NStringQt::toQString(message.get());
    QLabel* label = qdRequesterPlainLabel(text);
    label->setWordWrap(false);
    label->setAlignment(text.contains(QLatin1Char('\n')) ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                         : Qt::AlignCenter);
    setContentWidget(label);
}

bool QDQtInitDialogController::saveSwitchShown() const {
    return qdRequesterSaveSwitchShown(settings_.get());
}

bool QDQtInitDialogController::saveSwitchDefault() const {
    return qdRequesterSaveSwitchDefault();
}

void QDQtInitDialogController::showSecurityPage(NArray* types) {
    nlog(kQDQtInitDialogTag, this, kNLogLevelDebug, "requesting security type.");
    preparePage("Connect", &QDQtInitDialogController::securityDataReadyAction, true, Dismiss::kCancel,
                kQDQtInitDialogRejectCancel, titleWithLabel("Authentication"));
    hideHeading();
    NRef<NMutableDictionary> request = NMutableDictionary::dictionary();
    if (settings_) request->setObjectForKey(settings_.get(), kRequesterServerSettings);
    request->setObjectForKey(types ? static_cast<MObject*>(types) : NArray::array().get(),
                             kRequesterAvailableTypes);
    if (!lastUsername_.isEmpty())
        request->setObjectForKey(qdQtInitDialogNString(lastUsername_).get(), kRequesterOldUsername);
    request->setBoolForKey(saveSwitchShown(), kRequesterShowSaveCredentialsSwitch);
    request->setBoolForKey(saveSwitchDefault(), kRequesterSaveCredentialsSwitchState);
    auto* requester = new QDPasswordRequester(request.get());
    connect(requester, &QDPasswordRequester::controlsChanged, this,
            &QDQtInitDialogController::updateDialogSize);
    connect(requester, &QDPasswordRequester::validateControls, this,
            &QDQtInitDialogController::validateConnectButton);
    requester->usernameFieldEdited(QString());
    setContentWidget(requester);
}

void QDQtInitDialogController::showSSHPassphrasePage() {
    nlog(kQDQtInitDialogTag, this, kNLogLevelDebug, "requesting SSH key passphrase.");
    showSSHPage(true, &QDQtInitDialogController::sshKeyPassphraseReadyAction);
}

void QDQtInitDialogController::showSSHPasswordPage() {
    nlog(kQDQtInitDialogTag, this, kNLogLevelDebug, "requesting SSH password.");
    showSSHPage(false, &QDQtInitDialogController::sshPasswordReadyAction);
}

void QDQtInitDialogController::showSSHPage(bool passphrase, void (QDQtInitDialogController::*answer)()) {
    preparePage("Connect", answer, false, Dismiss::kCancel, kQDQtInitDialogRejectCancel,
                titleWithLabel("SSH authentication"));
    hideHeading();
    NRef<NMutableDictionary> request = NMutableDictionary::dictionary();
    request->setBoolForKey(passphrase, kRequesterSHHIsKeyPassphrase);
    request->setBoolForKey(saveSwitchDefault(), kRequesterSaveCredentialsSwitchState);
    request->setBoolForKey(false, kRequesterShowUseThisCredentialsSwitch);
    auto* requester = new QDSSHPasswordRequester(request.get());
    connect(requester, &QDSSHPasswordRequester::validated, this,
            &QDQtInitDialogController::validateConnectButton);
    requester->validate();
    setContentWidget(requester);
}

void QDQtInitDialogController::showSessionSelectPage(NString* userOnConsole, NString* userLoggingIn,
                                                     bool wouldAsk, bool wouldLogin) {
    preparePage(nullptr, nullptr, false, Dismiss::kCancel, kQDQtInitDialogRejectCancel,
                titleWithLabel("Select session"));
    hideHeading();
    NRef<NMutableDictionary> request = NMutableDictionary::dictionary();
    if (userOnConsole) request->setObjectForKey(userOnConsole, kSessionRequesterUserOnConsole);
    if (userLoggingIn) request->setObjectForKey(userLoggingIn, kSessionRequesterUserLoggingIn);
    NRef<NString> name = settings_ ? settings_->name() : nullptr;
    if (name) request->setObjectForKey(name.get(), kSessionRequesterComputerName);
    request->setBoolForKey(wouldAsk, kSessionRequesterWouldAsk);
    request->setBoolForKey(wouldLogin, kQDMVControllerRequestWouldLogin);
    auto* requester = new QDSessionSelectRequester(request.get());
    connect(requester->guestButton(), &QPushButton::clicked, this,
            &QDQtInitDialogController::sessionSelectGuestAction);
    connect(requester->virtualDisplayButton(), &QPushButton::clicked, this,
            &QDQtInitDialogController::sessionSelectVirtualAction);
    setContentWidget(requester);
}

void QDQtInitDialogController::showSessionSelectErrorPage() {
    nlog(kQDQtInitDialogTag, this, kNLogLevelDebug, "show Session Select error");
    preparePage("Retry", &QDQtInitDialogController::sessionSelectRetryAction, true, Dismiss::kCancel,
                kQDQtInitDialogRejectCancel, QString());
    heading_->setText(nlocalizeQString("Error", kQDQtInitDialogLabelComment));
    heading_->adjustSize();
    QLabel* label = qdRequesterPlainLabel(
        nlocalizeQString("Your request was declined.", "[qt] Init Dialog - Session select declined"));
    label->setAlignment(Qt::AlignCenter);
    setContentWidget(label);
}

void QDQtInitDialogController::showRDPAuthPage(NString* username, NString* password, NString* domain,
                                               bool gateway) {
    preparePage("Connect", &QDQtInitDialogController::rdpAuthDataReadyAction, false, Dismiss::kCancel,
                kQDQtInitDialogRejectCancel,
                titleWithLabel(gateway ? "RDP Gateway Authentication" : "RDP Authentication"));
    hideHeading();
    NRef<NMutableDictionary> request = NMutableDictionary::dictionary();
    const QString remembered = gateway ? lastGatewayUsername_ : lastUsername_;
    if (!remembered.isEmpty())
        request->setObjectForKey(qdQtInitDialogNString(remembered).get(), kRequesterRDPUsername);
    else if (username)
        request->setObjectForKey(username, kRequesterRDPUsername);
    if (password) request->setObjectForKey(password, kRequesterRDPPassword);
    if (domain) request->setObjectForKey(domain, kRequesterRDPDomain);
    request->setBoolForKey(gateway, kRequesterRDPIsGateway);
    request->setBoolForKey(saveSwitchDefault(), kRequesterSaveCredentialsSwitchState);
    request->setBoolForKey(saveSwitchShown(), kRequesterShowSaveCredentialsSwitch);
    auto* requester = new QDRDPPasswordRequester(request.get());
    connect(requester, &QDRDPPasswordRequester::validated, this,
            &QDQtInitDialogController::validateConnectButton);
    requester->validate();
    setContentWidget(requester);
}

void QDQtInitDialogController::showRDPCertificatePage(NString* host, NSSLCertificate* certificate) {
    showCertificatePageTitled(host, certificate,
                              titleWithLabel("RDP Certificate", "[qt] Init Dialog - windows title"));
}

void QDQtInitDialogController::showCertificatePage(NString* host, NSSLCertificate* certificate) {
    showCertificatePageTitled(host, certificate,
                              titleWithLabel("Certificate", "[qt] Init Dialog - windows title"));
}

void QDQtInitDialogController::showCertificatePageTitled(NString* host, NSSLCertificate* certificate,
                                                         const QString& title) {
    preparePage("Accept", &QDQtInitDialogController::rdpCertificateAcceptedAction, true, Dismiss::kCancel,
                kQDQtInitDialogRejectCancel, title);
    hideHeading();
    auto* view = new QWidget();
    view->setObjectName(QStringLiteral("QDCertificateView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(view);
    icon->setPixmap(qdPixmapNamed(QLatin1String(kQDProgramIconName), QLatin1String(kQDProgramIconFolder)));
    row->addWidget(icon);
    QLabel* question = qdRequesterPlainLabel(
        nlocalizeQString(
            "The certificate for host '%1' cannot be verified back to the root certificate. Do you want "
            "to continue?",
            kQDQtInitDialogLabelComment)
            .arg(NStringQt::toQString(host)));
    question->setObjectName(QStringLiteral("QDCertificateQuestion"));
    question->setAlignment(Qt::AlignCenter);
    question->setWordWrap(true);
    question->setMinimumWidth(160);
    question->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The row is at least as wide as the details below it: the question gets the height of its lines
    // at that width (a long host name takes several).
    question->setMinimumHeight(
        question->heightForWidth(kQDQtInitDialogDetailsWidth - icon->sizeHint().width() - row->spacing()));
    row->addWidget(question);
    column->addLayout(row);

    auto* browser = new QTextBrowser(view);
    browser->setObjectName(QStringLiteral("QDCertificateDetails"));
    browser->setMinimumSize(kQDQtInitDialogDetailsWidth, 355);
    browser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    QDCertificateSummary summary;
    NRef<NData> der = certificate ? certificate->derData() : nullptr;
    if (der && qdCertificateSummaryFromDER(static_cast<const uint8_t*>(der->bytes()), der->length(),
                                           std::time(nullptr), &summary))
        browser->setHtml(QString::fromStdString(qdCertificateSummaryHTML(summary)));
    else
        browser->setPlainText(
            nlocalizeQString("The certificate cannot be read.", kQDQtInitDialogLabelComment));
    column->addWidget(browser);
    setContentWidget(view);
}

void QDQtInitDialogController::showQDPAuthPage(NArray* types) {
    nlog(kQDQtInitDialogTag, this, kNLogLevelDebug, "requesting QDP auth type.");
    preparePage("Connect", &QDQtInitDialogController::qdpDataReadyAction, true, Dismiss::kCancel,
                kQDQtInitDialogRejectCancel, titleWithLabel("Authentication"));
    hideHeading();
    NRef<NMutableDictionary> request = NMutableDictionary::dictionary();
    request->setObjectForKey(types ? static_cast<MObject*>(types) : NArray::array().get(),
                             kRequesterAvailableTypes);
    if (!lastUsername_.isEmpty())
        request->setObjectForKey(qdQtInitDialogNString(lastUsername_).get(), kRequesterOldUsername);
    request->setBoolForKey(saveSwitchShown(), kRequesterShowSaveCredentialsSwitch);
    request->setBoolForKey(saveSwitchDefault(), kRequesterSaveCredentialsSwitchState);
    auto* requester = new QDQDPPasswordRequester(request.get());
    connect(requester, &QDQDPPasswordRequester::controlsChanged, this,
            &QDQtInitDialogController::updateDialogSize);
    connect(requester, &QDQDPPasswordRequester::validateControls, this,
            &QDQtInitDialogController::validateConnectButton);
    requester->validate();
    setContentWidget(requester);
}

void QDQtInitDialogController::showQDPSessionSelectPage(NArray* entries) {
    nlog(kQDQtInitDialogTag, this, kNLogLevelDebug, "requesting QDP session select.");
    if (entries) nlogObject(kQDQtInitDialogTag, this, kNLogLevelDebug, entries);
    preparePage(nullptr, nullptr, false, Dismiss::kCancel, kQDQtInitDialogRejectCancel,
                titleWithLabel("Select session"));
    hideHeading();
    auto* requester = new QDQDPSessionSelectRequester(entries);
    connect(requester, &QDQDPSessionSelectRequester::sessionSelected, this,
            &QDQtInitDialogController::qdpSessionSelected);
    setContentWidget(requester);
}

// ---- answers ----

void QDQtInitDialogController::sendRecord(NObject* record) {
    if (controller_) controller_->handleDialogAction(ncast<NDictionary>(record));
}

void QDQtInitDialogController::dialogRejectAction() {
    nlogAction(kQDQtInitDialogTag, this, "dialog reject, close action value [%d].", rejectValue_);
    if (rejectValue_ == kQDQtInitDialogRejectCancel)
        cancelAction();
    else if (rejectValue_ == kQDQtInitDialogRejectClose)
        closeAction();
}

void QDQtInitDialogController::closeAction() {
    if (controller_) controller_->closeAction();
}

void QDQtInitDialogController::cancelAction() {
    if (controller_) controller_->cancel();
}

void QDQtInitDialogController::reconnectAction() {
    nlogAction(kQDQtInitDialogTag, this, "reconnect.");
    sendRecord(qdQtInitDialogRecord(kQDInitDialogActionReconnect).get());
}

void QDQtInitDialogController::securityDataReadyAction() {
    auto* requester = qobject_cast<QDPasswordRequester*>(content_.data());
    if (!requester) return;
    nlogAction(kQDQtInitDialogTag, this, "security data ready.");
    requester->setControlsEnabled();
    actionButton_->setEnabled(false);
    NRef<NMutableDictionary> record = qdQtInitDialogRecord(kQDInitDialogActionSecurityDataReady);
    record->setObjectForKey(NNumber::numberWithInt(requester->selectedSecurityType()).get(),
                            kQDInitDialogKeySelectedSecurityType);
    record->setObjectForKey(qdQtInitDialogNString(requester->username()).get(), kQDInitDialogKeyUsername);
    record->setObjectForKey(qdQtInitDialogNString(requester->password()).get(), kQDInitDialogKeyPassword);
    record->setBoolForKey(requester->storeAuthState(), kQDInitDialogKeyStoreAuth);
    lastUsername_ = requester->username();
    sendRecord(record.get());
}

void QDQtInitDialogController::sshKeyPassphraseReadyAction() {
    sendSSHSecret(kQDInitDialogActionSSHKeyPassphraseReady, "SSH key passphrase ready.");
}

void QDQtInitDialogController::sshPasswordReadyAction() {
    sendSSHSecret(kQDInitDialogActionSSHPasswordReady, "SSH password ready.");
}

void QDQtInitDialogController::sendSSHSecret(int32_t action, const char* logText) {
    auto* requester = qobject_cast<QDSSHPasswordRequester*>(content_.data());
    if (!requester) return;
    nlogAction(kQDQtInitDialogTag, this, "%s", logText);
    requester->setControlsEnabled();
    actionButton_->setEnabled(false);
    NRef<NMutableDictionary> record = qdQtInitDialogRecord(action);
    record->setObjectForKey(qdQtInitDialogNString(requester->secret()).get(), kQDInitDialogKeyPassword);
    record->setBoolForKey(requester->storeAuthState(), kQDInitDialogKeyStoreAuth);
    sendRecord(record.get());
}

void QDQtInitDialogController::qdpDataReadyAction() {
    auto* requester = qobject_cast<QDQDPPasswordRequester*>(content_.data());
    if (!requester) return;
    nlogAction(kQDQtInitDialogTag, this, "qdp data ready.");
    requester->setControlsEnabled();
    actionButton_->setEnabled(false);
    NRef<NMutableDictionary> record = qdQtInitDialogRecord(kQDInitDialogActionQDPDataReady);
    record->setObjectForKey(NNumber::numberWithInt(requester->selectedAuthType()).get(),
                            kQDInitDialogKeySelectedAuthType);
    record->setObjectForKey(qdQtInitDialogNString(requester->username()).get(), kQDInitDialogKeyUsername);
    record->setObjectForKey(qdQtInitDialogNString(requester->password()).get(), kQDInitDialogKeyPassword);
    record->setBoolForKey(requester->storeAuthState(), kQDInitDialogKeyStoreAuth);
    lastUsername_ = requester->username();
    sendRecord(record.get());
}

void QDQtInitDialogController::sessionSelectGuestAction() {
    sendSessionChoice(kQDInitDialogActionSessionSelectGuest, "session select: ask for guest access.");
}

void QDQtInitDialogController::sessionSelectVirtualAction() {
    sendSessionChoice(kQDInitDialogActionSessionSelectVirtual, "session select: virtual display.");
}

void QDQtInitDialogController::sendSessionChoice(int32_t action, const char* logText) {
    auto* requester = qobject_cast<QDSessionSelectRequester*>(content_.data());
    if (!requester) return;
    nlogAction(kQDQtInitDialogTag, this, "%s", logText);
    requester->setControlsEnabled();
    sendRecord(qdQtInitDialogRecord(action).get());
}

void QDQtInitDialogController::sessionSelectRetryAction() {
    nlogAction(kQDQtInitDialogTag, this, "session select: retry.");
    sendRecord(qdQtInitDialogRecord(kQDInitDialogActionSessionSelectRetry).get());
}

void QDQtInitDialogController::rdpAuthDataReadyAction() {
    auto* requester = qobject_cast<QDRDPPasswordRequester*>(content_.data());
    if (!requester) return;
    nlogAction(kQDQtInitDialogTag, this, "RDP auth data ready.");
    requester->setControlsEnabled();
    actionButton_->setEnabled(false);
    const bool gateway = requester->isGateway();
    NRef<NMutableDictionary> record = qdQtInitDialogRecord(
        gateway ? kQDInitDialogActionRDPGatewayAuthDataReady : kQDInitDialogActionRDPAuthDataReady);
    record->setObjectForKey(qdQtInitDialogNString(requester->username()).get(), kQDInitDialogKeyUsername);
    record->setObjectForKey(qdQtInitDialogNString(requester->password()).get(), kQDInitDialogKeyPassword);
    record->setObjectForKey(qdQtInitDialogNString(requester->domain()).get(), kQDInitDialogKeyDomain);
    record->setBoolForKey(requester->storeAuthState(), kQDInitDialogKeyStoreAuth);
    (gateway ? lastGatewayUsername_ : lastUsername_) = requester->username();
    sendRecord(record.get());
}

void QDQtInitDialogController::rdpCertificateAcceptedAction() {
    nlogAction(kQDQtInitDialogTag, this, "RDP certificate accepted.");
    sendRecord(qdQtInitDialogRecord(kQDInitDialogActionRDPCertificateAccepted).get());
}

void QDQtInitDialogController::qdpSessionSelected(const QString& sessionID) {
    auto* requester = qobject_cast<QDQDPSessionSelectRequester*>(content_.data());
    if (!requester) return;
    NRef<NString> identifier = qdQtInitDialogNString(sessionID);
    nlogAction(kQDQtInitDialogTag, this, "qdp session selected [%N].", identifier.get());
    requester->setControlsEnabled();
    NRef<NMutableDictionary> record = qdQtInitDialogRecord(kQDInitDialogActionQDPSessionSelected);
    record->setObjectForKey(identifier.get(), kQDInitDialogKeySessionID);
    sendRecord(record.get());
}

void QDQtInitDialogController::updateDialogSize(QWidget*) {
    adjustWindow();
}

void QDQtInitDialogController::validateConnectButton(bool valid) {
    actionButton_->setEnabled(valid);
}
