// The small editors of the settings window as real dialogs on the tests' Xvfb: the master password
// editor's texts and colours, the cloud keychain password editor and requester, the HTTP API editor,
// the gateway editor and the proxy editor, whose checks run through real local proxies (microsocks,
// tinyproxy) to an `openssl s_server`.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "PreferencesTestSupport.h"
#include "app/QDDispatcher.h"
#include "app/QDMasterPassword.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "gateway/QDGSConnection.h"
#include "net/NProxyInfo.h"
#include "net/NProxySettings.h"
#include "peers/GatewayPeer.h"
#include "peers/OpenSSLPeers.h"
#include "peers/ProxyPeers.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"
#include "ui/preferences/QDAPISettingsEditor.h"
#include "ui/preferences/QDCloudKeychainPasswordDialogs.h"
#include "ui/preferences/QDGSEditor.h"
#include "ui/preferences/QDMasterPasswordEditor.h"
#include "ui/preferences/QDProxyEditor.h"

namespace {

NRef<NString> editorsKey(const char* key) {
    return NString::stringWithUTF8String(key);
}

// Puts the stored values of the keys back when it ends.
class KeptSettings {
public:
    explicit KeptSettings(std::initializer_list<const char*> keys) {
        NRef<NAppSettings> settings = NAppSettings::sharedSettings();
        for (const char* key : keys)
            kept_.emplace_back(editorsKey(key), settings->objectForKey(editorsKey(key).get()));
    }
    ~KeptSettings() {
        NRef<NAppSettings> settings = NAppSettings::sharedSettings();
        for (const auto& kept : kept_) settings->setObjectForKey(kept.second.get(), kept.first.get());
    }

private:
    std::vector<std::pair<NRef<NString>, NRef<NObject>>> kept_;
};

void storeInt(const char* key, int64_t value) {
    NAppSettings::sharedSettings()->setLongLongForKey(value, editorsKey(key).get());
}
void editorStoreText(const char* key, const char* value) {
    NAppSettings::sharedSettings()->setObjectForKey(NString::stringWithUTF8String(value).get(),
                                                    editorsKey(key).get());
}
QString editorStoredText(const char* key) {
    NRef<NString> value = NAppSettings::sharedSettings()->stringForKey(editorsKey(key).get());
    return value ? NStringQt::toQString(value.get()) : QString();
}

template <typename Dialog>
void showDialog(Dialog* dialog) {
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, kWindowWaitMilliseconds));
}

