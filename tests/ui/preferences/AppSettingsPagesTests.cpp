// The settings window's form pages as a real window on the tests' Xvfb: every control starts from the
// stored settings, the Security page follows the master password and the policy, the Sync page's
// keychain controls follow the table of states, the summaries of the proxy, the gateway and the HTTP
// API, the tray and computer-list switches, and the start at login through the desktop's autostart
// entry.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "PreferencesTestSupport.h"
#include "app/QDMasterPassword.h"
#include "app/QDPlatformHelper.h"
#include "cloud/NKeychainCloud.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/io/NFileManagerRegistry.h"
#include "foundation/qt/NStringQt.h"
#include "gateway/QDGSConnection.h"
#include "support/TestFiles.h"
#include "ui/preferences/QDAppSettingsDialog.h"

namespace {

using preferencestest::MessageBoxAnswerer;

NRef<NString> pagesKey(const char* key) {
    return NString::stringWithUTF8String(key);
}

// Stores values for the life of the object, then puts the earlier values back.
class StoredSettings {
public:
    StoredSettings(std::initializer_list<std::pair<const char*, NRef<NObject>>> values) {
        NRef<NAppSettings> settings = NAppSettings::sharedSettings();
        for (const auto& value : values) {
            NRef<NString> key = pagesKey(value.first);
            before_.emplace_back(key, settings->objectForKey(key.get()));
            settings->setObjectForKey(value.second.get(), key.get());
        }
    }
    ~StoredSettings() {
        NRef<NAppSettings> settings = NAppSettings::sharedSettings();
        for (auto it = before_.rbegin(); it != before_.rend(); ++it)
            settings->setObjectForKey(it->second.get(), it->first.get());
    }

private:
    std::vector<std::pair<NRef<NString>, NRef<NObject>>> before_;
};

NRef<NObject> storedFlag(bool value) {
    return NRef<NObject>(NNumber::numberWithBool(value).get());
}
NRef<NObject> storedInteger(int64_t value) {
    return NRef<NObject>(NNumber::numberWithLongLong(value).get());
}
NRef<NObject> storedText(const char* value) {
    return NRef<NObject>(NString::stringWithUTF8String(value).get());
}

int pagesWindowCount() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QDAppSettingsDialog*>(widget)) ++count;
    return count;
}

QDAppSettingsDialog* openPagesWindow() {
    QDAppSettingsDialog::showShared();
    QDAppSettingsDialog* window = QDAppSettingsDialog::sharedWindow();
    EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window, kWindowWaitMilliseconds));
    return window;
}

void closePagesWindow() {
    if (QDAppSettingsDialog* window = QDAppSettingsDialog::sharedWindow()) window->done(QDialog::Rejected);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void showTab(QDAppSettingsDialog* window, const QString& title) {
    for (int i = 0; i < window->tabWidget()->count(); ++i)
        if (window->tabWidget()->tabText(i) == title) window->tabWidget()->setCurrentIndex(i);
}

template <typename Widget>
Widget* pageControl(QDAppSettingsDialog* window, const char* name) {
    auto* widget = window->findChild<Widget*>(QString::fromUtf8(name));
    EXPECT_TRUE(widget) << name;
    return widget;
}

class AppSettingsPages : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(preferencestest::sharedServerList());
        closePagesWindow();
    }
    void TearDown() override {
        closePagesWindow();
        EXPECT_EQ(pagesWindowCount(), 0);
    }
};

