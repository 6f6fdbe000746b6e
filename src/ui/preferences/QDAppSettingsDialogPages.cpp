// The settings window's form pages: General, Security, Viewer, Sync and Network, with the start at
// login, the Sync page's storage and cloud keychain controls, and the one-line summaries of the
// proxy, the cloud gateway and the HTTP API.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>
#include <initializer_list>
#include <utility>

#include "app/QDDispatcher.h"
#include "app/QDMasterPassword.h"
#include "app/QDPlatformHelper.h"
#include "cloud/NKeychainCloud.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/io/NFileManagerRegistry.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "gateway/QDGSConnection.h"
#include "servers/QDServerList.h"
#include "settings/QDGlobalPolicy.h"
#include "ui/preferences/QDAppSettingsDialog.h"
#include "ui/preferences/QDGSEditor.h"
#include "widgets/QDImageHelpers.h"

namespace {

constexpr char kQDPrefPagesLabel[] = "[qt] App Settings Dialog - label";
constexpr char kQDPrefPagesSwitch[] = "[Qt] App Settings - switch";
constexpr char kQDPrefPagesButton[] = "[Qt] App Settings - button";
constexpr char kQDPrefPagesItem[] = "[Qt] App Settings - combobox item";
constexpr char kQDPrefPagesBoxText[] = "[Qt] App Settings - message box text";
constexpr char kQDPrefPagesBoxTitle[] = "[Qt] App Settings - message box title";
// The product's full display name, with the maker's name.
constexpr char kQDPrefPagesFullProductName[] = "Vostrel Quendal";

NRef<NString> prefPagesKey(const char* key) {
    return NString::stringWithUTF8String(key);
}

bool prefPagesBool(const char* key) {
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    return settings && settings->boolForKey(prefPagesKey(key).get());
}

int32_t prefPagesInt(const char* key) {
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    return settings ? settings->intForKey(prefPagesKey(key).get()) : 0;
}

int64_t prefPagesLongLong(const char* key) {
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    return settings ? settings->longLongForKey(prefPagesKey(key).get()) : 0;
}

QString prefPagesString(const char* key) {
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    NRef<NString> value = settings ? settings->stringForKey(prefPagesKey(key).get()) : NRef<NString>();
    return value ? NStringQt::toQString(value.get()) : QString();
}

QString prefPagesProductName() {
    NRef<NString> name = QDPlatformHelper::productName();
    return name ? NStringQt::toQString(name.get()) : QString();
}

QString prefPagesCloudName() {
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    NRef<NString> name = helper ? helper->cloudServiceName() : NRef<NString>();
    return name ? NStringQt::toQString(name.get()) : QString();
}

QString prefPagesFormat(const char* text, const char* comment, const QString& name) {
    return nlocalizeQString(text, comment).replace(QStringLiteral("%N"), name);
}

QCheckBox* prefPagesSwitch(const char* text, const char* key, const char* objectName, QWidget* parent) {
    auto* box = new QCheckBox(nlocalizeQString(text, kQDPrefPagesSwitch), parent);
    box->setObjectName(QString::fromUtf8(objectName));
    if (key) box->setChecked(prefPagesBool(key));
    return box;
}

QComboBox* prefPagesCombo(const char* objectName, QWidget* parent,
                          std::initializer_list<std::pair<const char*, QVariant>> items) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromUtf8(objectName));
    for (const auto& item : items)
        combo->addItem(nlocalizeQString(item.first, kQDPrefPagesItem), item.second);
    return combo;
}

// Fields stacked in one field cell.
QVBoxLayout* prefPagesStack(std::initializer_list<QWidget*> widgets) {
    auto* stack = new QVBoxLayout();
    stack->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets) stack->addWidget(widget, 0, Qt::AlignLeft);
    return stack;
}

