// The Dispatcher's connection road on fake session objects (see DispatcherTestSupport.h): flags
// from the default mode and what the computer allows, reuse of open sessions, computers found by a
// scanner, quick connects, file transfer beside a controlling session, and what a drop saves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DispatcherTestSupport.h"
#include "app/QDServerActions.h"
#include "foundation/containers/NNumber.h"
#include "servers/QDServerStorage.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDServerInfo.h"

namespace {

using namespace dispatchertest;

class DispatcherRoad : public DispatcherFixture {};

TEST_F(DispatcherRoad, FlagsFromDefaultModeAndObservability) {
    struct Case {
        const char* uid;
        int32_t mode;
        bool observe;
        bool curtain;
        uint32_t flags;
    };
    const Case cases[] = {
        {kAlphaUid, 1, false, false, 0},
        {kAlphaUid, 0, false, false, QDConnectionFlagObserve},
        {kTarnUid, 0, false, false, QDConnectionFlagObserve},
        {kDeltaUid, 0, false, false, 0},  // RDP cannot be observed
        {kDeltaUid, 1, true, false, 0},
        {kAlphaUid, 1, true, false, QDConnectionFlagObserve},
        {kAlphaUid, 2, false, false, QDConnectionFlagCurtain},
        {kDeltaUid, 2, false, false, QDConnectionFlagCurtain},
        {kAlphaUid, 1, false, true, QDConnectionFlagCurtain},
        {kAlphaUid, 0, false, true, QDConnectionFlagObserve | QDConnectionFlagCurtain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uid) + " mode " + std::to_string(c.mode));
        setMode(c.mode);
        dispatcher_->connect(stored(c.uid).get(), c.observe, c.curtain);
        ASSERT_EQ(recordCount(), 1u);
        EXPECT_EQ(record(0)->flags(), c.flags);
        ASSERT_EQ(fake(0)->established.size(), 1u);
        EXPECT_EQ(fake(0)->established[0].observe, (c.flags & QDConnectionFlagObserve) != 0);
        EXPECT_EQ(fake(0)->established[0].curtain, (c.flags & QDConnectionFlagCurtain) != 0);
        EXPECT_FALSE(fake(0)->established[0].fileTransfer);
        EXPECT_EQ(dialog(0)->connecting, 1);
        // The session works on a copy of the stored computer.
        EXPECT_NE(fake(0)->settings().get(), stored(c.uid).get());
        EXPECT_EQ(text(fake(0)->settings()->serverUid()), c.uid);
        dispatcher_->dropConnection(record(0), nullptr);
        ASSERT_EQ(recordCount(), 0u);
    }
    // establishConnection drops an observe flag the computer does not allow, and shows the
    // reconnecting page for a reconnect.
    setMode(1);
    dispatcher_->connect(stored(kDeltaUid).get(), false, false);
    dispatcher_->establishConnection(record(0), QDConnectionFlagObserve | QDConnectionFlagReconnect);
    EXPECT_EQ(record(0)->flags(), QDConnectionFlagReconnect);
    EXPECT_FALSE(fake(0)->established.back().observe);
    EXPECT_EQ(dialog(0)->reconnecting, 1);
}

