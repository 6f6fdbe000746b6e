// The fields of the settings window's three stored-list pages (shared credentials, SSH tunnels, RD
// gateways): every change is written into the item under edit at once; the model saves it when the
// user leaves it.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cstring>

#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "settings/QDCommonCredential.h"
#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/SSHServerSettings.h"
#include "ui/preferences/QDAppSettingsDialog.h"
#include "ui/preferences/QDCredentialsModel.h"
#include "ui/preferences/QDSSHKeyDialog.h"
#include "widgets/QDTextCutting.h"

namespace {

constexpr char kQDPrefListsLabel[] = "[Qt] App Settings Dialog - label";
constexpr char kQDPrefListsTabLabel[] = "[qt] App Settings Dialog - label";
constexpr char kQDPrefListsPlaceholder[] = "[Qt] App Settings Dialog - placeholder";
constexpr char kQDPrefListsCheckbox[] = "[Qt] App Settings Dialog - checkbox";
constexpr char kQDPrefListsItem[] = "[Qt] App Settings Dialog - combobox item";
constexpr int kQDPrefListsPasswordAuth = -1;
constexpr int kQDPrefListsPublicKeyAuth = -2;

// The value's text: a string as it is, a number in decimal, anything else empty.
QString prefListsText(NObject* value) {
    if (NString* text = ncast<NString>(value)) return NStringQt::toQString(text);
    if (NNumber* number = ncast<NNumber>(value)) return QString::number(number->longLongValue());
    return QString();
}

template <typename Item>
QString prefListsValue(Item* item, NString* key) {
    NRef<NObject> value = item->objectForKey(key);
    return prefListsText(value.get());
}

template <typename Item>
bool prefListsFlag(Item* item, NString* key) {
    NRef<NObject> value = item->objectForKey(key);
    NNumber* number = ncast<NNumber>(value.get());
    return number && number->boolValue();
}

NRef<NString> prefListsString(const QString& text) {
    return NStringQt::stringWithQString(QString(text));
}

// The text, or removed when empty.
template <typename Item>
void prefListsStoreText(Item* item, NString* key, const QString& text) {
    (void)item->setObjectForKey(text.isEmpty() ? nullptr : prefListsString(text).get(), key);  // always 0
}

// The text, an empty string when empty.
template <typename Item>
void prefListsStoreTextOrEmpty(Item* item, NString* key, const QString& text) {
    (void)item->setObjectForKey(prefListsString(text).get(), key);  // always 0
}

// The text's decimal value as a number, or removed when empty.
template <typename Item>
void prefListsStorePort(Item* item, NString* key, const QString& text) {
    if (text.isEmpty()) {
        (void)item->setObjectForKey(nullptr, key);  // always 0
        return;
    }
    bool ok = false;
    qlonglong value = text.toLongLong(&ok, 10);
    if (!ok) value = -1;  // too many digits: no port, and the item says so when it is checked
    (void)item->setObjectForKey(NNumber::numberWithLongLong(value).get(), key);  // always 0
}

void prefListsSetText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) edit->setText(text);
}

}  // namespace

// ---- building ----

QFormLayout* QDAppSettingsDialog::addFieldsSection(QVBoxLayout* column, const QString& title,
                                                   QList<QWidget*>* header) {
    QWidget* parent = column->parentWidget();
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(title, parent);
    label->setStyleSheet(QStringLiteral("QLabel { color: #585858; }"));
    auto* line = new QDLabelSeparator(parent);
    line->setColor(QColor(QStringLiteral("#b4b7bc")));
    row->addWidget(label);
    row->addWidget(line, 1);
    column->addLayout(row);
    auto* form = new QFormLayout();
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addLayout(form);
    if (header) *header << label << line;
    return form;
}

QLineEdit* QDAppSettingsDialog::addFieldRow(QFormLayout* form, const QString& label,
                                            const QString& placeholder, const char* name, QLabel** rowLabel) {
    QWidget* parent = form->parentWidget();
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    if (!placeholder.isEmpty()) edit->setPlaceholderText(placeholder);
    QLabel* labelWidget = createRowLabel(label, parent, true);
    form->addRow(labelWidget, edit);
    if (rowLabel) *rowLabel = labelWidget;
    connect(edit, &QLineEdit::textChanged, this, &QDAppSettingsDialog::credentialsTextChangedSlot);
    return edit;
}

