#include "dialogs/QDQDPPasswordRequester.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialogs/QDInitDialogKeys.h"
#include "dialogs/QDRequesterSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NLocalizeQt.h"
#include "settings/QDPSettings.h"
#include "widgets/QDTextCutting.h"

namespace {

constexpr char kQDQDPPasswordRequesterTag[] = "QDPPwdRequester";
constexpr char kQDQDPPasswordRequesterSwitchComment[] = "[qt] Password Requester - switch";

struct QDQDPPasswordRequesterType {
    int32_t type;
    const char* title;
    const char* comment;
    bool username;
    bool password;
};

constexpr QDQDPPasswordRequesterType kQDQDPPasswordRequesterTypes[] = {
    {kQDPAuthNone, "Without security", "[qt] qdp auth no pass", false, false},
    {kQDPAuthAskObserve, "Ask permission to observe", "[qt] qdp auth ask for observe", false, false},
    {kQDPAuthAskControl, "Ask permission to control", "[qt] qdp auth ask for control", false, false},
    {kQDPAuthAccessCode, "With access code", "[qt] qdp auth access code", false, true},
    {kQDPAuthSystemLogon, "With remote workload credentials", "[qt] qdp auth system logon", true, true},
    {kQDPAuthAskFileTransfer, "Ask for permission to transfer files", "[qt] qdp auth ask for ft", false,
     false},
};

const QDQDPPasswordRequesterType* qdQDPPasswordRequesterType(int32_t type) {
    for (const auto& row : kQDQDPPasswordRequesterTypes)
        if (row.type == type) return &row;
    return nullptr;
}

}  // namespace

QDQDPPasswordRequester::QDQDPPasswordRequester(NDictionary* request, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QDQDPPasswordRequester"));
    types_ = NMutableArray::array();
    if (NRef<NArray> offered = qdRequesterTypes(request)) {
        for (uint64_t i = 0; i < offered->count(); ++i) {
            NNumber* number = ncast<NNumber>(offered->objectAtIndexNoRetain(i));
            // The session token is answered by the program itself, never offered to the user.
            if (number && number->intValue() != kQDPAuthSessionToken) types_->addObject(number);
        }
    }
    rememberedUsername_ = qdRequesterString(request, kRequesterOldUsername);
    showUseTheseSwitch_ = qdRequesterBool(request, kRequesterShowUseThisCredentialsSwitch);
    useTheseSwitchState_ = qdRequesterBool(request, kRequesterUseThisCredentialsSwitchState);
    showSaveSwitch_ = qdRequesterBool(request, kRequesterShowSaveCredentialsSwitch) &&
                      qdRequesterCredentialsSavingAllowed();
    saveSwitchState_ = qdRequesterBool(request, kRequesterSaveCredentialsSwitchState);

    form_ = qdRequesterTypeForm(this);
    rebuild();
}

QDQDPPasswordRequester::~QDQDPPasswordRequester() = default;

QString QDQDPPasswordRequester::titleForAuthType(int32_t type) {
    const QDQDPPasswordRequesterType* row = qdQDPPasswordRequesterType(type);
    return row ? nlocalizeQString(row->title, row->comment)
               : nlocalizeQString("Unknown", "[qt] unknown auth");
}

uint64_t QDQDPPasswordRequester::offeredTypeCount() const {
    return types_->count();
}

int QDQDPPasswordRequester::selectedAuthType() const {
    uint64_t count = types_->count();
    if (count == 0) return 0;
    if (count == 1) return qdRequesterTypeAt(types_.get(), 0);
    for (int i = 0; i < typeButtons_.size(); ++i)
        if (typeButtons_[i]->isChecked()) return qdRequesterTypeAt(types_.get(), static_cast<uint64_t>(i));
    return qdRequesterTypeAt(types_.get(), 0);
}

QString QDQDPPasswordRequester::username() const {
    return usernameField_ ? usernameField_->text() : QString();
}

QString QDQDPPasswordRequester::password() const {
    return passwordField_ ? passwordField_->text() : QString();
}

QLineEdit* QDQDPPasswordRequester::passwordField() const {
    return passwordField_;
}

bool QDQDPPasswordRequester::storeAuthState() const {
    return saveSwitch_ && saveSwitch_->isChecked();
}

bool QDQDPPasswordRequester::useTheseCredentialsState() const {
    return useTheseSwitch_ && useTheseSwitch_->isChecked();
}

void QDQDPPasswordRequester::setControlsEnabled() {
    for (QRadioButton* button : typeButtons_) button->setEnabled(false);
    qdRequesterDisable({usernameField_, passwordField_, showPasswordSwitch_, saveSwitch_, useTheseSwitch_});
}

