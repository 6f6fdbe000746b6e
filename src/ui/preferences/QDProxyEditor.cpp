#include "ui/preferences/QDProxyEditor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "app/QDDispatcher.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "net/NProxyInfo.h"
#include "net/NProxySettings.h"
#include "servers/QDServerList.h"
#include "settings/QDErrorDescriptions.h"
#include "ui/preferences/QDEditorParts.h"
#include "widgets/QDImageHelpers.h"

namespace {

constexpr char kQDProxyEditorTag[] = "ProxyEditor";
constexpr char kQDProxyEditorLabel[] = "[Qt] App Settings Dialog - label";
constexpr char kQDProxyEditorResult[] = "[qt] App Settings Dialog - label";
constexpr char kQDProxyEditorRadio[] = "[qt] App Settings Dialog - radio button";
constexpr char kQDProxyEditorPlaceholder[] = "[Qt] App Settings Dialog - placeholder";
constexpr int kQDProxyEditorMaxPort = 65535;

enum { kProxyTypeSystem = 1, kProxyTypeSOCKS = 2, kProxyTypeHTTPS = 3 };

#define kQDKeyProxyType NSTR("proxyType")
#define kQDKeyProxyHost NSTR("proxyHost")
#define kQDKeyProxyPort NSTR("proxyPort")
#define kQDKeyProxyUsername NSTR("proxyUsername")
#define kQDKeyProxyPassword NSTR("proxyPassword")

QString& proxyCheckHost() {
    static QString host;
    return host;
}
int& proxyCheckPort() {
    static int port = kQDProxyCheckerPort;
    return port;
}

QString proxyEditorString(NAppSettings* settings, NString* key) {
    NRef<NString> value = settings ? settings->stringForKey(key) : NRef<NString>();
    return value ? NStringQt::toQString(value.get()) : QString();
}

}  // namespace

void QDProxyEditor::setCheckTarget(const QString& host, int port) {
    proxyCheckHost() = host;
    proxyCheckPort() = host.isEmpty() ? kQDProxyCheckerPort : port;
}

bool QDProxyEditor::isValidPort(const QString& text) {
    bool numeric = false;
    const int port = text.toInt(&numeric, 10);
    return numeric && port >= 1 && port <= kQDProxyEditorMaxPort;
}

QDProxyEditor::QDProxyEditor(QWidget* parent) : QDialog(parent) {
    nlog(kQDProxyEditorTag, this, kNLogLevelDebug, "ctor.");
    setModal(true);
    setWindowTitle(nlocalizeQString("Proxy settings", "[qt] Proxy Settings Editor - title"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(400, 100);

    labels_ = qdEditorLabels({{"P.ProxyType", "Proxy type:"},
                              {"P.ProxyAddress", "Address:"},
                              {"P.ProxyPort", "Port:"},
                              {"P.ProxyUsername", "Username:"},
                              {"P.ProxyPassword", "Password:"}},
                             kQDProxyEditorLabel, fontMetrics(), &labelWidth_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    auto* form = new QFormLayout();
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setFormAlignment(Qt::AlignTop | Qt::AlignHCenter);
    form->setContentsMargins(0, 0, 0, 0);
    auto* types = new QVBoxLayout();
    types->setContentsMargins(0, 3, 0, 0);
    system_ = new QRadioButton(nlocalizeQString("System proxy", kQDProxyEditorRadio), this);
    system_->setObjectName(QStringLiteral("proxySystem"));
    socks_ = new QRadioButton(nlocalizeQString("Custom SOCKS5 proxy", kQDProxyEditorRadio), this);
    socks_->setObjectName(QStringLiteral("proxySOCKS"));
    https_ = new QRadioButton(nlocalizeQString("Custom HTTPS Proxy", kQDProxyEditorRadio), this);
    https_->setObjectName(QStringLiteral("proxyHTTPS"));
    for (QRadioButton* button : {system_, socks_, https_}) types->addWidget(button);
    NRef<NString> typeLabel = labels_->stringForKey(NSTR("P.ProxyType"));
    auto* typeRowLabel = new QLabel(NStringQt::toQString(typeLabel.get()), this);
    typeRowLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    typeRowLabel->setFixedWidth(labelWidth_);
    form->addRow(typeRowLabel, types);
    address_ = addRow(form, "P.ProxyAddress");
    address_->setPlaceholderText(nlocalizeQString("required", kQDProxyEditorPlaceholder));
    port_ = addRow(form, "P.ProxyPort");
    port_->setPlaceholderText(nlocalizeQString("required", kQDProxyEditorPlaceholder));
    port_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), port_));
    port_->setMaxLength(5);
    username_ = addRow(form, "P.ProxyUsername");
    password_ = addRow(form, "P.ProxyPassword");
    password_->setEchoMode(QLineEdit::Password);
    check_ =
        qdPushButtonWithTitle(nlocalizeQString("Check proxy", "[qt] App Settings Dialog - button"), this);
    check_->setObjectName(QStringLiteral("checkProxy"));
    check_->setFixedWidth(check_->sizeHint().width());
    form->addRow(static_cast<QWidget*>(nullptr), check_);
    auto* resultColumn = new QVBoxLayout();
    resultColumn->setContentsMargins(0, 3, 0, 3);
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("proxyResult"));
    result_->setWordWrap(true);
    resultColumn->addWidget(result_);
    form->addRow(static_cast<QWidget*>(nullptr), resultColumn);
    outer->addLayout(form);
    outer->addSpacing(10);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    ok_ = qdPushButtonWithTitle(nlocalizeQString("OK", ""), this);
    ok_->setEnabled(false);
    auto* cancel = qdPushButtonWithTitle(nlocalizeQString("Cancel", ""), this);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);

    for (QRadioButton* button : {system_, socks_, https_})
        connect(button, &QRadioButton::toggled, this, &QDProxyEditor::proxyTypeChanged);
    for (QLineEdit* field : {address_, port_, username_, password_}) {
        connect(field, &QLineEdit::textEdited, this, &QDProxyEditor::proxySettingTextChanged);
        field->installEventFilter(this);
    }
    connect(check_, &QPushButton::clicked, this, &QDProxyEditor::checkProxyAction);
    connect(ok_, &QPushButton::clicked, this, &QDProxyEditor::okAction);
    connect(cancel, &QPushButton::clicked, this, &QDProxyEditor::reject);

    fill();
    adjustSize();
}

