// The user's actions in the multi-viewer window over scripted sessions: selection and the action
// buttons, double-click by item state, hand-over to a full viewer, rescaling, removal, computers
// dropped on the grid (from a real server list over a temporary folder) and settings changes written
// to the application settings file.
#include <filesystem>
#include <string>
#include <vector>

#include "MultiViewerFixture.h"
#include "peers/PeerProcess.h"
#include "renderer/layers/QDGLLayer.h"
#include "security/NKeychainGeneric.h"
#include "servers/QDServerStorage.h"
#include "settings/RFBSettings.h"
#include "support/LogCapture.h"

namespace mvtest {
namespace {

using Actions = ControllerFixture;

int32_t preferredBppOf(RFBServerSettings* settings) {
    NRef<NObject> value = settings->objectForKey(kRFBKeyPreferredBpp);
    NNumber* number = ncast<NNumber>(value.get());
    return number ? number->intValue() : -1;
}

TEST_F(Actions, SelectionEnablesWhatTheSessionAllows) {
    struct Case {
        int state;
        bool denyControl;
        bool canLock;
        std::vector<bool> expected;  // observe, control, curtain
    } cases[] = {
        {1, false, true, {true, true, true}},    {1, true, true, {true, false, false}},
        {1, false, false, {true, true, false}},  {0, false, true, {false, false, false}},
        {2, false, true, {false, false, false}},
    };
    startComputers(1);
    for (const Case& c : cases) {
        ScriptedSession::denyControl = c.denyControl;
        ScriptedSession::canLock = c.canLock;
        controller->setItemAction(0, c.state);
        controller->itemSelectionChanged(0);
        EXPECT_EQ(window->actions, c.expected) << c.state << c.denyControl << c.canLock;
        EXPECT_EQ(window->actionsIndex, 0);
        EXPECT_TRUE(window->removeEnabled);
    }
    controller->itemSelectionChanged(-1);
    EXPECT_EQ(window->actions, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(window->actionsIndex, -1);
    EXPECT_FALSE(window->removeEnabled);
}

TEST_F(Actions, DoubleClickFollowsTheItemsState) {
    startComputers(1);
    controller->setItemAction(0, 0);
    controller->itemDoubleClicked(0);
    pumpFor(0.05);
    EXPECT_EQ(window->zoomToggles, 0);
    EXPECT_EQ(ScriptedSession::made().size(), 1u);
    controller->setItemAction(0, 1);
    controller->itemDoubleClicked(0);
    EXPECT_EQ(window->zoomToggles, 1);
    controller->setItemAction(0, 2);
    controller->itemActionPerformed(-1);
    controller->itemDoubleClicked(0);
    EXPECT_EQ(item(0).status, "Reconnecting...");
    ASSERT_TRUE(pumpTill([&] { return ScriptedSession::made().size() == 2; }));
    EXPECT_TRUE(ScriptedSession::made()[0]->cancelled);
    controller->setItemAction(0, 2);
    controller->itemActionPerformed(0);
    ASSERT_TRUE(pumpTill([&] { return ScriptedSession::made().size() == 3; }));
}

TEST_F(Actions, HandOverGivesTheSessionsSettingsWithoutAPromptingQDPAuthType) {
    struct Case {
        const char* name;
        void (QDMultiViewerController::*operation)(int32_t);
        bool observe;
        bool curtain;
        int32_t authType;
        bool keepsAuthType;
    } cases[] = {
        {"observe", &QDMultiViewerController::itemObserve, true, false, 2, false},
        {"control", &QDMultiViewerController::itemControl, false, false, 3, false},
        {"curtain", &QDMultiViewerController::itemCurtain, false, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->connects.clear();
        ScriptedSession::made().clear();
        NRef<RFBServerSettings> qdp = computer(kQDConnectionTypeQDP, "q");
        (void)qdp->setObjectForKey(num(c.authType).get(), kQDPKeyAuthType);
        make({qdp});
        startAll();
        (controller.get()->*c.operation)(0);
        ASSERT_EQ(host->connects.size(), 1u);
        EXPECT_EQ(host->connects[0].observe, c.observe);
        EXPECT_EQ(host->connects[0].curtain, c.curtain);
        // Without its own value the key reads as the settings' default ("ask when needed").
        EXPECT_EQ(ncast<QDPSettings>(host->connects[0].settings.get())->authType(),
                  c.keepsAuthType ? c.authType : kQDPAuthAskIfNeeded);
        EXPECT_EQ(text(host->connects[0].settings->name().get()), "q");
        // The observe session goes on with what it had.
        EXPECT_EQ(ncast<QDPSettings>(session(0)->serverSettings().get())->authType(), c.authType);
        host->held = nullptr;
        controller = nullptr;
    }
}

class TestLayer final : public QDPLayer {
    N_OBJECT(TestLayer)
public:
    explicit TestLayer(int32_t display) { setDisplayId(display); }
    void* cast(const char* token) override {
        N_CAST_AS(TestLayer)
        return QDPLayer::cast(token);
    }
    NIntRect sourceRect() override { return {}; }
    void setSourceRect(NIntRect) override {}
    NIntRect positionRect() override { return {}; }
    void setPositionRect(NIntRect) override {}
    int32_t rotation() override { return 0; }
    void setRotation(int32_t) override {}
    void setUpdateRect(NIntRect) override {}
    void addUpdateRect(NIntRect) override {}
};

class LayerRenderer final : public NObject, public MQDPRenderer {
    N_OBJECT(LayerRenderer)
public:
    void* cast(const char* token) override {
        N_CAST_AS(LayerRenderer)
        N_CAST_AS(MQDPRenderer)
        return NObject::cast(token);
    }
    NRef<NArray> layers() override { return list; }
    NRect desktopRect() override { return {}; }
    NIntRect frameBufferRect() override { return {}; }
    void setFrameBufferRect(NIntRect) override {}
    NRef<NMutableArray> list = NMutableArray::array();
};

TEST_F(Actions, RescalingAnItemSetsTheScaleOfEveryDisplayItShows) {
    NRef<LayerRenderer> renderer = nnew<LayerRenderer>();
    renderer->list->addObject(nnew<TestLayer>(0).get());
    renderer->list->addObject(nnew<TestLayer>(3).get());
    window->renderers[0] = NRef<MQDPRenderer>(renderer.get());
    startComputers(1);
    controller->itemScaleChanged(0, 0.5f);
    EXPECT_EQ(session(0)->scales, (std::vector<std::string>{"0.50/0", "0.50/3"}));
}

TEST_F(Actions, EverySessionHasItsTileBeforeItStartsAReconnectedOneToo) {
    std::vector<NRef<LayerRenderer>> tiles;
    for (int i = 0; i < 2; ++i) {
        tiles.push_back(nnew<LayerRenderer>());
        window->renderers[i] = NRef<MQDPRenderer>(tiles.back().get());
    }
    startComputers(2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(session(i)->rendererAtStart.get(), static_cast<MQDPRenderer*>(tiles[size_t(i)].get())) << i;
    // A failed item reconnects with a new session, which has the same tile from its start.
    controller->setItemAction(1, kQDMVActionFailed);
    controller->itemActionPerformed(1);
    ASSERT_TRUE(pumpTill([&] { return ScriptedSession::made().size() == 3; }));
    EXPECT_EQ(ScriptedSession::made()[2]->rendererAtStart.get(), static_cast<MQDPRenderer*>(tiles[1].get()));
}

TEST_F(Actions, RemovingAnItemDropsItsConnectionAndTheOthersMoveDown) {
    startComputers(3);
    NRef<ScriptedSession> removed(session(1));
    NRef<QDMultiViewerConnection> last = connection(2);
    controller->itemRemove(1);
    EXPECT_TRUE(removed->cancelled);
    EXPECT_EQ(removed->records(), 0u);
    EXPECT_EQ(connection(1).get(), last.get());
    EXPECT_EQ(window->itemsCount, 2);
    EXPECT_EQ(controller->servers()->count(), 3u);
    // The moved item's events reach its new index.
    session(1)->raiseProgress(70);
    ASSERT_TRUE(pumpTill([&] { return item(1).status == "Receiving: 70 %..."; }));
}

// A server list over an empty storage folder in `folder`, started, with the test's keychain.
NRef<QDServerList> startedServerList(const peers::TempDir& folder, NAppSettings* app) {
    NRef<NKeychainGeneric> keychain = nnew<NKeychainGeneric>();
    keychain->setDefaultKeyPath(ns(folder.file("default.key")).get());
    NRef<NData> legacyKey = NData::dataWithBytes("0123456789abcdef", 16);
    EXPECT_EQ(keychain->setKeychainFilePath(ns(folder.file("keychain.plist")).get(), legacyKey.get(),
                                            ns(folder.file("keychain.key")).get()),
              NResultOK);
    std::filesystem::create_directories(folder.file("storage"));
    NRef<QDServerList> list = nnew<QDServerList>();
    QDServerList::Services listServices;
    listServices.keychain = NRef<NKeychain>(keychain.get());
    listServices.deviceUID = ns("dev-1");
    listServices.deviceUIDSoftware = ns("dev-1");
    listServices.appSettings = NRef<NAppSettings>(app);
    NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
    list->configureCloudWithServices(ns(folder.file("storage")).get(), names.get(), nullptr, nullptr,
                                     NSTR("com.quendal.client"), NSTR("QD"), NSTR("1.2"), listServices);
    list->setDefersCloudStart(true);
    list->start();
    return list;
}

TEST_F(Actions, DroppedComputersJoinTheGridOnceEach) {
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid());
    NRef<QDServerList> list = startedServerList(folder, app.get());
    std::vector<std::string> uids;
    int serial = 0;
    LogCapture saveLog;
    for (auto [type, name] : {std::pair{kQDConnectionTypeVNC, "vnc"}, std::pair{kQDConnectionTypeQDP, "qdp"},
                              std::pair{kQDConnectionTypeRDP, "rdp"}}) {
        NRef<RFBServerSettings> s = computer(type, name);
        (void)s->setObjectForKey(ns("11111111-0000-0000-0000-00000000000" + std::to_string(++serial)).get(),
                                 kRFBKeyServerUid);
        NResult saved = NResultFail;
        (void)list->saveServer(s.get(), &saved);
        ASSERT_EQ(saved, NResultOK) << name << saveLog.text();
        uids.push_back(text(s->serverUid().get()));
    }
    NRef<RFBServerSettings> first = computer(kQDConnectionTypeVNC, "first");
    (void)first->setObjectForKey(ns("already-here").get(), kRFBKeyServerUid);
    LogCapture log;
    NRef<NMutableArray> dropped = NMutableArray::array();
    for (const char* uid :
         {uids[0].c_str(), "already-here", uids[1].c_str(), uids[0].c_str(), "unknown", uids[2].c_str()})
        dropped->addObject(ns(uid).get());
    // The controller finds the computers in the shared list unless given one: this one.
    NRef<NMutableArray> start = NMutableArray::arrayWithObject(first.get());
    QDMultiViewerController::Services services;
    services.host = host;
    services.appSettings = app;
    services.classFactory = factory;
    services.serverList = list;
    services.makeWindow = [this](QDMultiViewerController* c) {
        window->setController(c);
        return NRef<MQDMultiViewerWindow>(window.get());
    };
    controller = nnew<QDMultiViewerController>(start.get(), services);
    startAll();
    // The joining computers' tiles, which their sessions have from their start.
    NRef<LayerRenderer> joining[2] = {nnew<LayerRenderer>(), nnew<LayerRenderer>()};
    window->renderers[1] = NRef<MQDPRenderer>(joining[0].get());
    window->renderers[2] = NRef<MQDPRenderer>(joining[1].get());
    controller->droppedServers(dropped.get());
    ASSERT_EQ(controller->connections()->count(), 3u);
    EXPECT_EQ(item(1).title, "vnc");
    EXPECT_EQ(item(2).title, "qdp");
    EXPECT_EQ(item(2).status, "Connecting...");
    EXPECT_EQ(window->animatedCounts, (std::vector<int>{2, 3}));
    EXPECT_TRUE(log.mentions("common settings not found: unknown!"));
    EXPECT_TRUE(log.mentions("bad conn type: connectionTypeRDP."));
    ASSERT_TRUE(pumpTill([&] { return ScriptedSession::made().size() == 3; }));
    EXPECT_EQ(ScriptedSession::made()[1]->rendererAtStart.get(),
              static_cast<MQDPRenderer*>(joining[0].get()));
    EXPECT_EQ(ScriptedSession::made()[2]->rendererAtStart.get(),
              static_cast<MQDPRenderer*>(joining[1].get()));
    controller = nullptr;
    list->stop();
}

TEST_F(Actions, SettingsChangesAreKeptWrittenAndApplied) {
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid());
    const std::string path = folder.file("settings.plist");
    (void)app->loadFromPath(ns(path).get());  // a missing file: the path is remembered
    make({computer(kQDConnectionTypeVNC, "alpha", "10.1.1.1"),
          computer(kQDConnectionTypeQDP, "beta", "10.1.1.2")});
    startAll();
    controller->settingChanged(kQDMVSettingServerTitleType, num(1).get());
    EXPECT_EQ(item(0).title, "10.1.1.1");
    EXPECT_EQ(item(1).title, "10.1.1.2");
    controller->settingChanged(kQDMVSettingImageQuality, num(0).get());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(connection(i)->properties()->intForKey(kQDMVConnectionDeferredQuality), 0);
    controller->settingChanged(kQDMVSettingGridItemWidth, NNumber::numberWithDouble(0.5).get());
    controller->settingChanged(NSTR("somethingElse"), num(4).get());
    EXPECT_EQ(controller->viewerSettings()->intForKey(NSTR("somethingElse")), 4);

    NRef<NAppSettingsGeneric> reread = nnew<NAppSettingsGeneric>();
    ASSERT_EQ(reread->loadFromPath(ns(path).get()), NResultOK);
    EXPECT_EQ(reread->intForKey(kQDMVSettingServerTitleType), 1);
    EXPECT_EQ(reread->intForKey(kQDMVSettingImageQuality), 0);
    EXPECT_DOUBLE_EQ(reread->doubleForKey(kQDMVSettingGridItemWidth), 0.5);
    EXPECT_FALSE(reread->objectForKey(NSTR("somethingElse")));

    // After the window closed nothing changes.
    window->close();
    controller->settingChanged(kQDMVSettingServerTitleType, num(0).get());
    EXPECT_EQ(item(0).title, "10.1.1.1");
}

// The first picture stores what the session learnt (credentials entered on the way), never the
// multi-viewer's image quality in place of the computer's own.
TEST_F(Actions, TheFirstPictureStoresTheComputerWithItsOwnQuality) {
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid());
    NRef<QDServerList> list = startedServerList(folder, app.get());
    NRef<RFBServerSettings> stored = computer(kQDConnectionTypeVNC, "kept");
    (void)stored->setObjectForKey(ns("11111111-0000-0000-0000-000000000009").get(), kRFBKeyServerUid);
    ncast<RFBSettings>(stored.get())->setPreferredBpp(num(16).get());
    NResult saved = NResultFail;
    (void)list->saveServer(stored.get(), &saved);
    ASSERT_EQ(saved, NResultOK);
    NRef<RFBServerSettings> listed(
        ncast<RFBServerSettings>(list->findServerWithUid(stored->serverUid().get()).get()));
    ASSERT_TRUE(listed);

    app->setIntForKey(0, kQDMVSettingImageQuality);
    NRef<NMutableArray> computers = NMutableArray::arrayWithObject(listed.get());
    QDMultiViewerController::Services services;
    services.host = host;
    services.appSettings = app;
    services.classFactory = factory;
    services.serverList = list;
    services.makeWindow = [this](QDMultiViewerController* c) {
        window->setController(c);
        return NRef<MQDMultiViewerWindow>(window.get());
    };
    controller = nnew<QDMultiViewerController>(computers.get(), services);
    startAll();
    // The session works with the multi-viewer's quality; the listed computer keeps its own.
    EXPECT_EQ(preferredBppOf(session(0)->serverSettings().get()), 8);
    EXPECT_EQ(preferredBppOf(listed.get()), 16);
    (void)session(0)->serverSettings()->setObjectForKey(ns("learnt").get(), kRFBKeyName);
    session(0)->raiseValidated();
    ASSERT_TRUE(pumpTill([&] { return action(0) == 1; }));
    NRef<RFBServerSettings> after(
        ncast<RFBServerSettings>(list->findServerWithUid(stored->serverUid().get()).get()));
    ASSERT_TRUE(after);
    EXPECT_EQ(text(after->name().get()), "learnt");
    EXPECT_EQ(preferredBppOf(after.get()), 16);
    controller = nullptr;
    list->stop();
}

}  // namespace
}  // namespace mvtest
