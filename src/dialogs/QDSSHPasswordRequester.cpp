#include "dialogs/QDSSHPasswordRequester.h"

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
constexpr char kQDSSHPasswordRequesterTag[] = "SSHPasswordRequester";
constexpr char kQDSSHPasswordRequesterSwitchComment[] = "[Qt] Password Requester - switch";
}  // namespace

QDSSHPasswordRequester::QDSSHPasswordRequester(NDictionary* request, QWidget* parent) : QWidget(parent) {
    nlog(kQDSSHPasswordRequesterTag, this, kNLogLevelDebug, "ctor.");
    setObjectName(QStringLiteral("QDSSHPasswordRequester"));
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    const bool passphrase = qdRequesterBool(request, kRequesterSHHIsKeyPassphrase);
    label_ = new QLabel(passphrase ? nlocalizeQString("Key passphrase:", "[Qt] Password Requester - label")
                                   : nlocalizeQString("Password", "[Qt] Password Requester - label"),
                        this);
    field_ = new QDRequesterPasswordField(this);
    form->addRow(label_, field_);
    qdRequesterSendSyntheticKeys(field_);
    field_->setFocus(Qt::OtherFocusReason);
    connect(field_, &QLineEdit::textChanged, this, &QDSSHPasswordRequester::passwordFieldEdited);

    showPasswordSwitch_ =
        qdRequesterSwitch("Show password", "[Qt] Password Requester - show password", false, this);
    connect(showPasswordSwitch_, &QCheckBox::stateChanged, this,
            &QDSSHPasswordRequester::showPasswordStateChanged);
    form->addRow(showPasswordSwitch_);
    if (qdRequesterCredentialsSavingAllowed()) {
        saveSwitch_ = qdRequesterSwitch("Save password", kQDSSHPasswordRequesterSwitchComment,
                                        qdRequesterBool(request, kRequesterSaveCredentialsSwitchState), this);
        form->addRow(saveSwitch_);
    }
    if (qdRequesterBool(request, kRequesterShowUseThisCredentialsSwitch)) {
        useTheseSwitch_ =
            qdRequesterSwitch("Use on the other computers", kQDSSHPasswordRequesterSwitchComment,
                              qdRequesterBool(request, kRequesterUseThisCredentialsSwitchState), this);
        form->addRow(useTheseSwitch_);
    }
    QWidget::setTabOrder(field_, showPasswordSwitch_);
    if (saveSwitch_) QWidget::setTabOrder(showPasswordSwitch_, saveSwitch_);
}

QDSSHPasswordRequester::~QDSSHPasswordRequester() {
    nlog(kQDSSHPasswordRequesterTag, this, kNLogLevelDebug, "dtor.");
}

QString QDSSHPasswordRequester::secret() const {
    return field_->text();
}

QLineEdit* QDSSHPasswordRequester::secretField() const {
    return field_;
}

bool QDSSHPasswordRequester::storeAuthState() const {
    return saveSwitch_ && saveSwitch_->isChecked();
}

bool QDSSHPasswordRequester::useTheseCredentialsState() const {
    return useTheseSwitch_ && useTheseSwitch_->isChecked();
}

void QDSSHPasswordRequester::setControlsEnabled() {
    qdRequesterDisable({field_, showPasswordSwitch_, saveSwitch_, useTheseSwitch_});
}

void QDSSHPasswordRequester::validate() {
    emit validated(!field_->text().isEmpty());
}

void QDSSHPasswordRequester::showPasswordStateChanged(int state) {
    field_->setRevealed(state == Qt::Checked);
}

void QDSSHPasswordRequester::passwordFieldEdited(const QString&) {
    validate();
}