// Two opposite sets of stored values; each control shows the one it reads.
TEST_F(AppSettingsPages, EveryControlStartsFromTheStoredSettings) {
    struct Switch {
        const char* name;
        const char* key;
    };
    const Switch switches[] = {
        {"showIconInTray", "isShowingIconInMenubar"},
        {"showServerListAtStart", "isShowingServerListAtStart"},
        {"autoShowChatWindow", "isAutoShowingChatWindow"},
        {"verboseLogs", "verboseLogs"},
        {"confirmViewerClose", "shouldConfirmViewerClose"},
        {"clipboardIndicator", "isClipboardNotifierEnabled"},
        {"keyboardIndicator", "isInputLockIndicatorEnabled"},
        {"syncClipboard", "isDefaultSyncClipboard"},
        {"autoreconnect", "enableAutoreconnect"},
        {"disableHWDecoders", "disableHWDecoders"},
        {"saveCredentialsByDefault", "kQDSettingsKeySaveCredentialsByDefault"},
        {"uploadConnInfo", "uploadConnInfo"},
        {"p2pUDP", "isP2PUDPEnabled"},
        {"p2pLocalTCP", "isP2PLocalTCPEnabled"},
    };
    const struct {
        bool on;
        const char* channel;
        int64_t connectionMode;
        int64_t autoclose;
        // Expected current texts of the combo boxes, in the order below.
        QStringList combos;
        bool beta;
    } cases[] = {
        {true,
         "testing",
         2,
         60,
         {"Curtain mode", "Share control with user", "Suspend connection", "Enable full screen mode",
          "When the mouse is over the focused window", "Black", "For 1 hour"},
         true},
        {false,
         "standard",
         0,
         7,
         {"Observe mode", "Take complete control", "Do nothing", "Do nothing", "When the window is focused",
          "Gray", "For 30 minutes"},
         false},
        // A connection mode out of range leaves its combo box without a selection.
        {true,
         "other",
         9,
         0,
         {"", "Share control with user", "Suspend connection", "Enable full screen mode",
          "When the mouse is over the focused window", "Black", "Never"},
         false},
    };
    const char* combos[] = {"connectionMode", "assistMode", "minimizeMode", "maximizeMode",
                            "keyboardEvents", "background", "autoclose"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connectionMode);
        StoredSettings stored({{"isShowingIconInMenubar", storedFlag(c.on)},
                               {"isShowingServerListAtStart", storedFlag(c.on)},
                               {"isAutoShowingChatWindow", storedFlag(c.on)},
                               {"verboseLogs", storedFlag(c.on)},
                               {"shouldConfirmViewerClose", storedFlag(c.on)},
                               {"isClipboardNotifierEnabled", storedFlag(c.on)},
                               {"isInputLockIndicatorEnabled", storedFlag(c.on)},
                               {"isDefaultSyncClipboard", storedFlag(c.on)},
                               {"enableAutoreconnect", storedFlag(c.on)},
                               {"disableHWDecoders", storedFlag(c.on)},
                               {"kQDSettingsKeySaveCredentialsByDefault", storedFlag(c.on)},
                               {"uploadConnInfo", storedFlag(c.on)},
                               {"isP2PUDPEnabled", storedFlag(c.on)},
                               {"isP2PLocalTCPEnabled", storedFlag(c.on)},
                               {"assistMode", storedFlag(c.on)},
                               {"pauseViewerOnHide", storedFlag(c.on)},
                               {"win.fullscreenByMaximization", storedFlag(c.on)},
                               {"isViewerAutofocusEnabled", storedFlag(c.on)},
                               {"viewer.blackBackground", storedFlag(c.on)},
                               {"appcastChannel", storedText(c.channel)},
                               {"kQDSettingsKeyDefaultConnectionMode", storedInteger(c.connectionMode)},
                               {"viewerAutocloseTimeout", storedInteger(c.autoclose)}});
        preferencestest::CloudPolicy cloud(true);
        QDAppSettingsDialog* window = openPagesWindow();
        ASSERT_TRUE(window);
        for (const Switch& s : switches) {
            if (QCheckBox* box = pageControl<QCheckBox>(window, s.name)) {
                EXPECT_EQ(box->isChecked(), c.on) << s.name;
            }
        }
        for (size_t i = 0; i < sizeof(combos) / sizeof(combos[0]); ++i) {
            if (QComboBox* combo = pageControl<QComboBox>(window, combos[i])) {
                EXPECT_EQ(combo->currentText(), c.combos[int(i)]) << combos[i];
            }
        }
        if (QCheckBox* beta = pageControl<QCheckBox>(window, "offerBetaUpdates")) {
            EXPECT_EQ(beta->isChecked(), c.beta);
        }
        // Never offered, whatever is stored.
        if (QCheckBox* install = pageControl<QCheckBox>(window, "installUpdates")) {
            EXPECT_FALSE(install->isEnabled());
            EXPECT_FALSE(install->isChecked());
        }
        closePagesWindow();
    }
}

