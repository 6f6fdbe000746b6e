// The Dispatcher's conversation with its sessions, on fake server connections, dialogs and viewers:
// failures and their error pages, the viewer made at the end of the initial phase, the saves when the
// first frame arrives, reconnect rules, focus and the input lock, keyboard relays, and the routing of
// every connect-progress answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/DispatcherTestSupport.h"
#include "app/QDInitDialogWindowController.h"
#include "dialogs/QDInitDialogKeys.h"
#include "dialogs/QDQtInitDialogController.h"
#include "foundation/containers/NNumber.h"
#include "foundation/thread/NNotificationCenter.h"
#include "settings/RFBSettings.h"

namespace dispatchertest {
namespace {

NRef<NArray> ints(std::initializer_list<int32_t> values) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (int32_t v : values) array->addObject(NNumber::numberWithInt(v).get());
    return array;
}

class DispatcherCallbackTest : public DispatcherFixture {
protected:
    void SetUp() override {
        DispatcherFixture::SetUp();
        if (HasFatalFailure()) return;
        QDDispatcher::Hooks hooks;
        hooks.showAlert = [this](NString* title, NString* body, NString*, NString*) {
            alerts_.push_back(text(title) + ": " + text(body));
            return 1;
        };
        hooks.activateMainWindow = [] {};
        hooks.setGlobalInputLock = [this](bool on) { lockStates_.push_back(on); };
        hooks.capsLockState = [this] { return capsLock_; };
        hooks.addWindowToWindowsMenu = [](QDSessionViewer*) { logCall("menu: add"); };
        hooks.removeWindowFromWindowsMenu = [](QDSessionViewer*) { logCall("menu: remove"); };
        dispatcher_->setHooks(hooks);
    }

    // Opens a session of a stored computer; its fake is named after the index.
    FakeServerConnection* open(const char* uid) {
        dispatcher_->connectToServer(str(uid).get());
        uint64_t index = recordCount() - 1;
        FakeServerConnection* session = fake(index);
        if (session) session->name = "s" + std::to_string(index);
        callLog().clear();
        return session;
    }
    // The session reached its initial phase's end: it has a viewer.
    FakeViewer* withViewer(uint64_t index) {
        dispatcher_->connectionDidFinishInitialization(fake(index));
        return ncast<FakeViewer>(record(index)->viewer().get());
    }