void replaceFieldText(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

// The Dispatcher keeps the settings' secrets in a keychain file of the tests' own.
NRef<QDDispatcher> dispatcherWithKeychain() {
    static TempFolder folder("ui-preferences-secrets");
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    static bool made = false;
    if (dispatcher && !made) {
        NRef<NKeychainGeneric> store = nnew<NKeychainGeneric>();
        store->setDefaultKeyPath(folder.nfile("default.key").get());
        NRef<NData> legacyKey = NData::dataWithBytes("0123456789abcdef", 16);
        EXPECT_EQ(NResultOK, store->setKeychainFilePath(folder.nfile("keychain.plist").get(), legacyKey.get(),
                                                        folder.nfile("keychain.key").get()));
        dispatcher->setAppKeychain(store.get());
        made = true;
    }
    return dispatcher;
}

void dropDeleted() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- master password ----

class MasterPasswordEditorTest : public testing::Test {
protected:
    void SetUp() override {
        master_ = QDMasterPasswordController::shared();
        ASSERT_TRUE(master_);
        master_->setIterations(1000);  // fast digests
        ASSERT_TRUE(master_->setPassword(nullptr));
    }
    void TearDown() override {
        (void)master_->setPassword(nullptr);
        dropDeleted();
    }
    NRef<QDMasterPasswordController> master_;
};

TEST_F(MasterPasswordEditorTest, ValidatorTextColourAndOKFollowEveryField) {
    struct Case {
        const char* name;
        bool passwordSet;
        const char* current;
        const char* fresh;
        const char* confirm;
        bool okEnabled;
        const char* text;  // the validator's text starts with it
        const char* colour;
    };
    const Case cases[] = {
        {"no password, both empty", false, "", "", "", false, "", ""},
        {"no password, typed once", false, "", "abc", "", false,
         "The new passwords that you entered do not match.", "red"},
        {"no password, weak match", false, "", "abc", "abc", true, "Password strength: very weak", "red"},
        {"no password, strong match", false, "", "Kx9!vR2#qLm7$Tz4", "Kx9!vR2#qLm7$Tz4", true,
         "Password strength: ", "green"},
        // The current password is checked only on OK: typing it says nothing of it.
        {"set, wrong current, match", true, "nope", "abc", "abc", true, "Password strength: very weak",
         "red"},
        {"set, no current yet", true, "", "", "", false, "", ""},
        {"set, a current, both empty", true, "old-secret-1", "", "", true, "", ""},
        {"set, a current, mismatch", true, "old-secret-1", "a", "b", false,
         "The new passwords that you entered do not match.", "red"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(master_->setPassword(c.passwordSet ? NSTR("old-secret-1") : nullptr));
        QPointer<QDMasterPasswordEditor> editor = new QDMasterPasswordEditor();
        showDialog(editor.data());
        EXPECT_EQ(editor->currentField()->isEnabled(), c.passwordSet);
        // With a password set the window says what an empty new password does.
        EXPECT_EQ(editor->hintLabel()->isVisible(), c.passwordSet);
        EXPECT_TRUE(
            editor->hintLabel()->text().contains(QStringLiteral("empty to remove the master password")));
        EXPECT_FALSE(editor->okButton()->isEnabled());
        if (c.passwordSet) replaceFieldText(editor->currentField(), QString::fromUtf8(c.current));
        replaceFieldText(editor->newField(), QString::fromUtf8(c.fresh));
        replaceFieldText(editor->confirmField(), QString::fromUtf8(c.confirm));
        EXPECT_EQ(editor->okButton()->isEnabled(), c.okEnabled);
        if (*c.text == 0) {
            EXPECT_TRUE(editor->validatorLabel()->text().isEmpty());
        } else {
            EXPECT_TRUE(editor->validatorLabel()->text().startsWith(QString::fromUtf8(c.text)))
                << editor->validatorLabel()->text().toStdString();
        }
        EXPECT_EQ(editor->validatorLabel()->styleSheet().contains(QString::fromUtf8(c.colour)), true);
        if (*c.colour == 0) {
            EXPECT_TRUE(editor->validatorLabel()->styleSheet().isEmpty());
        }
        editor->close();
        delete editor.data();
    }
}

TEST_F(MasterPasswordEditorTest, OKSetsChangesAndClearsThePassword) {
    auto run = [](const char* current, const char* fresh) {
        QPointer<QDMasterPasswordEditor> editor = new QDMasterPasswordEditor();
        showDialog(editor.data());
        if (editor->currentField()->isEnabled())
            replaceFieldText(editor->currentField(), QString::fromUtf8(current));
        replaceFieldText(editor->newField(), QString::fromUtf8(fresh));
        replaceFieldText(editor->confirmField(), QString::fromUtf8(fresh));
        EXPECT_TRUE(editor->okButton()->isEnabled());
        QTest::mouseClick(editor->okButton(), Qt::LeftButton);
        EXPECT_TRUE(pumpUntil([&] { return editor.isNull() || editor->result() == QDialog::Accepted; }));
        dropDeleted();
        EXPECT_TRUE(editor.isNull());  // it deletes itself
    };
    run("", "first-pass-1");
    EXPECT_TRUE(master_->verify(NSTR("first-pass-1")));
    run("first-pass-1", "second-pass-2");
    EXPECT_TRUE(master_->verify(NSTR("second-pass-2")));
    run("second-pass-2", "");
    EXPECT_FALSE(master_->isSet());
}

// OK checks the current password once, on a thread of its own: the click returns at once with the
// window waiting (its fields and buttons off, Escape ignored); a wrong password keeps the window and
// the stored password and says so; the right one changes it.
TEST_F(MasterPasswordEditorTest, TheCurrentPasswordIsCheckedOnceOnOKWhileTheWindowWaits) {
    ASSERT_TRUE(master_->setPassword(NSTR("old-secret-1")));
    QPointer<QDMasterPasswordEditor> editor = new QDMasterPasswordEditor();
    showDialog(editor.data());
    replaceFieldText(editor->currentField(), QStringLiteral("wrong-one"));
    replaceFieldText(editor->newField(), QStringLiteral("new-secret-2"));
    replaceFieldText(editor->confirmField(), QStringLiteral("new-secret-2"));
    ASSERT_TRUE(editor->okButton()->isEnabled());
    QTest::mouseClick(editor->okButton(), Qt::LeftButton);
    EXPECT_TRUE(editor->isChecking());
    EXPECT_FALSE(editor->okButton()->isEnabled());
    EXPECT_FALSE(editor->cancelButton()->isEnabled());
    EXPECT_FALSE(editor->currentField()->isEnabled());
    EXPECT_TRUE(editor->validatorLabel()->text().startsWith(QStringLiteral("Checking")));
    QTest::keyClick(editor.data(), Qt::Key_Escape);
    EXPECT_TRUE(editor->isVisible()) << "Escape waits for the check";
    ASSERT_TRUE(pumpUntil([&] { return !editor->isChecking(); }));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->validatorLabel()->text(),
              QStringLiteral("The current password that you entered is wrong."));
    EXPECT_FALSE(editor->okButton()->isEnabled());
    EXPECT_TRUE(master_->matches(NSTR("old-secret-1")));

    replaceFieldText(editor->currentField(), QStringLiteral("old-secret-1"));
    ASSERT_TRUE(editor->okButton()->isEnabled());
    QTest::mouseClick(editor->okButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return editor.isNull() || editor->result() == QDialog::Accepted; }));
    EXPECT_TRUE(master_->matches(NSTR("new-secret-2")));
    EXPECT_FALSE(master_->matches(NSTR("old-secret-1")));
    dropDeleted();
}

