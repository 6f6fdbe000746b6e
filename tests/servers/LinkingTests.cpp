// Linking scanner results to the list's computers: the unified scanner's discovered computers are
// fed to the list as a scanner report (nothing probes a network) and must link to the stored and
// cloud computers they describe; group scanners match their members; the cloud list clears the
// cloud-addressed computers it no longer names; scanner replacement is bounds-checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ServerListTestSupport.h"
#include "ServersTestSupport.h"
#include "foundation/containers/NNumber.h"
#include "net/NSocketAddress.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettingsKeys.h"
#include "support/QtTestSupport.h"

using namespace serverstest;

namespace {

// The uids of the scanners the list announced as updated, in order.
class LinkingRecorder : public NObject {
    N_OBJECT(LinkingRecorder)
public:
    void* cast(const char* token) override {
        N_CAST_AS(LinkingRecorder)
        return NObject::cast(token);
    }
    void updated(NRef<QDServerList>, NRef<QDNetScanner> scanner) {
        updates.push_back(text(scanner ? scanner->uid() : nullptr));
    }
    void addresses(NRef<QDServerList>, NRef<NDictionary>) { ++addressReports; }
    std::vector<std::string> updates;
    int addressReports = 0;
};

NRef<QDServerInfo> linkingInfo(const char* host, const char* resolved,
                               std::vector<std::pair<NString*, int64_t>> connections) {
    NRef<QDServerInfo> info = QDServerInfo::initWithName(str(host).get(), str(host).get());
    if (resolved) info->setAddresses(NSocketAddressPosix::addressWithString(str(resolved).get()).get());
    for (auto& connection : connections) (void)info->addConnection(connection.first, connection.second);
    return info;
}

std::string linkOf(QDServerInfo* info, NString* type, int64_t port) {
    uint64_t index = info->indexOfConnectionWithTypeAndPort(type, port);
    if (index == NNotFound) return "<no connection>";
    QDServerInfoConnection* connection =
        ncast<QDServerInfoConnection>(info->connections()->objectAtIndexNoRetain(index));
    return text(connection->storedServerUid());
}

class LinkingTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string output;
        ASSERT_TRUE(writeStorageFolder(root.path(), "present", "binary", &output)) << output;
        list = newServerList(root.path(), keychain.get());
        list->start();
        ASSERT_TRUE(list->unifiedScanner());
        list->scannerUpdatedObservers().addMethod(recorder.get(), &LinkingRecorder::updated);
        list->hostAddressesObservers().addMethod(recorder.get(), &LinkingRecorder::addresses);
    }
    void TearDown() override {
        if (list) list->stop();
    }

    // A stored computer in the list only (links are never written).
    NRef<RFBServerSettings> stored(NString* type, const char* address, int64_t port, const char* group) {
        NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
            type, str(address).get(), str(address).get(), list->storageKeychain().get());
        EXPECT_TRUE(settings);
        if (!settings) return nullptr;
        settings->setPort(port);
        if (group) settings->setCategories(NArray::arrayWithObject(str(group).get()).get());
        list->servers()->addObject(settings.get());
        return settings;
    }

    void report(NArray* items) {
        list->scannerItemsDidChange(NRef<QDNetScanner>(list->unifiedScanner().get()), NRef<NArray>(items));
    }

    TempFolder root{"linking"};
    TempKeychain keychain;
    NRef<QDServerList> list;
    NRef<LinkingRecorder> recorder = nnew<LinkingRecorder>();
};