// A gap: a row with a 1 x 3 spacer in its field cell, and an empty row.
void prefPagesGap(QFormLayout* form) {
    const int first = form->rowCount();
    form->insertRow(first, static_cast<QWidget*>(nullptr), static_cast<QWidget*>(nullptr));
    form->setItem(first, QFormLayout::FieldRole,
                  new QSpacerItem(1, 3, QSizePolicy::Fixed, QSizePolicy::Fixed));
    const int second = form->rowCount();
    form->insertRow(second, static_cast<QWidget*>(nullptr), static_cast<QWidget*>(nullptr));
    form->setItem(second, QFormLayout::FieldRole,
                  new QSpacerItem(1, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));
}

// The button keeps its size hint horizontally.
QPushButton* prefPagesButton(const QString& title, const char* objectName, QWidget* parent, bool standard) {
    QPushButton* button = standard ? qdPushButtonWithTitle(title, parent) : new QPushButton(title, parent);
    button->setObjectName(QString::fromUtf8(objectName));
    button->setSizePolicy(QSizePolicy::Fixed, button->sizePolicy().verticalPolicy());
    return button;
}

}  // namespace

// ---- General ----

void QDAppSettingsDialog::buildGeneralPage() {
    QWidget* page = addPage(nlocalizeQString("General", kQDPrefPagesLabel), true);
    auto* form = static_cast<QFormLayout*>(page->layout());

    trayIcon_ = prefPagesSwitch("Show icon in tray", "isShowingIconInMenubar", "showIconInTray", page);
    startAtLogin_ = new QCheckBox(
        prefPagesFormat("Start %N at system startup", kQDPrefPagesSwitch, prefPagesProductName()), page);
    startAtLogin_->setObjectName(QStringLiteral("startAtLogin"));
    startAtLogin_->setChecked(isStartAtLoginEnabled());
    form->addRow(createRowLabel(rowLabelText("P.System"), page, true),
                 prefPagesStack({trayIcon_, startAtLogin_}));

    serverListAtStart_ = prefPagesSwitch("Show computer list at startup", "isShowingServerListAtStart",
                                         "showServerListAtStart", page);
    form->addRow(createRowLabel(rowLabelText("P.Server.List"), page, true), serverListAtStart_);

    QCheckBox* autoInstall =
        prefPagesSwitch("Install updates automatically", nullptr, "installUpdates", page);
    autoInstall->setEnabled(false);
    autoInstall->setChecked(false);
    QCheckBox* beta = prefPagesSwitch("Offer beta updates", nullptr, "offerBetaUpdates", page);
    beta->setChecked(prefPagesString("appcastChannel") == QStringLiteral("testing"));
    form->addRow(createRowLabel(rowLabelText("P.Updates"), page, true), prefPagesStack({autoInstall, beta}));

    form->addRow(createRowLabel(rowLabelText("P.Chat"), page, true),
                 prefPagesSwitch("Show chat window when new message arrives", "isAutoShowingChatWindow",
                                 "autoShowChatWindow", page));
    prefPagesGap(form);

    apiSummary_ = new QLabel(page);
    apiSummary_->setObjectName(QStringLiteral("apiSummary"));
    apiSummary_->setTextFormat(Qt::RichText);
    apiSummary_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QPushButton* configureAPI =
        prefPagesButton(nlocalizeQString("Configure", kQDPrefPagesButton), "configureAPI", page, false);
    form->addRow(createRowLabel(rowLabelText("P.API"), page, true, Qt::AlignRight | Qt::AlignTop),
                 prefPagesStack({apiSummary_, configureAPI}));
    prefPagesGap(form);

    QCheckBox* verbose = prefPagesSwitch("Write verbose logs", "verboseLogs", "verboseLogs", page);
    QPushButton* logs = prefPagesButton(nlocalizeQString("Open logs folder", kQDPrefPagesButton),
                                        "openLogsFolder", page, true);
    form->addRow(createRowLabel(rowLabelText("P.Logging"), page, true), prefPagesStack({verbose, logs}));

    connect(trayIcon_, &QCheckBox::toggled, this, &QDAppSettingsDialog::checkBoxToggled);
    connect(serverListAtStart_, &QCheckBox::toggled, this, &QDAppSettingsDialog::checkBoxToggled);
    connect(startAtLogin_, &QCheckBox::toggled, this, &QDAppSettingsDialog::startupCheckboxToggled);
    connect(apiSummary_, &QLabel::linkActivated, this, &QDAppSettingsDialog::apiLinkActivated);
    updateAPISummary();
}

