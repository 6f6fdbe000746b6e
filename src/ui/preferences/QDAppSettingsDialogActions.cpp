// The settings window's actions: OK writes every control of the General, Viewer, Security, Sync and
// Network pages in one pass, announces "QDAppSettingsChanged" and saves the keyboard profiles;
// Cancel drops what was not written. The actions that take effect at once: the master password, the
// reset of stored passwords, the logs folder, the storage location, the cloud keychain's switch,
// password and deletion, and the HTTP API, gateway and proxy editors.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "app/QDAboutDialog.h"
#include "app/QDAppSettingsController.h"
#include "app/QDMasterPassword.h"
#include "app/QDPlatformHelper.h"
#include "app/QDTrayMenu.h"
#include "cloud/NKeychainCloud.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/thread/NNotificationCenter.h"
#include "servers/QDServerList.h"
#include "settings/QDGlobalPolicy.h"
#include "ui/preferences/QDAPISettingsEditor.h"
#include "ui/preferences/QDAppSettingsDialog.h"
#include "ui/preferences/QDCloudKeychainPasswordDialogs.h"
#include "ui/preferences/QDCredentialsModel.h"
#include "ui/preferences/QDGSEditor.h"
#include "ui/preferences/QDMasterPasswordEditor.h"
#include "ui/preferences/QDProxyEditor.h"

namespace {

constexpr char kQDActionsTag[] = "AppSettingsWindow";
constexpr char kQDActionsLabel[] = "[qt] App Settings Dialog - label";
constexpr char kQDActionsButton[] = "[Qt] App Settings - button";
constexpr char kQDActionsBoxTitle[] = "[Qt] App Settings - message box title";
constexpr char kQDActionsBoxText[] = "[Qt] App Settings - message box text";
constexpr char kQDActionsBoxButton[] = "[Qt] App Settings - message box button";
constexpr int32_t kQDStorageModeLocal = 0;
constexpr int32_t kQDStorageModeCloud = 3;
enum { kKeychainDialogNone = 0, kKeychainDialogEditor = 1, kKeychainDialogRequester = 2 };

void postAppSettingsChanged() {
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    NRef<NString> name = NString::stringWithUTF8String(kQDAppSettingsChangedNotificationName);
    if (center) center->postNotificationName(name.get(), NNull::null().get(), nullptr);
}

NRef<NString> actionsKey(const char* key) {
    return NString::stringWithUTF8String(key);
}

}  // namespace

void QDAppSettingsDialog::connectPageActions() {
    auto button = [this](const char* name) { return findChild<QPushButton*>(QString::fromUtf8(name)); };
    if (QPushButton* api = button("configureAPI"))
        connect(api, &QPushButton::clicked, this, &QDAppSettingsDialog::changeAPIAction);
    if (QPushButton* proxy = button("configureProxy"))
        connect(proxy, &QPushButton::clicked, this, &QDAppSettingsDialog::editProxyAction);
    if (QPushButton* gateway = button("configureGateway"))
        connect(gateway, &QPushButton::clicked, this, &QDAppSettingsDialog::changeGSAction);
    if (QPushButton* logs = button("openLogsFolder"))
        connect(logs, &QPushButton::clicked, this, &QDAppSettingsDialog::openLogsFolderAction);
    if (QPushButton* reset = button("resetPasswords"))
        connect(reset, &QPushButton::clicked, this, &QDAppSettingsDialog::resetPasswordsAction);
    if (masterPasswordButton_)
        connect(masterPasswordButton_, &QPushButton::clicked, this,
                &QDAppSettingsDialog::changeMasterPasswordAction);
    for (QRadioButton* sync : syncButtons_)
        connect(sync, &QRadioButton::toggled, this, &QDAppSettingsDialog::syncMethodToggled);
    if (keychainEnabled_) {
        connect(keychainEnabled_, &QRadioButton::toggled, this,
                &QDAppSettingsDialog::cloudKeychainStateToggled);
        connect(keychainDisabled_, &QRadioButton::toggled, this,
                &QDAppSettingsDialog::cloudKeychainStateToggled);
        connect(keychainChangePassword_, &QPushButton::clicked, this,
                &QDAppSettingsDialog::changeKeychainPasswordAction);
        connect(keychainDelete_, &QPushButton::clicked, this,
                &QDAppSettingsDialog::deleteKeychainPasswordAction);
    }
}