// ---- cloud keychain ----

TEST(CloudKeychainPasswordEditor, MismatchStrengthAndFailureTexts) {
    for (bool initial : {true, false}) {
        SCOPED_TRACE(initial ? "initial" : "change");
        QPointer<QDCloudKeychainPasswordEditor> editor = new QDCloudKeychainPasswordEditor(initial);
        showDialog(editor.data());
        EXPECT_FALSE(editor->okButton()->isEnabled());
        replaceFieldText(editor->newField(), QStringLiteral("Kx9!vR2#qLm7$Tz4"));
        EXPECT_EQ(editor->validatorLabel()->text(), QStringLiteral("Passwords do not match."));
        EXPECT_TRUE(editor->validatorLabel()->styleSheet().contains(QStringLiteral("red")));
        EXPECT_FALSE(editor->okButton()->isEnabled());
        replaceFieldText(editor->confirmField(), QStringLiteral("Kx9!vR2#qLm7$Tz4"));
        EXPECT_TRUE(editor->validatorLabel()->text().startsWith(QStringLiteral("Password strength: ")));
        EXPECT_TRUE(editor->validatorLabel()->styleSheet().contains(QStringLiteral("green")));
        EXPECT_TRUE(editor->okButton()->isEnabled());
        editor->handleStatus(-42);
        EXPECT_EQ(editor->validatorLabel()->text(),
                  initial ? QStringLiteral("Failed to create the password (-42).")
                          : QStringLiteral("Failed to change the password (-42)."));
        EXPECT_TRUE(editor->isVisible());
        EXPECT_TRUE(editor->okButton()->isEnabled());
        QTest::keyClick(editor.data(), Qt::Key_Escape);
        EXPECT_EQ(editor->result(), QDialog::Rejected);
        dropDeleted();
        EXPECT_TRUE(editor.isNull());
    }
}