NRef<NString> QDAppSettingsDialog::startAtLoginPath() {
    NRef<NString> name = QDPlatformHelper::productName();
    return NString::stringWithFormat(
        NSTR("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\%N"), name.get());
}

namespace {

NRef<NFileManagerRegistry> prefPagesRegistry() {
    NRef<NFileManagerRegistry> registry = NFileManagerRegistry::create();
    return registry ? registry : nnew<NFileManagerRegistry>();
}

NRef<NString> prefPagesExecutablePath() {
    NRef<NSystemDirectories> directories = NSystemDirectories::create();
    return directories ? directories->executablePath() : NRef<NString>();
}

}  // namespace

bool QDAppSettingsDialog::isStartAtLoginEnabled() {
    NRef<NObject> value = prefPagesRegistry()->valueAtPath(startAtLoginPath().get());
    NString* command = ncast<NString>(value.get());
    NRef<NString> executable = prefPagesExecutablePath();
    // Compared as written: two paths that differ in case name two files here.
    return command && executable && command->isEqual(executable.get());
}

bool QDAppSettingsDialog::setStartAtLogin(bool enabled) {
    if (enabled == isStartAtLoginEnabled()) return true;
    NRef<NFileManagerRegistry> registry = prefPagesRegistry();
    NRef<NString> path = startAtLoginPath();
    const QString title = nlocalizeQString("Error", kQDPrefPagesBoxTitle);
    if (enabled) {
        NRef<NString> executable = prefPagesExecutablePath();
        const bool written =
            executable && registry->setValueAtPath(executable.get(), path.get()) == NResultOK;
        if (!written)
            showErrorMessage(nlocalizeQString("You need administrative access to add %1 to the startup list.",
                                              kQDPrefPagesBoxText)
                                 .arg(prefPagesProductName()),
                             title);
        return written;
    }
    if (registry->removeItemAtPath(path.get()) == NResultOK) return true;
    // A value without data is no string: the program no longer starts at login.
    if (registry->setValueAtPath(nullptr, path.get()) == NResultOK) return true;
    showErrorMessage(nlocalizeQString("You need administrative access to remove %1 from the startup list.",
                                      kQDPrefPagesBoxText)
                         .arg(prefPagesProductName()),
                     title);
    return false;
}

void QDAppSettingsDialog::showErrorMessage(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.exec();
}

void QDAppSettingsDialog::startupCheckboxToggled(bool checked) {
    if (checked == isStartAtLoginEnabled()) return;
    if (!setStartAtLogin(checked)) startAtLogin_->setChecked(!checked);
}

void QDAppSettingsDialog::checkBoxToggled(bool checked) {
    // The program stays reachable: the tray icon and the computer list at start are never both off.
    if (checked || !trayIcon_ || !serverListAtStart_) return;
    if (sender() == trayIcon_ && !serverListAtStart_->isChecked()) serverListAtStart_->setChecked(true);
    if (sender() == serverListAtStart_ && !trayIcon_->isChecked()) trayIcon_->setChecked(true);
}

// ---- Viewer ----