    std::vector<bool> lockStates_;
    bool capsLock_ = false;
};

// ---- failures ----

TEST_F(DispatcherCallbackTest, FailureShowsErrorPageWithReconnectByCode) {
    struct Case {
        int32_t code;
        bool playing;
        bool reconnect;
    };
    const Case cases[] = {
        {-2, false, true},
        {-10014, false, false},  // token expired
        {-10117, false, false},  // agent too old
        {-2, true, false},       // a recording cannot be reconnected
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FakeServerConnection* session = open(kAlphaUid);
        ASSERT_TRUE(session);
        session->playing = c.playing;
        dispatcher_->connectionDidFail(session, c.code);
        ASSERT_EQ(recordCount(), 1u) << "a failed record stays with its error page";
        const std::string page = dialog(0)->pages.back();
        EXPECT_EQ(page.rfind(c.reconnect ? "error+reconnect " : "error ", 0), 0u) << page;
        EXPECT_GT(page.size(), std::string("error ").size() + 1) << "the page carries a message";
        EXPECT_EQ(callLog().front(), "s0: cleanupFileTransfer");
        dispatcher_->initDialogClose(dialog(0));
        EXPECT_EQ(recordCount(), 0u);
    }
}

TEST_F(DispatcherCallbackTest, FailureWithCodeZeroDropsQuietly) {
    FakeServerConnection* session = open(kAlphaUid);
    dispatcher_->connectionDidFail(session, 0);
    EXPECT_EQ(recordCount(), 0u);
    EXPECT_TRUE(alerts_.empty());
}

TEST_F(DispatcherCallbackTest, FailureWithViewerClosesItAfterTheErrorAndLeavesNoActiveConnection) {
    FakeServerConnection* session = open(kAlphaUid);
    NRef<FakeViewer> viewer(withViewer(0));
    ASSERT_TRUE(viewer);
    dispatcher_->connectionDidFocus(session);
    ASSERT_EQ(dispatcher_->activeConnection(), record(0));
    int pagesBeforeClose = -1;
    FakeViewer::onClose() = [&](FakeViewer*) {
        pagesBeforeClose = static_cast<int>(dialog(0)->pages.size());
    };
    dispatcher_->connectionDidFail(session, -2);
    EXPECT_EQ(viewer->closed, 1);
    EXPECT_EQ(pagesBeforeClose, static_cast<int>(dialog(0)->pages.size()))
        << "error page shown before the close";
    EXPECT_EQ(dispatcher_->activeConnection(), nullptr);
}

TEST_F(DispatcherCallbackTest, FailureWithoutViewerHidesAnRDPControl) {
    FakeServerConnection* session = open(kDeltaUid);
    dispatcher_->connectionDidFail(session, -2);
    EXPECT_EQ(callLog(), (std::vector<std::string>{"s0: cleanupFileTransfer", "s0: hideRDPControl"}));
}

TEST_F(DispatcherCallbackTest, ViewerWindowClosedDropsUnlessTheSessionFailed) {
    struct Case {
        int32_t state;
        bool terminating;
        bool dropped;
    };
    const Case cases[] = {{13, false, true},
                          {kQDServerConnectionFailed, false, false},
                          {kQDServerConnectionFailed, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state * 10 + c.terminating);
        FakeServerConnection* session = open(kAlphaUid);
        NRef<FakeViewer> viewer(withViewer(0));
        session->state_ = c.state;
        dispatcher_->setTerminating(c.terminating);
        lockStates_.clear();
        dispatcher_->viewerWindowDidClose(session, nullptr);
        EXPECT_EQ(lockStates_, std::vector<bool>{false});
        EXPECT_EQ(recordCount(), c.dropped ? 0u : 1u);
        if (!c.dropped) {
            EXPECT_EQ(viewer->cleanedUp, 1);
            EXPECT_FALSE(record(0)->viewer());
            dispatcher_->initDialogCancel(dialog(0));
        }
        dispatcher_->setTerminating(false);
    }
}

TEST_F(DispatcherCallbackTest, ViewerFailureShowsReconnectableError) {
    FakeServerConnection* session = open(kAlphaUid);
    NRef<FakeViewer> viewer(withViewer(0));
    dispatcher_->viewerDidFail(session, str("no GPU").get());
    EXPECT_EQ(viewer->closed, 1);
    EXPECT_EQ(dialog(0)->pages.back(), "error+reconnect no GPU");
}

// ---- initial phase and first frame ----

TEST_F(DispatcherCallbackTest, ViewerIsCreatedWhenTheInitialPhaseEnds) {
    struct Case {
        bool observe;
        bool playing;
        const char* page;
    };
    const Case cases[] = {{false, false, "progress Receiving screen..."},
                          {true, false, "progress Receiving screen..."},
                          {false, true, "progress Loading..."}};
    for (const Case& c : cases) {
        FakeServerConnection* session = open(kAlphaUid);
        record(0)->setFlags(c.observe ? QDConnectionFlagObserve : 0);
        session->playing = c.playing;
        EXPECT_FALSE(record(0)->viewer());
        NRef<FakeViewer> viewer(withViewer(0));
        ASSERT_TRUE(viewer);
        EXPECT_EQ(viewer->session, session);
        EXPECT_EQ(viewer->initialized, std::vector<bool>{c.observe});
        EXPECT_EQ(dialog(0)->pages.back(), c.page);
        dispatcher_->dropConnection(record(0), nullptr);
    }
}

class NotificationProbe : public NObject {
public:
    std::function<void()> action;
    void received(NRef<NNotification>) {
        if (action) action();
    }
};

TEST_F(DispatcherCallbackTest, GatewayCredentialsAreSavedBeforeTheServerSettings) {
    FakeServerConnection* session = open(kTunnelUid);
    NRef<SSHServerSettings> ssh = SSHServerSettings::itemWithKeychain(keychain_.get());
    ASSERT_TRUE(ssh);
    session->ssh = ssh;
    dispatcher_->initDialogSSHPasswordReady(dialog(0), str("jump-secret").get(), true);
    EXPECT_TRUE(record(0)->flags() & QDConnectionFlagSaveGatewayCredentials);
    EXPECT_EQ(callLog().back(), "s0: setSSHPassword jump-secret 1");

    session->becomeConnected();
    session->settings()->setName(str("Tunnel renamed").get());
    std::vector<std::string> namesAtTunnelNotice;
    NRef<NotificationProbe> probe = nnew<NotificationProbe>();
    probe->action = [&] { namesAtTunnelNotice.push_back(text(storedOnDisk(kTunnelUid)->name().get())); };
    NNotificationCenter::defaultCenter()->addObserver(probe.get(), &NotificationProbe::received,
                                                      NSTR("tunnelListChanged"), nullptr);
    callLog().clear();
    dispatcher_->connectionDidFetchFramebuffer(session);
    NNotificationCenter::defaultCenter()->removeObserver(probe.get(), nullptr, nullptr);

    EXPECT_EQ(namesAtTunnelNotice, std::vector<std::string>{"Tunnel"}) << "SSH server saved first";
    EXPECT_TRUE(storage_->sshServerWithUid(ssh->uid().get(), true)) << "the SSH server entry was written";
    EXPECT_EQ(text(storedOnDisk(kTunnelUid)->name().get()), "Tunnel renamed");
    EXPECT_EQ(dialog(0)->pages.back(), "close");
    EXPECT_EQ(callLog(), (std::vector<std::string>{"s0: attachViewer", "s0: continueWithInit"}));
}

// The session works on settings of its own, which learn the security type and the password typed into
// the requester while the connection's settings do not: the first frame stores the session's.
TEST_F(DispatcherCallbackTest, FirstFrameStoresWhatTheSessionLearnt) {
    FakeServerConnection* session = open(kAlphaUid);
    NRef<RFBServerSettings> own = RFBServerSettings::settingsCopy(session->settings().get());
    RFBSettings* learnt = ncast<RFBSettings>(own.get());
    ASSERT_TRUE(learnt);
    learnt->setSecurityType(kRFBSecurityVNCPassword);
    learnt->setVNCPassword(str("typed").get());
    learnt->setNeedStoreAuth(true);
    session->remoteSettings = own;
    session->becomeConnected();
    dispatcher_->connectionDidFetchFramebuffer(session);
    NRef<RFBServerSettings> onDisk = storedOnDisk(kAlphaUid);
    RFBSettings* stored = ncast<RFBSettings>(onDisk.get());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->securityType(), kRFBSecurityVNCPassword);
    EXPECT_EQ(text(stored->vncPassword()), "typed");
}