TEST(CloudKeychainPasswordRequester, WrongPasswordDisablesOKUntilTheTextChanges) {
    QPointer<QDCloudKeychainPasswordRequester> requester = new QDCloudKeychainPasswordRequester();
    showDialog(requester.data());
    EXPECT_FALSE(requester->okButton()->isEnabled());
    replaceFieldText(requester->passwordField(), QStringLiteral("guess"));
    EXPECT_TRUE(requester->okButton()->isEnabled());
    requester->handleStatus(-16);
    EXPECT_EQ(requester->errorLabel()->text(), QStringLiteral("The password you entered is not valid."));
    EXPECT_TRUE(requester->errorLabel()->isVisible());
    EXPECT_FALSE(requester->okButton()->isEnabled());
    QTest::keyClick(requester->passwordField(), Qt::Key_X);
    EXPECT_FALSE(requester->errorLabel()->isVisible());
    EXPECT_TRUE(requester->okButton()->isEnabled());
    requester->handleStatus(-1);
    EXPECT_EQ(requester->errorLabel()->text(),
              QStringLiteral("An error occurred while validating your password."));
    EXPECT_TRUE(requester->okButton()->isEnabled());
    requester->handleStatus(0);
    EXPECT_EQ(requester->result(), QDialog::Accepted);
    dropDeleted();
    EXPECT_TRUE(requester.isNull());
}

// ---- HTTP API ----

TEST(APISettingsEditor, ValuesAcceptedForStoring) {
    struct Case {
        const char* address;
        const char* port;
        bool auth;
        const char* user;
        const char* password;
        bool valid;
    };
    const Case cases[] = {
        {"127.0.0.1", "8181", false, "", "", true},
        {" 127.0.0.1 ", "8181", false, "", "", true},
        {"::1", "1", false, "", "", true},
        {"127.0.0.1", "65535", false, "", "", true},
        {"127.0.0.1", "", false, "", "", false},       // no port
        {"127.0.0.1", "0", false, "", "", false},      // no port either
        {"127.0.0.1", "65536", false, "", "", false},  // beyond the ports
        {"localhost", "8181", false, "", "", false},   // host names are not taken
        {"my-computer", "8181", true, "u", "p", false},
        {"0.0.0.0", "8181", false, "", "", false},  // other machines without a login
        {"0.0.0.0", "8181", true, "u", "p", true},
        {"::", "8181", true, "u", "p", true},
        {"127.0.0.1", "8181", true, "", "p", false},
        {"127.0.0.1", "8181", true, "u", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + ":" + c.port);
        EXPECT_EQ(
            QDAPISettingsEditor::isValid(QString::fromUtf8(c.address), QString::fromUtf8(c.port), c.auth,
                                         QString::fromUtf8(c.user), QString::fromUtf8(c.password)),
            c.valid);
    }
}