void QDAppSettingsDialog::buildViewerPage() {
    QWidget* page = addPage(nlocalizeQString("Viewer", kQDPrefPagesLabel), true);
    auto* form = static_cast<QFormLayout*>(page->layout());
    auto addRow = [&](const char* label, QWidget* field) {
        form->addRow(createRowLabel(rowLabelText(label), page, true), field);
    };
    auto selectData = [](QComboBox* combo, const QVariant& value) {
        combo->setCurrentIndex(combo->findData(value));  // -1: no item
    };

    const int gap = form->rowCount();
    form->insertRow(gap, static_cast<QWidget*>(nullptr), static_cast<QWidget*>(nullptr));
    form->setItem(gap, QFormLayout::FieldRole, new QSpacerItem(1, 3, QSizePolicy::Fixed, QSizePolicy::Fixed));
    form->addRow(static_cast<QWidget*>(nullptr),
                 prefPagesSwitch("Ask for confirmation when closing a viewer", "shouldConfirmViewerClose",
                                 "confirmViewerClose", page));

    QComboBox* connectionMode = prefPagesCombo(
        "connectionMode", page, {{"Observe mode", 0}, {"Control mode", 1}, {"Curtain mode", 2}});
    selectData(connectionMode, prefPagesInt("kQDSettingsKeyDefaultConnectionMode"));
    addRow("P.Connection.Mode", connectionMode);

    QComboBox* assist = prefPagesCombo("assistMode", page,
                                       {{"Share control with user", true}, {"Take complete control", false}});
    assist->setCurrentIndex(prefPagesBool("assistMode") ? 0 : 1);
    addRow("P.Control.Mode", assist);

    QComboBox* minimize =
        prefPagesCombo("minimizeMode", page, {{"Do nothing", false}, {"Suspend connection", true}});
    minimize->setCurrentIndex(prefPagesBool("pauseViewerOnHide") ? 1 : 0);
    addRow("P.Minimize.Mode", minimize);

    QComboBox* maximize =
        prefPagesCombo("maximizeMode", page, {{"Do nothing", false}, {"Enable full screen mode", true}});
    maximize->setCurrentIndex(prefPagesBool("win.fullscreenByMaximization") ? 1 : 0);
    addRow("P.Maximize.Mode", maximize);

    form->addRow(
        createRowLabel(rowLabelText("P.Indicators"), page, true),
        prefPagesStack(
            {prefPagesSwitch("Clipboard transfer", "isClipboardNotifierEnabled", "clipboardIndicator", page),
             prefPagesSwitch("Keyboard mode", "isInputLockIndicatorEnabled", "keyboardIndicator", page)}));
    addRow("P.Clipboard", prefPagesSwitch("Automatically synchronize clipboard", "isDefaultSyncClipboard",
                                          "syncClipboard", page));

    QComboBox* keyboard =
        prefPagesCombo("keyboardEvents", page,
                       {{"When the window is focused", 0}, {"When the mouse is over the focused window", 1}});
    selectData(keyboard, prefPagesBool("isViewerAutofocusEnabled") ? 1 : 0);
    addRow("P.Keyboard", keyboard);

    QComboBox* background = prefPagesCombo("background", page, {{"Gray", false}, {"Black", true}});
    background->setCurrentIndex(prefPagesBool("viewer.blackBackground") ? 1 : 0);
    addRow("P.Background", background);

    addRow("P.Autoreconnect", prefPagesSwitch("Enable to reconnect automatically", "enableAutoreconnect",
                                              "autoreconnect", page));
    addRow("P.H264",
           prefPagesSwitch("Disable hardware decoders", "disableHWDecoders", "disableHWDecoders", page));

    QComboBox* autoclose = prefPagesCombo("autoclose", page,
                                          {{"Never", qlonglong(0)},
                                           {"For 1 minute", qlonglong(1)},
                                           {"For 3 minutes", qlonglong(3)},
                                           {"For 5 minutes", qlonglong(5)},
                                           {"For 15 minutes", qlonglong(15)},
                                           {"For 30 minutes", qlonglong(30)},
                                           {"For 1 hour", qlonglong(60)},
                                           {"For 2 hours", qlonglong(120)}});
    const int minutes = autoclose->findData(qlonglong(prefPagesLongLong("viewerAutocloseTimeout")));
    autoclose->setCurrentIndex(minutes >= 0 ? minutes : autoclose->findData(qlonglong(30)));
    addRow("P.Autoclose", autoclose);
}

// ---- Security ----

