#include "ui/preferences/QDAPISettingsEditor.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "app/QDDispatcher.h"
#include "app/QDPlatformHelper.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "ui/preferences/QDEditorParts.h"

namespace {

constexpr char kQDAPIEditorTag[] = "APISettingsEditor";
constexpr char kQDAPIEditorLabel[] = "[qt] API Settings Editor - label";
constexpr char kQDAPIEditorCheckbox[] = "[qt] API Settings Editor - checkbox";
constexpr int kQDAPIEditorMaxText = 2100;
constexpr int kQDAPIEditorMaxPort = 65535;

#define kQDKeyAPIEnabled NSTR("webapi.isEnabled")
#define kQDKeyAPIAddress NSTR("webapi.address")
#define kQDKeyAPIPort NSTR("webapi.port")
#define kQDKeyAPIAuthEnabled NSTR("webapi.isAuthEnabled")
#define kQDKeyAPIUsername NSTR("webapi.authUsername")
#define kQDKeyAPIPassword NSTR("webapi.authPassword")

void showSecretNotStored(QWidget* parent) {
    QMessageBox box(QMessageBox::Warning,
                    nlocalizeQString("Settings not stored", "[qt] API Settings Editor - title"),
                    nlocalizeQString("The password could not be stored in the keychain. Nothing was changed.",
                                     "[qt] API Settings Editor - message"),
                    QMessageBox::Ok, parent);
    box.exec();
}

QString apiEditorString(NAppSettings* settings, NString* key) {
    NRef<NString> value = settings ? settings->stringForKey(key) : NRef<NString>();
    return value ? NStringQt::toQString(value.get()) : QString();
}

}  // namespace

QDAPISettingsEditor::QDAPISettingsEditor(QWidget* parent) : QDialog(parent) {
    NRef<NString> product = QDPlatformHelper::productName();
    setWindowTitle(
        nlocalizeQString("%N HTTP API", "[qt] API Settings Editor - title")
            .replace(QStringLiteral("%N"), product ? NStringQt::toQString(product.get()) : QString()));
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(400, 100);

    labels_ = qdEditorLabels({{"p.address", "Address:"},
                              {"p.port", "Port:"},
                              {"p.username", "Username:"},
                              {"p.password", "Password:"}},
                             kQDAPIEditorLabel, fontMetrics(), &labelWidth_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 10, 20, 10);
    auto* group = new QVBoxLayout();
    group->setContentsMargins(0, 0, 0, 0);
    enabled_ = new QCheckBox(nlocalizeQString("Enable HTTP API", kQDAPIEditorCheckbox), this);
    enabled_->setObjectName(QStringLiteral("apiEnabled"));
    group->addWidget(enabled_);
    auto* addressForm = new QFormLayout();
    addressForm->setContentsMargins(16, 0, 0, 0);
    address_ = addRow(addressForm, "p.address", kQDAPIEditorMaxText);
    port_ = addRow(addressForm, "p.port", 5);
    port_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), port_));
    group->addLayout(addressForm);
    group->addSpacing(10);
    auth_ = new QCheckBox(nlocalizeQString("Require authentication", kQDAPIEditorCheckbox), this);
    auth_->setObjectName(QStringLiteral("apiAuth"));
    group->addWidget(auth_);
    auto* authForm = new QFormLayout();
    authForm->setContentsMargins(16, 0, 0, 0);
    username_ = addRow(authForm, "p.username", kQDAPIEditorMaxText);
    password_ = addRow(authForm, "p.password", kQDAPIEditorMaxText);
    password_->setEchoMode(QLineEdit::Password);
    group->addLayout(authForm);
    outer->addLayout(group);
    outer->addSpacing(10);
    const QDEditorButtons buttons = qdAddOKCancelRow(this, outer);
    ok_ = buttons.ok;
    QPushButton* cancel = buttons.cancel;

    connect(enabled_, &QCheckBox::stateChanged, this, &QDAPISettingsEditor::checkboxAction);
    connect(auth_, &QCheckBox::stateChanged, this, &QDAPISettingsEditor::checkboxAction);
    for (QLineEdit* field : {address_, port_, username_, password_})
        connect(field, &QLineEdit::textChanged, this, &QDAPISettingsEditor::editAction);
    connect(ok_, &QPushButton::clicked, this, &QDAPISettingsEditor::okAction);
    connect(cancel, &QPushButton::clicked, this, &QDAPISettingsEditor::reject);

    fill();
    adjustSize();
}