TEST(APISettingsEditor, OKOnlyAfterAChangeAndStoresTheSecretInTheKeychain) {
    KeptSettings kept(
        {"webapi.isEnabled", "webapi.address", "webapi.port", "webapi.isAuthEnabled", "webapi.authUsername"});
    NRef<QDDispatcher> dispatcher = dispatcherWithKeychain();
    ASSERT_TRUE(dispatcher);
    NAppSettings::sharedSettings()->setBoolForKey(false, NSTR("webapi.isEnabled"));
    editorStoreText("webapi.address", "127.0.0.1");
    storeInt("webapi.port", 8181);
    QPointer<QDAPISettingsEditor> editor = new QDAPISettingsEditor();
    showDialog(editor.data());
    EXPECT_FALSE(editor->okButton()->isEnabled());
    EXPECT_FALSE(editor->addressField()->isEnabled());  // the API is off
    editor->enabledBox()->setChecked(true);
    EXPECT_TRUE(editor->okButton()->isEnabled());
    editor->enabledBox()->setChecked(false);
    editor->enabledBox()->setChecked(true);
    replaceFieldText(editor->portField(), QStringLiteral("9x1a8"));
    EXPECT_EQ(editor->portField()->text(), QStringLiteral("918"));  // digits only
    EXPECT_TRUE(editor->okButton()->isEnabled());
    replaceFieldText(editor->portField(), QStringLiteral("123456"));
    EXPECT_EQ(editor->portField()->text(), QStringLiteral("12345"));  // five at most
    replaceFieldText(editor->portField(), QString());
    EXPECT_FALSE(editor->okButton()->isEnabled());  // an empty port is refused
    replaceFieldText(editor->portField(), QStringLiteral("18181"));
    editor->authBox()->setChecked(true);
    EXPECT_TRUE(editor->usernameField()->isEnabled());
    EXPECT_FALSE(editor->okButton()->isEnabled());  // a login without its values
    replaceFieldText(editor->addressField(), QStringLiteral("  0.0.0.0 "));
    replaceFieldText(editor->usernameField(), QStringLiteral("  api-user "));
    replaceFieldText(editor->passwordField(), QStringLiteral(" api pass "));
    ASSERT_TRUE(editor->okButton()->isEnabled());
    editor->enabledBox()->setChecked(false);  // stored off: nothing starts listening here
    QTest::mouseClick(editor->okButton(), Qt::LeftButton);
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(editorStoredText("webapi.address"), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(NAppSettings::sharedSettings()->longLongForKey(NSTR("webapi.port")), 18181);
    EXPECT_EQ(editorStoredText("webapi.authUsername"), QStringLiteral("api-user"));
    EXPECT_FALSE(NAppSettings::sharedSettings()->hasObjectForKey(NSTR("webapi.authPassword")));
    NRef<NString> secret = dispatcher->settingsSecret(NSTR("webapi.authPassword"));
    ASSERT_TRUE(secret);
    EXPECT_EQ(NStringQt::toQString(secret.get()), QStringLiteral(" api pass "));
    delete editor.data();
    (void)dispatcher->setSettingsSecret(NSTR("webapi.authPassword"), nullptr);
}

// ---- gateway ----

TEST(GSEditor, AddressesAreKeptInOneForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://gs.quendal.com/gs", "https://gs.quendal.com/gs"},
        {"  HTTPS://GS.Quendal.COM:443/GS ", "https://gs.quendal.com/GS"},  // the path keeps its case
        {"https://gs.example.net:8443/gs", "https://gs.example.net:8443/gs"},
        {"https://gs.example.net:80/gs", "https://gs.example.net:80/gs"},  // 80 is no https default
        {"http://127.0.0.1:80/gs", "http://127.0.0.1/gs"},
        {"http://127.2.3.4:8080/gs", "http://127.2.3.4:8080/gs"},  // all of 127/8 is this machine
        {"http://[::1]:8080/gs", "http://[::1]:8080/gs"},
        {"http://[::ffff:127.0.0.1]/gs", "http://[::ffff:127.0.0.1]/gs"},
        {"http://localhost/gs", "http://localhost/gs"},
        {"http://gateway.localhost:8080/gs", ""},  // a name: it may resolve anywhere
        {"http://128.0.0.1/gs", ""},
        {"http://[::2]/gs", ""},
        {"http://127.0.0.1.example.net/gs", ""},  // a name, not an address
        {"http://gs.example.net/gs", ""},         // only https beyond this machine
        {"ftp://gs.example.net/gs", ""},
        {"gs.example.net", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QDGSEditor::normalizedGatewayAddress(QString::fromUtf8(c.first)),
                  QString::fromUtf8(c.second))
            << c.first;
}

TEST(GSEditor, StateTextsNameTheProduct) {
    const QString product = QStringLiteral("Quendal");
    EXPECT_EQ(QDGSEditor::resultTextForState(0),
              product + QStringLiteral(" gateway cannot be connected. Check the network connectivity."));
    EXPECT_EQ(QDGSEditor::resultTextForState(2), QStringLiteral("The gateway settings are valid."));
    EXPECT_EQ(QDGSEditor::resultTextForState(3),
              QStringLiteral("To use the specified gateway, update your %1 client.").arg(product));
    EXPECT_EQ(QDGSEditor::resultTextForState(5),
              QStringLiteral("SSL error. Verify that you entered the correct %1 gateway URL.").arg(product));
    EXPECT_EQ(QDGSEditor::resultTextForState(6),
              QStringLiteral("Proxy error. Verify that you entered the correct %1 gateway URL and your proxy "
                             "settings are valid.")
                  .arg(product));
    for (int state : {4, 7, 12})
        EXPECT_EQ(QDGSEditor::resultTextForState(state),
                  QStringLiteral("%1 gateway error. Verify that you entered the correct %1 gateway URL.")
                      .arg(product));
    for (int state : {1, -1}) EXPECT_TRUE(QDGSEditor::resultTextForState(state).isEmpty());
}

TEST(GSEditor, CustomAddressNeedsASuccessfulTestBeforeOK) {
    ASSERT_TRUE(preferencestest::sharedServerList());
    KeptSettings kept({"gsURL"});
    peers::GatewayPeer failing;
    ASSERT_TRUE(failing.start(R"({"register": [{"body": "<html>maintenance</html>"}]})"));
    peers::GatewayPeer answering;
    ASSERT_TRUE(answering.start(R"({"register": [{"plist": {"status": 0, "session_id": "s"}}]})"));
    auto validate = [](QDGSEditor* editor) {
        EXPECT_TRUE(editor->validateButton()->isEnabled());
        QTest::mouseClick(editor->validateButton(), Qt::LeftButton);
        EXPECT_EQ(editor->resultLabel()->text(), QStringLiteral("Checking..."));
        EXPECT_FALSE(editor->okButton()->isEnabled());
        EXPECT_TRUE(pumpUntil([&] { return !editor->isChecking(); }, 60));
    };
    QPointer<QDGSEditor> editor = new QDGSEditor();
    showDialog(editor.data());
    EXPECT_FALSE(editor->okButton()->isEnabled());
    EXPECT_FALSE(editor->validateButton()->isEnabled());
    editor->defaultButton()->setChecked(true);
    EXPECT_TRUE(editor->okButton()->isEnabled());  // the default needs no test
    editor->customButton()->setChecked(true);
    EXPECT_FALSE(editor->okButton()->isEnabled());
    replaceFieldText(editor->urlField(), QStringLiteral("http://gs.example.net/gs"));
    EXPECT_FALSE(editor->validateButton()->isEnabled());  // no TLS beyond this machine

    replaceFieldText(editor->urlField(), QString::fromStdString(failing.url("/gs")).toUpper());
    validate(editor.data());
    EXPECT_EQ(editor->resultLabel()->text(), QDGSEditor::resultTextForState(4));
    EXPECT_FALSE(editor->okButton()->isEnabled());

    replaceFieldText(editor->urlField(), QStringLiteral("  ") + QString::fromStdString(answering.url("/gs")) +
                                             QStringLiteral(" "));
    validate(editor.data());
    EXPECT_EQ(editor->resultLabel()->text(), QStringLiteral("The gateway settings are valid."));
    EXPECT_TRUE(editor->okButton()->isEnabled());
    QTest::keyClick(editor->urlField(), Qt::Key_X);  // any edit asks for a new test
    EXPECT_FALSE(editor->okButton()->isEnabled());
    EXPECT_TRUE(editor->resultLabel()->text().isEmpty());
    QTest::keyClick(editor->urlField(), Qt::Key_Backspace);
    validate(editor.data());
    ASSERT_TRUE(editor->okButton()->isEnabled());
    QTest::mouseClick(editor->okButton(), Qt::LeftButton);
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(editorStoredText("gsURL"), QString::fromStdString(answering.url("/gs")));
    delete editor.data();
    preferencestest::sharedServerList()->setCloudAccountSettings(kQDServerListDefaultGSURL);
}

// ---- proxy ----

class ProxyEditorTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(preferencestest::sharedServerList());
        ASSERT_TRUE(dispatcherWithKeychain());
        before_ = NProxySettings::currentSettings();
    }
    void TearDown() override {
        NProxySettings::setCurrentSettings(before_.get());
        QDProxyEditor::setCheckTarget(QString(), 0);
        if (NRef<QDDispatcher> dispatcher = dispatcherWithKeychain())
            (void)dispatcher->setSettingsSecret(NSTR("proxyPassword"), nullptr);
        dropDeleted();
    }
    KeptSettings kept_{"proxyType", "proxyHost", "proxyPort", "proxyUsername"};
    NRef<NProxySettings> before_;
};