TEST_F(AppSettingsPages, TheRowsCarryTheirLabelsAndTheCloudRowsFollowThePolicy) {
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        preferencestest::CloudPolicy cloud(allowed);
        QDAppSettingsDialog* window = openPagesWindow();
        ASSERT_TRUE(window);
        QStringList labels;
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->maximumWidth() == window->labelColumnWidth()) labels << label->text();
        for (const char* row :
             {"P.System",        "P.Server.List",     "P.Updates",          "P.Chat",
              "P.API",           "P.Logging",         "P.Connection.Mode",  "P.Control.Mode",
              "P.Minimize.Mode", "P.Maximize.Mode",   "P.Indicators",       "P.Clipboard",
              "P.Keyboard",      "P.Background",      "P.Autoreconnect",    "P.H264",
              "P.Autoclose",     "P.Master.Password", "P.Stored.Passwords", "P.Proxy"})
            EXPECT_TRUE(labels.contains(window->rowLabelText(row))) << row;
        for (const char* row : {"P.Synchronization", "P.Keychain", "P.Gateway", "P.P2P"})
            EXPECT_EQ(labels.contains(window->rowLabelText(row)), allowed) << row;
        EXPECT_EQ(bool(window->findChild<QLabel*>(QStringLiteral("gatewaySummary"))), allowed);
        EXPECT_EQ(bool(window->findChild<QCheckBox*>(QStringLiteral("p2pUDP"))), allowed);
        EXPECT_EQ(window->syncButtons().size(), allowed ? 2 : 0);
        QCheckBox* startup = pageControl<QCheckBox>(window, "startAtLogin");
        ASSERT_TRUE(startup);
        EXPECT_FALSE(startup->text().contains(QStringLiteral("%N")));
        EXPECT_TRUE(startup->text().startsWith(QStringLiteral("Start ")));
        closePagesWindow();
    }
}

