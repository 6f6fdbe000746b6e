#include "multiviewer/qt/QDMVAuthDialogController.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QVariant>

#include "dialogs/QDInitDialogKeys.h"
#include "dialogs/QDPasswordRequester.h"
#include "dialogs/QDQDPPasswordRequester.h"
#include "dialogs/QDRequesterSupport.h"
#include "dialogs/QDSSHPasswordRequester.h"
#include "dialogs/QDSessionSelectRequesters.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "multiviewer/qt/MQDMVWindowOwner.h"
#include "settings/RFBServerSettings.h"

namespace {

constexpr char kMVAuthTag[] = "MVAuthDialogCtrl";
constexpr char kActionProperty[] = "action";
constexpr int kButtonMinimumWidth = 100;
constexpr int kDialogMinimumWidth = 450;

QString mvAuthText(const char* source, const char* comment) {
    return QCoreApplication::translate("QDMVAuthDialogController", source, comment);
}

void actionLog(QObject* self, const char* text) {
    nlog(kMVAuthTag, self, kNLogLevelInfo, "action: %s", text);
}

NRef<NString> nstring(const QString& text) {
    return NStringQt::stringWithQString(QString(text));
}

NRef<NNumber> nbool(bool value) {
    return NNumber::numberWithBool(value);
}

bool boolIn(NDictionary* request, NString* key) {
    NRef<NNumber> number = request ? request->numberForKey(key) : nullptr;
    return number && number->boolValue();
}

}  // namespace

QDMVAuthDialogController::QDMVAuthDialogController(MQDMVWindowOwner* owner, QWidget* parent)
    : QObject(parent), owner_(owner), parentWidget_(parent) {
    nlog(kMVAuthTag, this, kNLogLevelDebug, "ctor.");
    if (owner_) owner_->retain();
    createDialog();
}

QDMVAuthDialogController::~QDMVAuthDialogController() {
    nlog(kMVAuthTag, this, kNLogLevelDebug, "dtor.");
    destroyDialog();
    if (owner_) owner_->release();
    owner_ = nullptr;
}

void QDMVAuthDialogController::destroyDialog() {
    if (!dialog_) return;
    nlog(kMVAuthTag, this, kNLogLevelDebug, "cleaning dialog {%p}.", static_cast<void*>(dialog_.data()));
    dialog_->disconnect(this);
    dialog_->deleteLater();
    dialog_ = nullptr;
    page_ = nullptr;
}

void QDMVAuthDialogController::createDialog() {
    destroyDialog();
    dialog_ = new QDialog(parentWidget_);
    nlog(kMVAuthTag, this, kNLogLevelDebug, "creating dialog {%p}.", static_cast<void*>(dialog_.data()));
    page_ = nullptr;
    layout_ = new QVBoxLayout(dialog_);
    headerLabel_ = new QLabel(dialog_);
    skipButton_ = new QPushButton(dialog_);
    connectButton_ = new QPushButton(dialog_);
    cancelButton_ = new QPushButton(dialog_);
    cancelAllButton_ = new QPushButton(dialog_);
    for (QPushButton* button : {skipButton_, connectButton_, cancelButton_, cancelAllButton_})
        button->setMinimumWidth(kButtonMinimumWidth);
    dialog_->setSizeGripEnabled(false);
    dialog_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    dialog_->setWindowFlags((dialog_->windowFlags() | Qt::MSWindowsFixedSizeDialogHint) &
                            ~Qt::WindowContextHelpButtonHint);
    dialog_->setMinimumSize(kDialogMinimumWidth, 0);
    dialog_->setModal(false);
    connect(dialog_, &QDialog::rejected, this, &QDMVAuthDialogController::dialogRejectAction);

    layout_->setContentsMargins(10, 10, 10, 10);
    headerLabel_->setAlignment(Qt::AlignHCenter);
    headerLabel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont font = headerLabel_->font();
    font.setPointSize(10);
    headerLabel_->setFont(font);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(7);
    header->addWidget(headerLabel_);
    layout_->addLayout(header);
    layout_->addItem(new QSpacerItem(1, 16, QSizePolicy::Expanding, QSizePolicy::Fixed));
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(skipButton_);
    buttons->addStretch();
    buttons->addWidget(connectButton_);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(cancelAllButton_);
    layout_->addLayout(buttons);

    skipButton_->setText(mvAuthText("Skip", "[qt] auth dialog - button"));
    skipButton_->setProperty(kActionProperty, QVariant(unsigned(kQDMVAuthActionSkip)));
    cancelAllButton_->setText(mvAuthText("Cancel all", "[qt auth dialog - button]"));
    cancelAllButton_->setProperty(kActionProperty, QVariant(unsigned(kQDMVAuthActionCancelAll)));
    skipButton_->hide();
    cancelAllButton_->hide();
    for (QPushButton* button : {cancelButton_, skipButton_, cancelAllButton_})
        connect(button, &QPushButton::clicked, this, &QDMVAuthDialogController::buttonAction);
}