TEST_F(ProxyEditorTest, OpensFromTheStoredTypeAndRemembersTypedValues) {
    storeInt("proxyType", 1);
    auto editor = std::make_unique<QDProxyEditor>();
    showDialog(editor.get());
    EXPECT_TRUE(editor->systemButton()->isChecked());
    EXPECT_FALSE(editor->addressField()->isEnabled());
    EXPECT_TRUE(editor->addressField()->text().isEmpty());
    EXPECT_TRUE(editor->okButton()->isEnabled());
    editor->socksButton()->setChecked(true);
    EXPECT_FALSE(editor->okButton()->isEnabled());  // address and port are required
    replaceFieldText(editor->addressField(), QStringLiteral("proxy.example.net"));
    replaceFieldText(editor->portField(), QStringLiteral("0a1080"));
    EXPECT_EQ(editor->portField()->text(), QStringLiteral("1080"));  // no leading 0, no letters
    EXPECT_TRUE(editor->okButton()->isEnabled());
    replaceFieldText(editor->portField(), QStringLiteral("70000"));
    EXPECT_FALSE(editor->okButton()->isEnabled());  // beyond the ports
    EXPECT_FALSE(editor->checkButton()->isEnabled());
    replaceFieldText(editor->portField(), QStringLiteral("1080"));
    editor->systemButton()->setChecked(true);
    EXPECT_TRUE(editor->addressField()->text().isEmpty());
    editor->httpsButton()->setChecked(true);
    EXPECT_EQ(editor->addressField()->text(), QStringLiteral("proxy.example.net"));
    EXPECT_EQ(editor->portField()->text(), QStringLiteral("1080"));
    editor.reset();

    storeInt("proxyType", 0);
    editor = std::make_unique<QDProxyEditor>();
    showDialog(editor.get());
    EXPECT_FALSE(editor->systemButton()->isChecked() || editor->socksButton()->isChecked() ||
                 editor->httpsButton()->isChecked());
    EXPECT_TRUE(editor->addressField()->isEnabled());
    EXPECT_FALSE(editor->okButton()->isEnabled());
}