TEST_F(AppSettingsPages, TheSecurityPageFollowsTheMasterPasswordAndTheCredentialsPolicy) {
    NRef<QDMasterPasswordController> master = QDMasterPasswordController::shared();
    ASSERT_TRUE(master);
    NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared();
    ASSERT_TRUE(policy);
    const struct {
        bool password;
        bool savingAllowed;
        const char* button;
        const char* status;
    } cases[] = {
        {false, true, "Set master password", "Master password is not set."},
        {true, false, "Change master password", "Master password is set."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        (void)master->setPassword(c.password ? NSTR("master secret") : nullptr);
        policy->setCredentialsSavingAllowed(c.savingAllowed);
        QDAppSettingsDialog* window = openPagesWindow();
        ASSERT_TRUE(window);
        showTab(window, QStringLiteral("Security"));
        EXPECT_EQ(pageControl<QPushButton>(window, "masterPasswordButton")->text(),
                  QString::fromUtf8(c.button));
        EXPECT_EQ(pageControl<QLabel>(window, "masterPasswordStatus")->text(), QString::fromUtf8(c.status));
        EXPECT_TRUE(window->findChild<QPushButton*>(QStringLiteral("resetPasswords")));
        // Without saving allowed, the page has no "Connections:" row.
        QCheckBox* offer = window->findChild<QCheckBox*>(QStringLiteral("saveCredentialsByDefault"));
        EXPECT_EQ(bool(offer), c.savingAllowed);
        bool connectionsRow = false;
        for (QLabel* label : window->pages().at(1)->findChildren<QLabel*>())
            connectionsRow |= label->text() == window->rowLabelText("P.Connections");
        EXPECT_EQ(connectionsRow, c.savingAllowed);
        closePagesWindow();
    }
    (void)master->setPassword(nullptr);
    policy->setCredentialsSavingAllowed(true);
}

TEST_F(AppSettingsPages, TheCloudKeychainControlsFollowTheTableOfStates) {
    struct Expect {
        const char* status;
        bool radios, enabledChecked, disabledChecked, change, remove;
    };
    const char* enable = "Enable synchronizing credentials between your devices";
    const struct {
        const char* method;
        int32_t state;
        int32_t login;
        Expect expect;
    } cases[] = {
        {"sync.folder", kNCloudKeychainActive, kQDGSLoggedIn, {enable, false, false, true, false, false}},
        {"sync.qdcloud",
         kNCloudKeychainOff,
         kQDGSNoLogin,
         {"Log in to synchronize credentials between your devices.", false, false, true, false, false}},
        {"sync.qdcloud", kNCloudKeychainOff, kQDGSLoggedIn, {enable, true, false, true, false, true}},
        {"sync.qdcloud",
         kNCloudKeychainOffline,
         kQDGSLoggedIn,
         {"No cloud connection", false, false, true, false, false}},
        {"sync.qdcloud",
         kNCloudKeychainSyncing,
         kQDGSLoggedIn,
         {"Synchronizing...", false, false, false, false, true}},
        {"sync.qdcloud",
         kNCloudKeychainNoCloudKeychain,
         kQDGSLoggedIn,
         {"Cloud credentials storage is disabled.", true, false, true, false, true}},
        {"sync.qdcloud",
         kNCloudKeychainPasswordNeeded,
         kQDGSLoggedIn,
         {"Password is not set.", true, false, true, false, true}},
        {"sync.qdcloud",
         kNCloudKeychainPasswordWrong,
         kQDGSLoggedIn,
         {"Invalid password.", true, false, true, false, true}},
        {"sync.qdcloud",
         kNCloudKeychainActive,
         kQDGSNoLogin,
         {"Credentials synchronized with cloud.", true, true, false, true, true}},
        {"sync.qdcloud",
         kNCloudKeychainNewerVersion,
         kQDGSLoggedIn,
         {"You are using an old version; please upgrade.", true, false, true, false, true}},
        {"sync.qdcloud", 42, kQDGSLoggedIn, {enable, true, false, true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.state));
        const QDAppSettingsDialog::CloudKeychainSituation s =
            QDAppSettingsDialog::cloudKeychainSituation(QString::fromUtf8(c.method), c.state, c.login);
        EXPECT_STREQ(s.status, c.expect.status);
        EXPECT_EQ(s.radiosEnabled, c.expect.radios);
        EXPECT_EQ(s.enabledChecked, c.expect.enabledChecked);
        EXPECT_EQ(s.disabledChecked, c.expect.disabledChecked);
        EXPECT_EQ(s.changeEnabled, c.expect.change);
        EXPECT_EQ(s.deleteEnabled, c.expect.remove);
    }

    // On the window: the stored method picks its radio button and, with the real keychain switched
    // off and no gateway login, the keychain asks for a login.
    preferencestest::CloudPolicy cloud(true);
    StoredSettings stored({{"syncMethod", storedText("sync.qdcloud")}});
    QDAppSettingsDialog* window = openPagesWindow();
    ASSERT_TRUE(window);
    showTab(window, QStringLiteral("Sync"));
    ASSERT_EQ(window->syncButtons().size(), 2);
    EXPECT_FALSE(window->syncButtons().at(0)->isChecked());
    EXPECT_TRUE(window->syncButtons().at(1)->isChecked());
    auto* enabled = pageControl<QRadioButton>(window, "keychainEnabled");
    auto* disabled = pageControl<QRadioButton>(window, "keychainDisabled");
    ASSERT_TRUE(enabled && disabled);
    EXPECT_EQ(pageControl<QLabel>(window, "keychainStatus")->text(),
              QStringLiteral("Log in to synchronize credentials between your devices."));
    EXPECT_FALSE(enabled->isEnabled());
    EXPECT_TRUE(disabled->isChecked());
    EXPECT_FALSE(window->isUpdatingKeychainState());
    EXPECT_FALSE(window->isUpdatingSyncMethod());

    // Synchronizing asks to uncheck both: the group keeps "Disabled" checked.
    window->applyCloudKeychainSituation(QDAppSettingsDialog::cloudKeychainSituation(
        QStringLiteral("sync.qdcloud"), kNCloudKeychainSyncing, 0));
    EXPECT_EQ(pageControl<QLabel>(window, "keychainStatus")->text(), QStringLiteral("Synchronizing..."));
    EXPECT_FALSE(enabled->isEnabled());
    EXPECT_FALSE(disabled->isEnabled());
    EXPECT_TRUE(disabled->isChecked());
    EXPECT_FALSE(pageControl<QPushButton>(window, "keychainChangePassword")->isEnabled());
    EXPECT_TRUE(pageControl<QPushButton>(window, "keychainDelete")->isEnabled());

    // The stored method changes behind the window: the notification brings it in.
    NAppSettings::sharedSettings()->setObjectForKey(storedText("sync.folder").get(),
                                                    pagesKey("syncMethod").get());
    NNotificationCenter::defaultCenter()->postNotificationName(NSTR("QDAppSettingsChanged"),
                                                               NNull::null().get(), nullptr);
    EXPECT_TRUE(window->syncButtons().at(0)->isChecked());
    EXPECT_EQ(pageControl<QLabel>(window, "keychainStatus")->text(),
              QStringLiteral("Enable synchronizing credentials between your devices"));
}

TEST_F(AppSettingsPages, TheSummariesOfProxyGatewayAndHTTPAPI) {
    const struct {
        const char* address;
        int64_t port;
        const char* link;
    } addresses[] = {
        {"127.0.0.1", 8181, "http://127.0.0.1:8181"}, {"::1", 8181, "http://[::1]:8181"},
        {"0.0.0.0", 8282, "http://127.0.0.1:8282"},   {"::", 8181, "http://[::1]:8181"},
        {"fe80::1", 9000, "http://[fe80::1]:9000"},   {"192.168.1.20", 80, "http://192.168.1.20:80"},
    };
    for (const auto& a : addresses)
        EXPECT_EQ(QDAppSettingsDialog::apiAddressText(QString::fromUtf8(a.address), a.port),
                  QString::fromUtf8(a.link));

    const struct {
        const char* url;
        bool isDefault;
    } gateways[] = {
        {"https://gs.quendal.com/gs", true},
        {"https://gs.quendal.com:443/gs", true},
        {"https://gs.quendal.com:8443/gs", false},
        {"https://gs.quendal.com:80/gs", false},  // 80 is not the https port
        {"HTTPS://GS.Quendal.com/gs", true},
        {"https://gs.example.com/gs", false},
    };
    for (const auto& g : gateways)
        EXPECT_EQ(QDAppSettingsDialog::isDefaultGatewayAddress(NString::stringWithUTF8String(g.url).get()),
                  g.isDefault)
            << g.url;
    EXPECT_FALSE(QDAppSettingsDialog::isDefaultGatewayAddress(nullptr));

    const struct {
        int64_t proxyType;
        const char* proxy;
        bool apiEnabled;
        const char* api;
    } cases[] = {
        {2, "Custom SOCKS", false, "Disabled"},
        {3, "Custom HTTPS", false, "Disabled"},
        {0, "Use system settings", false, "Disabled"},
        {1, "Use system settings", true, "Error"},  // enabled, but the program runs no API
        {4, "Use system settings", false, "Disabled"},
    };
    preferencestest::CloudPolicy cloud(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxyType);
        StoredSettings stored(
            {{"proxyType", storedInteger(c.proxyType)}, {"webapi.isEnabled", storedFlag(c.apiEnabled)}});
        QDAppSettingsDialog* window = openPagesWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(pageControl<QLabel>(window, "proxySummary")->text(), QString::fromUtf8(c.proxy));
        EXPECT_EQ(pageControl<QLabel>(window, "apiSummary")->text(), QString::fromUtf8(c.api));
        // The tests' server list has no gateway connection address of the default.
        EXPECT_EQ(pageControl<QLabel>(window, "gatewaySummary")->text(), QStringLiteral("Custom"));
        closePagesWindow();
    }
}