void QDMVAuthDialogController::preparePage(bool fresh, const char* connectSlot, const QString& title,
                                           NDictionary* request) {
    if (fresh) createDialog();
    if (!dialog_) return;
    connectButton_->disconnect();
    if (connectSlot) {
        connectButton_->setEnabled(true);
        connectButton_->setVisible(true);
        connectButton_->setText(mvAuthText("Connect", "[qt] Init Dialog - button"));
        connect(connectButton_, SIGNAL(clicked()), this, connectSlot);
    } else {
        connectButton_->hide();
    }
    cancelButton_->setText(mvAuthText("Cancel", ""));
    cancelButton_->setProperty(kActionProperty, QVariant(unsigned(kQDMVAuthActionCancel)));
    NRef<NString> name = request ? request->stringForKey(NSTR("name")) : nullptr;
    dialog_->setWindowTitle(title + QStringLiteral(": ") +
                            (name ? NStringQt::toQString(name.get()) : QString()));
    headerLabel_->hide();
}

void QDMVAuthDialogController::addSaveSwitch(NMutableDictionary* parameters, NDictionary* request) {
    // The computer's password is kept as a full viewer keeps it: the page offers "Save password" where
    // the computer's settings are saved and the policy allows it, first as the application setting says.
    RFBServerSettings* settings =
        request ? ncast<RFBServerSettings>(request->objectForKeyNoRetain(NSTR("settings"))) : nullptr;
    parameters->setObjectForKey(nbool(qdRequesterSaveSwitchShown(settings)).get(),
                                kRequesterShowSaveCredentialsSwitch);
    parameters->setObjectForKey(nbool(qdRequesterSaveSwitchDefault()).get(),
                                kRequesterSaveCredentialsSwitchState);
}

void QDMVAuthDialogController::requestSecurityType(NDictionary* request) {
    nlog(kMVAuthTag, this, kNLogLevelDebug, "requesting security type.");
    preparePage(true, SLOT(securityDataReadyAction()),
                mvAuthText("Authentication", "[qt] Init Dialog - label"), request);
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    if (NRef<NObject> settings = request ? request->objectForKey(NSTR("settings")) : nullptr)
        parameters->setObjectForKey(settings.get(), kRequesterServerSettings);
    if (NRef<NObject> types = request ? request->objectForKey(NSTR("availableTypes")) : nullptr)
        parameters->setObjectForKey(types.get(), kRequesterAvailableTypes);
    parameters->setObjectForKey(nbool(true).get(), kRequesterShowUseThisCredentialsSwitch);
    parameters->setObjectForKey(nbool(useTheseCredentials_).get(), kRequesterUseThisCredentialsSwitchState);
    addSaveSwitch(parameters.get(), request);
    auto* page = new QDPasswordRequester(parameters.get(), dialog_);
    connect(page, &QDPasswordRequester::controlsChanged, this, &QDMVAuthDialogController::updateDialogSize);
    connect(page, &QDPasswordRequester::validateControls, this,
            &QDMVAuthDialogController::validateConnectButton);
    page->usernameFieldEdited(QString());
    setPage(page, false);
}