void QDAppSettingsDialog::buildCredentialsPage() {
    QVBoxLayout* column = buildListPage(nlocalizeQString("Credentials", kQDPrefListsTabLabel),
                                        QDCredentialsModel::Credentials, &credentialsModel_);
    const QString required = nlocalizeQString("required", kQDPrefListsPlaceholder);
    QFormLayout* form = addFieldsSection(column, nlocalizeQString("Credentials", kQDPrefListsLabel), nullptr);
    credential_.name =
        addFieldRow(form, nlocalizeQString("Name:", kQDPrefListsLabel), required, "credentialName");
    credential_.username =
        addFieldRow(form, nlocalizeQString("Username:", kQDPrefListsLabel), QString(), "credentialUsername");
    credential_.password =
        addFieldRow(form, nlocalizeQString("Password:", kQDPrefListsLabel), required, "credentialPassword");
    credential_.password->setEchoMode(QLineEdit::Password);
    auto* hint =
        new QLabel(nlocalizeQString("For a Windows domain, enter the username in the form domain\\username. "
                                    "For a TARN access code, enter it in the password field.",
                                    kQDPrefListsTabLabel),
                   form->parentWidget());
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->addRow(static_cast<QWidget*>(nullptr), hint);
    credential_.notes = new QPlainTextEdit(form->parentWidget());
    credential_.notes->setObjectName(QStringLiteral("credentialNotes"));
    credential_.notes->setMaximumHeight(100);
    form->addRow(createRowLabel(nlocalizeQString("Comment:", kQDPrefListsLabel), form->parentWidget(), true),
                 credential_.notes);
    connect(credential_.notes, &QPlainTextEdit::textChanged, this,
            &QDAppSettingsDialog::credentialsTextChangedSlot);
    column->addStretch();
    updateCredentialFields();
}

