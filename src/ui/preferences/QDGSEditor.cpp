#include "ui/preferences/QDGSEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/QDPlatformHelper.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "gateway/QDGSConnection.h"
#include "gateway/QDGSConnectionManager.h"
#include "net/NProxySettings.h"
#include "servers/QDServerList.h"
#include "ui/preferences/QDEditorParts.h"

namespace {

constexpr char kQDGSEditorTag[] = "GSEditor";
constexpr char kQDGSEditorLabel[] = "[qt] Gateway Editor - label";
constexpr int kQDGSEditorMaxText = 2100;
constexpr int kQDHTTPSDefaultPort = 443;
constexpr int kQDHTTPDefaultPort = 80;

QString gsEditorProductName() {
    NRef<NString> name = QDPlatformHelper::productName();
    return name ? NStringQt::toQString(name.get()) : QString();
}

}  // namespace

void* QDGSEditorCallbackListener::cast(const char* token) {
    N_CAST_AS(QDGSEditorCallbackListener)
    return NObject::cast(token);
}

void QDGSEditorCallbackListener::checkDidFinish(QDGSEditorCallbackListener* self, int32_t state) {
    if (self->editor_) self->editor_->checkDidFinish(state);
}

QDGSEditor::QDGSEditor(QWidget* parent) : QDialog(parent) {
    listener_ = nnew<QDGSEditorCallbackListener>(this);
    setModal(true);
    setWindowTitle(nlocalizeQString("%1 gateway", "[qt] Gateway Editor - title; Quendal Gateway")
                       .arg(gsEditorProductName()));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(400, 100);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 10, 20, 10);
    auto* group = new QVBoxLayout();
    group->setContentsMargins(0, 0, 0, 0);
    default_ = new QRadioButton(nlocalizeQString("Default", "[qt] Gateway Editor - radio button"), this);
    default_->setObjectName(QStringLiteral("gatewayDefault"));
    custom_ = new QRadioButton(nlocalizeQString("Custom", "[qt] Gateway Editor - radio button"), this);
    custom_->setObjectName(QStringLiteral("gatewayCustom"));
    group->addWidget(default_);
    group->addWidget(custom_);
    auto* customGroup = new QVBoxLayout();
    customGroup->setContentsMargins(16, 0, 0, 0);
    url_ = new QLineEdit(this);
    url_->setObjectName(QStringLiteral("gatewayURL"));
    url_->setMaxLength(kQDGSEditorMaxText);
    customGroup->addWidget(url_);
    auto* validateRow = new QHBoxLayout();
    validateRow->setContentsMargins(0, 0, 0, 0);
    validateRow->setSpacing(0);
    validate_ = new QPushButton(nlocalizeQString("Validate gateway", "[qt] Gateway Editor - button"), this);
    validateRow->addWidget(validate_);
    validateRow->addStretch();
    customGroup->addLayout(validateRow);
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("gatewayResult"));
    result_->setWordWrap(true);
    result_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    result_->setFixedHeight(3 * result_->fontMetrics().lineSpacing());
    customGroup->addWidget(result_);
    group->addLayout(customGroup);
    outer->addLayout(group);
    outer->addSpacing(10);
    const QDEditorButtons buttons = qdAddOKCancelRow(this, outer);
    ok_ = buttons.ok;
    QPushButton* cancel = buttons.cancel;

    connect(custom_, &QRadioButton::toggled, this, &QDGSEditor::customGSAction);
    connect(url_, &QLineEdit::textChanged, this, &QDGSEditor::customGSUrlChanged);
    connect(validate_, &QPushButton::clicked, this, &QDGSEditor::checkAction);
    connect(ok_, &QPushButton::clicked, this, &QDGSEditor::okAction);
    connect(cancel, &QPushButton::clicked, this, &QDGSEditor::reject);

    fill();
    adjustSize();
}

QDGSEditor::~QDGSEditor() {
    listener_->setEditor(nullptr);
    dropCheck();
}

void QDGSEditor::dropCheck() {
    if (!check_) return;
    check_->listeners().removeSelectorsForTarget(listener_.get());
    check_ = nullptr;
}

QString QDGSEditor::normalizedGatewayAddress(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return QString();
    // QUrl keeps scheme and host in lower case and the path as written.
    const QString scheme = url.scheme();
    // "localhost" and numeric loopback addresses; a name under ".localhost" may resolve anywhere.
    const bool local = url.host() == QStringLiteral("localhost") ||
                       NProxySettings::isLoopbackAddress(NStringQt::stringWithQString(url.host()).get());
    // The gateway carries the account's sign-in: only over TLS, except to a test gateway here.
    if (scheme != QStringLiteral("https") && !(scheme == QStringLiteral("http") && local)) return QString();
    QUrl plain(url);
    const int defaultPort = scheme == QStringLiteral("https") ? kQDHTTPSDefaultPort : kQDHTTPDefaultPort;
    if (plain.port() == defaultPort) plain.setPort(-1);
    return plain.toString(QUrl::FullyEncoded);
}

