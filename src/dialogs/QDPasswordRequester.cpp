#include "dialogs/QDPasswordRequester.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/QDInitDialogKeys.h"
#include "dialogs/QDRequesterSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "settings/RFBSettings.h"
#include "widgets/QDTextCutting.h"

namespace {

constexpr char kQDPasswordRequesterTag[] = "PwdRequester";
constexpr char kQDPasswordRequesterSwitchComment[] = "[qt] Password Requester - switch";

struct QDPasswordRequesterType {
    int32_t type;
    const char* title;
    const char* comment;
    // Which credentials the type asks for.
    enum Row { kNone, kPassword, kBoth } rows;
};

constexpr QDPasswordRequesterType kQDPasswordRequesterTypes[] = {
    {kRFBSecurityNone, "without security", "[qt] vnc auth no pass", QDPasswordRequesterType::kNone},
    {kRFBSecurityVNCPassword, "with VNC password", "[qt] vnc auth password",
     QDPasswordRequesterType::kPassword},
    {kRFBSecurityAppleDH, "with macOS login", "[qt] auth mac login", QDPasswordRequesterType::kBoth},
    {kRFBSecurityApple31, "by asking to observe", "[qt] auth ask for observe",
     QDPasswordRequesterType::kNone},
    {kRFBSecurityApple32, "by asking to control", "[qt] auth ask for control",
     QDPasswordRequesterType::kNone},
    {kRFBSecurityUltraMSLogon, "with Windows logon", "[qt] auth ultra MS logon",
     QDPasswordRequesterType::kBoth},
    {kRFBSecurityVeNCryptTLSPlain, "with Unix login (VeNCrypt)", "[qt] auth VeNCrypt",
     QDPasswordRequesterType::kBoth},
};

const QDPasswordRequesterType* qdPasswordRequesterType(int32_t type) {
    for (const auto& row : kQDPasswordRequesterTypes)
        if (row.type == type) return &row;
    return nullptr;
}

QString qdPasswordRequesterStoredUsername(RFBSettings* settings, int32_t type) {
    if (!settings) return QString();
    switch (type) {
        case kRFBSecurityAppleDH:
            return NStringQt::toQString(settings->appleUsername().get());
        case kRFBSecurityUltraMSLogon:
            return NStringQt::toQString(settings->ultraUsername().get());
        case kRFBSecurityVeNCryptTLSPlain:
            return NStringQt::toQString(settings->plainUsername().get());
        default:
            return QString();
    }
}

QString qdPasswordRequesterStoredPassword(RFBSettings* settings, int32_t type) {
    if (!settings) return QString();
    switch (type) {
        case kRFBSecurityVNCPassword:
            return NStringQt::toQString(settings->vncPassword().get());
        case kRFBSecurityAppleDH:
            return NStringQt::toQString(settings->applePassword().get());
        case kRFBSecurityUltraMSLogon:
            return NStringQt::toQString(settings->ultraPassword().get());
        case kRFBSecurityVeNCryptTLSPlain:
            return NStringQt::toQString(settings->plainPassword().get());
        default:
            return QString();
    }
}

}  // namespace

QDPasswordRequester::QDPasswordRequester(NDictionary* request, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QDPasswordRequester"));
    if (request)
        settings_ =
            NRef<RFBSettings>(ncast<RFBSettings>(request->objectForKeyNoRetain(kRequesterServerSettings)));
    types_ = qdRequesterTypes(request);
    if (!types_) types_ = NArray::array();
    rememberedUsername_ = qdRequesterString(request, kRequesterOldUsername);
    showUseTheseSwitch_ = qdRequesterBool(request, kRequesterShowUseThisCredentialsSwitch);
    useTheseSwitchState_ = qdRequesterBool(request, kRequesterUseThisCredentialsSwitchState);
    showSaveSwitch_ = qdRequesterBool(request, kRequesterShowSaveCredentialsSwitch) &&
                      qdRequesterCredentialsSavingAllowed();
    saveSwitchState_ = qdRequesterBool(request, kRequesterSaveCredentialsSwitchState);

    form_ = qdRequesterTypeForm(this);
    rebuild();
}

QDPasswordRequester::~QDPasswordRequester() = default;

QString QDPasswordRequester::titleForSecurityType(int32_t type) {
    const QDPasswordRequesterType* row = qdPasswordRequesterType(type);
    return row ? nlocalizeQString(row->title, row->comment)
               : nlocalizeQString("Unknown", "[qt] unknown auth");
}

int QDPasswordRequester::selectedSecurityType() const {
    uint64_t count = types_->count();
    if (count == 1) return qdRequesterTypeAt(types_.get(), 0);
    if (!typeButtons_.isEmpty()) {
        for (int i = 0; i < typeButtons_.size(); ++i)
            if (typeButtons_[i]->isChecked())
                return qdRequesterTypeAt(types_.get(), static_cast<uint64_t>(i));
    }
    // A negative stored type means none was chosen.
    if (settings_ && settings_->hasSecurityType() && settings_->securityType() >= 0)
        return settings_->securityType();
    return count ? qdRequesterTypeAt(types_.get(), 0) : 0;
}

QString QDPasswordRequester::username() const {
    return usernameField_ ? usernameField_->text() : QString();
}

QString QDPasswordRequester::password() const {
    return passwordField_ ? passwordField_->text() : QString();
}

QLineEdit* QDPasswordRequester::passwordField() const {
    return passwordField_;
}

bool QDPasswordRequester::storeAuthState() const {
    return saveSwitch_ && saveSwitch_->isChecked();
}

bool QDPasswordRequester::useTheseCredentialsState() const {
    return useTheseSwitch_ && useTheseSwitch_->isChecked();
}