void QDMVAuthDialogController::requestSessionSelect(NDictionary* request) {
    nlog(kMVAuthTag, this, kNLogLevelDebug, "requesting session select.");
    preparePage(true, nullptr, mvAuthText("Select session", "[qt] Init Dialog - label"), request);
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    if (NRef<NString> user = request->stringForKey(NSTR("userOnConsole")))
        parameters->setObjectForKey(user.get(), kSessionRequesterUserOnConsole);
    if (NRef<NString> user = request->stringForKey(NSTR("userLoggingIn")))
        parameters->setObjectForKey(user.get(), kSessionRequesterUserLoggingIn);
    NRef<NString> name = request->stringForKey(NSTR("name"));
    parameters->setObjectForKey(name ? name.get() : NString::string().get(), kSessionRequesterComputerName);
    parameters->setObjectForKey(nbool(boolIn(request, NSTR("wouldAsk"))).get(), kSessionRequesterWouldAsk);
    parameters->setObjectForKey(nbool(boolIn(request, NSTR("wouldLogin"))).get(),
                                kQDMVControllerRequestWouldLogin);
    parameters->setObjectForKey(nbool(true).get(), kSessionRequesterShowApplyToAll);
    auto* page = new QDSessionSelectRequester(parameters.get(), dialog_);
    if (page->guestButton())
        connect(page->guestButton(), &QPushButton::clicked, this,
                &QDMVAuthDialogController::sessionSelectGuestAction);
    if (page->virtualDisplayButton())
        connect(page->virtualDisplayButton(), &QPushButton::clicked, this,
                &QDMVAuthDialogController::sessionSelectVirtualAction);
    setPage(page, false);
}

void QDMVAuthDialogController::requestSSHKeyPassphrase(NDictionary* request) {
    nlog(kMVAuthTag, this, kNLogLevelDebug, "requesting SSH key passphrase.");
    preparePage(false, SLOT(sshKeyPassphraseReadyAction()),
                mvAuthText("SSH authentication", "[qt] Init Dialog - label"), request);
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    parameters->setObjectForKey(nbool(true).get(), kRequesterSHHIsKeyPassphrase);
    parameters->setObjectForKey(nbool(boolIn(request, NSTR("storeAuth"))).get(),
                                kRequesterSaveCredentialsSwitchState);
    parameters->setObjectForKey(nbool(true).get(), kRequesterShowUseThisCredentialsSwitch);
    parameters->setObjectForKey(nbool(useTheseCredentials_).get(), kRequesterUseThisCredentialsSwitchState);
    setPage(new QDSSHPasswordRequester(parameters.get(), dialog_), false);
}

void QDMVAuthDialogController::requestSSHPassword(NDictionary* request) {
    nlog(kMVAuthTag, this, kNLogLevelDebug, "requesting SSH password.");
    preparePage(false, SLOT(sshPasswordReadyAction()),
                mvAuthText("SSH authentication", "[qt] Init Dialog - label"), request);
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    parameters->setObjectForKey(nbool(false).get(), kRequesterSHHIsKeyPassphrase);
    parameters->setObjectForKey(nbool(boolIn(request, NSTR("storeAuth"))).get(),
                                kRequesterSaveCredentialsSwitchState);
    parameters->setObjectForKey(nbool(true).get(), kRequesterShowUseThisCredentialsSwitch);
    parameters->setObjectForKey(nbool(useTheseCredentials_).get(), kRequesterUseThisCredentialsSwitchState);
    setPage(new QDSSHPasswordRequester(parameters.get(), dialog_), false);
}