void QDAppSettingsDialog::buildSSHTunnelsPage() {
    QVBoxLayout* column = buildListPage(nlocalizeQString("SSH tunnels", kQDPrefListsTabLabel),
                                        QDCredentialsModel::SSHTunnels, &sshTunnelsModel_);
    const QString required = nlocalizeQString("required", kQDPrefListsPlaceholder);
    QFormLayout* connection =
        addFieldsSection(column, nlocalizeQString("Connection settings", kQDPrefListsLabel), nullptr);
    ssh_.host = addFieldRow(connection, nlocalizeQString("Host:", kQDPrefListsLabel), required, "sshHost");
    ssh_.port = addFieldRow(connection, nlocalizeQString("Port:", kQDPrefListsLabel), QStringLiteral("22"),
                            "sshPort");
    ssh_.port->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), ssh_.port));

    QFormLayout* auth =
        addFieldsSection(column, nlocalizeQString("Authentication", kQDPrefListsLabel), nullptr);
    QWidget* parent = auth->parentWidget();
    auto gap = [auth] {
        auth->setItem(auth->rowCount(), QFormLayout::SpanningRole,
                      new QSpacerItem(1, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
    };
    ssh_.authType = new QComboBox(parent);
    ssh_.authType->setObjectName(QStringLiteral("sshAuthType"));
    ssh_.authType->addItem(nlocalizeQString("Password", kQDPrefListsItem), kQDPrefListsPasswordAuth);
    ssh_.authType->addItem(nlocalizeQString("Public key", kQDPrefListsItem), kQDPrefListsPublicKeyAuth);
    auth->addRow(createRowLabel(nlocalizeQString("Authentication type:", kQDPrefListsLabel), parent, true),
                 ssh_.authType);
    gap();
    ssh_.username =
        addFieldRow(auth, nlocalizeQString("Username:", kQDPrefListsLabel), required, "sshUsername");
    gap();
    const QString ask = nlocalizeQString("Leave blank to ask for a password", "SSH password prompt");
    ssh_.password = addFieldRow(auth, nlocalizeQString("Password:", kQDPrefListsLabel), ask, "sshPassword",
                                &ssh_.passwordLabel);
    ssh_.password->setEchoMode(QLineEdit::Password);
    ssh_.keyStatus = new QLabel(parent);
    ssh_.keyStatus->setObjectName(QStringLiteral("sshKeyStatus"));
    ssh_.keyImport =
        new QPushButton(nlocalizeQString("Import...", "[Qt] App Settings Dialog - button"), parent);
    ssh_.keyImport->setObjectName(QStringLiteral("sshKeyImport"));
    auto* keyRow = new QHBoxLayout();
    keyRow->setContentsMargins(0, 0, 0, 0);
    keyRow->addWidget(ssh_.keyStatus, 1);
    keyRow->addWidget(ssh_.keyImport);
    ssh_.keyLabel = createRowLabel(nlocalizeQString("Private key:", kQDPrefListsLabel), parent, true);
    auth->addRow(ssh_.keyLabel, keyRow);
    gap();
    ssh_.passphrase = addFieldRow(auth, nlocalizeQString("Private key passphrase:", kQDPrefListsLabel), ask,
                                  "sshPassphrase", &ssh_.passphraseLabel);
    ssh_.passphrase->setEchoMode(QLineEdit::Password);
    for (QWidget* widget :
         {static_cast<QWidget*>(ssh_.keyLabel), static_cast<QWidget*>(ssh_.keyStatus),
          static_cast<QWidget*>(ssh_.keyImport), static_cast<QWidget*>(ssh_.passphraseLabel),
          static_cast<QWidget*>(ssh_.passphrase)})
        widget->setVisible(false);
    column->addStretch();

    connect(ssh_.authType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QDAppSettingsDialog::sshAuthTypeChangedSlot);
    connect(ssh_.keyImport, &QPushButton::clicked, this,
            &QDAppSettingsDialog::sshPrivateKeyButtonClickedSlot);
    updateSSHTunnelFields();
}

void QDAppSettingsDialog::buildRDGatewaysPage() {
    QVBoxLayout* column = buildListPage(nlocalizeQString("RD gateways", kQDPrefListsTabLabel),
                                        QDCredentialsModel::RDGateways, &rdGatewaysModel_);
    const QString required = nlocalizeQString("required", kQDPrefListsPlaceholder);
    QFormLayout* connection =
        addFieldsSection(column, nlocalizeQString("Connection settings", kQDPrefListsLabel), nullptr);
    rdg_.host = addFieldRow(connection, nlocalizeQString("Host:", kQDPrefListsLabel), required, "rdgHost");
    rdg_.port = addFieldRow(connection, nlocalizeQString("Port:", kQDPrefListsLabel), QStringLiteral("443"),
                            "rdgPort");
    rdg_.port->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), rdg_.port));
    QWidget* parent = connection->parentWidget();
    rdg_.bypassLocal =
        new QCheckBox(nlocalizeQString("Bypass for local IP addresses", kQDPrefListsCheckbox), parent);
    rdg_.bypassLocal->setObjectName(QStringLiteral("rdgBypassLocal"));
    rdg_.sameCredentials =
        new QCheckBox(nlocalizeQString("Use the same credentials", kQDPrefListsCheckbox), parent);
    rdg_.sameCredentials->setObjectName(QStringLiteral("rdgSameCredentials"));
    connection->addRow(static_cast<QWidget*>(nullptr), rdg_.bypassLocal);
    connection->addRow(static_cast<QWidget*>(nullptr), rdg_.sameCredentials);

    QFormLayout* credentials = addFieldsSection(column, nlocalizeQString("Credentials", kQDPrefListsLabel),
                                                &rdg_.credentialsSection);
    QLabel* label = nullptr;
    rdg_.username = addFieldRow(credentials, nlocalizeQString("Username:", kQDPrefListsLabel), QString(),
                                "rdgUsername", &label);
    rdg_.credentialsSection << label << rdg_.username;
    rdg_.password = addFieldRow(credentials, nlocalizeQString("Password:", kQDPrefListsLabel), QString(),
                                "rdgPassword", &label);
    rdg_.password->setEchoMode(QLineEdit::Password);
    rdg_.credentialsSection << label << rdg_.password;
    rdg_.domain = addFieldRow(credentials, nlocalizeQString("Domain:", kQDPrefListsLabel), QString(),
                              "rdgDomain", &label);
    rdg_.credentialsSection << label << rdg_.domain;
    column->addStretch();

    connect(rdg_.bypassLocal, &QCheckBox::toggled, this, &QDAppSettingsDialog::rdgCheckboxToggled);
    connect(rdg_.sameCredentials, &QCheckBox::toggled, this, &QDAppSettingsDialog::rdgCheckboxToggled);
    updateRDGatewayFields();
}