void QDAppSettingsDialog::buildSecurityPage() {
    QWidget* page = addPage(nlocalizeQString("Security", kQDPrefPagesLabel), true);
    auto* form = static_cast<QFormLayout*>(page->layout());

    NRef<QDMasterPasswordController> master = QDMasterPasswordController::shared();
    const bool isSet = master && master->isSet();
    masterPasswordButton_ = prefPagesButton(
        nlocalizeQString(isSet ? "Change master password" : "Set master password", kQDPrefPagesButton),
        "masterPasswordButton", page, true);
    masterPasswordStatus_ =
        new QLabel(nlocalizeQString(isSet ? "Master password is set." : "Master password is not set.",
                                    kQDPrefPagesLabel),
                   page);
    masterPasswordStatus_->setObjectName(QStringLiteral("masterPasswordStatus"));
    form->addRow(createRowLabel(rowLabelText("P.Master.Password"), page, true),
                 prefPagesStack({masterPasswordButton_, masterPasswordStatus_}));

    form->addRow(
        createRowLabel(rowLabelText("P.Stored.Passwords"), page, true),
        prefPagesButton(nlocalizeQString("Reset all", kQDPrefPagesButton), "resetPasswords", page, true));

    NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared();
    if (!policy || policy->credentialsSavingAllowed())
        form->addRow(
            createRowLabel(rowLabelText("P.Connections"), page, true),
            prefPagesSwitch("Offer to save credentials by default", "kQDSettingsKeySaveCredentialsByDefault",
                            "saveCredentialsByDefault", page));
}

// ---- Sync ----

void QDAppSettingsDialog::buildSyncPage() {
    QWidget* page = addPage(nlocalizeQString("Sync", kQDPrefPagesLabel), true);
    auto* form = static_cast<QFormLayout*>(page->layout());

    auto* local = new QRadioButton(nlocalizeQString("Locally", kQDPrefPagesSwitch), page);
    local->setObjectName(QStringLiteral("syncLocally"));
    local->setProperty("syncMethod", QStringLiteral("sync.folder"));
    auto* cloud = new QRadioButton(prefPagesFormat("In %N", kQDPrefPagesSwitch, prefPagesCloudName()), page);
    cloud->setObjectName(QStringLiteral("syncInCloud"));
    cloud->setProperty("syncMethod", QStringLiteral("sync.qdcloud"));
    local->setAutoExclusive(true);
    cloud->setAutoExclusive(true);
    syncButtons_ = {local, cloud};
    form->addRow(createRowLabel(rowLabelText("P.Synchronization"), page, true),
                 prefPagesStack({local, cloud}));

    keychainGroup_ = new QButtonGroup(page);
    keychainGroup_->setExclusive(true);
    keychainEnabled_ = new QRadioButton(nlocalizeQString("Enabled", kQDPrefPagesSwitch), page);
    keychainEnabled_->setObjectName(QStringLiteral("keychainEnabled"));
    keychainDisabled_ = new QRadioButton(nlocalizeQString("Disabled", kQDPrefPagesSwitch), page);
    keychainDisabled_->setObjectName(QStringLiteral("keychainDisabled"));
    keychainGroup_->addButton(keychainEnabled_);
    keychainGroup_->addButton(keychainDisabled_);
    keychainEnabled_->setEnabled(false);
    keychainDisabled_->setEnabled(false);
    keychainStatus_ = new QLabel(page);
    keychainStatus_->setObjectName(QStringLiteral("keychainStatus"));
    keychainChangePassword_ = prefPagesButton(nlocalizeQString("Change password", kQDPrefPagesButton),
                                              "keychainChangePassword", page, true);
    keychainDelete_ = prefPagesButton(nlocalizeQString("Delete keychain", kQDPrefPagesButton),
                                      "keychainDelete", page, true);
    keychainChangePassword_->setEnabled(false);
    keychainDelete_->setEnabled(false);
    form->addRow(createRowLabel(rowLabelText("P.Keychain"), page, true),
                 prefPagesStack({keychainEnabled_, keychainDisabled_, keychainStatus_,
                                 keychainChangePassword_, keychainDelete_}));

    auto* upload =
        new QCheckBox(prefPagesFormat("Upload VNC/RDP session information to %N", kQDPrefPagesSwitch,
                                      QString::fromUtf8(kQDPrefPagesFullProductName)),
                      page);
    upload->setObjectName(QStringLiteral("uploadConnInfo"));
    upload->setChecked(prefPagesBool("uploadConnInfo"));
    form->addRow(createRowLabel(rowLabelText("P.Connections"), page, true), upload);

    updateSyncMethod();
}

