// The credential requesters built from request dictionaries: rows and prefills by type, the type
// switch, validation, the save switch and its policy, and "Show password".
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "DialogsTestSupport.h"
#include "dialogs/QDPasswordRequester.h"
#include "dialogs/QDQDPPasswordRequester.h"
#include "dialogs/QDRDPPasswordRequester.h"
#include "dialogs/QDSSHPasswordRequester.h"
#include "support/LogCapture.h"
#include "widgets/QDTextCutting.h"

namespace {

// A VNC computer holding credentials of every type.
NRef<RFBSettings> vncWithCredentials() {
    NRef<RFBSettings> settings = vncComputer();
    settings->setVNCPassword(NSTR("vnc-secret"));
    settings->setAppleUsernamePassword(NSTR("apple-user"), NSTR("apple-secret"));
    settings->setUltraUsernamePassword(NSTR("ultra-user"), NSTR("ultra-secret"));
    settings->setPlainUsernamePassword(NSTR("plain-user"), NSTR("plain-secret"));
    return settings;
}

NRef<NMutableDictionary> vncRequest(RFBSettings* settings, std::initializer_list<int> types) {
    NRef<NMutableDictionary> request = NMutableDictionary::dictionary();
    request->setObjectForKey(settings, kRequesterServerSettings);
    request->setObjectForKey(typeArray(types).get(), kRequesterAvailableTypes);
    return request;
}

// The last value a validation signal carried.
bool lastValidation(const QSignalSpy& spy) {
    return !spy.isEmpty() && spy.last().at(0).toBool();
}

TEST(PasswordRequester, EachSecurityTypeHasItsTitleRowsAndPrefills) {
    struct Case {
        int type;
        const char* title;
        const char* username;  // null: no user-name row
        const char* password;  // null: no password row
    } cases[] = {
        {1, "without security", nullptr, nullptr},
        {2, "with VNC password", nullptr, "vnc-secret"},
        {30, "with macOS login", "apple-user", "apple-secret"},
        {31, "by asking to observe", nullptr, nullptr},
        {32, "by asking to control", nullptr, nullptr},
        {113, "with Windows logon", "ultra-user", "ultra-secret"},
        {259, "with Unix login (VeNCrypt)", "plain-user", "plain-secret"},
        {77, "Unknown", nullptr, nullptr},
    };
    NRef<RFBSettings> settings = vncWithCredentials();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        LogCapture log;
        QDPasswordRequester requester(vncRequest(settings.get(), {c.type}).get());
        EXPECT_TRUE(log.mentions("only one security type available, forcing local security type to [" +
                                 std::to_string(c.type) + "]."));
        EXPECT_TRUE(requester.typeButtons().isEmpty());
        ASSERT_NE(requester.onlyTypeLabel(), nullptr);
        EXPECT_EQ(requester.onlyTypeLabel()->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(requester.selectedSecurityType(), c.type);
        EXPECT_EQ(requester.usernameField() != nullptr, c.username != nullptr);
        EXPECT_EQ(requester.passwordField() != nullptr, c.password != nullptr);
        if (c.username) {
            EXPECT_EQ(requester.username(), QString::fromUtf8(c.username));
        }
        if (c.password) {
            EXPECT_EQ(requester.password(), QString::fromUtf8(c.password));
        }
        EXPECT_EQ(requester.showPasswordSwitch()->isVisibleTo(&requester), c.password != nullptr);
    }
}

TEST(PasswordRequester, SwitchingTypesRebuildsRowsAndKeepsTheTypedUserName) {
    NRef<RFBSettings> settings = vncWithCredentials();
    settings->setSecurityType(30);
    QDPasswordRequester requester(vncRequest(settings.get(), {2, 30}).get());
    ASSERT_EQ(requester.typeButtons().size(), 2);
    EXPECT_EQ(requester.typeButtons()[0]->text(), QStringLiteral("with VNC password"));
    EXPECT_TRUE(requester.typeButtons()[1]->isChecked());
    ASSERT_NE(requester.usernameField(), nullptr);
    EXPECT_EQ(requester.username(), QStringLiteral("apple-user"));
    requester.usernameField()->clear();
    QTest::keyClicks(requester.usernameField(), QStringLiteral("typed"));

    QSignalSpy changed(&requester, &QDPasswordRequester::controlsChanged);
    requester.typeButtons()[0]->click();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(requester.selectedSecurityType(), 2);
    EXPECT_EQ(requester.usernameField(), nullptr);
    EXPECT_EQ(requester.password(), QStringLiteral("vnc-secret"));

    requester.typeButtons()[1]->click();
    EXPECT_EQ(requester.selectedSecurityType(), 30);
    EXPECT_EQ(requester.username(), QStringLiteral("typed"));
    EXPECT_EQ(requester.password(), QStringLiteral("apple-secret"));
}

TEST(PasswordRequester, OldUserNameAndValidation) {
    NRef<RFBSettings> settings = vncComputer();
    NRef<NMutableDictionary> request = vncRequest(settings.get(), {259});
    {
        QDPasswordRequester requester(request.get());
        QSignalSpy valid(&requester, &QDPasswordRequester::validateControls);
        requester.usernameFieldEdited(QString());
        EXPECT_FALSE(lastValidation(valid));  // a user name is needed; the password may be empty
        EXPECT_EQ(requester.focusWidget(), requester.usernameField());
        QTest::keyClicks(requester.usernameField(), QStringLiteral("u"));
        EXPECT_TRUE(lastValidation(valid));
        QTest::keyClick(requester.usernameField(), Qt::Key_Backspace);
        EXPECT_FALSE(lastValidation(valid));
    }
    request->setObjectForKey(NSTR("earlier"), kRequesterOldUsername);
    QDPasswordRequester requester(request.get());
    EXPECT_EQ(requester.username(), QStringLiteral("earlier"));
    EXPECT_EQ(requester.focusWidget(), requester.passwordField());
    QSignalSpy valid(&requester, &QDPasswordRequester::validateControls);
    requester.usernameFieldEdited(QString());
    EXPECT_TRUE(lastValidation(valid));
}

TEST(PasswordRequester, NoTypesGiveAPageWithoutTypeRow) {
    LogCapture log;
    NRef<RFBSettings> settings = vncComputer();
    QDPasswordRequester requester(vncRequest(settings.get(), {}).get());
    EXPECT_TRUE(log.mentions("no security types available!"));
    EXPECT_EQ(requester.selectedSecurityType(), 0);
    EXPECT_EQ(requester.onlyTypeLabel(), nullptr);
    EXPECT_EQ(requester.usernameField(), nullptr);
    EXPECT_EQ(requester.passwordField(), nullptr);
}

TEST(QDPPasswordRequester, TypesRowsAndPrefills) {
    auto request = [](std::initializer_list<int> types, const char* oldUsername) {
        NRef<NMutableDictionary> dictionary = NMutableDictionary::dictionary();
        dictionary->setObjectForKey(typeArray(types).get(), kRequesterAvailableTypes);
        if (oldUsername) dictionary->setObjectForKey(S(oldUsername).get(), kRequesterOldUsername);
        dictionary->setBoolForKey(true, kRequesterShowSaveCredentialsSwitch);
        return dictionary;
    };
    {
        LogCapture log;
        QDQDPPasswordRequester requester(request({9}, nullptr).get());
        EXPECT_EQ(requester.offeredTypeCount(), 0u);
        EXPECT_EQ(requester.selectedAuthType(), 0);
        EXPECT_TRUE(log.mentions("no auth types available."));
        EXPECT_FALSE(requester.saveSwitch()->isVisibleTo(&requester));  // neither row
    }
    {
        QDQDPPasswordRequester requester(request({5, 9, 6}, "earlier").get());
        ASSERT_EQ(requester.typeButtons().size(), 2);
        EXPECT_EQ(requester.typeButtons()[0]->text(), QStringLiteral("With access code"));
        EXPECT_EQ(requester.typeButtons()[1]->text(), QStringLiteral("With remote workload credentials"));
        EXPECT_EQ(requester.selectedAuthType(), 5);
        EXPECT_EQ(requester.usernameField(), nullptr);
        ASSERT_NE(requester.passwordField(), nullptr);
        EXPECT_TRUE(requester.saveSwitch()->isVisibleTo(&requester));

        QSignalSpy valid(&requester, &QDQDPPasswordRequester::validateControls);
        requester.typeButtons()[1]->click();
        EXPECT_EQ(requester.selectedAuthType(), 6);
        EXPECT_EQ(requester.username(), QStringLiteral("earlier"));
        EXPECT_TRUE(requester.password().isEmpty());  // never prefilled
        EXPECT_EQ(requester.focusWidget(), requester.passwordField());
        EXPECT_TRUE(lastValidation(valid));
        requester.usernameField()->selectAll();
        QTest::keyClick(requester.usernameField(), Qt::Key_Delete);
        EXPECT_FALSE(lastValidation(valid));
    }
    {
        LogCapture log;
        QDQDPPasswordRequester requester(request({6}, nullptr).get());
        EXPECT_TRUE(log.mentions("only one auth type available, forcing auth type to 6."));
        EXPECT_EQ(requester.focusWidget(), requester.usernameField());
        EXPECT_EQ(QDQDPPasswordRequester::titleForAuthType(42), QStringLiteral("Unknown"));
    }
}

TEST(RDPPasswordRequester, PrefillFocusGatewayAndValidation) {
    struct Case {
        const char* username;
        const char* password;
        const char* domain;
        int focus;  // 0 user name, 1 password, 2 domain
    } cases[] = {
        {"user", "secret", "CORP", 0},
        {"user", nullptr, "CORP", 1},
        {"user", "secret", nullptr, 2},
        {nullptr, "secret", "CORP", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        NRef<NMutableDictionary> request = NMutableDictionary::dictionary();
        if (c.username) request->setObjectForKey(S(c.username).get(), kRequesterRDPUsername);
        if (c.password) request->setObjectForKey(S(c.password).get(), kRequesterRDPPassword);
        if (c.domain) request->setObjectForKey(S(c.domain).get(), kRequesterRDPDomain);
        request->setBoolForKey(true, kRequesterRDPIsGateway);
        QDRDPPasswordRequester requester(request.get());
        EXPECT_TRUE(requester.isGateway());
        // The synthetic key presses after the prefill leave the password as it was.
        EXPECT_EQ(requester.password(), QString::fromUtf8(c.password ? c.password : ""));
        EXPECT_EQ(requester.username(), QString::fromUtf8(c.username ? c.username : ""));
        EXPECT_EQ(requester.domain(), QString::fromUtf8(c.domain ? c.domain : ""));
        QLineEdit* fields[] = {requester.usernameField(), requester.passwordField(), requester.domainField()};
        EXPECT_EQ(requester.focusWidget(), fields[c.focus]);
        QSignalSpy valid(&requester, &QDRDPPasswordRequester::validated);
        requester.validate();
        EXPECT_EQ(lastValidation(valid), c.username != nullptr);
    }
}

TEST(SSHPasswordRequester, LabelAndValidation) {
    for (bool passphrase : {true, false}) {
        NRef<NMutableDictionary> request = NMutableDictionary::dictionary();
        request->setBoolForKey(passphrase, kRequesterSHHIsKeyPassphrase);
        request->setBoolForKey(true, kRequesterSaveCredentialsSwitchState);
        QDSSHPasswordRequester requester(request.get());
        EXPECT_EQ(requester.fieldLabel()->text(),
                  passphrase ? QStringLiteral("Key passphrase:") : QStringLiteral("Password"));
        EXPECT_TRUE(requester.secret().isEmpty());
        ASSERT_NE(requester.saveSwitch(), nullptr);  // always there while the policy allows saving
        EXPECT_TRUE(requester.storeAuthState());
        EXPECT_EQ(requester.useTheseSwitch(), nullptr);
        QSignalSpy valid(&requester, &QDSSHPasswordRequester::validated);
        requester.validate();
        EXPECT_FALSE(lastValidation(valid));
        QTest::keyClicks(requester.secretField(), QStringLiteral("pw"));
        EXPECT_TRUE(lastValidation(valid));
        EXPECT_EQ(requester.secret(), QStringLiteral("pw"));
    }
}

TEST(Requesters, SaveSwitchFollowsTheRequestAndThePolicy) {
    NRef<RFBSettings> settings = vncWithCredentials();
    auto asking = [&](bool show) {
        NRef<NMutableDictionary> request = vncRequest(settings.get(), {2});
        request->setBoolForKey(show, kRequesterShowSaveCredentialsSwitch);
        request->setBoolForKey(true, kRequesterSaveCredentialsSwitchState);
        return request;
    };
    struct States {
        bool vnc, qdp, rdp, ssh;
    };
    auto states = [&](bool show) {
        NRef<NMutableDictionary> request = asking(show);
        QDPasswordRequester vnc(request.get());
        NRef<NMutableDictionary> qdpRequest = NMutableDictionary::dictionaryWithDictionary(request.get());
        qdpRequest->setObjectForKey(typeArray({5}).get(), kRequesterAvailableTypes);
        QDQDPPasswordRequester qdp(qdpRequest.get());
        QDRDPPasswordRequester rdp(request.get());
        QDSSHPasswordRequester ssh(request.get());
        const bool anySwitch = vnc.saveSwitch() || qdp.saveSwitch() || rdp.saveSwitch() || ssh.saveSwitch();
        EXPECT_EQ(anySwitch, vnc.storeAuthState() || qdp.storeAuthState() || rdp.storeAuthState() ||
                                 ssh.storeAuthState());
        return States{vnc.storeAuthState(), qdp.storeAuthState(), rdp.storeAuthState(), ssh.storeAuthState()};
    };
    States shown = states(true);
    EXPECT_TRUE(shown.vnc && shown.qdp && shown.rdp && shown.ssh);
    States notAsked = states(false);
    EXPECT_FALSE(notAsked.vnc || notAsked.qdp || notAsked.rdp);
    EXPECT_TRUE(notAsked.ssh);  // the SSH page does not read the request's show key
    CredentialsPolicyGuard forbidden;
    States underPolicy = states(true);
    EXPECT_FALSE(underPolicy.vnc || underPolicy.qdp || underPolicy.rdp || underPolicy.ssh);
}

TEST(Requesters, ShowPasswordRevealsOnlyWhatTheUserTyped) {
    NRef<RFBSettings> settings = vncWithCredentials();
    QDPasswordRequester vnc(vncRequest(settings.get(), {2}).get());
    NRef<NMutableDictionary> rdpRequest = NMutableDictionary::dictionary();
    rdpRequest->setObjectForKey(NSTR("stored-rdp"), kRequesterRDPPassword);
    QDRDPPasswordRequester rdp(rdpRequest.get());
    struct Page {
        QLineEdit* field;
        QCheckBox* show;
    } pages[] = {{vnc.passwordField(), vnc.showPasswordSwitch()},
                 {rdp.passwordField(), rdp.showPasswordSwitch()}};
    for (const Page& page : pages) {
        ASSERT_FALSE(page.field->text().isEmpty());
        EXPECT_EQ(page.field->echoMode(), QLineEdit::Password);
        page.show->click();
        EXPECT_EQ(page.field->echoMode(), QLineEdit::Normal);
        EXPECT_TRUE(page.field->text().isEmpty()) << "a stored password was shown";
        QTest::keyClicks(page.field, QStringLiteral("typed"));
        page.show->click();
        EXPECT_EQ(page.field->echoMode(), QLineEdit::Password);
        page.show->click();
        EXPECT_EQ(page.field->text(), QStringLiteral("typed"));
        EXPECT_EQ(page.field->echoMode(), QLineEdit::Normal);
    }
    EXPECT_TRUE(vnc.password() == QStringLiteral("typed") && rdp.password() == QStringLiteral("typed"));
}

TEST(Requesters, SetControlsEnabledDisablesEveryControl) {
    NRef<RFBSettings> settings = vncWithCredentials();
    NRef<NMutableDictionary> request = vncRequest(settings.get(), {2, 30});
    request->setBoolForKey(true, kRequesterShowSaveCredentialsSwitch);
    request->setBoolForKey(true, kRequesterShowUseThisCredentialsSwitch);
    QDPasswordRequester vnc(request.get());
    QDRDPPasswordRequester rdp(request.get());
    QDSSHPasswordRequester ssh(request.get());
    vnc.setControlsEnabled();
    rdp.setControlsEnabled();
    ssh.setControlsEnabled();
    for (QWidget* page : std::initializer_list<QWidget*>{&vnc, &rdp, &ssh}) {
        for (QWidget* control : page->findChildren<QWidget*>()) {
            if (!qobject_cast<QLabel*>(control)) {
                EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
            }
        }
    }
}

TEST(Requesters, TabOrderFollowsTheRows) {
    NRef<RFBSettings> settings = vncWithCredentials();
    settings->setSecurityType(30);
    NRef<NMutableDictionary> request = vncRequest(settings.get(), {2, 30});
    request->setBoolForKey(true, kRequesterShowSaveCredentialsSwitch);
    QDPasswordRequester vnc(request.get());
    QDRDPPasswordRequester rdp(request.get());
    request->setObjectForKey(typeArray({5, 6}).get(), kRequesterAvailableTypes);
    QDQDPPasswordRequester qdp(request.get());
    qdp.typeButtons()[1]->click();  // the rows of type 6, rebuilt in place
    const std::vector<std::vector<QWidget*>> orders = {
        {vnc.typeButtons()[0], vnc.typeButtons()[1], vnc.usernameField(), vnc.passwordField(),
         vnc.showPasswordSwitch(), vnc.saveSwitch()},
        {rdp.usernameField(), rdp.passwordField(), rdp.domainField(), rdp.showPasswordSwitch(),
         rdp.saveSwitch()},
        {qdp.typeButtons()[0], qdp.typeButtons()[1], qdp.usernameField(), qdp.passwordField(),
         qdp.showPasswordSwitch(), qdp.saveSwitch()},
    };
    for (const auto& order : orders) {
        for (size_t i = 1; i < order.size(); ++i) {
            ASSERT_NE(order[i], nullptr);
            QWidget* next = order[i - 1]->nextInFocusChain();
            while (next != order[i - 1] && !(next->focusPolicy() & Qt::TabFocus))
                next = next->nextInFocusChain();
            EXPECT_EQ(next, order[i]) << i;
        }
    }
}

}  // namespace