// ---- filling the fields from the item ----

void QDAppSettingsDialog::updateSSHTunnelFields() {
    if (!ssh_.host) return;
    NRef<SSHServerSettings> item = sshTunnelsModel_ ? sshTunnelsModel_->currentSSHServer() : nullptr;
    ssh_.filling = true;
    if (item) {
        prefListsSetText(ssh_.host, prefListsValue(item.get(), kRFBKeySSHTunnelHost));
        prefListsSetText(ssh_.port, prefListsValue(item.get(), kRFBKeySSHTunnelPort));
        ssh_.authType->setCurrentIndex(ssh_.authType->findData(
            item->usesPublicKeyAuth() ? kQDPrefListsPublicKeyAuth : kQDPrefListsPasswordAuth));
        prefListsSetText(ssh_.username, prefListsValue(item.get(), kRFBKeySSHTunnelUsername));
        prefListsSetText(ssh_.password, prefListsValue(item.get(), kRFBKeySSHTunnelPassword));
        prefListsSetText(ssh_.passphrase, prefListsValue(item.get(), kRFBKeySSHTunnelPublicKeyPassphrase));
        ssh_.keyStatus->setText(item->sshTunnelPrivateKeyPathContent()
                                    ? nlocalizeQString("Set", kQDPrefListsLabel)
                                    : nlocalizeQString("Not set", kQDPrefListsLabel));
    } else {
        for (QLineEdit* edit : {ssh_.host, ssh_.port, ssh_.username, ssh_.password, ssh_.passphrase})
            edit->clear();
        ssh_.authType->setCurrentIndex(ssh_.authType->findData(kQDPrefListsPasswordAuth));
        ssh_.keyStatus->setText(nlocalizeQString("Not set", kQDPrefListsLabel));
    }
    ssh_.filling = false;
    for (QWidget* field : {static_cast<QWidget*>(ssh_.host), static_cast<QWidget*>(ssh_.port),
                           static_cast<QWidget*>(ssh_.authType), static_cast<QWidget*>(ssh_.username),
                           static_cast<QWidget*>(ssh_.password), static_cast<QWidget*>(ssh_.keyImport),
                           static_cast<QWidget*>(ssh_.passphrase)})
        field->setEnabled(bool(item));
}

void QDAppSettingsDialog::updateRDGatewayFields() {
    if (!rdg_.host) return;
    NRef<RDGServerSettings> item = rdGatewaysModel_ ? rdGatewaysModel_->currentRDGateway() : nullptr;
    rdg_.filling = true;
    if (item) {
        prefListsSetText(rdg_.host, prefListsValue(item.get(), kRDGKeyHost));
        prefListsSetText(rdg_.port, prefListsValue(item.get(), kRDGKeyPort));
        rdg_.bypassLocal->setChecked(prefListsFlag(item.get(), kRDGKeyBypassLocal));
        rdg_.sameCredentials->setChecked(prefListsFlag(item.get(), kRDGKeyUseSameCredentials));
        prefListsSetText(rdg_.username, prefListsValue(item.get(), kRDGKeyUsername));
        prefListsSetText(rdg_.password, prefListsValue(item.get(), kRDGKeyPassword));
        prefListsSetText(rdg_.domain, prefListsValue(item.get(), kRDGKeyDomain));
    } else {
        for (QLineEdit* edit : {rdg_.host, rdg_.port, rdg_.username, rdg_.password, rdg_.domain})
            edit->clear();
        rdg_.bypassLocal->setChecked(false);
        rdg_.sameCredentials->setChecked(false);
    }
    rdg_.filling = false;
    for (QWidget* field : {static_cast<QWidget*>(rdg_.host), static_cast<QWidget*>(rdg_.port),
                           static_cast<QWidget*>(rdg_.username), static_cast<QWidget*>(rdg_.password),
                           static_cast<QWidget*>(rdg_.domain), static_cast<QWidget*>(rdg_.bypassLocal),
                           static_cast<QWidget*>(rdg_.sameCredentials)})
        field->setEnabled(bool(item));
}