void QDMVAuthDialogController::requestQDPAuthType(NDictionary* request) {
    nlog(kMVAuthTag, this, kNLogLevelDebug, "requesting QDP auth type.");
    preparePage(false, SLOT(qdpDataReadyAction()), mvAuthText("Authentication", "[qt] Init Dialog - label"),
                request);
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    if (NRef<NObject> types = request ? request->objectForKey(NSTR("availableTypes")) : nullptr)
        parameters->setObjectForKey(types.get(), kRequesterAvailableTypes);
    parameters->setObjectForKey(nbool(true).get(), kRequesterShowUseThisCredentialsSwitch);
    parameters->setObjectForKey(nbool(useTheseCredentials_).get(), kRequesterUseThisCredentialsSwitchState);
    addSaveSwitch(parameters.get(), request);
    auto* page = new QDQDPPasswordRequester(parameters.get(), dialog_);
    connect(page, &QDQDPPasswordRequester::controlsChanged, this,
            &QDMVAuthDialogController::updateDialogSize);
    connect(page, &QDQDPPasswordRequester::validateControls, this,
            &QDMVAuthDialogController::validateConnectButton);
    page->validate();
    setPage(page, false);
}

void QDMVAuthDialogController::requestQDPSessionSelect(NDictionary* request) {
    nlog(kMVAuthTag, this, kNLogLevelDebug, "requesting QDP session select.");
    NRef<NArray> sessions = request ? request->arrayForKey(NSTR("sessions")) : nullptr;
    nlog(kMVAuthTag, this, kNLogLevelDebug, "%N", sessions.get());
    preparePage(false, nullptr, mvAuthText("Select session", "[qt] Init Dialog - label"), request);
    auto* page = new QDQDPSessionSelectRequester(sessions.get(), dialog_);
    connect(page, &QDQDPSessionSelectRequester::sessionSelected, this,
            &QDMVAuthDialogController::qdpSessionSelected);
    setPage(page, false);
}

void QDMVAuthDialogController::showError(NString* message) {
    createDialog();
    connectButton_->disconnect();
    connectButton_->hide();
    cancelButton_->setText(mvAuthText("Close", "[qt] Auth Dialog - button"));
    cancelButton_->setProperty(kActionProperty, QVariant(unsigned(kQDMVAuthActionClose)));
    headerLabel_->setText(mvAuthText("Error", "[qt] Auth Dialog - label"));
    headerLabel_->show();
    dialog_->setWindowTitle(mvAuthText("Observer error", "[qt] Auth Dialog - title"));
    auto* page = new QWidget(dialog_);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    const QString text = message ? NStringQt::toQString(message) : QString();
    auto* label = new QLabel(text, page);
    label->setWordWrap(true);
    const bool wide = QFontMetrics(dialog_->font()).horizontalAdvance(text) > dialog_->width() - 40;
    if (wide) {
        label->setAlignment(Qt::AlignLeft);
        row->addItem(new QSpacerItem(20, 1, QSizePolicy::Minimum, QSizePolicy::Minimum));
        row->addWidget(label);
        row->addItem(new QSpacerItem(20, 1, QSizePolicy::Minimum, QSizePolicy::Minimum));
    } else {
        label->setAlignment(Qt::AlignCenter);
        row->addWidget(label);
    }
    cancelButton_->setDefault(true);
    const QSize hint = label->sizeHint();
    dialog_->setMinimumSize(std::max(hint.width() + 40, 400),
                            std::max(hint.height() + (wide ? 100 : 0), 110));
    setPage(page, true);
}

void QDMVAuthDialogController::setQueueButtonsVisible(bool visible) {
    queueButtonsVisible_ = visible;
    if (!dialog_) return;
    skipButton_->setVisible(visible);
    cancelAllButton_->setVisible(visible);
}

void QDMVAuthDialogController::hideRequest() {
    hideDialog();
}

void QDMVAuthDialogController::close() {
    if (!dialog_) return;
    nlog(kMVAuthTag, this, kNLogLevelDebug, "closing auth dialog.");
    dialog_->disconnect(this);
    dialog_->close();
}