TEST_F(DispatcherCallbackTest, FirstFrameOfAnUnsavedSessionStoresNothing) {
    FakeServerConnection* session = open(kAlphaUid);
    session->becomeConnected();
    session->settings()->setName(str("Alpha renamed").get());
    (void)session->settings()->setObjectForKey(NNumber::numberWithBool(true).get(),
                                               kQDDispatcherDoNotSaveKey);
    dispatcher_->connectionDidFetchFramebuffer(session);
    EXPECT_EQ(text(storedOnDisk(kAlphaUid)->name().get()), "Alpha");
}

// ---- reconnect ----

TEST_F(DispatcherCallbackTest, ReconnectClearsCredentialsOnlyAfterAnAuthFailure) {
    struct Case {
        int32_t state;
        bool cleared;
    };
    const Case cases[] = {
        {kQDServerConnectionAuthFailed, true}, {kQDServerConnectionFailed, false}, {13, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        FakeServerConnection* session = open(kAlphaUid);
        RFBSettings* settings = ncast<RFBSettings>(session->settings().get());
        ASSERT_TRUE(settings);
        settings->setVNCPassword(str("vnc-secret").get());
        session->state_ = c.state;
        const size_t established = session->established.size();
        dispatcher_->initDialogReconnect(dialog(0));
        EXPECT_EQ(settings->hasVNCPassword(), !c.cleared);
        EXPECT_EQ(session->established.size(), established + 1);
        EXPECT_TRUE(record(0)->flags() & QDConnectionFlagReconnect);
        EXPECT_EQ(dialog(0)->pages.back(), "reconnecting");
        dispatcher_->dropConnection(record(0), nullptr);
    }
}

// ---- focus, input lock and relays ----

TEST_F(DispatcherCallbackTest, FocusTurnsTheLockOnAndUnfocusOfTheActiveOneTurnsItOff) {
    FakeServerConnection* first = open(kAlphaUid);
    FakeServerConnection* second = open(kDeltaUid);
    withViewer(0);
    withViewer(1);
    capsLock_ = true;
    callLog().clear();
    dispatcher_->connectionDidFocus(first);
    EXPECT_EQ(dispatcher_->activeConnection(), record(0));
    EXPECT_EQ(callLog(), std::vector<std::string>{"s0: capsLock 010"});
    dispatcher_->connectionDidUnfocus(second);
    EXPECT_EQ(dispatcher_->activeConnection(), record(0)) << "another session's unfocus keeps the active one";
    dispatcher_->connectionDidUnfocus(first);
    EXPECT_EQ(dispatcher_->activeConnection(), nullptr);
    dispatcher_->connectionDidFocus(second);
    dispatcher_->disableGlobalInputLock();
    EXPECT_EQ(lockStates_, (std::vector<bool>{true, false, false, true, false}));
}

TEST_F(DispatcherCallbackTest, PressesGoToTheActiveSessionAndReleasesToAll) {
    FakeServerConnection* first = open(kAlphaUid);
    open(kDeltaUid);
    withViewer(0);
    withViewer(1);
    // Without an active session nothing is pressed anywhere.
    dispatcher_->capsLockStateChanged(QDCapsLockChange::key(true, true));
    dispatcher_->modifierStateChanged(str("modifier_ctrl").get(), true);
    EXPECT_FALSE(dispatcher_->relayKeyEvent(0x61));
    EXPECT_TRUE(callLog().empty());

    dispatcher_->connectionDidFocus(first);
    callLog().clear();
    struct Case {
        std::function<void()> relay;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {[&] { dispatcher_->modifierStateChanged(str("modifier_ctrl").get(), true); },
         {"s0: modifier modifier_ctrl 1"}},
        {[&] { dispatcher_->modifierStateChanged(str("modifier_ctrl").get(), false); },
         {"s0: modifier modifier_ctrl 0", "s1: modifier modifier_ctrl 0"}},
        {[&] { dispatcher_->capsLockStateChanged(QDCapsLockChange::key(true, true)); }, {"s0: capsLock 111"}},
        {[&] { dispatcher_->capsLockStateChanged(QDCapsLockChange::key(false, false)); },
         {"s0: capsLock 001", "s1: capsLock 001"}},
        {[&] { dispatcher_->relayXKeysym(0x41, nullptr, QDKeysymAction::press()); }, {"s0: keysym 65 01"}},
        {[&] { dispatcher_->relayUnicodeString(str("é").get()); }, {"s0: unicode é"}},
        {[&] { dispatcher_->relayUnicodeString(nullptr); }, {}},
        {[&] { EXPECT_TRUE(dispatcher_->relayKeyEvent(0x62)); }, {"s0: keyWithModifiers 98"}},
    };
    for (const Case& c : cases) {
        callLog().clear();
        c.relay();
        EXPECT_EQ(callLog(), c.calls);
    }
}

TEST_F(DispatcherCallbackTest, RelaysWithoutSessionsDoNothing) {
    EXPECT_FALSE(dispatcher_->relayKeyEvent(0x61));
    dispatcher_->capsLockStateChanged(QDCapsLockChange::key(false, false));
    EXPECT_FALSE(dispatcher_->isActiveConnectionInRawKeyboardMode());
    EXPECT_FALSE(dispatcher_->isLocalModifier(str("modifier_alt").get()));
}

TEST_F(DispatcherCallbackTest, QueriesAskTheActiveSession) {
    FakeServerConnection* first = open(kAlphaUid);
    withViewer(0);
    first->keyboardMode_ = 1;
    first->suppressedModifier = "modifier_alt";
    EXPECT_FALSE(dispatcher_->isActiveConnectionInRawKeyboardMode()) << "no active session yet";
    dispatcher_->connectionDidFocus(first);
    EXPECT_TRUE(dispatcher_->isActiveConnectionInRawKeyboardMode());
    EXPECT_TRUE(dispatcher_->isLocalModifier(str("modifier_alt").get()));
    EXPECT_FALSE(dispatcher_->isLocalModifier(str("modifier_ctrl").get()));
}

TEST_F(DispatcherCallbackTest, DeactivationReleasesTheLockOfSessionsWithViewersOnly) {
    open(kAlphaUid);
    open(kDeltaUid);
    NRef<FakeViewer> viewer(withViewer(0));
    dispatcher_->applicationDidDeactivate();
    EXPECT_EQ(viewer->inputLockReleased, 1);
    EXPECT_FALSE(record(1)->viewer());
}

TEST_F(DispatcherCallbackTest, RDPConnectionWindowClosedKeepsAFailedRecord) {
    struct Case {
        int32_t state;
        bool terminating;
        bool dropped;
    };
    const Case cases[] = {{13, false, true},
                          {kQDServerConnectionFailed, false, false},
                          {kQDServerConnectionFailed, true, true}};
    for (const Case& c : cases) {
        FakeServerConnection* session = open(kDeltaUid);
        session->hasRemote = true;
        session->state_ = c.state;
        dispatcher_->setTerminating(c.terminating);
        dispatcher_->msrdpConnectionWindowClosed(nullptr, session->remoteConnection().get());
        EXPECT_EQ(recordCount(), c.dropped ? 0u : 1u);
        if (recordCount()) dispatcher_->dropConnection(record(0), nullptr);
        dispatcher_->setTerminating(false);
    }
}

// ---- requests ----

TEST_F(DispatcherCallbackTest, RequestsShowTheirPages) {
    FakeServerConnection* session = open(kDeltaUid);
    struct Case {
        std::function<void()> request;
        std::string page;
    };
    const Case cases[] = {
        {[&] { dispatcher_->requestSecurityType(session, ints({}).get()); },
         "error+reconnect The server does not support known security types."},
        {[&] { dispatcher_->requestSecurityType(session, nullptr); },
         "error+reconnect The server does not support known security types."},
        {[&] { dispatcher_->requestSecurityType(session, ints({2}).get()); }, "security 1"},
        {[&] {
             dispatcher_->requestQDPAuth(session, ints({4, 9}).get());
         },
         "error No available authentication types"},
        {[&] {
             dispatcher_->requestQDPAuth(session, ints({9, 5}).get());
         },
         "qdpAuth 2"},
        {[&] { dispatcher_->requestSSHPassword(session); }, "sshPassword"},
        {[&] { dispatcher_->requestSSHKeyPassphrase(session); }, "sshPassphrase"},
        {[&] { dispatcher_->requestRDPAuth(session, str("bob").get(), nullptr, nullptr); }, "rdpAuth bob"},
        {[&] { dispatcher_->requestRDPGatewayAuth(session, str("gw").get(), nullptr, nullptr); },
         "rdpGatewayAuth gw"},
        {[&] { dispatcher_->requestRDPCertificateAcceptance(session, str("h.example").get(), nullptr); },
         "rdpCertificate h.example"},
        {[&] { dispatcher_->msrdpDialogVisibilityChanged(session, true); }, "hide"},
        {[&] { dispatcher_->msrdpDialogVisibilityChanged(session, false); }, "authenticating"},
        {[&] { dispatcher_->sessionSelectDidFail(session); }, "sessionSelectError"},
        {[&] { dispatcher_->authenticationDidFail(session, -2, nullptr); }, "authFailed -2"},
        {[&] { dispatcher_->connectionFetchingFramebuffer(session, 42); }, "percent 42"},
    };
    for (const Case& c : cases) {
        c.request();
        EXPECT_EQ(dialog(0)->pages.back(), c.page);
    }
    const size_t pages = dialog(0)->pages.size();
    dispatcher_->requestAMTPassword(session);
    EXPECT_EQ(dialog(0)->pages.size(), pages) << "an AMT request shows no page";
}

TEST_F(DispatcherCallbackTest, AppleSecurityRequestFillsStoredCredentials) {
    FakeServerConnection* session = open(kAlphaUid);
    QDDispatcher::Hooks hooks;
    hooks.appleCredentials = [](RFBServerSettings*, NRef<NString>* user, NRef<NString>* password) {
        *user = str("mac-user");
        *password = str("mac-pass");
        return NResultOK;
    };
    dispatcher_->setHooks(hooks);
    dispatcher_->requestSecurityType(session, ints({2, 30}).get());
    RFBSettings* settings = ncast<RFBSettings>(session->settings().get());
    EXPECT_EQ(text(settings->appleUsername().get()), "mac-user");
    EXPECT_EQ(dialog(0)->pages.back(), "security 2");
}

TEST_F(DispatcherCallbackTest, EventsOfUnknownSessionsAreIgnored) {
    NRef<FakeServerConnection> stray = nnew<FakeServerConnection>();
    dispatcher_->connectionDidFail(stray.get(), -2);
    dispatcher_->requestSSHPassword(stray.get());
    dispatcher_->connectionDidFinishInitialization(stray.get());
    NRef<FakeInitDialog> strayDialog = nnew<FakeInitDialog>();
    dispatcher_->initDialogReconnect(strayDialog.get());
    dispatcher_->initDialogCancel(strayDialog.get());
    EXPECT_TRUE(callLog().empty());
    EXPECT_TRUE(strayDialog->pages.empty());
}

// ---- the dialog controller's answers ----

NRef<NDictionary> action(int32_t code, std::initializer_list<std::pair<const char*, NRef<NObject>>> values) {
    NRef<NMutableDictionary> record = NMutableDictionary::dictionary();
    record->setObjectForKey(NNumber::numberWithInt(code).get(), kQDInitDialogKeyAction);
    for (const auto& v : values) record->setObjectForKey(v.second.get(), str(v.first).get());
    return record;
}

TEST_F(DispatcherCallbackTest, EveryDialogActionReachesItsOperation) {
    FakeServerConnection* session = open(kAlphaUid);
    ASSERT_TRUE(session);
    NRef<NObject> yes = NNumber::numberWithBool(true);
    struct Case {
        NRef<NDictionary> record;
        std::vector<std::string> calls;
        std::string page;  // the dialog's last page afterwards ("" for unchanged)
    };
    const Case cases[] = {
        {action(1, {{"selectedSecurityType", NNumber::numberWithInt(2)},
                    {"username", str("u")},
                    {"password", str("p")},
                    {"storeAuth", yes}}),
         {"s0: setSecurity 2 u p 1"},
         ""},
        {action(2, {{"password", str("phrase")}}), {"s0: setSSHKeyPassphrase phrase 0"}, ""},
        {action(3, {{"password", str("pw")}, {"storeAuth", yes}}), {"s0: setSSHPassword pw 1"}, ""},
        {action(4, {}), {}, ""},
        {action(5, {}), {"s0: selectSession 0"}, ""},
        {action(6, {}), {"s0: selectSession 1"}, ""},
        {action(7, {}), {"s0: continueWithInit"}, ""},
        {action(8, {{"username", str("ru")}, {"password", str("rp")}, {"domain", str("rd")}}),
         {"s0: setRDPCredentials ru rp rd 0"},
         ""},
        {action(9, {}), {"s0: acceptRDPCertificate"}, "connecting"},
        {action(
             10,
             {{"username", str("gu")}, {"password", str("gp")}, {"domain", str("gd")}, {"storeAuth", yes}}),
         {"s0: setRDPGatewayCredentials gu gp gd 1"},
         ""},
        {action(11, {{"selectedAuthType", NNumber::numberWithInt(5)},
                     {"username", str("qu")},
                     {"password", str("qp")}}),
         {"s0: setQDPCredentials 5 qu qp 0"},
         ""},
        {action(12, {{"sessionID", str("console-1")}}), {"s0: selectQDPSession console-1"}, ""},
        {action(13, {}), {}, ""},
        {action(-1, {}), {}, ""},
        {action(0, {}), {}, "reconnecting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record->intForKey(kQDInitDialogKeyAction));
        callLog().clear();
        dialog(0)->pages.clear();
        dialog(0)->handleDialogAction(c.record.get());
        EXPECT_EQ(callLog(), c.calls);
        if (!c.page.empty()) {
            EXPECT_EQ(dialog(0)->pages.back(), c.page);
        }
    }
    // Missing keys reach the session as null and false.
    callLog().clear();
    dialog(0)->handleDialogAction(action(8, {}).get());
    EXPECT_EQ(callLog(), std::vector<std::string>{"s0: setRDPCredentials <null> <null> <null> 0"});
}

TEST_F(DispatcherCallbackTest, CancelAndCloseDropTheRecord) {
    for (bool cancel : {true, false}) {
        open(kAlphaUid);
        NRef<FakeInitDialog> controller(dialog(0));
        if (cancel)
            controller->cancel();
        else
            controller->closeAction();
        EXPECT_EQ(recordCount(), 0u);
        EXPECT_EQ(controller->pages.back(), "close");
    }
}

TEST(InitDialogSessionList, NamesAndFlags) {
    struct Case {
        const char* domain;
        const char* user;
        const char* longUser;
        const char* id;
        std::string name;
        bool isNew;
    };
    const Case cases[] = {
        {"CORP", "bob", "Bob Builder", "1", "Bob Builder (CORP\\bob)", false},
        {nullptr, "bob", "Bob Builder", "2", "Bob Builder (bob)", false},
        {"CORP", "bob", "bob", "3", "CORP\\bob", false},
        {nullptr, "bob", nullptr, "4", "bob", false},
        {"CORP", "bob", "Bob", "__newSession__", "Create new session", true},
    };
    NRef<NMutableArray> sessions = NMutableArray::array();
    for (const Case& c : cases) {
        NRef<NMutableDictionary> s = NMutableDictionary::dictionary();
        if (c.domain) s->setObjectForKey(str(c.domain).get(), NSTR("domain"));
        if (c.user) s->setObjectForKey(str(c.user).get(), NSTR("username"));
        if (c.longUser) s->setObjectForKey(str(c.longUser).get(), NSTR("longUsername"));
        s->setObjectForKey(str(c.id).get(), NSTR("sessionID"));
        s->setObjectForKey(NNumber::numberWithBool(true).get(), NSTR("isConsole"));
        sessions->addObject(s.get());
    }
    sessions->addObject(str("not a dictionary").get());
    sessions->addObject(NMutableDictionary::dictionary().get());  // no session id: nothing to choose
    NRef<NMutableArray> list = QDInitDialogController::qdpSessionDisplayList(sessions.get());
    ASSERT_EQ(list->count(), std::size(cases));
    for (uint64_t i = 0; i < list->count(); ++i) {
        NDictionary* entry = ncast<NDictionary>(list->objectAtIndexNoRetain(i));
        EXPECT_EQ(text(entry->stringForKey(NSTR("name")).get()), cases[i].name);
        EXPECT_EQ(text(entry->stringForKey(NSTR("sessionID")).get()), cases[i].id);
        EXPECT_EQ(entry->boolForKey(NSTR("isNew")), cases[i].isNew);
        EXPECT_TRUE(entry->boolForKey(NSTR("isConsole")));
        EXPECT_FALSE(entry->boolForKey(NSTR("isRoot")));
    }
    EXPECT_EQ(QDInitDialogController::qdpSessionDisplayList(nullptr)->count(), 0u);
}

}  // namespace
}  // namespace dispatchertest