void QDPasswordRequester::setControlsEnabled() {
    for (QRadioButton* button : typeButtons_) button->setEnabled(false);
    qdRequesterDisable({usernameField_, passwordField_, showPasswordSwitch_, saveSwitch_, useTheseSwitch_});
}

void QDPasswordRequester::rebuild() {
    setUpdatesEnabled(false);
    if (usernameField_) {
        rememberedUsername_ = usernameField_->text();
        form_->removeRow(usernameField_);  // deletes the label and the field
        usernameField_ = nullptr;
        usernameLabel_ = nullptr;
    }
    if (passwordField_) {
        form_->removeRow(passwordField_);
        passwordField_ = nullptr;
        passwordLabel_ = nullptr;
    }
    hasUsernameRow_ = false;

    int32_t type = selectedSecurityType();
    uint64_t count = types_->count();
    if (count == 1)
        nlog(kQDPasswordRequesterTag, this, kNLogLevelDebug,
             "only one security type available, forcing local security type to [%d].", type);

    const QDRequesterTypeLabels labels(this);

    if (count == 0) {
        nlog(kQDPasswordRequesterTag, this, kNLogLevelDebug, "no security types available!");
    } else {
        if (!built_) {
            if (count < 2) {
                onlyTypeLabel_ = new QLabel(titleForSecurityType(type), this);
                form_->addRow(labels.make(labels.connectText), onlyTypeLabel_);
            } else {
                auto* column = new QVBoxLayout();
                column->setContentsMargins(0, 3, 0, 0);
                for (uint64_t i = 0; i < count; ++i) {
                    auto* button =
                        new QRadioButton(titleForSecurityType(qdRequesterTypeAt(types_.get(), i)), this);
                    connect(button, &QRadioButton::toggled, this, &QDPasswordRequester::authTypeChangedSlot);
                    typeButtons_.append(button);
                    column->addWidget(button);
                }
                form_->addRow(labels.make(labels.connectText), column);
            }
        }
        qdRequesterCheckType(typeButtons_, types_.get(), type);
    }
    built_ = true;

    const QDPasswordRequesterType* row = qdPasswordRequesterType(type);
    const bool wantsUsername = row && row->rows == QDPasswordRequesterType::kBoth;
    const bool wantsPassword = row && row->rows != QDPasswordRequesterType::kNone;
    int rowIndex = count > 0 ? 1 : 0;  // below the type row
    if (wantsUsername) {
        usernameLabel_ = labels.make(labels.usernameText);
        usernameField_ = new QLineEdit(this);
        connect(usernameField_, &QLineEdit::textEdited, this, &QDPasswordRequester::usernameFieldEdited);
        qdRequesterSendSyntheticKeys(usernameField_);
        usernameField_->setText(rememberedUsername_.isEmpty()
                                    ? qdPasswordRequesterStoredUsername(settings_.get(), type)
                                    : rememberedUsername_);
        form_->insertRow(std::min(rowIndex++, form_->rowCount()), usernameLabel_, usernameField_);
        hasUsernameRow_ = true;
    }
    bool passwordPrefilled = false;
    if (wantsPassword) {
        passwordLabel_ = labels.make(labels.passwordText);
        passwordField_ = new QDRequesterPasswordField(this);
        passwordField_->setRevealed(showPasswordSwitch_ && showPasswordSwitch_->isChecked());
        qdRequesterSendSyntheticKeys(passwordField_);
        QString stored = qdPasswordRequesterStoredPassword(settings_.get(), type);
        passwordField_->setStoredText(stored);
        passwordPrefilled = !stored.isEmpty();
        form_->insertRow(std::min(rowIndex, form_->rowCount()), passwordLabel_, passwordField_);
    }
    if (usernameField_ && (usernameField_->text().isEmpty() || passwordPrefilled || !passwordField_))
        usernameField_->setFocus(Qt::OtherFocusReason);
    else if (passwordField_)
        passwordField_->setFocus(Qt::OtherFocusReason);

    if (!showPasswordSwitch_) {
        showPasswordSwitch_ =
            qdRequesterSwitch("Show password", kQDPasswordRequesterSwitchComment, false, this);
        connect(showPasswordSwitch_, &QCheckBox::stateChanged, this,
                &QDPasswordRequester::showPasswordStateChanged);
        form_->addRow(showPasswordSwitch_);
        if (showSaveSwitch_) {
            saveSwitch_ =
                qdRequesterSwitch("Save password", kQDPasswordRequesterSwitchComment, saveSwitchState_, this);
            form_->addRow(saveSwitch_);
        }
        if (showUseTheseSwitch_) {
            useTheseSwitch_ = qdRequesterSwitch(
                "Use on the other computers", kQDPasswordRequesterSwitchComment, useTheseSwitchState_, this);
            form_->addRow(useTheseSwitch_);
        }
    }
    showPasswordSwitch_->setVisible(passwordField_ != nullptr);
    if (saveSwitch_) saveSwitch_->setVisible(passwordField_ != nullptr);
    qdRequesterChainTabOrder(typeButtons_,
                             {usernameField_, passwordField_, showPasswordSwitch_, saveSwitch_});

    usernameFieldEdited(QString());
    emit controlsChanged(this);
    setUpdatesEnabled(true);
}

void QDPasswordRequester::authTypeChangedSlot(bool checked) {
    if (!checked) return;
    nlog(kQDPasswordRequesterTag, this, kNLogLevelDebug, "auth type changed to [%d].",
         selectedSecurityType());
    rebuild();
}

void QDPasswordRequester::showPasswordStateChanged(int state) {
    if (passwordField_) passwordField_->setRevealed(state == Qt::Checked);
}

void QDPasswordRequester::usernameFieldEdited(const QString&) {
    emit validateControls(!hasUsernameRow_ || (usernameField_ && !usernameField_->text().isEmpty()));
}