// ---- OK, Cancel and the end ----

void QDAppSettingsDialog::okAction() {
    nlogAction(kQDActionsTag, this, "ok.");
    // The item under edit on a stored-list page is finished (or the user keeps editing) first, so a
    // refusal writes nothing.
    QDCredentialsModel* model = currentListModel();
    if (model && !model->finishEditing()) return;
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    if (!settings) return;
    auto checked = [this](const char* name) {
        auto* box = findChild<QCheckBox*>(QString::fromUtf8(name));
        return box && box->isChecked();
    };
    auto value = [this](const char* name) {
        auto* combo = findChild<QComboBox*>(QString::fromUtf8(name));
        return combo && combo->currentIndex() >= 0 ? combo->currentData() : QVariant();
    };
    auto storeBool = [&](const char* key, bool flag) {
        settings->setBoolForKey(flag, actionsKey(key).get());
    };

    if (NRef<QDTrayMenuController> tray = QDTrayMenuController::shared())
        tray->setTrayIconVisible(trayIcon_->isChecked());
    storeBool("isShowingIconInMenubar", trayIcon_->isChecked());
    storeBool("isShowingServerListAtStart", serverListAtStart_->isChecked());
    const bool verbose = checked("verboseLogs");
    storeBool("verboseLogs", verbose);
    if (NRef<QDPlatformHelper> helper = QDPlatformHelper::shared())
        helper->setFileLoggerLevel(verbose ? kNLogLevelDebug : kNLogLevelInfo);
    if (findChild<QCheckBox*>(QStringLiteral("saveCredentialsByDefault")))
        storeBool("kQDSettingsKeySaveCredentialsByDefault", checked("saveCredentialsByDefault"));
    storeBool("shouldConfirmViewerClose", checked("confirmViewerClose"));
    settings->setIntForKey(value("connectionMode").toInt(),
                           actionsKey("kQDSettingsKeyDefaultConnectionMode").get());
    storeBool("assistMode", value("assistMode").toBool());
    storeBool("isDefaultSyncClipboard", checked("syncClipboard"));
    storeBool("isInputLockIndicatorEnabled", checked("keyboardIndicator"));
    storeBool("isClipboardNotifierEnabled", checked("clipboardIndicator"));
    storeBool("pauseViewerOnHide", value("minimizeMode").toBool());
    storeBool("win.fullscreenByMaximization", value("maximizeMode").toBool());
    storeBool("isViewerAutofocusEnabled", value("keyboardEvents").toInt() == 1);
    storeBool("viewer.blackBackground", value("background").toBool());
    storeBool("enableAutoreconnect", checked("autoreconnect"));
    storeBool("disableHWDecoders", checked("disableHWDecoders"));
    settings->setLongLongForKey(value("autoclose").toLongLong(), actionsKey("viewerAutocloseTimeout").get());
    const bool cloudAllowed = QDGlobalPolicy::isCloudAllowed();
    if (cloudAllowed) storeBool("uploadConnInfo", checked("uploadConnInfo"));
    storeBool("isAutoShowingChatWindow", checked("autoShowChatWindow"));
    NRef<NString> channel =
        NString::stringWithUTF8String(checked("offerBetaUpdates") ? "testing" : "standard");
    NRef<NString> storedChannel = settings->stringForKey(actionsKey("appcastChannel").get());
    const bool channelChanged = !storedChannel || !storedChannel->isEqual(channel.get());
    if (channelChanged) settings->setObjectForKey(channel.get(), actionsKey("appcastChannel").get());
    storeBool("isP2PUDPEnabled", cloudAllowed && checked("p2pUDP"));
    storeBool("isP2PLocalTCPEnabled", cloudAllowed && checked("p2pLocalTCP"));
    const NResult written = settings->synchronize();
    if (written.failed())
        nlog(kQDActionsTag, this, kNLogLevelWarn, "settings not written [%d].", written.code());
    if (channelChanged)
        if (NRef<QDPlatformHelper> helper = QDPlatformHelper::shared()) (void)helper->updaterSettings();
    postAppSettingsChanged();
    applyKeyboardSettings();
    close();
}

