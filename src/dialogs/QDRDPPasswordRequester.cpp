#include "dialogs/QDRDPPasswordRequester.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "dialogs/QDInitDialogKeys.h"
#include "dialogs/QDRequesterSupport.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NLocalizeQt.h"
#include "widgets/QDTextCutting.h"

namespace {
constexpr char kQDRDPPasswordRequesterTag[] = "RDPPasswordRequester";
constexpr char kQDRDPPasswordRequesterLabelComment[] = "[qt] RDP Password Requester - label";
}  // namespace

QDRDPPasswordRequester::QDRDPPasswordRequester(NDictionary* request, QWidget* parent) : QWidget(parent) {
    nlog(kQDRDPPasswordRequesterTag, this, kNLogLevelDebug, "ctor.");
    setObjectName(QStringLiteral("QDRDPPasswordRequester"));
    isGateway_ = qdRequesterBool(request, kRequesterRDPIsGateway);
    const bool showSave = qdRequesterBool(request, kRequesterShowSaveCredentialsSwitch) &&
                          qdRequesterCredentialsSavingAllowed();

    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    usernameField_ = new QLineEdit(this);
    passwordField_ = new QDRequesterPasswordField(this);
    domainField_ = new QLineEdit(this);
    form->addRow(nlocalizeQString("Username:", kQDRDPPasswordRequesterLabelComment), usernameField_);
    form->addRow(nlocalizeQString("Password:", kQDRDPPasswordRequesterLabelComment), passwordField_);
    form->addRow(nlocalizeQString("Domain:", kQDRDPPasswordRequesterLabelComment), domainField_);
    showPasswordSwitch_ =
        qdRequesterSwitch("Show password", "[qt] RDP Password Requester - show password", false, this);
    connect(showPasswordSwitch_, &QCheckBox::stateChanged, this,
            &QDRDPPasswordRequester::showPasswordStateChanged);
    form->addRow(showPasswordSwitch_);
    if (showSave) {
        saveSwitch_ = qdRequesterSwitch("Save credentials", "[qt] RDP Password Requester - switch",
                                        qdRequesterBool(request, kRequesterSaveCredentialsSwitchState), this);
        form->addRow(saveSwitch_);
    }

    usernameField_->setText(qdRequesterString(request, kRequesterRDPUsername));
    passwordField_->setStoredText(qdRequesterString(request, kRequesterRDPPassword));
    domainField_->setText(qdRequesterString(request, kRequesterRDPDomain));
    connect(usernameField_, &QLineEdit::textChanged, this, &QDRDPPasswordRequester::usernameChanged);

    QLineEdit* focus = usernameField_;
    for (QLineEdit* field :
         {static_cast<QLineEdit*>(usernameField_), static_cast<QLineEdit*>(passwordField_), domainField_})
        if (field->text().isEmpty()) {
            focus = field;
            break;
        }
    focus->setFocus(Qt::OtherFocusReason);
    qdRequesterSendSyntheticKeys(passwordField_);

    QWidget::setTabOrder(usernameField_, passwordField_);
    QWidget::setTabOrder(passwordField_, domainField_);
    QWidget::setTabOrder(domainField_, showPasswordSwitch_);
    if (saveSwitch_) QWidget::setTabOrder(showPasswordSwitch_, saveSwitch_);
}

QDRDPPasswordRequester::~QDRDPPasswordRequester() {
    nlog(kQDRDPPasswordRequesterTag, this, kNLogLevelDebug, "dtor.");
}

QString QDRDPPasswordRequester::username() const {
    return usernameField_->text();
}

QString QDRDPPasswordRequester::password() const {
    return passwordField_->text();
}

QLineEdit* QDRDPPasswordRequester::passwordField() const {
    return passwordField_;
}

QString QDRDPPasswordRequester::domain() const {
    return domainField_->text();
}

bool QDRDPPasswordRequester::storeAuthState() const {
    return saveSwitch_ && saveSwitch_->isChecked();
}

void QDRDPPasswordRequester::setControlsEnabled() {
    qdRequesterDisable({usernameField_, passwordField_, domainField_, showPasswordSwitch_, saveSwitch_});
}

void QDRDPPasswordRequester::validate() {
    emit validated(!usernameField_->text().isEmpty());
}

void QDRDPPasswordRequester::showPasswordStateChanged(int state) {
    passwordField_->setRevealed(state == Qt::Checked);
}

void QDRDPPasswordRequester::usernameChanged(const QString&) {
    validate();
}
