// The multi-viewer controller over scripted sessions: which computers it keeps, the start-up order,
// every connection event's item state, reconnects after a failed authentication, the first frame,
// closing, and the observed connection's flags, quality and canceled state.
#include <functional>
#include <string>
#include <vector>

#include "MultiViewerFixture.h"
#include "connection/QDConnectionOptions.h"
#include "settings/QDErrorDescriptions.h"
#include "settings/RFBSettings.h"

namespace mvtest {
namespace {

using ControllerStart = ControllerFixture;

TEST_F(ControllerStart, KeepsVNCAndQDPInOrderAndConnectsOnlyAfterStartReturned) {
    make({computer(kQDConnectionTypeVNC, "vnc"), computer(kQDConnectionTypeRDP, "rdp"),
          computer(kQDConnectionTypeQDP, "qdp")});
    ASSERT_EQ(controller->servers()->count(), 2u);
    ASSERT_TRUE(controller->start());
    EXPECT_EQ(window->activated->intForKey(kQDMVSettingInitialItemsCount), 2);
    EXPECT_DOUBLE_EQ(window->activated->numberForKey(kQDMVSettingGridItemWidth)->doubleValue(), 0.3);
    EXPECT_EQ(item(0).title, "vnc");
    EXPECT_EQ(item(1).title, "qdp");
    EXPECT_EQ(item(1).status, "Connecting...");
    EXPECT_TRUE(item(1).progress);
    EXPECT_EQ(window->emptyMessage, "");
    EXPECT_EQ(window->itemsCount, 2);
    // Nothing is established inside `start`.
    EXPECT_TRUE(ScriptedSession::made().empty());
    ASSERT_TRUE(pumpTill([&] { return ScriptedSession::made().size() == 2; }));
    // Observe-only, no sound, automatic reconnect: exactly these bits.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(session(i)->options(), 0x804008u) << i;
    EXPECT_EQ(kQDConnectionOptionsMultiViewer, 0x804008u);
}

TEST_F(ControllerStart, NoSuitableComputersShowTheMessageAndANullListIsEmpty) {
    struct Case {
        bool nullList;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        window = nnew<FakeWindow>();
        if (c.nullList) {
            make({});
        } else {
            make({computer(kQDConnectionTypeRDP, "rdp")});
        }
        ASSERT_TRUE(controller->start());
        EXPECT_EQ(window->itemsCount, 0);
        EXPECT_EQ(window->emptyMessage,
                  "No suitable computers. You can only observe via TARN or VNC connections.");
        host->held = nullptr;
        controller = nullptr;
    }
}

TEST_F(ControllerStart, AWindowThatCannotActivateClosesAndNothingConnects) {
    window->activates = false;
    make({computer(kQDConnectionTypeVNC, "vnc")});
    EXPECT_FALSE(controller->start());
    EXPECT_FALSE(controller->isStarted());
    EXPECT_EQ(window->closes, 1);
    EXPECT_EQ(controller->connections()->count(), 0u);
    pumpFor(0.1);
    EXPECT_TRUE(ScriptedSession::made().empty());
}

TEST_F(ControllerStart, AComputerNoSessionTakesFailsOnItsItemAndCanBeRetried) {
    factory = NClassFactory::create();  // no session class at all
    make({computer(kQDConnectionTypeVNC, "vnc")});
    ASSERT_TRUE(controller->start());
    ASSERT_TRUE(pumpTill([&] { return action(0) == 2; }));
    EXPECT_TRUE(item(0).error);
    EXPECT_EQ(item(0).status, text(errorDescriptionForCode(NResultFail.code(), nullptr).get()));
    NRef<QDMultiViewerConnection> failed = connection(0);
    controller->itemDoubleClicked(0);
    EXPECT_NE(connection(0).get(), failed.get());
    ASSERT_TRUE(pumpTill([&] { return action(0) == 2 && item(0).error; }));
}

TEST_F(ControllerStart, AWindowClosedBeforeTheConnectionsStartStartsNone) {
    make({computer(kQDConnectionTypeVNC, "vnc")});
    ASSERT_TRUE(controller->start());
    window->close();
    pumpFor(0.1);
    EXPECT_TRUE(ScriptedSession::made().empty());
}

// ---- connection events ----

struct EventRow {
    const char* name;
    std::function<void(ScriptedSession*)> raise;
    std::string status;
    bool progress;
    bool error;
    int action;
};

using ConnectionEvents = ControllerFixture;

TEST_F(ConnectionEvents, EverySessionEventSetsTheItemsStatusAndState) {
    const std::string failure = errorDescriptionForCode(-1, ns("bad line one  more").get())->UTF8String();
    EventRow rows[] = {
        {"error",
         [](ScriptedSession* s) {
             s->failure = ns("bad line one\r\n more");
             s->raiseError(-1);
         },
         failure, false, true, 2},
        {"authenticated", [](ScriptedSession* s) { s->raiseAuthResult(0); }, "Receiving screen", true, false,
         0},
        {"progress", [](ScriptedSession* s) { s->raiseProgress(40); }, "Receiving: 40 %...", true, false, 0},
        {"validated", [](ScriptedSession* s) { s->raiseValidated(); }, "(null)", false, false, 1},
        {"reconnect starting", [](ScriptedSession* s) { s->raiseReconnectStarted(); }, "Reconnecting...",
         true, false, 0},
        {"reconnect finished", [](ScriptedSession* s) { s->raiseReconnectFinished(); }, "(null)", false,
         false, 1},
    };
    for (const EventRow& row : rows) {
        SCOPED_TRACE(row.name);
        window = nnew<FakeWindow>();
        ScriptedSession::made().clear();
        startComputers(1);
        controller->setItemAction(0, 1);  // a state the event must change (or keep, for 1)
        row.raise(session(0));
        ASSERT_TRUE(pumpTill([&] { return item(0).status != "Connecting..."; }));
        EXPECT_EQ(item(0).status, row.status);
        EXPECT_EQ(item(0).progress, row.progress);
        EXPECT_EQ(item(0).error, row.error);
        EXPECT_EQ(action(0), row.action);
        host->held = nullptr;
        controller = nullptr;
    }
}

TEST_F(ConnectionEvents, AuthenticationAndTheFirstFrameResumeTheSessionAndSizeReloadsTheFrame) {
    startComputers(1);
    session(0)->raiseAuthResult(0);
    ASSERT_TRUE(pumpTill([&] { return session(0)->initContinues == 1; }));
    EXPECT_TRUE(connection(0)->isSessionReady());
    session(0)->raiseValidated();
    ASSERT_TRUE(pumpTill([&] { return session(0)->initContinues == 2; }));
    session(0)->raiseSizeChanged();
    ASSERT_TRUE(pumpTill([&] { return item(0).frameReloads == 1; }));
}

TEST_F(ConnectionEvents, RequestsAndTheOtherSessionEventsReachTheItem) {
    struct Row {
        const char* name;
        std::function<void(QDMultiViewerController*, QDMultiViewerConnection*)> call;
        std::string status;
        bool progress;
        bool error;
        int action;
        int queuedType;  // -1: nothing queued
    } rows[] = {
        {"security type", [](auto* c, auto* k) { c->connectionRequestsSecurityType(k, types({2}).get()); },
         "Waiting for authentication", true, false, 0, 0},
        {"session select waiting", [](auto* c, auto* k) { c->connectionSessionSelectWaiting(k); },
         "Waiting for session selection", true, false, 0, -1},
        {"session select",
         [](auto* c, auto* k) { c->connectionRequestsSessionSelect(k, nullptr, true, false); },
         "Waiting for session selection", true, false, 0, 1},
        {"session select failed", [](auto* c, auto* k) { c->connectionSessionSelectFailed(k); },
         "Failed to select a session", false, true, 2, -1},
        {"ssh tunnel", [](auto* c, auto* k) { c->connectionEstablishingSSHTunnel(k); },
         "Establishing SSH tunnel", true, false, 0, -1},
        {"ssh passphrase", [](auto* c, auto* k) { c->connectionRequestsSSHKeyPassphrase(k); },
         "Waiting for SSH key passphrase", true, false, 0, 2},
        {"ssh password", [](auto* c, auto* k) { c->connectionRequestsSSHPassword(k); },
         "Waiting for SSH password", true, false, 0, 3},
        {"qdp auth",
         [](auto* c, auto* k) {
             c->connectionRequestsQDPAuthType(k, types({0, 2, 3}).get());
         },
         "Waiting for authentication", true, false, 0, 4},
        {"qdp session",
         [](auto* c, auto* k) { c->connectionRequestsQDPSessionSelect(k, NArray::array().get()); },
         "Waiting for session selection", true, false, 0, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        window = nnew<FakeWindow>();
        ScriptedSession::made().clear();
        startComputers(1);
        controller->setItemAction(0, 1);
        row.call(controller.get(), connection(0).get());
        EXPECT_EQ(item(0).status, row.status);
        EXPECT_EQ(item(0).progress, row.progress);
        EXPECT_EQ(item(0).error, row.error);
        EXPECT_EQ(action(0), row.action);
        if (row.queuedType < 0) {
            EXPECT_TRUE(window->shown.empty());
        } else {
            ASSERT_EQ(window->shown.size(), 1u);
            EXPECT_EQ(window->lastShown()->intForKey(kQDMVRequestType), row.queuedType);
            EXPECT_EQ(text(window->lastShown()->stringForKey(kQDMVRequestName).get()), "c0");
            EXPECT_TRUE(window->lastShown()->boolForKey(kQDMVRequestUseTheseCredentials));
        }
        host->held = nullptr;
        controller = nullptr;
    }
}

TEST_F(ConnectionEvents, TheAppleUserBecomesTheStatusOnceConnected) {
    startComputers(1);
    NRef<NObject> picture = ns("picture");
    controller->connectionReceivedAppleUserInfo(connection(0).get(), ns("alice").get(), picture.get());
    EXPECT_EQ(window->icons[0].get(), picture.get());
    session(0)->raiseValidated();
    ASSERT_TRUE(pumpTill([&] { return item(0).status == "alice"; }));
}

TEST_F(ConnectionEvents, FailedAuthenticationReconnectsAndDropsTheSharedCredentialOnlyForItsTwoCodes) {
    struct Case {
        int32_t code;
        bool keepsShared;
    } cases[] = {{-2062, false}, {-2061, false}, {-2050, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        window = nnew<FakeWindow>();
        ScriptedSession::made().clear();
        NRef<RFBServerSettings> computerSettings = computer(kQDConnectionTypeVNC, "c0");
        RFBSettings* vnc = ncast<RFBSettings>(computerSettings.get());
        ASSERT_TRUE(vnc);
        vnc->setVNCPassword(ns("secret").get());
        (void)vnc->setObjectForKey(ns("shared-1").get(), kRFBKeyCommonCredentialUID);
        make({computerSettings});
        startAll();
        NRef<ScriptedSession> first(session(0));
        NRef<QDMultiViewerConnection> firstConnection = connection(0);
        first->raiseAuthResult(c.code);
        ASSERT_TRUE(pumpTill([&] { return ScriptedSession::made().size() == 2; }));
        EXPECT_TRUE(first->cancelled);
        EXPECT_TRUE(firstConnection->isCanceled());
        // The dropped connection left every list of its session.
        EXPECT_EQ(first->records(), 0u);
        EXPECT_NE(connection(0).get(), firstConnection.get());
        EXPECT_EQ(item(0).status, "Reconnecting...");
        EXPECT_EQ(action(0), 0);
        NRef<RFBServerSettings> retried = session(0)->serverSettings();
        EXPECT_FALSE(ncast<RFBSettings>(retried.get())->objectForKey(NSTR("vncPassword")));
        EXPECT_EQ(bool(retried->objectForKey(kRFBKeyCommonCredentialUID)), c.keepsShared);
        // The stored computer keeps what it had.
        EXPECT_TRUE(computerSettings->objectForKey(kRFBKeyCommonCredentialUID));
        host->held = nullptr;
        controller = nullptr;
    }
}

TEST_F(ConnectionEvents, TheFirstFrameWakesTheScreenSaverWhenAskedAndNotAfterAReconnect) {
    for (bool moveMouse : {true, false}) {
        SCOPED_TRACE(moveMouse);
        window = nnew<FakeWindow>();
        ScriptedSession::made().clear();
        app->setBoolForKey(moveMouse, kQDMVSettingMoveMouseOnConnect);
        startComputers(1);
        session(0)->raiseValidated();
        ASSERT_TRUE(pumpTill([&] { return action(0) == 1; }));
        session(0)->raiseReconnectStarted();
        session(0)->raiseReconnectFinished();
        ASSERT_TRUE(pumpTill([&] { return connection(0)->isSessionReady(); }));
        const std::vector<std::string> expected =
            moveMouse ? std::vector<std::string>{"0@1,1", "0@0,0"} : std::vector<std::string>{};
        EXPECT_EQ(session(0)->pointer, expected);
        host->held = nullptr;
        controller = nullptr;
    }
}

TEST_F(ConnectionEvents, AfterTheWindowClosedEventsChangeNothingAndTheLastReleaseDropsEverySession) {
    startComputers(2);
    window->close();
    EXPECT_TRUE(controller->isDying());
    EXPECT_EQ(host->removals, 1);
    EXPECT_FALSE(host->held);
    EXPECT_FALSE(controller->window());
    session(0)->raiseProgress(50);
    pumpFor(0.1);
    EXPECT_EQ(item(0).status, "Connecting...");
    NRef<ScriptedSession> a(session(0)), b(session(1));
    controller = nullptr;  // the host let it go: this was the last reference
    EXPECT_TRUE(a->cancelled);
    EXPECT_TRUE(b->cancelled);
    EXPECT_EQ(window->closes, 1);  // closed once, by the user
}

TEST_F(ConnectionEvents, TheLastReleaseWithTheWindowOpenClosesIt) {
    startComputers(1);
    NRef<ScriptedSession> a(session(0));
    host->held = nullptr;
    window->reportsClose = false;
    controller = nullptr;
    EXPECT_EQ(window->closes, 1);
    EXPECT_TRUE(a->cancelled);
}

// ---- the observed connection ----

using ObservedConnection = ControllerFixture;

int32_t bppOf(RFBServerSettings* settings) {
    NRef<NObject> value = settings->objectForKey(kRFBKeyPreferredBpp);
    NNumber* number = ncast<NNumber>(value.get());
    return number ? number->intValue() : -1;
}

TEST_F(ObservedConnection, QualityIsDeferredUntilTheSessionIsReadyAndAppliedAgainAfterEachReconnect) {
    startComputers(1);
    NRef<QDMultiViewerConnection> c = connection(0);
    ScriptedSession* s = session(0);
    c->setQualityLevel(0);
    c->setQualityLevel(2);  // replaces the first
    EXPECT_EQ(c->properties()->intForKey(kQDMVConnectionDeferredQuality), 2);
    EXPECT_TRUE(s->applied.empty());
    s->raiseAuthResult(0);
    ASSERT_TRUE(pumpTill([&] { return s->applied.size() == 1; }));
    EXPECT_EQ(bppOf(s->applied[0].get()), 32);
    s->raiseReconnectStarted();
    ASSERT_TRUE(pumpTill([&] { return !c->isSessionReady(); }));
    c->setQualityLevel(0);
    EXPECT_EQ(s->applied.size(), 1u);
    for (size_t round = 2; round <= 3; ++round) {
        s->raiseReconnectFinished();
        ASSERT_TRUE(pumpTill([&] { return s->applied.size() == round; }));
        EXPECT_EQ(bppOf(s->applied.back().get()), 8);
        s->raiseReconnectStarted();
    }
}

TEST_F(ObservedConnection, QualityMapping) {
    struct Case {
        NString* type;
        int32_t level;
        NString* key;
        std::string expected;
    } cases[] = {
        {kQDConnectionTypeVNC, 0, kRFBKeyPreferredBpp, "8"},
        {kQDConnectionTypeVNC, 1, kRFBKeyPreferredBpp, "32"},
        {kQDConnectionTypeVNC, 2, kRFBKeyPreferredBpp, "32"},
        {kQDConnectionTypeQDP, 0, kQDPKeyQualityLevel, "qdp.qualityLevel.smooth"},
        {kQDConnectionTypeQDP, 7, kQDPKeyQualityLevel, "qdp.qualityLevel.balanced"},
    };
    for (const Case& c : cases) {
        NRef<RFBServerSettings> s = computer(c.type, "x");
        QDMultiViewerConnection::applyQualityLevel(s.get(), c.level);
        NRef<NObject> value = s->objectForKey(c.key);
        EXPECT_EQ(text(value->description().get()), c.expected) << c.level;
    }
}

TEST_F(ObservedConnection, AfterAnErrorLiveOperationsAndLaterEventsAreIgnored) {
    startComputers(1);
    ScriptedSession* s = session(0);
    s->raiseAuthResult(0);
    s->raiseError(-1);
    ASSERT_TRUE(pumpTill([&] { return action(0) == 2; }));
    const std::string failed = item(0).status;
    NRef<QDMultiViewerConnection> c = connection(0);
    EXPECT_TRUE(c->isCanceled());
    c->setQualityLevel(0);
    c->setServerScale(0.5f, 0);
    c->wakeScreensaver();
    s->raiseError(-2);
    s->raiseProgress(10);
    pumpFor(0.1);
    EXPECT_TRUE(s->applied.empty());
    EXPECT_TRUE(s->scales.empty());
    EXPECT_TRUE(s->pointer.empty());
    EXPECT_EQ(item(0).status, failed);
}

TEST_F(ObservedConnection, BeforeEstablishNothingIsThere) {
    NRef<QDMultiViewerConnection> c =
        nnew<QDMultiViewerConnection>(nullptr, computer(kQDConnectionTypeVNC, "x").get(), 1);
    EXPECT_FALSE(c->screenLocking());
    c->setRenderer(nullptr);
    EXPECT_FALSE(c->connection());
}

}  // namespace
}  // namespace mvtest