void QDAppSettingsDialog::updateSyncMethod() {
    updatingSyncMethod_ = true;
    const QString method = prefPagesString("syncMethod");
    for (QRadioButton* button : syncButtons_) {
        if (button->property("syncMethod").toString() == method) {
            button->setChecked(true);
            break;
        }
    }
    updatingSyncMethod_ = false;
    updateCloudKeychainState();
}

QDAppSettingsDialog::CloudKeychainSituation QDAppSettingsDialog::cloudKeychainSituation(
    const QString& syncMethod, int32_t state, int32_t loginState) {
    static const char kEnable[] = "Enable synchronizing credentials between your devices";
    if (syncMethod != QStringLiteral("sync.qdcloud")) return {kEnable, false, false, true, false, false};
    switch (state) {
        case kNCloudKeychainOff:
            if (loginState != kQDGSLoggedIn)
                return {"Log in to synchronize credentials between your devices.",
                        false,
                        false,
                        true,
                        false,
                        false};
            return {kEnable, true, false, true, false, true};
        case kNCloudKeychainOffline:
            return {"No cloud connection", false, false, true, false, false};
        case kNCloudKeychainSyncing:
            return {"Synchronizing...", false, false, false, false, true};
        case kNCloudKeychainNoCloudKeychain:
            return {"Cloud credentials storage is disabled.", true, false, true, false, true};
        case kNCloudKeychainPasswordNeeded:
            return {"Password is not set.", true, false, true, false, true};
        case kNCloudKeychainPasswordWrong:
            return {"Invalid password.", true, false, true, false, true};
        case kNCloudKeychainActive:
            return {"Credentials synchronized with cloud.", true, true, false, true, true};
        case kNCloudKeychainNewerVersion:
            return {"You are using an old version; please upgrade.", true, false, true, false, true};
        default:
            return {kEnable, true, false, true, false, true};
    }
}

void QDAppSettingsDialog::updateCloudKeychainState() {
    if (!keychainEnabled_) return;
    const QString method = prefPagesString("syncMethod");
    int32_t state = kNCloudKeychainOff;
    int32_t login = kQDGSNoLogin;
    if (method == QStringLiteral("sync.qdcloud")) {
        NRef<NKeychainCloud> keychain = serverList_ ? serverList_->cloudKeychain() : NRef<NKeychainCloud>();
        if (keychain) state = keychain->state();
        if (state == kNCloudKeychainOff) {
            NRef<QDGSConnection> gateway = QDGSConnection::sharedConnection();
            if (gateway) login = gateway->loginState();
        }
    }
    applyCloudKeychainSituation(cloudKeychainSituation(method, state, login));
}

void QDAppSettingsDialog::applyCloudKeychainSituation(const CloudKeychainSituation& situation) {
    if (!keychainEnabled_) return;
    updatingKeychainState_ = true;
    keychainEnabled_->setEnabled(situation.radiosEnabled);
    keychainDisabled_->setEnabled(situation.radiosEnabled);
    // In this order; the exclusive group keeps a checked button when both are to be unchecked.
    keychainEnabled_->setChecked(situation.enabledChecked);
    keychainDisabled_->setChecked(situation.disabledChecked);
    keychainChangePassword_->setEnabled(situation.changeEnabled);
    keychainDelete_->setEnabled(situation.deleteEnabled);
    keychainStatus_->setText(nlocalizeQString(situation.status, kQDPrefPagesLabel));
    updatingKeychainState_ = false;
}

// ---- Network and the summaries ----