QDProxyEditor::~QDProxyEditor() {
    nlog(kQDProxyEditorTag, this, kNLogLevelDebug, "dtor.");
    dropChecker();
}

QLineEdit* QDProxyEditor::addRow(QFormLayout* form, const char* id) {
    NRef<NString> text = labels_->stringForKey(NString::stringWithUTF8String(id).get());
    auto* label = new QLabel(text ? NStringQt::toQString(text.get()) : QString(), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(labelWidth_);
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromUtf8(id));
    form->addRow(label, field);
    return field;
}

void QDProxyEditor::dropChecker() {
    if (!checker_) return;
    checker_->cancel();
    checker_ = nullptr;
}

void QDProxyEditor::fill() {
    changed_ = false;
    checking_ = false;
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    const int type = settings ? settings->intForKey(kQDKeyProxyType) : 0;
    if (type == kProxyTypeSystem) {
        rememberedAddress_.clear();
        rememberedPort_.clear();
        rememberedUsername_.clear();
        rememberedPassword_.clear();
        system_->setChecked(true);
    } else if (type == kProxyTypeSOCKS || type == kProxyTypeHTTPS) {
        rememberedAddress_ = proxyEditorString(settings.get(), kQDKeyProxyHost);
        const int port = settings->intForKey(kQDKeyProxyPort);
        rememberedPort_ = port > 0 ? QString::number(port) : QString();
        rememberedUsername_ = proxyEditorString(settings.get(), kQDKeyProxyUsername);
        NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
        NRef<NString> password =
            dispatcher ? dispatcher->settingsSecret(kQDKeyProxyPassword) : NRef<NString>();
        rememberedPassword_ = password ? NStringQt::toQString(password.get()) : QString();
        (type == kProxyTypeSOCKS ? socks_ : https_)->setChecked(true);
    }
    showType(type);
}

void QDProxyEditor::showType(int type) {
    nlogAction(kQDProxyEditorTag, this, "proxy type [%d].", type);
    if (type == kProxyTypeSystem) {
        for (QLineEdit* field : {address_, port_, username_, password_}) {
            field->clear();
            field->setEnabled(false);
        }
    } else if (type == kProxyTypeSOCKS || type == kProxyTypeHTTPS) {
        address_->setText(rememberedAddress_);
        port_->setText(rememberedPort_);
        username_->setText(rememberedUsername_);
        password_->setText(rememberedPassword_);
        for (QLineEdit* field : {address_, port_, username_, password_}) field->setEnabled(true);
    }
    result_->clear();
    updateButtons();
}

void QDProxyEditor::updateButtons() {
    const bool custom = socks_->isChecked() || https_->isChecked();
    const bool valid = !custom || (!address_->text().isEmpty() && isValidPort(port_->text()));
    check_->setEnabled(custom && valid && !checking_);
    ok_->setEnabled(changed_ && valid);
}

void QDProxyEditor::proxyTypeChanged(bool checked) {
    auto* button = qobject_cast<QRadioButton*>(sender());
    if (!checked || !button) return;
    changed_ = true;
    dropChecker();
    checking_ = false;
    showType(button == https_ ? kProxyTypeHTTPS : button == system_ ? kProxyTypeSystem : kProxyTypeSOCKS);
}