void QDAppSettingsDialog::updateCredentialFields() {
    if (!credential_.name) return;
    NRef<QDCommonCredential> item = credentialsModel_ ? credentialsModel_->currentCredential() : nullptr;
    credential_.filling = true;
    if (item) {
        prefListsSetText(credential_.name, prefListsValue(item.get(), kQDCredentialKeyName));
        prefListsSetText(credential_.username, prefListsValue(item.get(), kQDCredentialKeyUsername));
        prefListsSetText(credential_.password, prefListsValue(item.get(), kQDCredentialKeyPassword));
        const QString notes = prefListsValue(item.get(), kQDCredentialKeyNotes);
        if (credential_.notes->toPlainText() != notes) credential_.notes->setPlainText(notes);
    } else {
        for (QLineEdit* edit : {credential_.name, credential_.username, credential_.password}) edit->clear();
        credential_.notes->clear();
    }
    credential_.filling = false;
    for (QWidget* field :
         {static_cast<QWidget*>(credential_.name), static_cast<QWidget*>(credential_.username),
          static_cast<QWidget*>(credential_.password), static_cast<QWidget*>(credential_.notes)})
        field->setEnabled(bool(item));
}

// ---- writing the fields into the item ----

void QDAppSettingsDialog::storeSSHTunnelFields() {
    NRef<SSHServerSettings> item = sshTunnelsModel_ ? sshTunnelsModel_->currentSSHServer() : nullptr;
    if (!item) return;
    const bool publicKey = ssh_.authType->currentData().toInt() == kQDPrefListsPublicKeyAuth;
    prefListsStoreText(item.get(), kRFBKeySSHTunnelHost, ssh_.host->text());
    prefListsStorePort(item.get(), kRFBKeySSHTunnelPort, ssh_.port->text());
    (void)item->setObjectForKey(publicKey ? kRFBSSHAuthTypePublicKey : kRFBSSHAuthTypePasswordOrInteractive,
                                kRFBKeySSHTunnelAuthType);  // always 0
    prefListsStoreText(item.get(), kRFBKeySSHTunnelUsername, ssh_.username->text());
    // The secret of the chosen type is kept even when empty; the other one only when typed.
    if (publicKey)
        prefListsStoreText(item.get(), kRFBKeySSHTunnelPassword, ssh_.password->text());
    else
        prefListsStoreTextOrEmpty(item.get(), kRFBKeySSHTunnelPassword, ssh_.password->text());
    if (publicKey)
        prefListsStoreTextOrEmpty(item.get(), kRFBKeySSHTunnelPublicKeyPassphrase, ssh_.passphrase->text());
    else
        prefListsStoreText(item.get(), kRFBKeySSHTunnelPublicKeyPassphrase, ssh_.passphrase->text());
    sshTunnelsModel_->itemEdited(item.get());
}