void QDAppSettingsDialog::cancelAction() {
    nlogAction(kQDActionsTag, this, "cancel.");
    close();
}

void QDAppSettingsDialog::aboutAction() {
    if (QDAboutDialog* about = QDAboutDialog::shared()) about->showAbout();
}

void QDAppSettingsDialog::openLogsFolderAction() {
    nlogAction(kQDActionsTag, this, "open logs dir.");
    if (NRef<QDPlatformHelper> helper = QDPlatformHelper::shared()) helper->showLogsFolder();
}

// ---- Security ----

void QDAppSettingsDialog::changeMasterPasswordAction() {
    nlogAction(kQDActionsTag, this, "change master password.");
    auto* editor = new QDMasterPasswordEditor(this);
    if (editor->exec() != QDialog::Accepted) return;
    NRef<QDMasterPasswordController> master = QDMasterPasswordController::shared();
    const bool isSet = master && master->isSet();
    masterPasswordButton_->setText(
        nlocalizeQString(isSet ? "Change master password" : "Set master password", kQDActionsButton));
    masterPasswordStatus_->setText(
        nlocalizeQString(isSet ? "Master password is set." : "Master password is not set.", kQDActionsLabel));
}

void QDAppSettingsDialog::resetPasswordsAction() {
    QMessageBox box(
        QMessageBox::Warning, nlocalizeQString("Reset stored passwords", kQDActionsBoxTitle),
        nlocalizeQString("Your stored passwords will be reset. Do you want to proceed?", kQDActionsBoxText),
        QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(nlocalizeQString("Yes", kQDActionsBoxButton));
    box.button(QMessageBox::No)->setText(nlocalizeQString("No", kQDActionsBoxButton));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) return;
    nlogAction(kQDActionsTag, this, "reset stored passwords.");
    if (serverList_) serverList_->resetAllCredentials();
}

// ---- Sync ----

void QDAppSettingsDialog::syncMethodToggled(bool checked) {
    if (updatingSyncMethod_ || !checked) return;
    const QString method = sender() ? sender()->property("syncMethod").toString() : QString();
    int32_t mode = kQDStorageModeLocal;
    if (method == QStringLiteral("sync.folder")) {
        nlog(kQDActionsTag, this, kNLogLevelDebug, "selected Folder method.");
    } else if (method == QStringLiteral("sync.qdcloud")) {
        nlog(kQDActionsTag, this, kNLogLevelDebug, "selected QDCloud method.");
        mode = kQDStorageModeCloud;
    }
    if (NRef<NAppSettings> settings = NAppSettings::sharedSettings()) {
        settings->setObjectForKey(NStringQt::stringWithQString(QString(method)).get(),
                                  actionsKey("syncMethod").get());
        (void)settings->synchronize();
    }
    postAppSettingsChanged();
    if (serverList_) serverList_->setCloudSyncMode(mode);
}

int QDAppSettingsDialog::keychainDialogForState(int32_t state) {
    if (state == kNCloudKeychainNoCloudKeychain) return kKeychainDialogEditor;
    if (state == kNCloudKeychainPasswordNeeded) return kKeychainDialogRequester;
    return kKeychainDialogNone;
}

void QDAppSettingsDialog::cloudKeychainStateToggled(bool checked) {
    if (updatingKeychainState_ || !checked) return;
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    auto storeEnabled = [&](bool enabled) {
        if (!settings) return;
        settings->setBoolForKey(enabled, actionsKey("isCloudKeychainEnabled").get());
        (void)settings->synchronize();
    };
    if (sender() == keychainDisabled_) {
        if (serverList_) (void)serverList_->setCloudKeychainPassword(nullptr, false);
        storeEnabled(false);
        return;
    }
    NRef<NKeychainCloud> keychain = serverList_ ? serverList_->cloudKeychain() : NRef<NKeychainCloud>();
    const int dialog = keychainDialogForState(keychain ? keychain->state() : kNCloudKeychainOff);
    QDialog* asking = nullptr;
    if (dialog == kKeychainDialogEditor) {
        nlog(kQDActionsTag, this, kNLogLevelDebug, "showing keychain password editor dialog.");
        asking = new QDCloudKeychainPasswordEditor(true, this);
    } else if (dialog == kKeychainDialogRequester) {
        nlog(kQDActionsTag, this, kNLogLevelDebug, "showing keychain password requester dialog.");
        asking = new QDCloudKeychainPasswordRequester(this);
    } else {
        return;
    }
    if (asking->exec() != QDialog::Accepted) {
        nlogAction(kQDActionsTag, this, "keychain dialog cancel.");
        if (serverList_) (void)serverList_->setCloudKeychainPassword(nullptr, false);
        return;
    }
    nlogAction(kQDActionsTag, this, "keychain dialog ok.");
    storeEnabled(true);
}