void QDMVAuthDialogController::setPage(QWidget* page, bool modal) {
    if (!dialog_) return;
    if (page_) {
        layout_->removeWidget(page_);
        delete page_.data();
    }
    page_ = page;
    layout_->insertWidget(1, page);
    QWidget::setTabOrder(page, connectButton_);
    QWidget::setTabOrder(connectButton_, cancelButton_);
    skipButton_->setVisible(queueButtonsVisible_);
    cancelAllButton_->setVisible(queueButtonsVisible_);
    connectButton_->setDefault(true);
    cancelButton_->setDefault(false);
    cancelButton_->setAutoDefault(false);
    if (modal) {
        // The error page: Close is the default button.
        connectButton_->setDefault(false);
        cancelButton_->setDefault(true);
    }
    dialog_->adjustSize();
    const QSize hint = page->sizeHint();
    if (hint.height() > dialog_->height())
        dialog_->resize(std::max(hint.width() + 20, dialog_->minimumWidth()),
                        dialog_->height() + hint.height());
    showDialog(modal);
}

void QDMVAuthDialogController::showDialog(bool modal) {
    if (!dialog_) return;
    if (owner_) owner_->disableRendererView();
    if (modal)
        dialog_->exec();
    else
        dialog_->show();
}

void QDMVAuthDialogController::hideDialog() {
    if (!dialog_) return;
    if (owner_) owner_->enableRendererView();
    dialog_->hide();
}

// ---- answers ----

void QDMVAuthDialogController::securityDataReadyAction() {
    actionLog(this, "security data ready.");
    auto* page = qobject_cast<QDPasswordRequester*>(page_.data());
    if (!page || !dialog_) return;
    page->setControlsEnabled();
    connectButton_->setEnabled(false);
    useTheseCredentials_ = page->useTheseCredentialsState();
    NRef<NDictionary> reply = NDictionary::dictionaryWithObjectsAndKeys(
        NNumber::numberWithInt(page->selectedSecurityType()).get(), NSTR("selectedSecurityType"),
        nstring(page->username()).get(), NSTR("username"), nstring(page->password()).get(), NSTR("password"),
        nbool(page->storeAuthState()).get(), NSTR("storeAuth"), nbool(useTheseCredentials_).get(),
        NSTR("useTheseCredentials"));
    hideDialog();
    NRef<MQDMVWindowOwner> owner(owner_);
    if (owner) owner->authDialogSecurityDataReady(reply.get());
}

void QDMVAuthDialogController::sessionSelectAnswer(bool useVirtual) {
    auto* page = qobject_cast<QDSessionSelectRequester*>(page_.data());
    if (!page) return;
    const bool remember = page->applyToAllState();
    hideDialog();
    NRef<NDictionary> reply = NDictionary::dictionaryWithObjectsAndKeys(
        nbool(useVirtual).get(), NSTR("useVirtual"), nbool(remember).get(), NSTR("rememberSelection"));
    NRef<MQDMVWindowOwner> owner(owner_);
    if (owner) owner->authDialogSessionSelected(reply.get());
}

void QDMVAuthDialogController::sessionSelectGuestAction() {
    actionLog(this, "session select: ask for guest access.");
    sessionSelectAnswer(false);
}

void QDMVAuthDialogController::sessionSelectVirtualAction() {
    actionLog(this, "session select: virtual display.");
    sessionSelectAnswer(true);
}

void QDMVAuthDialogController::sshAnswer(bool passphrase) {
    auto* page = qobject_cast<QDSSHPasswordRequester*>(page_.data());
    if (!page || !dialog_) return;
    page->setControlsEnabled();
    connectButton_->setEnabled(false);
    useTheseCredentials_ = page->useTheseCredentialsState();
    NRef<NDictionary> reply = NDictionary::dictionaryWithObjectsAndKeys(
        nstring(page->secret()).get(), passphrase ? NSTR("sshPassphrase") : NSTR("sshPassword"),
        nbool(page->storeAuthState()).get(), NSTR("storeAuth"), nbool(useTheseCredentials_).get(),
        NSTR("useTheseCredentials"));
    hideDialog();
    NRef<MQDMVWindowOwner> owner(owner_);
    if (!owner) return;
    if (passphrase)
        owner->authDialogSSHKeyPassphraseReady(reply.get());
    else
        owner->authDialogSSHPasswordReady(reply.get());
}