void QDAppSettingsDialog::storeRDGatewayFields() {
    NRef<RDGServerSettings> item = rdGatewaysModel_ ? rdGatewaysModel_->currentRDGateway() : nullptr;
    if (!item) return;
    prefListsStoreText(item.get(), kRDGKeyHost, rdg_.host->text());
    prefListsStorePort(item.get(), kRDGKeyPort, rdg_.port->text());
    (void)item->setObjectForKey(NNumber::numberWithBool(rdg_.sameCredentials->isChecked()).get(),
                                kRDGKeyUseSameCredentials);  // always 0
    (void)item->setObjectForKey(NNumber::numberWithBool(rdg_.bypassLocal->isChecked()).get(),
                                kRDGKeyBypassLocal);  // always 0
    prefListsStoreTextOrEmpty(item.get(), kRDGKeyUsername, rdg_.username->text());
    prefListsStoreTextOrEmpty(item.get(), kRDGKeyPassword, rdg_.password->text());
    prefListsStoreTextOrEmpty(item.get(), kRDGKeyDomain, rdg_.domain->text());
    rdGatewaysModel_->itemEdited(item.get());
}

void QDAppSettingsDialog::storeCredentialFields() {
    NRef<QDCommonCredential> item = credentialsModel_ ? credentialsModel_->currentCredential() : nullptr;
    if (!item) return;
    prefListsStoreTextOrEmpty(item.get(), kQDCredentialKeyName, credential_.name->text());
    prefListsStoreTextOrEmpty(item.get(), kQDCredentialKeyUsername, credential_.username->text());
    prefListsStoreTextOrEmpty(item.get(), kQDCredentialKeyPassword, credential_.password->text());
    prefListsStoreTextOrEmpty(item.get(), kQDCredentialKeyNotes, credential_.notes->toPlainText());
    credentialsModel_->itemEdited(item.get());
}

// ---- the fields' slots ----

void QDAppSettingsDialog::credentialsTextChangedSlot() {
    QDCredentialsModel* model = currentListModel();
    // A page being filled, the current one or another, writes nothing back.
    if (!model || ssh_.filling || rdg_.filling || credential_.filling) return;
    switch (model->kind()) {
        case QDCredentialsModel::SSHTunnels:
            if (!ssh_.filling) storeSSHTunnelFields();
            break;
        case QDCredentialsModel::RDGateways:
            if (!rdg_.filling) storeRDGatewayFields();
            break;
        default:
            if (!credential_.filling) storeCredentialFields();
            break;
    }
}

void QDAppSettingsDialog::sshAuthTypeChangedSlot(int) {
    const bool password = ssh_.authType->currentData().toInt() == kQDPrefListsPasswordAuth;
    ssh_.passwordLabel->setVisible(password);
    ssh_.password->setVisible(password);
    for (QWidget* widget :
         {static_cast<QWidget*>(ssh_.keyLabel), static_cast<QWidget*>(ssh_.keyStatus),
          static_cast<QWidget*>(ssh_.keyImport), static_cast<QWidget*>(ssh_.passphraseLabel),
          static_cast<QWidget*>(ssh_.passphrase)})
        widget->setVisible(!password);
    if (ssh_.filling) return;
    storeSSHTunnelFields();
    updateSSHTunnelFields();
}

void QDAppSettingsDialog::rdgCheckboxToggled(bool toggled) {
    if (sender() == rdg_.sameCredentials)
        for (QWidget* widget : rdg_.credentialsSection) widget->setVisible(!toggled);
    if (rdg_.filling) return;
    storeRDGatewayFields();
    updateRDGatewayFields();
}

void QDAppSettingsDialog::sshPrivateKeyButtonClickedSlot() {
    QDSSHKeyDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted) {
        NRef<NString> key = dialog.keyText();
        NRef<SSHServerSettings> item = sshTunnelsModel_ ? sshTunnelsModel_->currentSSHServer() : nullptr;
        if (item) {
            const char* bytes = key ? key->UTF8String() : nullptr;
            NRef<NData> keyData =
                bytes && bytes[0] ? NData::dataWithBytes(bytes, std::strlen(bytes)) : NRef<NData>();
            (void)item->setObjectForKey(keyData.get(), kRFBKeySSHTunnelPrivateKeyPathContent);  // always 0
            sshTunnelsModel_->itemEdited(item.get());
        }
    }
    updateSSHTunnelFields();
}
