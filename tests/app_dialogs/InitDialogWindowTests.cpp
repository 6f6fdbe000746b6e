// The connect-progress window: every page's frame, what Esc does, the answer records, the disabling
// after an answer, the remembered user names and the error page's message layout.
#include <gtest/gtest.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTest>
#include <functional>

#include "DialogsTestSupport.h"
#include "dialogs/QDPasswordRequester.h"
#include "dialogs/QDQDPPasswordRequester.h"
#include "dialogs/QDQtInitDialogController.h"
#include "dialogs/QDRDPPasswordRequester.h"
#include "dialogs/QDSSHPasswordRequester.h"
#include "dialogs/QDSessionSelectRequesters.h"
#include "settings/QDErrorDescriptions.h"
#include "support/QtTestSupport.h"

namespace {

class InitDialogWindow : public testing::Test {
protected:
    void TearDown() override {
        window_.reset();
        // The window and the contents of replaced pages go on the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QDQtInitDialogController& window() {
        if (!window_) window_ = std::make_unique<QDQtInitDialogController>(&target_, settings_.get());
        return *window_;
    }

    NDictionary* lastRecord() { return target_.records.empty() ? nullptr : target_.records.back().get(); }

    NRef<RFBSettings> settings_ = vncComputer();
    RecordingAnswerTarget target_;
    std::unique_ptr<QDQtInitDialogController> window_;
};

TEST_F(InitDialogWindow, EveryPageHasItsButtonsRejectValueHeadingAndTitle) {
    NRef<NArray> sessions =
        NArray::arrayWithObject(NDictionary::dictionaryWithObjectForKey(NSTR("s"), NSTR("sessionID")).get());
    struct Page {
        const char* name;
        std::function<void(QDQtInitDialogController&)> show;
        const char* action;  // null: hidden
        const char* dismiss;
        int reject;
        const char* heading;  // null: the heading area is hidden
        const char* title;
        const char* defaultButton;
        const char* content;  // class of the content, null: none
    } pages[] = {
        {"connecting", [](auto& w) { w.showConnectingPage(); }, nullptr, "Cancel", 2, "Connecting...",
         "Office", nullptr, nullptr},
        {"reconnecting", [](auto& w) { w.showReconnectingPage(); }, nullptr, "Cancel", 2, "Reconnecting",
         "Office", nullptr, nullptr},
        {"authenticating", [](auto& w) { w.showAuthenticatingPage(); }, nullptr, "Cancel", 2,
         "Authenticating...", "Office", nullptr, nullptr},
        {"progress", [](auto& w) { w.showProgressPage(NSTR("Receiving screen...")); }, nullptr, "Cancel", 2,
         "Receiving screen...", "Office", nullptr, "QProgressBar"},
        {"error with reconnect", [](auto& w) { w.showErrorPage(NSTR("It broke."), true); }, "Reconnect",
         "Close", 1, "Error", "Office", "Reconnect", "QWidget"},
        {"error", [](auto& w) { w.showErrorPage(NSTR("It broke."), false); }, nullptr, "Close", 1, "Error",
         "Office", "Close", "QWidget"},
        {"authentication failed", [](auto& w) { w.showAuthFailedPage(-1, NSTR("Bad password")); },
         "Reconnect", "Close", 1, nullptr, "Authentication failed: Office", "Reconnect", "QLabel"},
        {"security type", [](auto& w) { w.showSecurityPage(typeArray({2}).get()); }, "Connect", "Cancel", 2,
         nullptr, "Authentication: Office", "Connect", "QDPasswordRequester"},
        {"SSH passphrase", [](auto& w) { w.showSSHPassphrasePage(); }, "Connect", "Cancel", 2, nullptr,
         "SSH authentication: Office", "Connect", "QDSSHPasswordRequester"},
        {"SSH password", [](auto& w) { w.showSSHPasswordPage(); }, "Connect", "Cancel", 2, nullptr,
         "SSH authentication: Office", "Connect", "QDSSHPasswordRequester"},
        {"session choice", [](auto& w) { w.showSessionSelectPage(NSTR("alice"), nullptr, false, false); },
         nullptr, "Cancel", 2, nullptr, "Select session: Office", nullptr, "QDSessionSelectRequester"},
        {"RDP", [](auto& w) { w.showRDPAuthPage(NSTR("u"), nullptr, nullptr, false); }, "Connect", "Cancel",
         2, nullptr, "RDP Authentication: Office", "Connect", "QDRDPPasswordRequester"},
        {"RD gateway", [](auto& w) { w.showRDPAuthPage(NSTR("u"), nullptr, nullptr, true); }, "Connect",
         "Cancel", 2, nullptr, "RDP Gateway Authentication: Office", "Connect", "QDRDPPasswordRequester"},
        {"certificate", [](auto& w) { w.showRDPCertificatePage(NSTR("host"), nullptr); }, "Accept", "Cancel",
         2, nullptr, "RDP Certificate: Office", "Accept", "QWidget"},
        {"own-protocol authentication", [](auto& w) { w.showQDPAuthPage(typeArray({5}).get()); }, "Connect",
         "Cancel", 2, nullptr, "Authentication: Office", "Connect", "QDQDPPasswordRequester"},
        {"own-protocol session choice", [&](auto& w) { w.showQDPSessionSelectPage(sessions.get()); }, nullptr,
         "Cancel", 2, nullptr, "Select session: Office", nullptr, "QDQDPSessionSelectRequester"},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        page.show(window());
        QDQtInitDialogController& w = window();
        EXPECT_TRUE(w.dialog()->isVisible());
        EXPECT_EQ(w.actionButton()->isVisibleTo(w.dialog()), page.action != nullptr);
        if (page.action) {
            EXPECT_EQ(w.actionButton()->text(), QString::fromUtf8(page.action));
        }
        EXPECT_EQ(w.dismissButton()->text(), QString::fromUtf8(page.dismiss));
        EXPECT_EQ(w.rejectValue(), page.reject);
        EXPECT_EQ(w.headingArea()->isVisibleTo(w.dialog()), page.heading != nullptr);
        if (page.heading) {
            EXPECT_EQ(w.headingLabel()->text(), QString::fromUtf8(page.heading));
        }
        EXPECT_EQ(w.dialog()->windowTitle(), QString::fromUtf8(page.title));
        QPushButton* defaultButton = w.actionButton()->isDefault()    ? w.actionButton()
                                     : w.dismissButton()->isDefault() ? w.dismissButton()
                                                                      : nullptr;
        if (page.defaultButton && page.action == nullptr) {
            EXPECT_EQ(defaultButton, w.dismissButton());
        } else if (page.defaultButton) {
            EXPECT_EQ(defaultButton, w.actionButton());
        }
        EXPECT_FALSE(w.dismissButton()->autoDefault() && !w.dismissButton()->isDefault());
        if (page.content) {
            ASSERT_NE(w.content(), nullptr);
            EXPECT_STREQ(w.content()->metaObject()->className(), page.content);
        } else {
            EXPECT_EQ(w.content(), nullptr);
        }
        // A fixed size, at least 400 wide, in which every label has the height of its lines.
        EXPECT_GE(w.dialog()->width(), 400);
        EXPECT_EQ(w.dialog()->minimumSize(), w.dialog()->maximumSize());
        for (QLabel* label : w.dialog()->findChildren<QLabel*>()) {
            if (label->isVisibleTo(w.dialog()) && label->wordWrap() && !label->text().isEmpty()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << label->text().toStdString();
            }
        }
        EXPECT_TRUE(w.dialog()->windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
        EXPECT_FALSE(w.dialog()->windowFlags() & Qt::WindowContextHelpButtonHint);
    }
}

TEST_F(InitDialogWindow, DeclinedRequestKeepsTitleAndHeadingVisibility) {
    window().showSessionSelectPage(nullptr, nullptr, false, false);
    window().showSessionSelectErrorPage();
    EXPECT_FALSE(window().headingArea()->isVisibleTo(window().dialog()));
    EXPECT_EQ(window().dialog()->windowTitle(), QStringLiteral("Select session: Office"));
    EXPECT_EQ(window().actionButton()->text(), QStringLiteral("Retry"));
    auto* label = qobject_cast<QLabel*>(window().content());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Your request was declined."));
    window().actionButton()->click();
    ASSERT_NE(lastRecord(), nullptr);
    EXPECT_EQ(lastRecord()->intForKey(kQDInitDialogKeyAction), kQDInitDialogActionSessionSelectRetry);
}

TEST_F(InitDialogWindow, EscAndEnterFollowThePage) {
    // Before any page, Esc does nothing.
    QTest::keyClick(window().dialog(), Qt::Key_Escape);
    EXPECT_EQ(target_.cancels + target_.closes, 0);
    window().showSSHPasswordPage();
    QTest::keyClick(window().dialog(), Qt::Key_Escape);
    EXPECT_EQ(target_.cancels, 1);
    window().showErrorPage(NSTR("x"), false);
    QTest::keyClick(window().dialog(), Qt::Key_Escape);
    EXPECT_EQ(target_.closes, 1);
    EXPECT_FALSE(window().dialog()->isVisible());  // a rejected dialog hides itself
    window().showErrorPage(NSTR("x"), false);
    QTest::keyClick(window().dialog(), Qt::Key_Return);  // Close is the default button
    EXPECT_EQ(target_.closes, 2);
    window().showErrorPage(NSTR("x"), true);
    QTest::keyClick(window().dialog(), Qt::Key_Return);  // Reconnect is
    ASSERT_EQ(target_.records.size(), 1u);
    EXPECT_EQ(lastRecord()->intForKey(kQDInitDialogKeyAction), kQDInitDialogActionReconnect);
    // Closing by the controller is no rejection.
    window().showConnectingPage();
    window().closeDialog();
    EXPECT_FALSE(window().dialog()->isVisible());
    EXPECT_EQ(target_.cancels, 1);
    window().showErrorPage(NSTR("later"), false);
    EXPECT_TRUE(window().dialog()->isVisible());
}

TEST_F(InitDialogWindow, CredentialAnswersCarryTheFieldsAndDisableThePage) {
    settings_->setPlainUsernamePassword(NSTR("plain-user"), nullptr);
    struct Case {
        const char* name;
        std::function<void(QDQtInitDialogController&)> show;
        std::function<void(QWidget*)> fill;
        int action;
        std::vector<std::pair<NString*, const char*>> strings;
        std::vector<std::pair<NString*, int>> ints;
    } cases[] = {
        {"security type",
         [](auto& w) { w.showSecurityPage(typeArray({259}).get()); },
         [](QWidget* page) {
             QTest::keyClicks(static_cast<QDPasswordRequester*>(page)->passwordField(),
                              QStringLiteral("pw1"));
         },
         kQDInitDialogActionSecurityDataReady,
         {{kQDInitDialogKeyUsername, "plain-user"}, {kQDInitDialogKeyPassword, "pw1"}},
         {{kQDInitDialogKeySelectedSecurityType, 259}}},
        {"SSH passphrase",
         [](auto& w) { w.showSSHPassphrasePage(); },
         [](QWidget* page) {
             QTest::keyClicks(static_cast<QDSSHPasswordRequester*>(page)->secretField(),
                              QStringLiteral("phrase"));
         },
         kQDInitDialogActionSSHKeyPassphraseReady,
         {{kQDInitDialogKeyPassword, "phrase"}},
         {}},
        {"SSH password",
         [](auto& w) { w.showSSHPasswordPage(); },
         [](QWidget* page) {
             QTest::keyClicks(static_cast<QDSSHPasswordRequester*>(page)->secretField(),
                              QStringLiteral("pw2"));
         },
         kQDInitDialogActionSSHPasswordReady,
         {{kQDInitDialogKeyPassword, "pw2"}},
         {}},
        {"RDP",
         [](auto& w) { w.showRDPAuthPage(NSTR("rdp-user"), NSTR("rdp-pw"), NSTR("CORP"), false); },
         [](QWidget*) {},
         kQDInitDialogActionRDPAuthDataReady,
         {{kQDInitDialogKeyUsername, "rdp-user"},
          {kQDInitDialogKeyPassword, "rdp-pw"},
          {kQDInitDialogKeyDomain, "CORP"}},
         {}},
        {"RD gateway",
         [](auto& w) { w.showRDPAuthPage(NSTR("gw-user"), nullptr, nullptr, true); },
         [](QWidget*) {},
         kQDInitDialogActionRDPGatewayAuthDataReady,
         {{kQDInitDialogKeyUsername, "gw-user"},
          {kQDInitDialogKeyPassword, ""},
          {kQDInitDialogKeyDomain, ""}},
         {}},
        {"own protocol",
         [](auto& w) { w.showQDPAuthPage(typeArray({6}).get()); },
         [](QWidget* page) {
             auto* requester = static_cast<QDQDPPasswordRequester*>(page);
             QTest::keyClicks(requester->usernameField(), QStringLiteral("qdp-user"));
             QTest::keyClicks(requester->passwordField(), QStringLiteral("pw3"));
         },
         kQDInitDialogActionQDPDataReady,
         {{kQDInitDialogKeyUsername, "qdp-user"}, {kQDInitDialogKeyPassword, "pw3"}},
         {{kQDInitDialogKeySelectedAuthType, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A window of its own: user names answered on one page are proposed on the next.
        window_.reset();
        target_.records.clear();
        c.show(window());
        QWidget* page = window().content();
        c.fill(page);
        ASSERT_TRUE(window().actionButton()->isEnabled());
        window().actionButton()->click();
        ASSERT_EQ(target_.records.size(), 1u);
        NDictionary* record = lastRecord();
        EXPECT_EQ(record->intForKey(kQDInitDialogKeyAction), c.action);
        for (const auto& [key, value] : c.strings)
            EXPECT_EQ(text(record->stringForKey(key).get()), value) << utf8(key);
        for (const auto& [key, value] : c.ints) EXPECT_EQ(record->intForKey(key), value) << utf8(key);
        EXPECT_NE(record->objectForKeyNoRetain(kQDInitDialogKeyStoreAuth), nullptr);
        // A second click sends nothing: the button and the page's controls stay disabled.
        EXPECT_FALSE(window().actionButton()->isEnabled());
        window().actionButton()->click();
        QTest::keyClick(window().dialog(), Qt::Key_Return);
        EXPECT_EQ(target_.records.size(), 1u);
        for (QLineEdit* field : page->findChildren<QLineEdit*>()) {
            EXPECT_FALSE(field->isEnabled());
        }
    }
}

TEST_F(InitDialogWindow, ConnectIsEnabledOnlyForValidInput) {
    window().showSSHPasswordPage();
    EXPECT_FALSE(window().actionButton()->isEnabled());
    auto* ssh = static_cast<QDSSHPasswordRequester*>(window().content());
    QTest::keyClicks(ssh->secretField(), QStringLiteral("x"));
    EXPECT_TRUE(window().actionButton()->isEnabled());
    window().showSecurityPage(typeArray({30}).get());
    EXPECT_FALSE(window().actionButton()->isEnabled());  // macOS login needs a user name
    auto* vnc = static_cast<QDPasswordRequester*>(window().content());
    QTest::keyClicks(vnc->usernameField(), QStringLiteral("me"));
    EXPECT_TRUE(window().actionButton()->isEnabled());
    window().showRDPAuthPage(nullptr, nullptr, nullptr, false);
    EXPECT_FALSE(window().actionButton()->isEnabled());
}

TEST_F(InitDialogWindow, RDPFormsRememberTheirOwnUserNames) {
    auto answer = [&](const char* username, bool gateway) {
        window().showRDPAuthPage(NSTR("given"), nullptr, nullptr, gateway);
        auto* rdp = static_cast<QDRDPPasswordRequester*>(window().content());
        rdp->usernameField()->setText(QString::fromUtf8(username));
        window().actionButton()->click();
    };
    auto proposed = [&](bool gateway) {
        window().showRDPAuthPage(NSTR("passed-by-connection"), nullptr, nullptr, gateway);
        return static_cast<QDRDPPasswordRequester*>(window().content())->username();
    };
    EXPECT_EQ(proposed(false), QStringLiteral("passed-by-connection"));
    answer("A", true);
    answer("B", false);
    EXPECT_EQ(proposed(true), QStringLiteral("A"));
    EXPECT_EQ(proposed(false), QStringLiteral("B"));
    // The security-type page proposes the last user name too.
    window().showSecurityPage(typeArray({259}).get());
    EXPECT_EQ(static_cast<QDPasswordRequester*>(window().content())->username(), QStringLiteral("B"));
}

TEST_F(InitDialogWindow, SessionAnswers) {
    NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
    entry->setObjectForKey(NSTR("alice"), kQDSessionEntryName);
    entry->setObjectForKey(NSTR("s-7"), kQDSessionEntrySessionID);
    window().showQDPSessionSelectPage(NArray::arrayWithObject(entry.get()).get());
    auto* list = static_cast<QDQDPSessionSelectRequester*>(window().content());
    list->sessionButtons()[0]->click();
    ASSERT_EQ(target_.records.size(), 1u);
    EXPECT_EQ(lastRecord()->intForKey(kQDInitDialogKeyAction), kQDInitDialogActionQDPSessionSelected);
    EXPECT_EQ(text(lastRecord()->stringForKey(kQDInitDialogKeySessionID).get()), "s-7");
    EXPECT_FALSE(list->sessionButtons()[0]->isEnabled());

    for (bool guest : {true, false}) {
        window().showSessionSelectPage(NSTR("alice"), NSTR("bob"), true, false);
        auto* choice = static_cast<QDSessionSelectRequester*>(window().content());
        (guest ? choice->guestButton() : choice->virtualDisplayButton())->click();
        EXPECT_EQ(lastRecord()->intForKey(kQDInitDialogKeyAction),
                  guest ? kQDInitDialogActionSessionSelectGuest : kQDInitDialogActionSessionSelectVirtual);
        EXPECT_FALSE(choice->guestButton()->isEnabled() || choice->virtualDisplayButton()->isEnabled());
    }
    window().showRDPCertificatePage(NSTR("h"), nullptr);
    window().actionButton()->click();
    EXPECT_EQ(lastRecord()->intForKey(kQDInitDialogKeyAction), kQDInitDialogActionRDPCertificateAccepted);
    EXPECT_TRUE(window().actionButton()->isEnabled());  // Accept disables nothing
}

TEST_F(InitDialogWindow, AnAnswerMayReplaceThePageAtOnce) {
    // A controller that answers a session choice by showing the next page while the click is delivered.
    target_.onAnswer = [&](NDictionary*) { window().showConnectingPage(); };
    NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
    entry->setObjectForKey(NSTR("s-1"), kQDSessionEntrySessionID);
    window().showQDPSessionSelectPage(NArray::arrayWithObject(entry.get()).get());
    auto* list = static_cast<QDQDPSessionSelectRequester*>(window().content());
    QTest::mouseClick(list->sessionButtons()[0], Qt::LeftButton);
    EXPECT_EQ(target_.records.size(), 1u);
    EXPECT_EQ(window().content(), nullptr);
    EXPECT_EQ(window().headingLabel()->text(), QStringLiteral("Connecting..."));
}

TEST_F(InitDialogWindow, ErrorMessageLayoutAndPlainText) {
    struct Case {
        QString message;
        bool leftAligned;
    } cases[] = {
        {QStringLiteral("Short."), false},
        {QStringLiteral("First line.\nSecond line."), true},
        {QString(200, QLatin1Char('w')), true},
        {QStringLiteral("<b>not bold</b>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        window().showErrorPage(nstr(c.message).get(), true);
        QLabel* label = window().content()->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.message);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->wordWrap());
        EXPECT_EQ(bool(label->alignment() & Qt::AlignLeft), c.leftAligned);
        auto* row = qobject_cast<QHBoxLayout*>(window().content()->layout());
        ASSERT_NE(row, nullptr);
        int spacers = 0;
        for (int i = 0; i < row->count(); ++i)
            if (QSpacerItem* spacer = row->itemAt(i)->spacerItem()) {
                ++spacers;
                EXPECT_EQ(spacer->sizeHint(), QSize(20, 1));
            }
        EXPECT_EQ(spacers, c.leftAligned ? 2 : 0);
    }
    // The authentication-failed page shows the code's message as text, left-aligned when it has lines.
    window().showAuthFailedPage(-1, NSTR("<i>line one</i>\nline two"));
    auto* label = qobject_cast<QLabel*>(window().content());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    NRef<NString> expected = errorDescriptionForCode(-1, NSTR("<i>line one</i>\nline two"));
    EXPECT_EQ(label->text(), qstr(expected.get()));
    EXPECT_EQ(bool(label->alignment() & Qt::AlignLeft), label->text().contains(QLatin1Char('\n')));
}

TEST_F(InitDialogWindow, ProgressOnlyOnTheProgressPage) {
    window().setProgressValue(50);  // no page: nothing
    window().showProgressPage(NSTR("Loading..."));
    ASSERT_NE(window().progressBar(), nullptr);
    EXPECT_EQ(window().progressBar()->value(), 0);
    window().setProgressValue(40);
    EXPECT_EQ(window().progressBar()->value(), 40);
    window().showErrorPage(NSTR("x"), false);
    EXPECT_EQ(window().progressBar(), nullptr);
    window().setProgressValue(70);
    EXPECT_EQ(window().progressBar(), nullptr);
}

TEST_F(InitDialogWindow, ComputersThatSaveNothingOfferNoSaveSwitch) {
    for (bool saveNothing : {false, true}) {
        SCOPED_TRACE(saveNothing);
        (void)settings_->setObjectForKey(NNumber::numberWithBool(saveNothing).get(),
                                         NSTR("settings.doNotSaveSettings"));  // always accepted
        window().showSecurityPage(typeArray({2}).get());
        EXPECT_EQ(static_cast<QDPasswordRequester*>(window().content())->saveSwitch() != nullptr,
                  !saveNothing);
        window().showQDPAuthPage(typeArray({5}).get());
        EXPECT_EQ(static_cast<QDQDPPasswordRequester*>(window().content())->saveSwitch() != nullptr,
                  !saveNothing);
        window().showRDPAuthPage(nullptr, nullptr, nullptr, false);
        EXPECT_EQ(static_cast<QDRDPPasswordRequester*>(window().content())->saveSwitch() != nullptr,
                  !saveNothing);
    }
}

}  // namespace
