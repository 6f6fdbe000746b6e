// The Dispatcher over cloud computers of the program's server list: sessions opened by a cloud
// computer's quick-connect texts, their state under the cloud computer's uid, the history menu's cloud
// entries and the thumbnails kept for the cloud computer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DispatcherTestSupport.h"
#include "foundation/containers/NNumber.h"
#include "servers/QDCloudSettings.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettingsKeys.h"

namespace {

using namespace dispatchertest;

// The cloud scanner's name for the cloud computer of a machine uid.
std::string cloudUid(const std::string& machineUID) {
    return "uid" + machineUID;
}

class DispatcherCloud : public DispatcherFixture {
protected:
    // Lists the cloud computers as the cloud's answer would: each with TARN and VNC on 5901.
    void listCloudComputers(const std::vector<std::pair<std::string, std::string>>& machines) {
        NRef<NMutableArray> infos = NMutableArray::array();
        for (const auto& [machineUID, name] : machines) {
            NRef<NMutableDictionary> machine = NMutableDictionary::dictionary();
            machine->setObjectForKey(str(machineUID).get(), NSTR("machineuid"));
            machine->setObjectForKey(str(name).get(), NSTR("name"));
            NRef<NMutableArray> services = NMutableArray::array();
            services->addObject(
                NMutableDictionary::dictionaryWithObjectForKey(NSTR("qdp"), NSTR("name")).get());
            NRef<NMutableDictionary> vnc =
                NMutableDictionary::dictionaryWithObjectForKey(NSTR("vnc"), NSTR("name"));
            vnc->setObjectForKey(NNumber::numberWithInt(5901).get(), NSTR("port"));
            services->addObject(vnc.get());
            machine->setObjectForKey(services.get(), NSTR("services"));
            infos->addObject(QDServerInfo::serverInfoWithCloudMachine(machine.get()).get());
        }
        programList_->cloudServersDidChange(programList_->inetScanner(), true,
                                            NArray::arrayWithArray(infos.get()));
    }
    int32_t state(const std::string& uid) { return dispatcher_->connectionStateForServerUid(str(uid).get()); }
    std::vector<std::string> menu() {
        std::vector<std::string> out;
        NRef<NMutableArray> items = dispatcher_->connectionHistoryMenu();
        for (uint64_t i = 0; i < items->count(); ++i) {
            NDictionary* item = ncast<NDictionary>(items->objectAtIndexNoRetain(i));
            NRef<NString> name = item->objectOfClassForKey<NString>(kQDHistoryItemName);
            NRef<NNumber> live = item->objectOfClassForKey<NNumber>(kQDHistoryItemIsLive);
            NRef<NString> uid = item->objectOfClassForKey<NString>(kQDHistoryItemServerUID);
            out.push_back(text(name) + "|" + (uid ? text(uid) : "") + "|" +
                          (live->boolValue() ? "live" : "-"));
        }
        return out;
    }
};

// A session of one of a cloud computer's connections, however it was asked for, is found under the
// cloud computer's uid and under its own; another cloud computer has none.
TEST_F(DispatcherCloud, SessionsOfCloudConnectionsCountForTheirCloudComputer) {
    setMode(1);
    listCloudComputers({{"m1", "Ann's PC"}, {"m2", "Bob's PC"}});
    ASSERT_TRUE(programList_->cloudServerWithUid(NSTR("m1 TARN")));
    struct Case {
        const char* label;
        std::function<void()> open;
        const char* type;
        int64_t port;
        std::vector<std::string> quickHistory;
    };
    const Case cases[] = {
        {"quick-connect text of the VNC connection",
         [this] { dispatcher_->connectToServer(NSTR("m1 VNC 5901")); },
         "connectionTypeVNC",
         5901,
         {}},
        {"quick-connect text of the own-protocol connection",
         [this] { dispatcher_->connectToServer(NSTR("m1 TARN")); },
         "connectionTypeQDP",
         0,
         {}},
        {"machine uid typed into quick connect",
         [this] { dispatcher_->quickConnect(NSTR("m1"), false); },
         "connectionTypeQDP",
         0,
         {"m1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        listSettings_->removeObjectForKey(kQDServerListQuickConnectHistoryKey);
        c.open();
        ASSERT_EQ(recordCount(), 1u);
        NRef<RFBServerSettings> settings = fake(0)->settings();
        EXPECT_EQ(text(settings->stringForKey(kRFBKeyConnectionType)), c.type);
        EXPECT_EQ(text(settings->agentMachineUID()), "m1");
        NRef<NString> ownUid = settings->serverUid();
        ASSERT_TRUE(ownUid);

        // Connecting: the progress window stands for the state; connected: the session's own.
        EXPECT_EQ(state(cloudUid("m1")), 1);
        EXPECT_EQ(state(text(ownUid)), 1);
        EXPECT_TRUE(dispatcher_->isServerConnected(str(cloudUid("m1")).get()));
        EXPECT_EQ(state(cloudUid("m2")), 0);
        EXPECT_FALSE(dispatcher_->isServerConnected(str(cloudUid("m2")).get()));
        fake(0)->becomeConnected(13);
        EXPECT_EQ(state(cloudUid("m1")), 13);
        EXPECT_EQ(state(cloudUid("m2")), 0);
        EXPECT_EQ(state(kAlphaUid), 0);

        // The history holds what names the connection; the quick-connect history what was typed.
        EXPECT_EQ(history(), std::vector<std::string>{text(ownUid)});
        EXPECT_EQ(serverstest::strings(programList_->quickConnectHistory().get()), c.quickHistory);

        dispatcher_->dropConnection(record(0), nullptr);
        EXPECT_EQ(state(cloudUid("m1")), 0);
        serverList_->clearHistory();
    }
}

// A quick-connect text typed into the main window opens the connection of the cloud computer it
// names; a text of a machine the list does not know names a host, reached directly.
TEST_F(DispatcherCloud, TypedQuickConnectTextsOfACloudComputerOpenItsConnection) {
    setMode(1);
    listCloudComputers({{"m1", "Ann's PC"}});
    struct Case {
        const char* typed;
        const char* type;
        const char* machineUID;  // null: a direct session
        const char* address;     // checked for a direct session
    };
    const Case cases[] = {
        {"m1 VNC 5901", "connectionTypeVNC", "m1", nullptr},
        {"m1 TARN", "connectionTypeQDP", "m1", nullptr},
        {"m9 VNC 5902", "connectionTypeVNC", nullptr, "m9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_FALSE(dispatcher_->openTypedAddress(str(c.typed).get()));
        ASSERT_EQ(recordCount(), 1u);
        NRef<RFBServerSettings> settings = fake(0)->settings();
        EXPECT_EQ(text(settings->stringForKey(kRFBKeyConnectionType)), c.type);
        NRef<NString> machine = settings->agentMachineUID();
        if (c.machineUID) {
            EXPECT_EQ(text(machine), c.machineUID);
        } else {
            EXPECT_TRUE(!machine || machine->length() == 0) << text(machine);
        }
        if (c.address) {
            EXPECT_EQ(text(settings->address()), c.address);
        }
        dispatcher_->dropConnection(record(0), nullptr);
    }
}

// Once the cloud computer is gone, its connections' texts name nothing the list knows: each falls back
// to an own-protocol quick connect to the machine, which counts for no cloud computer.
TEST_F(DispatcherCloud, TextsOfAGoneCloudComputer) {
    listCloudComputers({{"m1", "Ann's PC"}});
    programList_->cloudServersDidChange(programList_->inetScanner(), false, NArray::array());
    for (const char* entry : {"m1 VNC 5901", "m1 TARN"}) {
        SCOPED_TRACE(entry);
        dispatcher_->connectToServer(str(entry).get());
        ASSERT_EQ(recordCount(), 1u);
        NRef<RFBServerSettings> settings = fake(0)->settings();
        EXPECT_EQ(text(settings->stringForKey(kRFBKeyConnectionType)), "connectionTypeQDP");
        EXPECT_EQ(text(settings->agentMachineUID()), "m1");
        EXPECT_TRUE(settings->boolForKey(kQDDispatcherDoNotSaveKey));
        EXPECT_EQ(state(cloudUid("m1")), 0) << "no cloud computer to count the session for";
        dispatcher_->dropConnection(record(0), nullptr);
    }
    dispatcher_->connectToServer(NSTR("not a text"));
    EXPECT_EQ(recordCount(), 0u);
}

// The history menu reads the program's history: cloud connections are labelled with their cloud
// computer's settings and are live while a session of them runs; texts of cloud computers that are
// not listed are left out; own-protocol texts stay as relays.
TEST_F(DispatcherCloud, HistoryMenuWithCloudEntries) {
    setMode(1);
    listCloudComputers({{"m1", "Ann's PC"}});
    NRef<RFBServerSettings> vnc = serverList_->cloudSettingsForServer(NSTR("m1 VNC 5901"));
    ASSERT_TRUE(vnc);
    const std::string vncLabel = text(vnc->name()) + " (" + text(vnc->displayAddress()) + ") - VNC:5901";
    const std::string vncUid = text(vnc->serverUid());

    for (const char* entry : {"RELAY-1 TARN", "m9 VNC", kAlphaUid, "m1 VNC 5901"})
        serverList_->addToHistory(str(entry).get());
    EXPECT_EQ(history(), (std::vector<std::string>{"m1 VNC 5901", kAlphaUid, "RELAY-1 TARN"}))
        << "a text of a computer the cloud does not list is not kept";
    EXPECT_EQ(menu(), (std::vector<std::string>{"%%__SEPARATOR__%%||-", vncLabel + "|" + vncUid + "|-",
                                                "Alpha (10.0.0.1)|" + std::string(kAlphaUid) + "|-",
                                                "Ready Relay (RELAY-1) - TARN|RELAY-1 TARN|-"}));

    // The menu's uid connects to the cloud connection, which is then live.
    dispatcher_->connectToServer(str(vncUid).get());
    ASSERT_EQ(recordCount(), 1u);
    EXPECT_EQ(text(fake(0)->settings()->serverUid()), vncUid);
    EXPECT_EQ(menu(), (std::vector<std::string>{vncLabel + "|" + vncUid + "|live", "%%__SEPARATOR__%%||-",
                                                "Alpha (10.0.0.1)|" + std::string(kAlphaUid) + "|-",
                                                "Ready Relay (RELAY-1) - TARN|RELAY-1 TARN|-"}));

    // When the cloud forgets the computer, its entry leaves the menu.
    dispatcher_->dropConnection(record(0), nullptr);
    programList_->cloudServersDidChange(programList_->inetScanner(), false, NArray::array());
    EXPECT_EQ(menu(), (std::vector<std::string>{"%%__SEPARATOR__%%||-",
                                                "Alpha (10.0.0.1)|" + std::string(kAlphaUid) + "|-",
                                                "Ready Relay (RELAY-1) - TARN|RELAY-1 TARN|-"}));
}

// A cloud connection's thumbnail is kept for its cloud computer, unless that computer keeps none.
TEST_F(DispatcherCloud, ThumbnailOfACloudSessionFollowsItsCloudComputer) {
    setMode(1);
    struct Case {
        const char* label;
        NObject* storeThumbnail;  // the cloud computer's "privacy.storeThumbnail" (null: absent)
        bool saved;
    };
    NRef<NNumber> on = NNumber::numberWithBool(true);
    NRef<NNumber> off = NNumber::numberWithBool(false);
    const Case cases[] = {
        {"flag absent", nullptr, true},
        {"flag on", on.get(), true},
        {"flag off", off.get(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        listCloudComputers({{"m1", "Ann's PC"}});
        NRef<QDCloudSettings> cloud = programList_->cloudServerWithUid(NSTR("m1 VNC 5901"));
        ASSERT_TRUE(cloud);
        if (c.storeThumbnail) (void)cloud->setObjectForKey(c.storeThumbnail, kRFBKeyPrivacyStoreThumbnail);
        dispatcher_->connectToServer(NSTR("m1 VNC 5901"));
        ASSERT_EQ(recordCount(), 1u);
        fake(0)->becomeConnected();
        NRef<FakeViewer> viewer = nnew<FakeViewer>();
        record(0)->setViewer(viewer.get());
        dispatcher_->dropConnection(record(0), nullptr);

        NRef<NData> kept = serverList_->thumbnailForUid(str(cloudUid("m1")).get());
        EXPECT_EQ(kept != nullptr, c.saved);
        if (kept) {
            EXPECT_TRUE(kept->isEqual(viewer->screenshot.get()));
        }
        EXPECT_EQ(viewer->askedWidth, c.saved ? kQDDispatcherThumbnailSize : 0);
        storage_->removeImagesForUid(str(cloudUid("m1")).get());
        programList_->cloudServersDidChange(programList_->inetScanner(), false, NArray::array());
    }
}

// A multi-viewer of a cloud computer shows its own-protocol connection; a scanned computer whose twin
// is a cloud computer shows that computer's connection too.
TEST_F(DispatcherCloud, MultiViewerTakesCloudConnections) {
    listCloudComputers({{"m1", "Ann's PC"}});
    NRef<QDCloudSettings> cloud = programList_->cloudServerWithUid(NSTR("m1 TARN"));
    ASSERT_TRUE(cloud);
    NRef<RFBServerSettings> scanned = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeVNC, str("Ann").get(), str("10.0.0.9").get(), keychain_.get());
    scanned->setServerUid(str("S-9").get());
    NRef<QDServerInfoConnection> found = QDServerInfoConnection::initWithType(kQDConnectionTypeVNC, 5900);
    found->setStoredServerUid(cloud->serverUid().get());
    scanned->setScannedServerInfoConnection(found.get());
    NRef<NMutableArray> items = NMutableArray::array();
    items->addObject(cloud.get());
    items->addObject(scanned.get());
    items->addObject(stored(kAlphaUid).get());

    dispatcher_->openMultiViewer(items.get());
    ASSERT_EQ(FakeMultiViewer::started().size(), 1u);
    NArray* list = FakeMultiViewer::started()[0].get();
    ASSERT_EQ(list->count(), 3u);
    NRef<RFBServerSettings> own = serverList_->cloudSettingsForServer(NSTR("m1 TARN"));
    EXPECT_EQ(list->objectAtIndexNoRetain(0), own.get());
    EXPECT_EQ(list->objectAtIndexNoRetain(1), own.get());
    EXPECT_EQ(list->objectAtIndexNoRetain(2), stored(kAlphaUid).get());
}

}  // namespace