TEST_F(LinkingTest, DiscoveredConnectionsLinkToTheComputersTheyDescribe) {
    NRef<RFBServerSettings> byAddress = stored(kQDConnectionTypeVNC, "127.0.0.2", 5900, "G-ONE");
    NRef<RFBServerSettings> byHost = stored(kQDConnectionTypeVNC, "pc.test", 5901, nullptr);
    NRef<RFBServerSettings> otherType = stored(kQDConnectionTypeRDP, "127.0.0.2", 3389, nullptr);
    NRef<NMutableDictionary> machine = NMutableDictionary::dictionary();
    machine->setObjectForKey(NSTR("m1"), NSTR("machineuid"));
    machine->setObjectForKey(NSTR("Cloud PC"), NSTR("name"));
    NRef<QDCloudSettings> cloud = QDCloudSettings::cloudSettingsWithInfo(
        QDServerInfo::serverInfoWithCloudMachine(machine.get()).get(), list.get());
    ASSERT_TRUE(cloud);
    list->servers()->addObject(cloud.get());

    NRef<QDServerInfo> pc = linkingInfo(
        "pc.test", "127.0.0.2",
        {{kQDConnectionTypeVNC, 5900}, {kQDConnectionTypeVNC, 5901}, {kQDConnectionTypeRDP, 3390}});
    // The cloud computer is found by its machine uid before a stored computer of the same address.
    NRef<RFBServerSettings> sameAddress =
        stored(kQDConnectionTypeVNC, "m1.machines.quendal-cloud.net", 5900, nullptr);
    NRef<QDServerInfo> agent =
        linkingInfo("m1.machines.quendal-cloud.net", nullptr, {{kQDConnectionTypeVNC, 5900}});
    NRef<NMutableArray> items = NMutableArray::array();
    items->addObject(pc.get());
    items->addObject(agent.get());
    report(items.get());

    struct Case {
        QDServerInfo* info;
        NString* type;
        int64_t port;
        std::string linked;
    };
    const Case cases[] = {
        {pc.get(), kQDConnectionTypeVNC, 5900, text(byAddress->serverUid())},  // resolved address
        {pc.get(), kQDConnectionTypeVNC, 5901, text(byHost->serverUid())},     // host name
        {pc.get(), kQDConnectionTypeRDP, 3390, "<null>"},                      // no computer on that port
        {agent.get(), kQDConnectionTypeVNC, 5900, text(cloud->serverUid())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.info->host()) + " " + text(c.type) + " " + std::to_string(c.port));
        EXPECT_EQ(c.linked, linkOf(c.info, c.type, c.port));
    }
    EXPECT_EQ(pc.get(), byAddress->scannedServerInfo().get());
    EXPECT_EQ(pc.get(), byHost->scannedServerInfo().get());
    EXPECT_FALSE(otherType->scannedServerInfo());
    EXPECT_EQ(agent.get(), sameAddress->scannedServerInfo().get());
    // The scanner's items, the group of a linked computer and the unified scanner were announced.
    EXPECT_EQ(2u, ncast<QDNetScannerLocal>(list->unifiedScanner().get())->items()->count());
    EXPECT_NE(std::find(recorder->updates.begin(), recorder->updates.end(), "G-ONE"),
              recorder->updates.end());
    EXPECT_EQ(text(list->unifiedScanner()->uid()), recorder->updates.back());
    // The host's resolved address was learned.
    NRef<NArray> addresses = ncast<NArray>(list->hostAddresses()->objectForKey(NSTR("pc.test")));
    EXPECT_EQ(std::vector<std::string>{"127.0.0.2"}, strings(addresses.get()));
    EXPECT_EQ(1, recorder->addressReports);

    // Two infos that describe one computer: the later one stands; a report without the host unlinks
    // nothing stored but relinks the connections it carries.
    NRef<QDServerInfo> later = linkingInfo("127.0.0.2", nullptr, {{kQDConnectionTypeVNC, 5900}});
    items->addObject(later.get());
    report(items.get());
    EXPECT_EQ(later.get(), byAddress->scannedServerInfo().get());
    EXPECT_EQ(text(byAddress->serverUid()), linkOf(later.get(), kQDConnectionTypeVNC, 5900));

    // A stored computer that is removed no longer receives links at the next report.
    list->servers()->removeObject(byHost.get());
    report(items.get());
    EXPECT_EQ("<null>", linkOf(pc.get(), kQDConnectionTypeVNC, 5901));
}