void QDQDPPasswordRequester::rebuild() {
    setUpdatesEnabled(false);
    if (usernameField_) {
        rememberedUsername_ = usernameField_->text();
        form_->removeRow(usernameField_);
        usernameField_ = nullptr;
    }
    if (passwordField_) {
        form_->removeRow(passwordField_);
        passwordField_ = nullptr;
    }
    hasUsernameRow_ = false;

    int32_t type = selectedAuthType();
    uint64_t count = types_->count();
    const QDRequesterTypeLabels labels(this);

    if (count == 1)
        nlog(kQDQDPPasswordRequesterTag, this, kNLogLevelDebug,
             "only one auth type available, forcing auth type to %d.", type);
    if (count == 0) {
        nlog(kQDQDPPasswordRequesterTag, this, kNLogLevelDebug, "no auth types available.");
    } else {
        if (!built_) {
            if (count < 2) {
                form_->addRow(labels.make(labels.connectText), new QLabel(titleForAuthType(type), this));
            } else {
                auto* column = new QVBoxLayout();
                column->setContentsMargins(0, 3, 0, 0);
                column->setSizeConstraint(QLayout::SetFixedSize);
                for (uint64_t i = 0; i < count; ++i) {
                    auto* button =
                        new QRadioButton(titleForAuthType(qdRequesterTypeAt(types_.get(), i)), this);
                    connect(button, &QRadioButton::toggled, this,
                            &QDQDPPasswordRequester::authTypeChangedSlot);
                    typeButtons_.append(button);
                    column->addWidget(button);
                }
                form_->addRow(labels.make(labels.connectText), column);
            }
        }
        qdRequesterCheckType(typeButtons_, types_.get(), type);
    }
    built_ = true;

    const QDQDPPasswordRequesterType* row = qdQDPPasswordRequesterType(type);
    int rowIndex = count > 0 ? 1 : 0;  // below the type row
    if (row && row->username) {
        usernameField_ = new QLineEdit(this);
        connect(usernameField_, &QLineEdit::textEdited, this, &QDQDPPasswordRequester::validate);
        qdRequesterSendSyntheticKeys(usernameField_);
        usernameField_->setText(rememberedUsername_);
        form_->insertRow(rowIndex++, labels.make(labels.usernameText), usernameField_);
        hasUsernameRow_ = true;
    }
    if (row && row->password) {
        passwordField_ = new QDRequesterPasswordField(this);
        passwordField_->setRevealed(showPasswordSwitch_ && showPasswordSwitch_->isChecked());
        qdRequesterSendSyntheticKeys(passwordField_);
        form_->insertRow(rowIndex, labels.make(labels.passwordText), passwordField_);
    }
    if (passwordField_ && (!usernameField_ || !usernameField_->text().isEmpty()))
        passwordField_->setFocus(Qt::OtherFocusReason);
    else if (usernameField_)
        usernameField_->setFocus(Qt::OtherFocusReason);

    if (!showPasswordSwitch_) {
        showPasswordSwitch_ =
            qdRequesterSwitch("Show password", "[qt] Password Requester - show password", false, this);
        connect(showPasswordSwitch_, &QCheckBox::stateChanged, this,
                &QDQDPPasswordRequester::showPasswordStateChanged);
        form_->addRow(showPasswordSwitch_);
        if (showSaveSwitch_) {
            saveSwitch_ = qdRequesterSwitch("Save credentials", kQDQDPPasswordRequesterSwitchComment,
                                            saveSwitchState_, this);
            form_->addRow(saveSwitch_);
        }
        if (showUseTheseSwitch_) {
            useTheseSwitch_ =
                qdRequesterSwitch("Use on the other computers", kQDQDPPasswordRequesterSwitchComment,
                                  useTheseSwitchState_, this);
            form_->addRow(useTheseSwitch_);
        }
    }
    showPasswordSwitch_->setVisible(passwordField_ != nullptr);
    if (saveSwitch_) saveSwitch_->setVisible(passwordField_ || usernameField_);

    qdRequesterChainTabOrder(typeButtons_,
                             {usernameField_, passwordField_, showPasswordSwitch_, saveSwitch_});

    validate();
    emit controlsChanged(this);
    setUpdatesEnabled(true);
}

void QDQDPPasswordRequester::validate() {
    emit validateControls(!hasUsernameRow_ || (usernameField_ && !usernameField_->text().isEmpty()));
}

void QDQDPPasswordRequester::authTypeChangedSlot(bool checked) {
    if (!checked) return;
    nlog(kQDQDPPasswordRequesterTag, this, kNLogLevelDebug, "auth type changed to [%d].", selectedAuthType());
    rebuild();
}

void QDQDPPasswordRequester::showPasswordStateChanged(int state) {
    if (passwordField_) passwordField_->setRevealed(state == Qt::Checked);
}