QLineEdit* QDAPISettingsEditor::addRow(QFormLayout* form, const char* id, int maxLength) {
    NRef<NString> text = labels_->stringForKey(NString::stringWithUTF8String(id).get());
    auto* label = new QLabel(text ? NStringQt::toQString(text.get()) : QString(), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(labelWidth_);
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromUtf8(id));
    field->setMaxLength(maxLength);
    form->addRow(label, field);
    return field;
}

void QDAPISettingsEditor::fill() {
    loading_ = true;
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    enabled_->setChecked(settings && settings->boolForKey(kQDKeyAPIEnabled));
    address_->setText(apiEditorString(settings.get(), kQDKeyAPIAddress));
    port_->setText(QString::number(settings ? settings->longLongForKey(kQDKeyAPIPort) : 0));
    auth_->setChecked(settings && settings->boolForKey(kQDKeyAPIAuthEnabled));
    username_->setText(apiEditorString(settings.get(), kQDKeyAPIUsername));
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    NRef<NString> password = dispatcher ? dispatcher->settingsSecret(kQDKeyAPIPassword) : NRef<NString>();
    password_->setText(password ? NStringQt::toQString(password.get()) : QString());
    updateControls();
    loading_ = false;
}

bool QDAPISettingsEditor::isValid(const QString& address, const QString& port, bool auth, const QString& user,
                                  const QString& password) {
    bool numeric = false;
    const int value = port.toInt(&numeric, 10);
    // An empty or zero port is no port to listen on.
    if (!numeric || value < 1 || value > kQDAPIEditorMaxPort) return false;
    NRef<NString> host = NStringQt::stringWithQString(address.trimmed());
    NRef<NSocketEndpoint> endpoint = NSocketEndpoint::endpointWithHostString(host.get(), value);
    if (!endpoint) return false;
    if (auth && (user.isEmpty() || password.isEmpty())) return false;
    // The API serves the stored computers and their secrets: other machines only with a login.
    NRef<NSocketAddress> where = endpoint->address();
    return auth || (where && where->isLoopback());
}

void QDAPISettingsEditor::updateControls() {
    const bool enabled = enabled_->isChecked();
    const bool auth = auth_->isChecked();
    address_->setEnabled(enabled);
    port_->setEnabled(enabled);
    auth_->setEnabled(enabled);
    username_->setEnabled(enabled && auth);
    password_->setEnabled(enabled && auth);
    const bool valid = isValid(address_->text(), port_->text(), auth, username_->text(), password_->text());
    ok_->setEnabled(changed_ && valid);
}

void QDAPISettingsEditor::checkboxAction(int) {
    if (loading_) return;
    changed_ = true;
    updateControls();
}

void QDAPISettingsEditor::editAction(const QString&) {
    if (loading_) return;
    changed_ = true;
    updateControls();
}

void QDAPISettingsEditor::okAction() {
    nlogAction(kQDAPIEditorTag, this, "ok.");
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    if (!settings) return;
    NRef<NString> address = NStringQt::stringWithQString(address_->text().trimmed());
    NRef<NString> user = NStringQt::stringWithQString(username_->text().trimmed());
    NRef<NString> password = NStringQt::stringWithQString(password_->text());
    // The password goes to the keychain, never into the settings file; without it nothing is stored.
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    if (!dispatcher || dispatcher->setSettingsSecret(kQDKeyAPIPassword, password.get()).failed()) {
        showSecretNotStored(this);
        return;
    }
    settings->setBoolForKey(enabled_->isChecked(), kQDKeyAPIEnabled);
    settings->setObjectForKey(address.get(), kQDKeyAPIAddress);
    settings->setLongLongForKey(port_->text().toLongLong(nullptr, 10), kQDKeyAPIPort);
    settings->setBoolForKey(auth_->isChecked(), kQDKeyAPIAuthEnabled);
    settings->setObjectForKey(user.get(), kQDKeyAPIUsername);
    (void)settings->synchronize();
    dispatcher->startWebAPI();
    accept();
}