void QDProxyEditor::proxySettingTextChanged(const QString& text) {
    changed_ = true;
    QObject* field = sender();
    if (field == address_) rememberedAddress_ = text;
    if (field == port_) rememberedPort_ = text;
    if (field == username_) rememberedUsername_ = text;
    if (field == password_) rememberedPassword_ = text;
    updateButtons();
}

bool QDProxyEditor::eventFilter(QObject* watched, QEvent* event) {
    const bool field =
        watched == address_ || watched == port_ || watched == username_ || watched == password_;
    if (field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            proxyParamAction();
            return true;
        }
        if (watched == port_ && key->key() == Qt::Key_0 && port_->text().isEmpty()) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void QDProxyEditor::proxyParamAction() {
    if (check_->isEnabled()) checkProxyAction();
}

NRef<NProxyInfo> QDProxyEditor::proxyInfo() {
    const char* type = socks_->isChecked()   ? kNProxyTypeSOCKS
                       : https_->isChecked() ? kNProxyTypeHTTPS
                                             : nullptr;
    if (!type) return nullptr;
    return NProxyInfo::proxyWithType(
        NString::stringWithUTF8String(type).get(), NStringQt::stringWithQString(address_->text()).get(),
        port_->text().toInt(nullptr, 10), NStringQt::stringWithQString(username_->text()).get(),
        NStringQt::stringWithQString(password_->text()).get());
}

void QDProxyEditor::checkProxyAction() {
    nlogAction(kQDProxyEditorTag, this, "proxy check.");
    NRef<NProxyInfo> info = proxyInfo();
    if (!info) {
        result_->clear();
        return;
    }
    dropChecker();
    checker_ = nnew<QDProxyChecker>(this);
    if (!proxyCheckHost().isEmpty())
        checker_->setTarget(NStringQt::stringWithQString(QString(proxyCheckHost())).get(), proxyCheckPort());
    NRef<QDProxyChecker> checker = checker_;
    checker->check(info.get());
}

void QDProxyEditor::proxyCheckDidStart() {
    checking_ = true;
    result_->setText(nlocalizeQString("Checking...", kQDProxyEditorResult));
    for (QLineEdit* field : {address_, port_, username_, password_}) field->setEnabled(false);
    updateButtons();
}

void QDProxyEditor::proxyCheckDidFinish(int32_t result) {
    nlog(kQDProxyEditorTag, this, kNLogLevelDebug, "proxy check result [%d].", result);
    checker_ = nullptr;
    checking_ = false;
    QString text;
    if (result == 0) {
        text = nlocalizeQString("The proxy settings are valid.", kQDProxyEditorResult);
    } else if (result != NResultCancelled.code()) {
        NRef<NString> description = errorDescriptionForCode(result, nullptr);
        text = description ? NStringQt::toQString(description.get()) : QString();
    }
    result_->setText(text);
    for (QLineEdit* field : {address_, port_, username_, password_}) field->setEnabled(true);
    updateButtons();
}

void QDProxyEditor::okAction() {
    nlogAction(kQDProxyEditorTag, this, "proxy apply.");
    changed_ = false;
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    if (!settings) return;
    NRef<NProxySettings> proxy;
    NRef<NProxyInfo> info = proxyInfo();
    if (info) {
        // The password goes to the keychain, never into the settings file; without it nothing is
        // stored.
        NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
        NRef<NString> password = NStringQt::stringWithQString(password_->text());
        if (!dispatcher || dispatcher->setSettingsSecret(kQDKeyProxyPassword, password.get()).failed()) {
            changed_ = true;
            QMessageBox box(
                QMessageBox::Warning,
                nlocalizeQString("Settings not stored", "[qt] Proxy Settings Editor - title"),
                nlocalizeQString("The password could not be stored in the keychain. Nothing was changed.",
                                 "[qt] Proxy Settings Editor - message"),
                QMessageBox::Ok, this);
            box.exec();
            return;
        }
        settings->setIntForKey(https_->isChecked() ? kProxyTypeHTTPS : kProxyTypeSOCKS, kQDKeyProxyType);
        settings->setObjectForKey(NStringQt::stringWithQString(address_->text()).get(), kQDKeyProxyHost);
        settings->setIntForKey(port_->text().toInt(nullptr, 10), kQDKeyProxyPort);
        settings->setObjectForKey(NStringQt::stringWithQString(username_->text()).get(), kQDKeyProxyUsername);
        NRef<NProxySettingsCustom> custom = nnew<NProxySettingsCustom>();
        custom->addProxy(info.get());
        proxy = custom;
    } else {
        settings->setIntForKey(kProxyTypeSystem, kQDKeyProxyType);
        proxy = NProxySettings::create();
    }
    (void)settings->synchronize();
    NProxySettings::setCurrentSettings(proxy.get());
    if (NRef<QDServerList> list = QDServerList::shared()) list->restartCloudIfStarted();
    accept();
}