void QDGSEditor::fill() {
    loading_ = true;
    NRef<QDServerList> list = QDServerList::shared();
    NRef<QDGSConnection> session = list ? list->gsConnection() : NRef<QDGSConnection>();
    NRef<NURL> url = session ? session->primaryURL() : NRef<NURL>();
    NRef<NString> absolute = url ? url->absoluteString() : NRef<NString>();
    const QString address = absolute ? NStringQt::toQString(absolute.get()) : QString();
    const QString plain = address.isEmpty() ? QString() : normalizedGatewayAddress(address);
    const QString fallback = NStringQt::toQString(kQDServerListDefaultGSURL);
    if (!address.isEmpty() && plain == fallback) {
        default_->setChecked(true);
    } else {
        custom_->setChecked(true);
        url_->setText(plain.isEmpty() ? address : plain);
    }
    url_->setEnabled(custom_->isChecked());
    if (!custom_->isChecked()) result_->clear();
    updateControls();
    loading_ = false;
}

void QDGSEditor::updateControls() {
    const bool custom = custom_->isChecked();
    const bool urlValid = !normalizedGatewayAddress(url_->text()).isEmpty();
    validate_->setEnabled(changed_ && custom && urlValid);
    ok_->setEnabled(changed_ && (!custom || (urlValid && validated_ && !checking_)));
}

void QDGSEditor::customGSAction(bool checked) {
    if (loading_) return;
    url_->setEnabled(checked);
    if (checked) url_->setFocus();
    changed_ = true;
    validated_ = !checked;
    result_->clear();
    dropCheck();
    checking_ = false;
    adjustSize();
    updateControls();
}

void QDGSEditor::customGSUrlChanged(const QString&) {
    if (loading_) return;
    result_->clear();
    changed_ = true;
    validated_ = false;
    updateControls();
}

void QDGSEditor::checkAction() {
    nlogAction(kQDGSEditorTag, this, "validate.");
    dropCheck();
    result_->setText(nlocalizeQString("Checking...", kQDGSEditorLabel));
    checking_ = true;
    updateControls();
    NRef<QDServerList> list = QDServerList::shared();
    NRef<NString> text = NStringQt::stringWithQString(normalizedGatewayAddress(url_->text()));
    NRef<NURL> url = NURL::URLWithString(text.get());
    check_ = list && url ? list->newConnectivityCheck(url.get()) : NRef<QDGSConnectivityCheck>();
    if (!check_) {
        checkDidFinish(kQDGSNoConnection);
        return;
    }
    NRef<QDGSConnectivityCheck> check = check_;
    check->listeners().addFunction(listener_.get(), &QDGSEditorCallbackListener::checkDidFinish);
    check->retry();
}

QString QDGSEditor::resultTextForState(int32_t state) {
    const QString product = gsEditorProductName();
    if (state == 1 || state < 0) return QString();
    switch (state) {
        case 0:
            return nlocalizeQString("%1 gateway cannot be connected. Check the network connectivity.",
                                    kQDGSEditorLabel)
                .replace(QStringLiteral("%1"), product);
        case 2:
            return nlocalizeQString("The gateway settings are valid.", kQDGSEditorLabel);
        case 3:
            return nlocalizeQString("To use the specified gateway, update your %1 client.", kQDGSEditorLabel)
                .replace(QStringLiteral("%1"), product);
        case 5:
            return nlocalizeQString("SSL error. Verify that you entered the correct %1 gateway URL.",
                                    kQDGSEditorLabel)
                .replace(QStringLiteral("%1"), product);
        case 6:
            return nlocalizeQString(
                       "Proxy error. Verify that you entered the correct %1 gateway URL and your "
                       "proxy settings are valid.",
                       kQDGSEditorLabel)
                .replace(QStringLiteral("%1"), product);
        default:
            return nlocalizeQString("%1 gateway error. Verify that you entered the correct %1 gateway URL.",
                                    kQDGSEditorLabel)
                .replace(QStringLiteral("%1"), product);
    }
}

void QDGSEditor::checkDidFinish(int32_t state) {
    if (!check_) return;
    check_->listeners().removeSelectorsForTarget(listener_.get());
    nlog(kQDGSEditorTag, this, kNLogLevelDebug, "check finished [%d].", state);
    if (state == kQDGSConnected) validated_ = true;
    result_->setText(resultTextForState(state));
    checking_ = false;
    updateControls();
}

void QDGSEditor::okAction() {
    nlogAction(kQDGSEditorTag, this, "ok.");
    const QString address = custom_->isChecked() ? normalizedGatewayAddress(url_->text())
                                                 : NStringQt::toQString(kQDServerListDefaultGSURL);
    NRef<NString> value = NStringQt::stringWithQString(QString(address));
    if (NRef<QDServerList> list = QDServerList::shared()) list->setCloudAccountSettings(value.get());
    if (NRef<NAppSettings> settings = NAppSettings::sharedSettings()) {
        settings->setObjectForKey(value.get(), NSTR("gsURL"));
        (void)settings->synchronize();
    }
    accept();
}