void QDAppSettingsDialog::changeKeychainPasswordAction() {
    if (!serverList_) return;
    nlogAction(kQDActionsTag, this, "change cloud keychain password.");
    auto* requester = new QDCloudKeychainPasswordRequester(this);
    if (requester->exec() != QDialog::Accepted) {
        nlogAction(kQDActionsTag, this, "cloud keychain requester cancel.");
        return;
    }
    nlogAction(kQDActionsTag, this, "cloud keychain requester ok.");
    auto* editor = new QDCloudKeychainPasswordEditor(false, this);
    nlogAction(
        kQDActionsTag, this,
        editor->exec() == QDialog::Accepted ? "cloud keychain editor ok." : "cloud keychain editor cancel.");
}

void QDAppSettingsDialog::deleteKeychainPasswordAction() {
    if (!serverList_) return;
    nlogAction(kQDActionsTag, this, "delete cloud keychain.");
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    if (!helper) return;
    NRef<NString> title =
        NStringQt::stringWithQString(nlocalizeQString("Delete cloud keychain", kQDActionsBoxTitle));
    NRef<NString> text = NStringQt::stringWithQString(nlocalizeQString(
        "You will keep the credentials you have on your device and delete the credentials from the "
        "cloud. Do you want to continue?",
        kQDActionsBoxText));
    NRef<NString> yes = NStringQt::stringWithQString(nlocalizeQString("Yes", kQDActionsBoxButton));
    NRef<NString> no = NStringQt::stringWithQString(nlocalizeQString("No", kQDActionsBoxButton));
    if (helper->showAlert(title.get(), text.get(), yes.get(), no.get(), nullptr, kQDAlertStyleWarning) != 0) {
        nlogAction(kQDActionsTag, this, "delete keychain: no.");
        return;
    }
    nlogAction(kQDActionsTag, this, "delete keychain: yes.");
    NRef<NKeychainCloud> keychain = serverList_->cloudKeychain();
    const NResult deleted = keychain ? keychain->deleteCloudKeychain() : NResult(NResultFail);
    if (deleted.failed()) {
        // The credentials are still in the cloud: the keychain stays on, so the user can try again.
        nlog(kQDActionsTag, this, kNLogLevelWarn, "failed to delete keychain with result [%d].",
             deleted.code());
        showErrorMessage(
            nlocalizeQString(
                "The cloud keychain could not be deleted (%1). Check the connection and try again.",
                kQDActionsBoxText)
                .arg(deleted.code()),
            nlocalizeQString("Delete cloud keychain", kQDActionsBoxTitle));
        return;
    }
    (void)serverList_->setCloudKeychainPassword(nullptr, false);
    if (NRef<NAppSettings> settings = NAppSettings::sharedSettings()) {
        settings->setBoolForKey(false, actionsKey("isCloudKeychainEnabled").get());
        (void)settings->synchronize();
    }
}

// ---- the editors behind "Configure" ----

void QDAppSettingsDialog::editProxyAction() {
    nlogAction(kQDActionsTag, this, "edit proxy.");
    auto* editor = new QDProxyEditor(this);
    if (editor->exec() == QDialog::Accepted) updateProxySummary();
    editor->deleteLater();
}

void QDAppSettingsDialog::changeGSAction() {
    nlogAction(kQDActionsTag, this, "change gateway.");
    auto* editor = new QDGSEditor(this);
    if (editor->exec() == QDialog::Accepted) updateGatewaySummary();
    editor->deleteLater();
}

void QDAppSettingsDialog::changeAPIAction() {
    nlogAction(kQDActionsTag, this, "change HTTP API.");
    auto* editor = new QDAPISettingsEditor(this);
    if (editor->exec() == QDialog::Accepted) updateAPISummary();
    editor->deleteLater();
}