TEST_F(AppSettingsPages, TheTrayIconAndTheComputerListAreNeverBothOff) {
    StoredSettings stored(
        {{"isShowingIconInMenubar", storedFlag(true)}, {"isShowingServerListAtStart", storedFlag(false)}});
    QDAppSettingsDialog* window = openPagesWindow();
    ASSERT_TRUE(window);
    auto* tray = pageControl<QCheckBox>(window, "showIconInTray");
    auto* list = pageControl<QCheckBox>(window, "showServerListAtStart");
    ASSERT_TRUE(tray && list);
    QTest::mouseClick(tray, Qt::LeftButton, Qt::NoModifier, QPoint(8, tray->height() / 2));
    EXPECT_FALSE(tray->isChecked());
    EXPECT_TRUE(list->isChecked());
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(8, list->height() / 2));
    EXPECT_FALSE(list->isChecked());
    EXPECT_TRUE(tray->isChecked());
    // Nothing was stored: that is OK's work.
    EXPECT_FALSE(NAppSettings::sharedSettings()->boolForKey(pagesKey("isShowingServerListAtStart").get()));
}

std::string pagesReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

// The switch writes, tests and removes the Run value, which on this system is the desktop's
// autostart entry; a write that fails is shown and the switch turns back.
TEST_F(AppSettingsPages, StartAtLoginIsTheDesktopsAutostartEntry) {
    TempFolder config("ui-preferences-config");
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    NRef<NString> executable = NSystemDirectories::create()->executablePath();
    ASSERT_TRUE(executable);
    const std::string entry = config.path() + "/autostart/" +
                              NStringQt::toQString(QDPlatformHelper::productName().get()).toStdString() +
                              ".desktop";
    {
        QDAppSettingsDialog* window = openPagesWindow();
        ASSERT_TRUE(window);
        auto* startup = pageControl<QCheckBox>(window, "startAtLogin");
        ASSERT_TRUE(startup);
        EXPECT_FALSE(startup->isChecked());
        EXPECT_FALSE(window->isStartAtLoginEnabled());
        QTest::mouseClick(startup, Qt::LeftButton, Qt::NoModifier, QPoint(8, startup->height() / 2));
        EXPECT_TRUE(startup->isChecked());
        EXPECT_TRUE(window->isStartAtLoginEnabled());
        const std::string text = pagesReadFile(entry);
        EXPECT_NE(text.find("Exec=\"" + std::string(executable->UTF8String()) + "\"\n"), std::string::npos)
            << text;
        closePagesWindow();
    }
    {
        // A new window reads it back; unchecking removes the entry.
        QDAppSettingsDialog* window = openPagesWindow();
        ASSERT_TRUE(window);
        auto* startup = pageControl<QCheckBox>(window, "startAtLogin");
        ASSERT_TRUE(startup);
        EXPECT_TRUE(startup->isChecked());
        QTest::mouseClick(startup, Qt::LeftButton, Qt::NoModifier, QPoint(8, startup->height() / 2));
        EXPECT_FALSE(startup->isChecked());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(entry)));
        closePagesWindow();
    }
    {
        // A value naming the program in other letters names another file here: not this program.
        NRef<NFileManagerRegistry> registry = nnew<NFileManagerRegistry>();
        NRef<NString> path = QDAppSettingsDialog::startAtLoginPath();
        QString upper = NStringQt::toQString(executable.get()).toUpper();
        ASSERT_EQ(registry->setValueAtPath(NStringQt::stringWithQString(std::move(upper)).get(), path.get()),
                  NResultOK);
        QDAppSettingsDialog* window = openPagesWindow();
        ASSERT_TRUE(window);
        EXPECT_FALSE(pageControl<QCheckBox>(window, "startAtLogin")->isChecked());
        // A value without data is no string either.
        ASSERT_EQ(registry->setValueAtPath(nullptr, path.get()), NResultOK);
        EXPECT_FALSE(window->isStartAtLoginEnabled());
        ASSERT_EQ(registry->removeItemAtPath(path.get()), NResultOK);
        closePagesWindow();
    }
    {
        // The autostart folder cannot be made: the write fails, the message says so, the switch
        // turns back and nothing is written.
        TempFolder blocked("ui-preferences-blocked");
        const std::string file = blocked.path() + "/not-a-folder";
        { std::ofstream(file) << "x"; }
        setenv("XDG_CONFIG_HOME", file.c_str(), 1);
        QDAppSettingsDialog* window = openPagesWindow();
        ASSERT_TRUE(window);
        auto* startup = pageControl<QCheckBox>(window, "startAtLogin");
        ASSERT_TRUE(startup);
        MessageBoxAnswerer answers({QStringLiteral("OK")});
        QTest::mouseClick(startup, Qt::LeftButton, Qt::NoModifier, QPoint(8, startup->height() / 2));
        ASSERT_TRUE(pumpUntil([&] { return answers.allAnswered(); }));
        EXPECT_EQ(answers.asked().front(),
                  QStringLiteral("Error|You need administrative access to add %1 to the startup list.")
                      .arg(NStringQt::toQString(QDPlatformHelper::productName().get())));
        EXPECT_FALSE(startup->isChecked());
        EXPECT_FALSE(window->isStartAtLoginEnabled());
        closePagesWindow();
    }
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