TEST_F(DispatcherRoad, ReuseOfOpenSessions) {
    setMode(1);
    NRef<RFBServerSettings> alpha = stored(kAlphaUid);
    // Still connecting: the second request only shows the progress window.
    dispatcher_->connect(alpha.get(), false, false);
    ASSERT_EQ(recordCount(), 1u);
    EXPECT_EQ(dispatcher_->connectionStateForServerUid(str(kAlphaUid).get()), 1);  // controller, state 0
    dispatcher_->connect(alpha.get(), false, false);
    EXPECT_EQ(recordCount(), 1u);
    EXPECT_EQ(dialog(0)->shown, 1);
    // Connected with a viewer: brought to the front; the history is not touched again.
    fake(0)->becomeConnected();
    NRef<FakeViewer> viewer = nnew<FakeViewer>();
    record(0)->setViewer(viewer.get());
    serverList_->clearHistory();
    dispatcher_->connect(alpha.get(), true, true);
    EXPECT_EQ(recordCount(), 1u);
    EXPECT_EQ(viewer->broughtToFront, 1);
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(dispatcher_->connectionStateForServerUid(str(kAlphaUid).get()), 13);
    EXPECT_TRUE(dispatcher_->isServerConnected(str(kAlphaUid).get()));
    EXPECT_FALSE(dispatcher_->isServerConnected(str(kDeltaUid).get()));

    // File transfer beside the controlling session, then reuse of the file-transfer session.
    dispatcher_->connectFileTransfer(alpha.get());
    ASSERT_EQ(recordCount(), 2u);
    EXPECT_EQ(record(1)->flags(), QDConnectionFlagFileTransfer);
    EXPECT_TRUE(fake(1)->established[0].fileTransfer);
    dispatcher_->connectFileTransfer(alpha.get());  // not connected yet: another one
    EXPECT_EQ(recordCount(), 3u);
    fake(2)->becomeConnected(17);
    dispatcher_->connectFileTransfer(alpha.get());
    EXPECT_EQ(recordCount(), 3u);
    EXPECT_EQ(fake(2)->fileTransferWindowShown, 1);
    EXPECT_TRUE(history().empty());  // file-transfer sessions add nothing

    // A controlling session beside a running file-transfer-only one.
    dispatcher_->dropConnection(record(0), nullptr);
    dispatcher_->dropConnection(record(0), nullptr);
    ASSERT_EQ(recordCount(), 1u);
    EXPECT_EQ(record(0)->flags(), QDConnectionFlagFileTransfer);
    dispatcher_->connect(alpha.get(), false, false);
    ASSERT_EQ(recordCount(), 2u);
    EXPECT_EQ(record(1)->flags(), 0u);

    // The four-argument connect with file transfer goes the file-transfer way.
    dispatcher_->connect(stored(kTarnUid).get(), false, false, true);
    ASSERT_EQ(recordCount(), 3u);
    EXPECT_EQ(record(2)->flags(), QDConnectionFlagFileTransfer);
}