TEST_F(ProxyEditorTest, SystemChoiceKeepsTheCustomValues) {
    storeInt("proxyType", 2);
    editorStoreText("proxyHost", "kept.example.net");
    storeInt("proxyPort", 3128);
    editorStoreText("proxyUsername", "kept-user");
    auto editor = std::make_unique<QDProxyEditor>();
    showDialog(editor.get());
    EXPECT_EQ(editor->addressField()->text(), QStringLiteral("kept.example.net"));
    editor->systemButton()->setChecked(true);
    QTest::mouseClick(editor->okButton(), Qt::LeftButton);
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(NAppSettings::sharedSettings()->intForKey(NSTR("proxyType")), 1);
    EXPECT_EQ(editorStoredText("proxyHost"), QStringLiteral("kept.example.net"));
    EXPECT_EQ(NAppSettings::sharedSettings()->intForKey(NSTR("proxyPort")), 3128);
    EXPECT_EQ(editorStoredText("proxyUsername"), QStringLiteral("kept-user"));
}

// A TLS server on this machine for the checks to reach through the proxies.
class CheckTarget {
public:
    bool start() {
        std::string failure;
        if (!pki_.make(folder_.path(), &failure)) return false;
        return peers::startSServer(server_, folder_.path() + "/s_server.log", pki_.file("self.crt"),
                                   pki_.file("self.key"), std::string(), {}, &port_);
    }
    int port() const { return port_; }

private:
    TempFolder folder_{"proxy-check-target"};
    peers::TestPKI pki_;
    peers::PeerProcess server_;
    int port_ = 0;
};

QString runProxyCheck(QDProxyEditor* editor, QRadioButton* type, int port, const char* user,
                      const char* password, bool byReturn) {
    type->setChecked(true);
    replaceFieldText(editor->addressField(), QStringLiteral("127.0.0.1"));
    replaceFieldText(editor->portField(), QString::number(port));
    replaceFieldText(editor->usernameField(), QString::fromUtf8(user));
    replaceFieldText(editor->passwordField(), QString::fromUtf8(password));
    EXPECT_TRUE(editor->checkButton()->isEnabled());
    if (byReturn)
        QTest::keyClick(editor->passwordField(), Qt::Key_Return);
    else
        QTest::mouseClick(editor->checkButton(), Qt::LeftButton);
    EXPECT_TRUE(editor->isChecking());
    EXPECT_EQ(editor->resultLabel()->text(), QStringLiteral("Checking..."));
    EXPECT_FALSE(editor->addressField()->isEnabled());
    EXPECT_FALSE(editor->checkButton()->isEnabled());
    EXPECT_TRUE(pumpUntil([&] { return !editor->isChecking(); }, 60));
    EXPECT_TRUE(editor->addressField()->isEnabled());
    return editor->resultLabel()->text();
}