// A connection that several stored computers answer to (by resolved address, by host, or stored
// twice) links to the first of them in list order, whichever address found it; every one of them
// gets the info. Computers of another type, port or an empty address are left alone.
TEST_F(LinkingTest, AConnectionLinksToTheFirstComputerInListOrder) {
    NRef<RFBServerSettings> byHost = stored(kQDConnectionTypeRDP, "ws.test", 3389, nullptr);
    NRef<RFBServerSettings> byAddress = stored(kQDConnectionTypeRDP, "127.0.0.7", 3389, nullptr);
    NRef<RFBServerSettings> twice = stored(kQDConnectionTypeRDP, "ws.test", 3389, nullptr);
    NRef<RFBServerSettings> otherPort = stored(kQDConnectionTypeRDP, "ws.test", 3390, nullptr);
    NRef<RFBServerSettings> otherType = stored(kQDConnectionTypeVNC, "127.0.0.7", 3389, nullptr);
    NRef<RFBServerSettings> empty = stored(kQDConnectionTypeRDP, "", 3389, nullptr);
    NRef<QDServerInfo> ws = linkingInfo("ws.test", "127.0.0.7", {{kQDConnectionTypeRDP, 3389}});
    // An info whose only address is empty matches nothing, not the computer without an address.
    NRef<QDServerInfo> blank = linkingInfo("", nullptr, {{kQDConnectionTypeRDP, 3389}});
    NRef<NMutableArray> items = NMutableArray::array();
    items->addObject(ws.get());
    items->addObject(blank.get());
    report(items.get());
    EXPECT_EQ(text(byHost->serverUid()), linkOf(ws.get(), kQDConnectionTypeRDP, 3389));
    EXPECT_EQ("<null>", linkOf(blank.get(), kQDConnectionTypeRDP, 3389));

    struct Case {
        const char* name;
        RFBServerSettings* settings;
        QDServerInfo* scanned;
    };
    const Case cases[] = {
        {"by host", byHost.get(), ws.get()},      {"by address", byAddress.get(), ws.get()},
        {"stored twice", twice.get(), ws.get()},  {"other port", otherPort.get(), nullptr},
        {"other type", otherType.get(), nullptr}, {"empty address", empty.get(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.scanned, c.settings->scannedServerInfo().get());
    }

    // With the host's computer gone, the resolved address's computer comes first.
    list->servers()->removeObject(byHost.get());
    report(items.get());
    EXPECT_EQ(text(byAddress->serverUid()), linkOf(ws.get(), kQDConnectionTypeRDP, 3389));
}

// Addresses of the same length and the same string hash are still told apart ("0b" and "1A" hash
// alike: '0' * 33 + 'b' == '1' * 33 + 'A'), and a list far larger than one table's first size links
// every computer to its own info.
TEST_F(LinkingTest, EqualHashesAndLargeListsLinkByTheWholeAddress) {
    NRef<RFBServerSettings> first = stored(kQDConnectionTypeVNC, "pc0b.test", 5900, nullptr);
    NRef<RFBServerSettings> second = stored(kQDConnectionTypeVNC, "pc1A.test", 5900, nullptr);
    ASSERT_EQ(str("pc0b.test")->hash(), str("pc1A.test")->hash());
    constexpr int kMany = 300;
    std::vector<NRef<RFBServerSettings>> many;
    NRef<NMutableArray> items = NMutableArray::array();
    for (int i = 0; i < kMany; ++i) {
        std::string address = "127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        many.push_back(stored(kQDConnectionTypeRDP, address.c_str(), 3389 + i % 3, nullptr));
        items->addObject(linkingInfo(("h" + std::to_string(i) + ".test").c_str(), address.c_str(),
                                     {{kQDConnectionTypeRDP, 3389 + i % 3}})
                             .get());
    }
    NRef<QDServerInfo> pc = linkingInfo("pc1A.test", nullptr, {{kQDConnectionTypeVNC, 5900}});
    items->addObject(pc.get());
    report(items.get());
    EXPECT_EQ(text(second->serverUid()), linkOf(pc.get(), kQDConnectionTypeVNC, 5900));
    EXPECT_EQ(pc.get(), second->scannedServerInfo().get());
    EXPECT_FALSE(first->scannedServerInfo());
    for (int i = 0; i < kMany; ++i) {
        SCOPED_TRACE(i);
        QDServerInfo* info = ncast<QDServerInfo>(items->objectAtIndexNoRetain(uint64_t(i)));
        EXPECT_EQ(info, many[i]->scannedServerInfo().get());
        EXPECT_EQ(text(many[i]->serverUid()), linkOf(info, kQDConnectionTypeRDP, 3389 + i % 3));
    }
}

// The cloud list clears the scanned info of cloud-addressed stored computers that it does not name,
// and links those it names.
TEST_F(LinkingTest, TheCloudListRelinksCloudAddressedComputers) {
    NRef<RFBServerSettings> agentStored =
        stored(kQDConnectionTypeVNC, "m7.machines.quendal-cloud.net", 5900, "G-ONE");
    NRef<RFBServerSettings> plain = stored(kQDConnectionTypeVNC, "127.0.0.3", 5900, nullptr);
    NRef<QDServerInfo> lan = linkingInfo("127.0.0.3", nullptr, {{kQDConnectionTypeVNC, 5900}});
    plain->setScannedServerInfo(lan.get());

    NRef<NMutableDictionary> machine = NMutableDictionary::dictionary();
    machine->setObjectForKey(NSTR("m7"), NSTR("machineuid"));
    NRef<NMutableDictionary> service = NMutableDictionary::dictionary();
    service->setObjectForKey(NSTR("vnc"), NSTR("name"));
    service->setObjectForKey(NNumber::numberWithInt(5900).get(), NSTR("port"));
    machine->setObjectForKey(NArray::arrayWithObject(service.get()).get(), NSTR("services"));
    NRef<QDServerInfo> m7 = QDServerInfo::serverInfoWithCloudMachine(machine.get());
    ASSERT_TRUE(m7);
    list->cloudServersDidChange(list->inetScanner(), true, NArray::arrayWithObject(m7.get()));
    EXPECT_EQ(m7.get(), agentStored->scannedServerInfo().get());

    list->cloudServersDidChange(list->inetScanner(), false, NArray::array());
    EXPECT_FALSE(agentStored->scannedServerInfo());
    EXPECT_EQ(lan.get(), plain->scannedServerInfo().get());  // not the cloud's to clear
    NFOREACH(NObject, server, list->servers()) EXPECT_FALSE(ncast<QDCloudSettings>(server.get()));
}

// A group scanner's items match the group's members by host, type and port; a reset clears them.
TEST_F(LinkingTest, GroupScannerItemsMatchTheGroupsMembers) {
    NRef<RFBServerSettings> member = stored(kQDConnectionTypeVNC, "office.test", 5900, "G-ONE");
    NRef<RFBServerSettings> wrongPort = stored(kQDConnectionTypeVNC, "office.test", 5905, "G-ONE");
    NRef<RFBServerSettings> outsider = stored(kQDConnectionTypeVNC, "office.test", 5900, nullptr);
    NRef<QDNetScannerStored> group = list->scannerForCategoryUID(NSTR("G-ONE"));
    ASSERT_TRUE(group);
    NRef<QDServerInfo> office = linkingInfo("office.test", nullptr, {{kQDConnectionTypeVNC, 5900}});
    recorder->updates.clear();
    list->scannerItemsDidChange(NRef<QDNetScanner>(group.get()), NArray::arrayWithObject(office.get()));
    EXPECT_EQ(office.get(), member->scannedServerInfo().get());
    EXPECT_FALSE(wrongPort->scannedServerInfo());
    EXPECT_FALSE(outsider->scannedServerInfo());
    EXPECT_EQ(std::vector<std::string>{"G-ONE"}, recorder->updates);

    list->scannerDidReset(NRef<QDNetScanner>(group.get()));
    EXPECT_FALSE(member->scannedServerInfo());
}

// Replacing a group scanner: indexes outside the groups, "All computers" and the unified scanner are
// refused without change; a valid replacement takes the place and is saved as a group.
TEST_F(LinkingTest, ReplacingAScannerIsBoundsChecked) {
    NRef<QDNetScannerStored> renamed =
        QDNetScannerStored::create(NSTR("G-ONE"), NSTR("Office 2"), list.get());
    struct Case {
        QDNetScanner* scanner;
        uint64_t index;
    };
    const Case refused[] = {
        {renamed.get(), 0}, {renamed.get(), 2}, {renamed.get(), NNotFound}, {list->unifiedScanner().get(), 1},
        {nullptr, 1},
    };
    NRef<NArray> before = NArray::arrayWithArray(list->scanners().get());
    for (const Case& c : refused) {
        SCOPED_TRACE(c.index);
        EXPECT_FALSE(list->replaceScannerAtIndex(c.scanner, c.index));
        EXPECT_TRUE(before->isEqual(list->scanners().get()));
        for (uint64_t i = 0; i < before->count(); ++i)
            EXPECT_EQ(before->objectAtIndexNoRetain(i), list->scanners()->objectAtIndexNoRetain(i));
    }
    EXPECT_EQ("Office", text(list->scannerForCategoryUID(NSTR("G-ONE"))->name()));

    ASSERT_TRUE(list->replaceScannerAtIndex(renamed.get(), 1));
    EXPECT_EQ(renamed.get(), list->scannerForCategoryUID(NSTR("G-ONE")).get());
    NRef<NArray> groups = list->storage()->loadCategories();
    ASSERT_EQ(1u, groups->count());
    EXPECT_EQ("Office 2", text(ncast<NString>(ncast<NDictionary>(groups->objectAtIndexNoRetain(0))
                                                  ->objectForKey(kQDServerStorageGroupNameKey))));
}

}  // namespace