TEST_F(DispatcherRoad, LookupsAndFocus) {
    setMode(1);
    dispatcher_->connect(stored(kAlphaUid).get(), false, false);
    dispatcher_->connect(stored(kDeltaUid).get(), false, false);
    ASSERT_EQ(recordCount(), 2u);
    EXPECT_EQ(dispatcher_->connectionForServerConnection(fake(1)).get(), record(1));
    EXPECT_EQ(dispatcher_->connectionForInitDialogController(dialog(0)).get(), record(0));
    EXPECT_FALSE(dispatcher_->connectionForRemoteConnection(fake(0)->remoteConnection().get()));
    fake(0)->becomeConnected();
    EXPECT_EQ(dispatcher_->connectionForRemoteConnection(fake(0)->remoteConnection().get()).get(), record(0));

    NRef<FakeViewer> first = nnew<FakeViewer>();
    NRef<FakeViewer> second = nnew<FakeViewer>();
    record(0)->setViewer(first.get());
    record(1)->setViewer(second.get());
    dispatcher_->setActiveConnection(record(0));
    dispatcher_->setActiveConnection(record(1));
    EXPECT_EQ(first->focusCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(second->focusCalls, (std::vector<bool>{true}));
    EXPECT_EQ(fake(1)->focusCalls, (std::vector<bool>{true}));
    EXPECT_EQ(dispatcher_->activeViewer().get(), second.get());
    // Dropping the active session clears it without another deactivation.
    NRef<FakeServerConnection> kept(fake(1));
    dispatcher_->dropConnection(record(1), nullptr);
    EXPECT_EQ(dispatcher_->activeConnection(), nullptr);
    EXPECT_EQ(second->focusCalls.size(), 1u);
    EXPECT_EQ(second->cleanedUp, 1);  // the record's end cleans the viewer up and drops the session
    EXPECT_EQ(kept->dropped, 1);
    EXPECT_EQ(kept->deactivated, 1);
    dispatcher_->dropConnection(nullptr, nullptr);  // only logged
}

TEST_F(DispatcherRoad, ScannedComputersMatchStoredOnes) {
    setMode(1);
    struct Case {
        const char* name;
        const char* storedUid;  // what the scanner connection names, or null
        const char* sessionUid;
        const char* sessionName;
    };
    const Case cases[] = {
        {"Alpha", kAlphaUid, kAlphaUid, "Alpha"},
        {"Alpha", nullptr, "S-SCANNED", "Alpha 1"},
        {"Alpha", "NOT-STORED", "S-SCANNED", "Alpha 1"},
        {"Fresh", nullptr, "S-SCANNED", "Fresh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.storedUid ? c.storedUid : "-"));
        NRef<RFBServerSettings> scanned = RFBServerSettings::settingsWithConnectionType(
            kQDConnectionTypeVNC, str(c.name).get(), str("10.9.9.9").get(), keychain_.get());
        scanned->setServerUid(str("S-SCANNED").get());
        NRef<QDServerInfoConnection> found = QDServerInfoConnection::initWithType(kQDConnectionTypeVNC, 5900);
        if (c.storedUid) found->setStoredServerUid(str(c.storedUid).get());
        scanned->setScannedServerInfoConnection(found.get());
        dispatcher_->connect(scanned.get(), false, false);
        ASSERT_EQ(recordCount(), 1u);
        EXPECT_EQ(text(fake(0)->settings()->serverUid()), c.sessionUid);
        EXPECT_EQ(text(fake(0)->settings()->name()), c.sessionName);
        EXPECT_EQ(fake(0)->established.size(), 1u);
        dispatcher_->dropConnection(record(0), nullptr);
    }
    // Scanned computers never reach the history unless stored.
    for (const std::string& entry : history()) EXPECT_NE(entry, "S-SCANNED");
}

TEST_F(DispatcherRoad, QuickConnectAndConnectByUid) {
    setMode(1);
    struct Case {
        const char* uid;
        bool opens;
        const char* type;
    };
    const Case cases[] = {
        {kDeltaUid, true, "connectionTypeRDP"},         // a stored computer
        {"MACHINE-7 TARN", true, "connectionTypeQDP"},  // a quick-connect text
        {"MACHINE-7 SSH", false, nullptr},
        {"nobody", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        dispatcher_->connectToServer(str(c.uid).get());
        ASSERT_EQ(recordCount(), c.opens ? 1u : 0u);
        if (!c.opens) continue;
        NRef<RFBServerSettings> settings = fake(0)->settings();
        EXPECT_EQ(text(ncast<NString>(settings->objectForKey(kRFBKeyConnectionType).get())), c.type);
        dispatcher_->dropConnection(record(0), nullptr);
    }
    // A quick connect is never saved and is keyed by its own-protocol subsetting.
    dispatcher_->quickConnect(str("MACHINE-8").get(), false);
    ASSERT_EQ(recordCount(), 1u);
    NRef<RFBServerSettings> settings = fake(0)->settings();
    EXPECT_TRUE(settings->boolForKey(kQDDispatcherDoNotSaveKey));
    NRef<QDServerInfoConnection> own = QDServerInfoConnection::initWithType(kQDConnectionTypeQDP, 0);
    EXPECT_EQ(text(settings->serverUid()),
              text(QDServerStorage::subsettingKeyForConnection(str("MACHINE-8").get(), own.get())));
    dispatcher_->quickConnect(str("MACHINE-8").get(), true);
    ASSERT_EQ(recordCount(), 2u);
    EXPECT_EQ(record(1)->flags(), QDConnectionFlagFileTransfer);
}

TEST_F(DispatcherRoad, WhatADropSaves) {
    setMode(1);
    struct Case {
        const char* label;
        bool doNotSave;
        bool connected;
        bool storeThumbnail;
        bool viewer;
        bool thumbnailSaved;
        bool settingsSaved;
    };
    const Case cases[] = {
        {"connected, thumbnails on", false, true, true, true, true, true},
        {"connected, thumbnails off", false, true, false, true, false, true},
        {"connected, no viewer", false, true, true, false, false, true},
        {"never connected", false, false, true, true, false, false},
        {"not to be saved", true, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NRef<NData> before = serverList_->thumbnailForUid(str(kAlphaUid).get());
        ASSERT_FALSE(before);
        NRef<RFBServerSettings> alpha = RFBServerSettings::settingsCopy(stored(kAlphaUid).get());
        alpha->setPrivacyStoreThumbnail(c.storeThumbnail);
        if (c.doNotSave)
            (void)alpha->setObjectForKey(NNumber::numberWithBool(true).get(), kQDDispatcherDoNotSaveKey);
        dispatcher_->connect(alpha.get(), false, false);
        ASSERT_EQ(recordCount(), 1u);
        if (c.connected) fake(0)->becomeConnected();
        NRef<FakeViewer> viewer = nnew<FakeViewer>();
        if (c.viewer) record(0)->setViewer(viewer.get());
        serverList_->clearHistory();
        NRef<NDictionary> windowState =
            NDictionary::dictionaryWithObjectForKey(NNumber::numberWithInt(800).get(), NSTR("windowWidth"));
        dispatcher_->dropConnection(record(0), windowState.get());
        EXPECT_EQ(recordCount(), 0u);
        NRef<NData> thumbnail = serverList_->thumbnailForUid(str(kAlphaUid).get());
        EXPECT_EQ(thumbnail != nullptr, c.thumbnailSaved);
        if (c.thumbnailSaved) {
            EXPECT_TRUE(thumbnail->isEqual(viewer->screenshot.get()));
            EXPECT_EQ(viewer->askedWidth, kQDDispatcherThumbnailSize);
            EXPECT_EQ(viewer->askedHeight, kQDDispatcherThumbnailSize);
        }
        // What the list holds after the save: the window state of the session, when it was saved.
        NRef<NDictionary> app = stored(kAlphaUid)->genericAppSpecificSettings();
        bool hasState = app && app->objectForKey(kQDDispatcherWindowStateKey);
        EXPECT_EQ(hasState, c.settingsSaved);
        // The history gets the computer whenever the session had its remote connection.
        EXPECT_EQ(history(), c.connected ? std::vector<std::string>{kAlphaUid} : std::vector<std::string>{});
        // Back to the stored state for the next case.
        storage_->removeImagesForUid(str(kAlphaUid).get());
        NRef<RFBServerSettings> reset = RFBServerSettings::settingsCopy(stored(kAlphaUid).get());
        reset->setGenericAppSpecificSettings(nullptr);
        reset->setPrivacyStoreThumbnail(true);
        ASSERT_EQ(serverList_->saveServer(reset.get()), NResultOK);
    }
}

TEST(DispatcherServerActions, CanObserveByProtocol) {
    struct Case {
        NString* type;
        bool observable;
    };
    const Case cases[] = {{kQDConnectionTypeVNC, true},
                          {kQDConnectionTypeQDP, true},
                          {kQDConnectionTypeRDP, false},
                          {kQDConnectionTypeSSH, false}};
    for (const Case& c : cases) {
        NRef<RFBServerSettings> settings =
            RFBServerSettings::settingsWithConnectionType(c.type, NSTR("x"), NSTR("10.0.0.9"), nullptr);
        EXPECT_EQ(QDServerActions::canObserve(settings.get()), c.observable) << text(c.type);
    }
    EXPECT_FALSE(QDServerActions::canObserve(nullptr));
}

}  // namespace