TEST_F(ProxyEditorTest, ChecksGoThroughRealSOCKS5AndHTTPConnectProxies) {
    CheckTarget target;
    ASSERT_TRUE(target.start()) << "openssl s_server did not start";
    QDProxyEditor::setCheckTarget(QStringLiteral("127.0.0.1"), target.port());
    TempFolder folder("proxy-editor-peers");
    peers::PeerProcess socks;
    peers::PeerProcess http;
    int socksPort = 0;
    int httpPort = 0;
    ASSERT_TRUE(peers::startMicrosocks(socks, folder.path(), &socksPort)) << "microsocks did not start";
    ASSERT_TRUE(peers::startTinyproxy(http, folder.path(), true, &httpPort)) << "tinyproxy did not start";
    const QString valid = QStringLiteral("The proxy settings are valid.");

    storeInt("proxyType", 1);
    auto editor = std::make_unique<QDProxyEditor>();
    showDialog(editor.get());
    EXPECT_EQ(runProxyCheck(editor.get(), editor->socksButton(), socksPort, peers::kMicrosocksUser,
                            peers::kMicrosocksPassword, false),
              valid);
    const QString refused =
        runProxyCheck(editor.get(), editor->socksButton(), socksPort, peers::kMicrosocksUser, "wrong", true);
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_NE(refused, valid);
    EXPECT_TRUE(editor->isVisible());  // Return tested; it did not close the dialog
    EXPECT_EQ(runProxyCheck(editor.get(), editor->httpsButton(), httpPort, peers::kTinyproxyUser,
                            peers::kTinyproxyPassword, true),
              valid);
    const QString httpRefused =
        runProxyCheck(editor.get(), editor->httpsButton(), httpPort, peers::kTinyproxyUser, "wrong", false);
    EXPECT_NE(httpRefused, valid);
    EXPECT_FALSE(httpRefused.isEmpty());

    // A type change cancels a running check without a message.
    replaceFieldText(editor->passwordField(), QString::fromUtf8(peers::kTinyproxyPassword));
    QTest::mouseClick(editor->checkButton(), Qt::LeftButton);
    editor->socksButton()->setChecked(true);
    EXPECT_FALSE(editor->isChecking());
    pumpFor(0.3);
    EXPECT_TRUE(editor->resultLabel()->text().isEmpty());

    // OK applies the HTTPS proxy at once; the password goes to the keychain only.
    editor->httpsButton()->setChecked(true);
    replaceFieldText(editor->passwordField(), QString::fromUtf8(peers::kTinyproxyPassword));
    QTest::mouseClick(editor->okButton(), Qt::LeftButton);
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(NAppSettings::sharedSettings()->intForKey(NSTR("proxyType")), 3);
    EXPECT_EQ(editorStoredText("proxyHost"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(NAppSettings::sharedSettings()->intForKey(NSTR("proxyPort")), httpPort);
    EXPECT_EQ(editorStoredText("proxyUsername"), QString::fromUtf8(peers::kTinyproxyUser));
    EXPECT_FALSE(NAppSettings::sharedSettings()->hasObjectForKey(NSTR("proxyPassword")));
    NRef<NString> secret = QDDispatcher::shared()->settingsSecret(NSTR("proxyPassword"));
    ASSERT_TRUE(secret);
    EXPECT_EQ(NStringQt::toQString(secret.get()), QString::fromUtf8(peers::kTinyproxyPassword));
    NRef<NProxySettings> current = NProxySettings::currentSettings();
    ASSERT_TRUE(current);
    NRef<NProxyInfo> expected =
        NProxyInfo::proxyWithType(NSTR("https"), NSTR("127.0.0.1"), httpPort,
                                  NString::stringWithUTF8String(peers::kTinyproxyUser).get(),
                                  NString::stringWithUTF8String(peers::kTinyproxyPassword).get());
    NRef<NProxyInfo> used = current->proxyForScheme(NSTR("https"));
    ASSERT_TRUE(used);
    EXPECT_TRUE(used->isEqual(expected.get()));
}

}  // namespace