void QDAppSettingsDialog::buildNetworkPage() {
    QWidget* page = addPage(nlocalizeQString("Network", kQDPrefPagesLabel), true);
    auto* form = static_cast<QFormLayout*>(page->layout());
    const Qt::Alignment top = Qt::AlignRight | Qt::AlignTop;

    proxySummary_ = new QLabel(page);
    proxySummary_->setObjectName(QStringLiteral("proxySummary"));
    QPushButton* proxy =
        prefPagesButton(nlocalizeQString("Configure", kQDPrefPagesButton), "configureProxy", page, false);
    form->addRow(createRowLabel(rowLabelText("P.Proxy"), page, true, top),
                 prefPagesStack({proxySummary_, proxy}));

    if (QDGlobalPolicy::isCloudAllowed()) {
        prefPagesGap(form);
        gatewaySummary_ = new QLabel(page);
        gatewaySummary_->setObjectName(QStringLiteral("gatewaySummary"));
        QPushButton* gateway = prefPagesButton(nlocalizeQString("Configure", kQDPrefPagesButton),
                                               "configureGateway", page, false);
        form->addRow(createRowLabel(rowLabelText("P.Gateway"), page, true, top),
                     prefPagesStack({gatewaySummary_, gateway}));
        prefPagesGap(form);
        form->addRow(createRowLabel(rowLabelText("P.P2P"), page, true, top),
                     prefPagesStack(
                         {prefPagesSwitch("Enable UDP", "isP2PUDPEnabled", "p2pUDP", page),
                          prefPagesSwitch("Enable local TCP", "isP2PLocalTCPEnabled", "p2pLocalTCP", page)}));
    }
    updateProxySummary();
    updateGatewaySummary();
}

void QDAppSettingsDialog::updateProxySummary() {
    if (!proxySummary_) return;
    switch (prefPagesInt("proxyType")) {
        case 2:
            proxySummary_->setText(nlocalizeQString("Custom SOCKS", kQDPrefPagesLabel));
            break;
        case 3:
            proxySummary_->setText(nlocalizeQString("Custom HTTPS", kQDPrefPagesLabel));
            break;
        default:
            proxySummary_->setText(nlocalizeQString("Use system settings", kQDPrefPagesLabel));
            break;
    }
}

void QDAppSettingsDialog::updateGatewaySummary() {
    if (!gatewaySummary_ || !QDGlobalPolicy::isCloudAllowed()) return;
    NRef<QDGSConnection> connection = serverList_ ? serverList_->gsConnection() : NRef<QDGSConnection>();
    NRef<NURL> url = connection ? connection->primaryURL() : NRef<NURL>();
    NRef<NString> address = url ? url->absoluteString() : NRef<NString>();
    gatewaySummary_->setText(
        nlocalizeQString(isDefaultGatewayAddress(address.get()) ? "Default" : "Custom", kQDPrefPagesLabel));
}

bool QDAppSettingsDialog::isDefaultGatewayAddress(NString* address) {
    if (!address) return false;
    // In the gateway editor's form: only the scheme's own default port is left out.
    return QDGSEditor::normalizedGatewayAddress(NStringQt::toQString(address)) ==
           NStringQt::toQString(kQDServerListDefaultGSURL);
}

QString QDAppSettingsDialog::apiAddressText(const QString& address, qint64 port) {
    QString host = address;
    // The any-address is no place a browser can go: the API answers there on the loopback address.
    if (host == QStringLiteral("0.0.0.0")) host = QStringLiteral("127.0.0.1");
    if (host == QStringLiteral("::")) host = QStringLiteral("::1");
    // An IPv6 address is only a host in brackets.
    if (host.contains(QLatin1Char(':'))) return QStringLiteral("http://[%1]:%2").arg(host).arg(port);
    return QStringLiteral("http://%1:%2").arg(host).arg(port);
}

void QDAppSettingsDialog::updateAPISummary() {
    if (!apiSummary_) return;
    if (!prefPagesBool("webapi.isEnabled")) {
        apiSummary_->setText(nlocalizeQString("Disabled", kQDPrefPagesLabel));
        return;
    }
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    if (!dispatcher || !dispatcher->webAPI()) {
        apiSummary_->setText(nlocalizeQString("Error", kQDPrefPagesLabel));
        return;
    }
    const QString link = apiAddressText(prefPagesString("webapi.address"), prefPagesLongLong("webapi.port"));
    apiSummary_->setText(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(link.toHtmlEscaped(), link.toHtmlEscaped()));
}

void QDAppSettingsDialog::apiLinkActivated(QString link) {
    QDesktopServices::openUrl(QUrl(link));
}