void QDMVAuthDialogController::sshKeyPassphraseReadyAction() {
    actionLog(this, "SSH key passphrase ready.");
    sshAnswer(true);
}

void QDMVAuthDialogController::sshPasswordReadyAction() {
    actionLog(this, "SSH password ready.");
    sshAnswer(false);
}

void QDMVAuthDialogController::qdpDataReadyAction() {
    actionLog(this, "qdp data ready.");
    auto* page = qobject_cast<QDQDPPasswordRequester*>(page_.data());
    if (!page || !dialog_) return;
    page->setControlsEnabled();
    connectButton_->setEnabled(false);
    useTheseCredentials_ = page->useTheseCredentialsState();
    NRef<NDictionary> reply = NDictionary::dictionaryWithObjectsAndKeys(
        NNumber::numberWithInt(page->selectedAuthType()).get(), NSTR("qdpSelectedAuthType"),
        nstring(page->username()).get(), NSTR("qdpUsername"), nstring(page->password()).get(),
        NSTR("qdpPassword"), nbool(page->storeAuthState()).get(), NSTR("storeAuth"),
        nbool(useTheseCredentials_).get(), NSTR("useTheseCredentials"));
    hideDialog();
    NRef<MQDMVWindowOwner> owner(owner_);
    if (owner) owner->authDialogQDPDataReady(reply.get());
}

void QDMVAuthDialogController::qdpSessionSelected(const QString& sessionID) {
    NRef<NString> identifier = nstring(sessionID);
    nlog(kMVAuthTag, this, kNLogLevelInfo, "action: qdp session selected [%N].", identifier.get());
    if (auto* page = qobject_cast<QDQDPSessionSelectRequester*>(page_.data())) page->setControlsEnabled();
    NRef<NDictionary> reply =
        NDictionary::dictionaryWithObjectsAndKeys(identifier.get(), NSTR("selectedSessionID"));
    hideDialog();
    NRef<MQDMVWindowOwner> owner(owner_);
    if (owner) owner->authDialogQDPSessionSelected(reply.get());
}

void QDMVAuthDialogController::updateDialogSize(QWidget* widget) {
    if (!widget || !dialog_) return;
    const int width = widget->width();
    widget->adjustSize();
    widget->setMinimumWidth(width);
    dialog_->adjustSize();
}

void QDMVAuthDialogController::validateConnectButton(bool isValid) {
    if (connectButton_) connectButton_->setEnabled(isValid);
}

void QDMVAuthDialogController::buttonAction() {
    QObject* button = sender();
    const unsigned action = button ? button->property(kActionProperty).toUInt() : 0;
    hideDialog();
    NRef<MQDMVWindowOwner> owner(owner_);
    if (!owner) return;
    switch (action) {
        case kQDMVAuthActionCancel:
            actionLog(this, "cancel.");
            owner->authDialogCancelled();
            break;
        case kQDMVAuthActionClose:
            actionLog(this, "close.");
            owner->enableRendererView();
            if (owner->rendererFailed())
                owner->closeAfterError();
            else
                owner->authDialogCancelled();
            break;
        case kQDMVAuthActionSkip:
            actionLog(this, "skip.");
            owner->authDialogSkipped();
            break;
        case kQDMVAuthActionCancelAll:
            actionLog(this, "cancel all.");
            owner->authDialogCancelledAll();
            break;
        default:
            break;
    }
}

void QDMVAuthDialogController::dialogRejectAction() {
    actionLog(this, "dialog reject.");
    hideDialog();
    // Esc means Cancel on a request page and Close on the error page.
    if (cancelButton_) cancelButton_->click();
}
