// The server list over real storage folders written by python's plistlib: signing in to a cloud
// account against the fake gateway (tests/peers/GatewayPeer.h) opens the account's folder and
// signing out goes back to the local one with both lists intact; which gateway states sign the
// account out; the group scanners; a failed write reaching the storage-error observers; a policy
// without the cloud; and the file-safe names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ServerListTestSupport.h"
#include "ServersTestSupport.h"
#include "foundation/containers/NError.h"
#include "foundation/io/NJSON.h"
#include "foundation/io/NPropertyList.h"
#include "http/NHTTPCookie.h"
#include "peers/GatewayPeer.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/RFBServerSettingsKeys.h"
#include "support/LogCapture.h"
#include "support/QtTestSupport.h"

using namespace serverstest;

namespace {

// What the list announces, counted on the GUI thread.
class ServerListRecorder : public NObject {
    N_OBJECT(ServerListRecorder)
public:
    void* cast(const char* token) override {
        N_CAST_AS(ServerListRecorder)
        return NObject::cast(token);
    }
    void observe(QDServerList* list) {
        list->scannersReloadedObservers().addMethod(this, &ServerListRecorder::reloaded);
        list->historyObservers().addMethod(this, &ServerListRecorder::historyChanged);
        list->storageErrorObservers().addMethod(this, &ServerListRecorder::failed);
        list->cloudServersObservers().addMethod(this, &ServerListRecorder::cloudListed);
        list->sshServersObservers().addMethod(this, &ServerListRecorder::itemsChanged);
        list->rdGatewaysObservers().addMethod(this, &ServerListRecorder::itemsChanged);
        list->commonCredentialsObservers().addMethod(this, &ServerListRecorder::itemsChanged);
    }
    void itemsChanged(NRef<QDServerList>) { ++itemChanges; }
    void cloudListed(NRef<QDServerList>, bool received) { cloudLists.push_back(received); }
    void reloaded(NRef<QDServerList>) { ++reloads; }
    void historyChanged(NRef<QDServerList>, NRef<NArray> uids) { history = strings(uids.get()); }
    void failed(NRef<QDServerList>, int32_t code, NRef<NError> error) {
        codes.push_back(code);
        errorTexts.push_back(text(error ? error->localizedDescription() : nullptr));
    }
    int reloads = 0;
    std::vector<std::string> history;
    std::vector<int32_t> codes;
    std::vector<std::string> errorTexts;
    std::vector<bool> cloudLists;
    int itemChanges = 0;
};

// The serverUids of the list's computers (stored and cloud), sorted.
std::vector<std::string> serverListUids(NArray* servers) {
    std::vector<std::string> uids;
    NFOREACH(QDCommonSettings, settings, servers) {
        uids.push_back(settings ? text(ncast<NString>(settings->objectForKey(NSTR("serverUid"))))
                                : std::string("<not settings>"));
    }
    std::sort(uids.begin(), uids.end());
    return uids;
}

// The dictionary of the "gsauth" keychain item, or null.
NRef<NDictionary> serverListSignIn(NKeychain* keychain) {
    NRef<NData> data = keychain->dataForAccount(kQDServerListGSAuthAccount);
    return data ? ncast<NDictionary>(NPropertyList::propertyListWithData(data.get())) : nullptr;
}

const std::vector<std::string> kServerListLocalUids = {"11111111-0000-0000-0000-000000000001", "U-ONE"};
const std::vector<std::string> kServerListAccountUids = {"B-ONE", "B-TWO", "D-ONE"};

class ServerListTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string output;
        ASSERT_TRUE(writeStorageFolder(root.path(), "present", "binary", &output)) << output;
        ASSERT_TRUE(writeStorageFolder(root.file("acct-1"), "old", "xml", &output)) << output;
    }
    void TearDown() override {
        if (list) list->stop();
        list = nullptr;
    }

    // A list over the root folder, with the test's keychain, a gateway session when given, and the
    // policy when given.
    void makeList(QDGSConnection* connection, QDGlobalPolicy* policy = nullptr,
                  const std::string& folder = "") {
        QDServerList::Services services;
        services.policy = NRef<QDGlobalPolicy>(policy);
        services.connection = NRef<QDGSConnection>(connection);
        list = newServerList(folder.empty() ? root.path() : folder, keychain.get(), true, nullptr, services);
        recorder->observe(list.get());
    }

    // A started list whose gateway session (fast timers, its own cookies) talks to the peer.
    NRef<QDGSConnection> startWithGateway(peers::GatewayPeer& gateway) {
        NRef<QDGSConnection> session = QDGSConnection::newConnection();
        session->setTimeScale(0.001);
        session->setCookieManager(nnew<NHTTPCookieManager>().get());
        makeList(session.get());
        list->setGSURL(str(gateway.url("/gs")).get());
        list->start();
        return session;
    }
    std::vector<std::string> listUids() { return serverListUids(list->servers().get()); }
    std::string cloudUserID() { return text(list->storageNames()->cloudUserID()); }

    TempFolder root{"serverlist"};
    TempKeychain keychain;
    NRef<QDServerList> list;
    NRef<ServerListRecorder> recorder = nnew<ServerListRecorder>();
};

// The fake gateway's register answers: "no login" for a session without an account, then the
// account's login, then "no login" for every session after the sign-out.
const char kServerListGatewayScript[] = R"({
    "register": [
        {"plist": {"status": 0, "session_id": "s-anon-1", "login_status": 0}},
        {"plist": {"status": 0, "session_id": "s-ann-1", "login_status": 1,
                   "user_info": {"uid": "acct-1", "email": "ann@example.com"}}},
        {"plist": {"status": 0, "session_id": "s-anon-2", "login_status": 0}}],
    "machinelist": [{"plist": {"status": 0, "machines": []}}],
    "machinelistupdate": [{"poll": true}],
    "logout": [{"plist": {"status": 0}}]})";

TEST_F(ServerListTest, SignInOpensTheAccountFolderAndSignOutGoesBackWithBothListsIntact) {
    peers::GatewayPeer gateway;
    ASSERT_TRUE(gateway.start(kServerListGatewayScript)) << gateway.log();
    NRef<QDGSConnection> session = startWithGateway(gateway);
    EXPECT_EQ(kServerListLocalUids, listUids());
    EXPECT_EQ("<null>", cloudUserID());
    ASSERT_TRUE(list->inetScanner());

    // The first session has no account: its "no login" answer leaves the local folder as it is.
    ASSERT_TRUE(pumpUntil([&] { return session->connectionState() == kQDGSConnected; }, 60)) << gateway.log();
    const int reloadsBefore = recorder->reloads;

    session->setLoginWithPassword(NSTR("ann@example.com"), NSTR("correct horse"));
    ASSERT_TRUE(pumpUntil([&] { return cloudUserID() == "acct-1"; }, 60)) << gateway.log();
    EXPECT_EQ(kServerListAccountUids, listUids());
    EXPECT_GT(recorder->reloads, reloadsBefore);
    NRef<NDictionary> signIn = serverListSignIn(keychain.get());
    ASSERT_TRUE(signIn);
    EXPECT_EQ("ann@example.com", text(ncast<NString>(signIn->objectForKey(kQDServerListGSLoginKey))));
    EXPECT_TRUE(signIn->objectForKey(kQDServerListGSPasswordKey));
    EXPECT_FALSE(signIn->objectForKey(kQDServerListGSAccessTokenKey));

    list->logout();
    ASSERT_TRUE(
        pumpUntil([&] { return cloudUserID() == "<null>" && listUids() == kServerListLocalUids; }, 60))
        << gateway.log();
    EXPECT_FALSE(serverListSignIn(keychain.get()));
    // The session after the sign-out has no account again and changes nothing.
    ASSERT_TRUE(pumpUntil([&] { return gateway.answersSent("register") >= 3; }, 60)) << gateway.log();
    ASSERT_TRUE(pumpUntil([&] { return session->connectionState() == kQDGSConnected; }, 60)) << gateway.log();
    EXPECT_EQ(kServerListLocalUids, listUids());
    EXPECT_EQ(str(root.path())
                  ->stringByAppendingPathComponent(NSTR("servers"))
                  ->isEqual(list->storage()->itemsFolderPath().get()),
              true);

    // The account's folder kept its computers.
    NRef<QDServerStorageNames> accountNames = QDServerStorageNames::defaultNames();
    accountNames->setCloudUserID(NSTR("acct-1"));
    NRef<QDServerStorage> account = nnew<QDServerStorage>();
    account->initWithFolder(str(root.path()).get(), accountNames.get(), keychain.get(), nullptr);
    account->enableCloudSync(kQDServerStorageSyncLocal, false);
    NRef<NMutableArray> accountServers = NMutableArray::array();
    NRef<NMutableSet> changed;
    ASSERT_EQ(NResultOK, account->load(accountServers.get(), &changed));
    EXPECT_EQ(kServerListAccountUids, serverListUids(accountServers.get()));
}

// The account's machine list becomes its cloud computers beside the stored ones; signing out empties it.
TEST_F(ServerListTest, CloudComputersFollowTheMachineList) {
    peers::GatewayPeer gateway;
    ASSERT_TRUE(gateway.start(R"({
        "register": [
            {"plist": {"status": 0, "session_id": "s-ann-1", "login_status": 1,
                       "user_info": {"uid": "acct-1", "email": "ann@example.com"}}},
            {"plist": {"status": 0, "session_id": "s-anon-1", "login_status": 0}}],
        "machinelist": [{"plist": {"status": 0, "machines": [
            {"machineuid": "m1", "name": "Ann's PC", "os": "Windows 11", "groups": ["G-ONE"],
             "services": [{"name": "qdp", "port": 0}, {"name": "vnc", "port": 5901}]},
            {"machineuid": "m2", "name": "Build box", "os": "Linux", "services": [{"name": "rdp", "port": 3389}]},
            {"machineuid": 7, "name": "not a machine"}]}}],
        "machinelistupdate": [{"poll": true}],
        "logout": [{"plist": {"status": 0}}]})"))
        << gateway.log();
    startWithGateway(gateway);

    std::vector<std::string> expected = kServerListAccountUids;
    expected.insert(expected.end(), {"uidm1", "uidm2"});
    ASSERT_TRUE(pumpUntil([&] { return listUids() == expected; }, 60)) << gateway.log();
    EXPECT_EQ("acct-1", cloudUserID());
    ASSERT_FALSE(recorder->cloudLists.empty());
    EXPECT_TRUE(recorder->cloudLists.back());
    EXPECT_TRUE(list->cloudListReceived());
    // A cloud computer is a member of its groups like a stored one.
    EXPECT_EQ(std::vector<std::string>{"uidm1"}, serverListUids(list->categoryMembers(NSTR("G-ONE")).get()));
    NRef<QDCloudSettings> m1;
    NFOREACH(QDCloudSettings, entry, list->servers()) {
        if (entry && text(entry->machineUID()) == "m1") m1 = entry;
    }
    ASSERT_TRUE(m1);
    EXPECT_EQ(static_cast<MQDCloudSubsettingSource*>(list.get()), m1->serverList());
    EXPECT_EQ((std::vector<std::string>{"TARN", "VNC:5901"}), strings(m1->connectionTypeLabels().get()));

    list->logout();
    ASSERT_TRUE(
        pumpUntil([&] { return cloudUserID() == "<null>" && listUids() == kServerListLocalUids; }, 60))
        << gateway.log();
    EXPECT_FALSE(recorder->cloudLists.back());
    EXPECT_FALSE(list->cloudListReceived());
}

// The group list against the cloud's: by timestamp, with and without the permission to edit groups.
TEST_F(ServerListTest, GroupsFollowTheNewerSide) {
    struct Case {
        const char* what;
        int64_t stored;
        int64_t remote;
        const char* cloudGroups;  // JSON
        bool pushes;              // with the permission (never without it)
        std::vector<std::string> groupsAfter;
        int64_t storedAfter;
    };
    const std::vector<std::string> local = {"G-OLD:Old group"};
    const Case cases[] = {
        {"never synchronised", 5, 0, R"([{"uid": "G-C", "name": "Cloud"}])", true, local, 5},
        {"cloud newer",
         5,
         10,
         R"([{"uid": "G-C", "name": "Cloud"}, {"uid": "G-D"}])",
         false,
         {"G-C:Cloud", "G-D:<none>"},
         10},
        {"cloud newer, entries without a text uid left out",
         5,
         10,
         R"([{"name": "no uid"}, {"uid": 5, "name": "number"}, {"uid": "", "name": "empty"}, {"uid": "G-E"}])",
         false,
         {"G-E:<none>"},
         10},
        {"same age, different", 10, 10, R"([{"uid": "G-C", "name": "Cloud"}])", true, local, 10},
        {"same age, equal", 10, 10, R"([{"uid": "G-OLD", "name": "Old group"}])", false, local, 10},
        {"local newer", 20, 10, R"([])", true, local, 20},
    };
    for (bool permitted : {true, false}) {
        peers::GatewayPeer gateway;
        const std::string permissions = permitted ? R"(["edit_groups"])" : "[]";
        ASSERT_TRUE(gateway.start(R"({"register": [{"plist": {"status": 0, "session_id": "s-ann-1",
            "login_status": 1, "user_info": {"uid": "acct-1"}, "user_permissions": )" +
                                  permissions + R"(}}],
            "machinelist": [{"plist": {"status": 0, "machines": []}}],
            "machinelistupdate": [{"poll": true}]})"))
            << gateway.log();
        startWithGateway(gateway);
        ASSERT_TRUE(
            pumpUntil([&] { return cloudUserID() == "acct-1" && list->isCloudMachineListLoggedIn(); }, 60))
            << gateway.log();
        // The first machine list is answered before the cases start.
        ASSERT_TRUE(pumpUntil([&] { return list->inetScanner()->queuedRequestCount() == 0; }, 60))
            << gateway.log();
        EXPECT_EQ(permitted, list->canEditCloudGroups());
        auto pushed = [&] {
            std::vector<std::string> lines;
            for (const std::string& line : gateway.requests())
                if (line.find("/updateusergroup") != std::string::npos) lines.push_back(line);
            return lines;
        };
        auto groups = [&] {
            std::vector<std::string> out;
            NFOREACH(QDNetScannerStored, scanner, list->scanners()) {
                if (scanner && text(scanner->uid()) != "__allServers__") {
                    NRef<NString> name = scanner->name();
                    out.push_back(text(scanner->uid()) + ":" +
                                  (name && name->length() ? text(name) : "<none>"));
                }
            }
            return out;
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (permitted ? ", permitted" : ", not permitted"));
            NRef<NDictionary> old = NMutableDictionary::dictionaryWithObjectsAndKeys(
                NSTR("kNetScannerTypeStored"), NSTR("kNetScannerType"), NSTR("G-OLD"),
                NSTR("kNetScannerStoredCategoryUID"), NSTR("Old group"),
                NSTR("kNetScannerStoredCategoryName"));
            ASSERT_EQ(NResultOK, list->storage()->writeCategories(NArray::arrayWithObjects(old.get()).get()));
            ASSERT_EQ(NResultOK, list->storage()->setLastGroupUpdate(c.stored));
            list->reloadScanners();
            ASSERT_EQ(local, groups());
            const size_t before = pushed().size();
            NRef<NData> json = NData::dataWithBytes(c.cloudGroups, strlen(c.cloudGroups));
            list->cloudGroupsDidChange(ncast<NArray>(NJSON::objectWithData(json.get())), c.remote);
            const bool pushes = permitted && c.pushes;
            // A push is queued at once; nothing queued means nothing will be sent.
            EXPECT_EQ(pushes ? 1u : 0u, list->inetScanner()->queuedRequestCount());
            if (pushes) {
                ASSERT_TRUE(pumpUntil([&] { return pushed().size() == before + 1; }, 60)) << gateway.log();
                ASSERT_TRUE(pumpUntil([&] { return list->inetScanner()->queuedRequestCount() == 0; }, 60));
                EXPECT_NE(std::string::npos, pushed().back().find("G-OLD")) << pushed().back();
            }
            EXPECT_EQ(before + (pushes ? 1 : 0), pushed().size());
            EXPECT_EQ(c.groupsAfter, groups());
            EXPECT_EQ(c.storedAfter, list->storage()->lastGroupUpdate()->longLongValue());
            // The stored list is what the scanners show.
            list->reloadScanners();
            EXPECT_EQ(c.groupsAfter, groups());
        }
        list->stop();
        list = nullptr;
    }
}

// A local group edit made while the cloud is in use stays pending until the cloud lists it back: a
// newer, different cloud list gets it pushed again instead of replacing it; without the permission
// the edit gives way. Computers keep group uids the cloud's list lacks until the user removes the
// group.
TEST_F(ServerListTest, PendingGroupEditsArePushedBeforeANewerCloudList) {
    const int64_t kLater = 9000000000000;  // after any timestamp the folders hold
    for (bool permitted : {true, false}) {
        SCOPED_TRACE(permitted ? "permitted" : "not permitted");
        // The second round runs on the same account folder: its lists are newer than the first's.
        const int64_t base = kLater + (permitted ? 0 : 1000);
        peers::GatewayPeer gateway;
        const std::string permissions = permitted ? R"(["edit_groups"])" : "[]";
        ASSERT_TRUE(gateway.start(R"({"register": [{"plist": {"status": 0, "session_id": "s-ann-1",
            "login_status": 1, "user_info": {"uid": "acct-1"}, "user_permissions": )" +
                                  permissions + R"(}}],
            "machinelist": [{"plist": {"status": 0, "machines": []}}],
            "machinelistupdate": [{"poll": true}]})"))
            << gateway.log();
        startWithGateway(gateway);
        ASSERT_TRUE(
            pumpUntil([&] { return cloudUserID() == "acct-1" && list->isCloudMachineListLoggedIn(); }, 60))
            << gateway.log();
        ASSERT_TRUE(pumpUntil([&] { return list->inetScanner()->queuedRequestCount() == 0; }, 60))
            << gateway.log();
        auto pushes = [&] {
            int n = 0;
            for (const std::string& line : gateway.requests())
                if (line.find("/updateusergroup") != std::string::npos) ++n;
            return n;
        };
        auto groups = [&] {
            std::vector<std::string> out;
            NFOREACH(QDNetScannerStored, scanner, list->scanners()) {
                if (scanner && text(scanner->uid()) != "__allServers__") out.push_back(text(scanner->uid()));
            }
            return out;
        };
        auto cloudList = [&](const char* json, int64_t timestamp) {
            NRef<NData> data = NData::dataWithBytes(json, strlen(json));
            list->cloudGroupsDidChange(ncast<NArray>(NJSON::objectWithData(data.get())), timestamp);
        };
        auto settle = [&] {
            ASSERT_TRUE(pumpUntil([&] { return list->inetScanner()->queuedRequestCount() == 0; }, 60))
                << gateway.log();
        };
        // A computer of the account's folder in the group G-A, which the cloud knows.
        cloudList(R"([{"uid": "G-A", "name": "A"}])", base + 10);
        ASSERT_EQ(std::vector<std::string>{"G-A"}, groups());
        NRef<RFBServerSettings> member = RFBServerSettings::settingsWithConnectionType(
            kQDConnectionTypeVNC, NSTR("Member"), NSTR("10.0.0.7"), list->storageKeychain().get());
        member->setCategories(NArray::arrayWithObject(NSTR("G-A")).get());
        NResult saved = NResultFail;
        (void)list->saveServer(member.get(), &saved);
        ASSERT_EQ(NResultOK, saved);
        EXPECT_FALSE(list->isGroupPushPending());

        // The user adds a group: written, pushed (with the permission) and pending.
        const int before = pushes();
        list->addScanners(
            NArray::arrayWithObject(QDNetScannerStored::create(NSTR("G-NEW"), NSTR("New"), list.get()).get())
                .get());
        settle();
        EXPECT_EQ(before + (permitted ? 1 : 0), pushes());
        EXPECT_TRUE(list->isGroupPushPending());
        EXPECT_EQ((std::vector<std::string>{"G-A", "G-NEW"}), groups());

        // A newer list of the cloud that lacks the edit (and G-A).
        cloudList(R"([{"uid": "G-C", "name": "Cloud"}])", base + 20);
        settle();
        if (permitted) {
            // Pushed again, not applied; still pending.
            EXPECT_EQ(before + 2, pushes());
            EXPECT_EQ((std::vector<std::string>{"G-A", "G-NEW"}), groups());
            EXPECT_TRUE(list->isGroupPushPending());
            // The cloud lists the edit back: nothing pending, its timestamp taken.
            cloudList(R"([{"uid": "G-A", "name": "A"}, {"uid": "G-NEW", "name": "New"}])", base + 30);
            EXPECT_FALSE(list->isGroupPushPending());
            EXPECT_EQ(base + 30, list->storage()->lastGroupUpdate()->longLongValue());
            EXPECT_EQ((std::vector<std::string>{"G-A", "G-NEW"}), groups());
            // From now on a newer list of the cloud is applied.
            cloudList(R"([{"uid": "G-C", "name": "Cloud"}])", base + 40);
        } else {
            // Without the permission the edit cannot go up: the cloud's list is applied.
            EXPECT_EQ(before, pushes());
            EXPECT_FALSE(list->isGroupPushPending());
        }
        EXPECT_EQ(std::vector<std::string>{"G-C"}, groups());
        // The computer keeps the group uid the list lacks; only the user's removal of a group takes
        // a uid out.
        RFBServerSettings* stored = serverWithUid(list->servers().get(), text(member->serverUid()));
        ASSERT_TRUE(stored);
        EXPECT_EQ(std::vector<std::string>{"G-A"}, strings(stored->categories().get()));
        list->reloadServers();
        stored = serverWithUid(list->servers().get(), text(member->serverUid()));
        ASSERT_TRUE(stored);
        EXPECT_EQ(std::vector<std::string>{"G-A"}, strings(stored->categories().get()));
        list->addScanners(
            NArray::arrayWithObject(QDNetScannerStored::create(NSTR("G-A"), NSTR("A"), list.get()).get())
                .get());
        settle();
        ASSERT_EQ((std::vector<std::string>{"G-C", "G-A"}), groups());
        ASSERT_TRUE(list->removeScannerAtIndex(2));
        settle();
        stored = serverWithUid(list->servers().get(), text(member->serverUid()));
        ASSERT_TRUE(stored);
        EXPECT_EQ(std::vector<std::string>{}, strings(stored->categories().get()));
        list->stop();
        list = nullptr;
    }
}

// Which gateway states sign the account out: a wrong login and a logout always, "no login" only in
// answer to a login, and only while connected.
TEST_F(ServerListTest, GatewayStatesThatSignTheAccountOut) {
    struct Case {
        int32_t connection;
        int32_t login;
        bool answered;
        bool signsOut;
    };
    const Case cases[] = {
        {kQDGSConnected, kQDGSWrongLogin, false, true}, {kQDGSConnected, kQDGSLoggingOut, false, true},
        {kQDGSConnected, kQDGSNoLogin, true, true},     {kQDGSConnected, kQDGSNoLogin, false, false},
        {kQDGSConnected, kQDGSLoggedIn, true, false},   {kQDGSConnected, kQDGSLoggingIn, true, false},
        {kQDGSConnected, kQDGSHalfLogin, true, false},  {kQDGSNoConnection, kQDGSWrongLogin, true, false},
        {kQDGSConnecting, kQDGSNoLogin, true, false},
    };
    makeList(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.connection) + "/" + std::to_string(c.login) + "/" +
                     std::to_string(c.answered));
        NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
        item->setObjectForKey(NSTR("access-1"), kQDServerListGSAccessTokenKey);
        item->setObjectForKey(NSTR("acct-1"), kQDServerListGSCloudUserIDKey);
        ASSERT_EQ(NResultOK,
                  keychain.get()->setDataForAccount(NPropertyList::dataWithPropertyList(item.get()).get(),
                                                    kQDServerListGSAuthAccount));
        list->stop();
        list = nullptr;
        makeList(nullptr);
        list->start();  // the stored account's folder
        ASSERT_EQ("acct-1", cloudUserID());
        ASSERT_EQ(kServerListAccountUids, listUids());

        list->gsStateDidChange(c.connection, c.login, c.answered);
        EXPECT_EQ(c.signsOut, !serverListSignIn(keychain.get()));
        EXPECT_EQ(c.signsOut ? "<null>" : "acct-1", cloudUserID());
        EXPECT_EQ(c.signsOut ? kServerListLocalUids : kServerListAccountUids, listUids());
    }
}

// The sign-in item holds the tokens or the login with its password digest; neither ever reaches the
// log, which shows "<REDACTED>" in their place.
TEST_F(ServerListTest, SignInSecretsNeverReachTheLog) {
    NRef<QDGSConnection> session = QDGSConnection::newConnection();
    makeList(session.get());
    LogCapture log;
    session->setTokens(NSTR("access-SECRET-1"), NSTR("refresh-SECRET-2"));
    list->saveGSAuth();
    NRef<NDictionary> signIn = serverListSignIn(keychain.get());
    ASSERT_TRUE(signIn);
    EXPECT_EQ("access-SECRET-1", text(ncast<NString>(signIn->objectForKey(kQDServerListGSAccessTokenKey))));
    EXPECT_EQ("refresh-SECRET-2", text(ncast<NString>(signIn->objectForKey(kQDServerListGSRefreshTokenKey))));
    EXPECT_TRUE(log.mentions("stored tokens at <REDACTED>"));
    NRef<NString> access;
    NRef<NString> refresh;
    NRef<NString> user;
    list->loadGSAuthTokens(&access, &refresh, &user);
    EXPECT_EQ("access-SECRET-1", text(access));
    EXPECT_FALSE(log.mentions("SECRET")) << log.text();
    session->reset();
}

TEST_F(ServerListTest, GroupScannersFollowTheStoredGroups) {
    makeList(nullptr);
    list->start();
    NRef<NMutableArray> scanners = list->scanners();
    ASSERT_EQ(2u, scanners->count());
    EXPECT_EQ("__allServers__", text(list->allServersScanner()->uid()));
    NRef<QDNetScannerStored> office = list->scannerForCategoryUID(NSTR("G-ONE"));
    ASSERT_TRUE(office);
    EXPECT_EQ("Office", text(office->name()));
    EXPECT_EQ(std::vector<std::string>{"11111111-0000-0000-0000-000000000001"},
              serverListUids(list->categoryMembers(NSTR("G-ONE")).get()));
    EXPECT_EQ(kServerListLocalUids, serverListUids(list->categoryMembers(nullptr).get()));
    EXPECT_FALSE(list->categoryHasServers(NSTR("G-NONE")));
    EXPECT_FALSE(list->categoryHasServers(nullptr));
    // All scanners: the groups, then the unified scanner, which is no group.
    NRef<NMutableArray> all = list->allScanners();
    ASSERT_EQ(3u, all->count());
    EXPECT_EQ(list->unifiedScanner().get(), ncast<QDNetScannerLocal>(all->objectAtIndexNoRetain(2)));

    // A second start changes nothing; a reload rebuilds the groups.
    list->start();
    EXPECT_EQ(scanners.get(), list->scanners().get());
    list->reloadServers();
    EXPECT_NE(scanners.get(), list->scanners().get());
    EXPECT_EQ(2u, list->scanners()->count());
    EXPECT_EQ(kServerListLocalUids, listUids());
    // The history names only computers the list has.
    EXPECT_EQ(strings(list->historyServerUids(nullptr).get()),
              (std::vector<std::string>{"11111111-0000-0000-0000-000000000001", "U-ONE"}));
}

// Removing an SSH server, RD gateway or shared credential saves every computer that used it again
// without the reference; the others are not written.
TEST_F(ServerListTest, RemovingASharedItemResavesTheComputersThatUseIt) {
    struct Case {
        const char* uid;
        NString* key;
        NString* type;
        const char* file;
        NResult (QDServerList::*remove)(NString*, bool);
    };
    const Case cases[] = {
        {"S-ONE", kRFBKeySSHTunnelUID, kQDConnectionTypeVNC, "S-ONE.sshserver",
         &QDServerList::removeSSHServer},
        {"R-ONE", kRFBKeyRDPTsgUID, kQDConnectionTypeRDP, "R-ONE.rdgateway", &QDServerList::removeRDGateway},
        {"C-ONE", kRFBKeyCommonCredentialUID, kQDConnectionTypeVNC, "C-ONE.commoncred",
         &QDServerList::removeCommonCredential},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        TempFolder folder("serverlist-items");
        std::string output;
        ASSERT_TRUE(writeStorageFolder(folder.path(), "present", "binary", &output)) << output;
        recorder = nnew<ServerListRecorder>();
        makeList(nullptr, nullptr, folder.path());
        list->start();
        std::vector<std::string> users;
        for (const char* name : {"user one", "user two"}) {
            NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
                c.type, str(name).get(), NSTR("10.0.0.9"), list->storageKeychain().get());
            ASSERT_TRUE(settings);
            (void)settings->setObjectForKey(str(c.uid).get(), c.key);
            NResult saved = NResultFail;
            (void)list->storage()->saveServer(list->servers().get(), settings.get(), &saved);
            ASSERT_EQ(NResultOK, saved);
            users.push_back(text(settings->serverUid()));
        }
        // The references are on disk before the removal.
        {
            NRef<QDServerStorage> before = openStorage(folder.path(), keychain.get());
            NRef<NMutableArray> stored = NMutableArray::array();
            NRef<NMutableSet> changed;
            ASSERT_EQ(NResultOK, before->load(stored.get(), &changed));
            for (const std::string& uid : users) {
                RFBServerSettings* user = serverWithUid(stored.get(), uid);
                ASSERT_TRUE(user && user->dictionary()->objectForKey(c.key)) << uid;
            }
        }
        const std::string alphaFile = folder.file("servers/11111111-0000-0000-0000-000000000001.qdserver");
        const std::string alphaBefore = readFile(alphaFile);

        EXPECT_EQ(NResultOK, (list.get()->*c.remove)(str(c.uid).get(), true));
        EXPECT_EQ(1, recorder->itemChanges);
        EXPECT_FALSE(exists(folder.file(std::string("servers/") + c.file)));
        EXPECT_EQ(alphaBefore, readFile(alphaFile));
        // In the list and on disk, nobody refers to the item any more; every computer is still there.
        NRef<QDServerStorage> reread = openStorage(folder.path(), keychain.get());
        NRef<NMutableArray> stored = NMutableArray::array();
        NRef<NMutableSet> changed;
        ASSERT_EQ(NResultOK, reread->load(stored.get(), &changed));
        for (NArray* servers :
             {static_cast<NArray*>(list->servers().get()), static_cast<NArray*>(stored.get())}) {
            EXPECT_EQ(4u, servers->count());
            for (const std::string& uid : users) {
                RFBServerSettings* user = serverWithUid(servers, uid);
                ASSERT_TRUE(user) << uid;
                EXPECT_FALSE(user->dictionary()->objectForKey(c.key)) << uid;
            }
        }
        // A second removal finds nothing and tells nobody.
        EXPECT_EQ(NResultNotFound, (list.get()->*c.remove)(str(c.uid).get(), true));
        EXPECT_EQ(1, recorder->itemChanges);
        list->stop();
        list = nullptr;
    }
}

TEST_F(ServerListTest, AComputerThatCannotBeSavedKeepsItsReference) {
    makeList(nullptr);
    list->start();
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeVNC, NSTR("tunnelled"), NSTR("10.0.0.9"), list->storageKeychain().get());
    (void)settings->setObjectForKey(NSTR("S-ONE"), kRFBKeySSHTunnelUID);
    NResult saved = NResultFail;
    (void)list->storage()->saveServer(list->servers().get(), settings.get(), &saved);
    ASSERT_EQ(NResultOK, saved);
    NRef<FaultyFileStorage> faulty = nnew<FaultyFileStorage>();
    faulty->writeFailure = NResultFileIOError;
    list->storage()->enableCloudSyncWithStorage(faulty.get(), kQDServerStorageSyncLocal, false);

    EXPECT_EQ(NResultFileIOError, list->removeSSHServer(NSTR("S-ONE"), true));
    EXPECT_EQ(1, recorder->itemChanges);  // the item itself is gone
    RFBServerSettings* kept = serverWithUid(list->servers().get(), text(settings->serverUid()));
    ASSERT_TRUE(kept);
    EXPECT_EQ("S-ONE", text(ncast<NString>(kept->dictionary()->objectForKey(kRFBKeySSHTunnelUID))));
    EXPECT_EQ(1u, recorder->codes.size());
}

// The account unchanged: only the items folder's synchronisation follows the flag; changed: the
// storage is opened again and the reload is announced.
TEST_F(ServerListTest, ReloadOnlyWhenTheAccountChanged) {
    struct Case {
        const char* what;
        const char* account;  // the list's cloud user id before the call
        bool enable;
        int32_t state;
        std::vector<bool> switches;
        bool reopened;
    };
    const Case cases[] = {
        {"same account, folder off", nullptr, false, kNCloudSyncStateUpToDate, {false}, false},
        {"same account, folder on, synchronised", nullptr, true, kNCloudSyncStateUpToDate, {true}, false},
        {"same account, folder on, not synchronised", nullptr, true, kNCloudSyncStateOffline, {}, false},
        {"another account", "acct-1", false, kNCloudSyncStateOff, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder = nnew<ServerListRecorder>();
        makeList(nullptr);
        list->start();
        NRef<FaultyFileStorage> files = nnew<FaultyFileStorage>();
        files->state = c.state;
        list->storage()->enableCloudSyncWithStorage(files.get(), kQDServerStorageSyncLocal, false);
        files->syncSwitches.clear();
        NRef<QDServerStorage> before = list->storage();
        const int reloads = recorder->reloads;
        EXPECT_FALSE(list->isCloudReady());  // no gateway session
        EXPECT_FALSE(list->isCloudKeychainReady());
        list->storageNames()->setCloudUserID(c.account ? str(c.account).get() : nullptr);

        list->reloadStorageIfCloudChanged(c.enable);
        EXPECT_EQ(c.reopened, before.get() != list->storage().get());
        EXPECT_EQ(c.reopened ? reloads + 1 : reloads, recorder->reloads);
        EXPECT_EQ(c.reopened ? kServerListAccountUids : kServerListLocalUids, listUids());
        if (!c.reopened) {
            EXPECT_EQ(c.switches, files->syncSwitches);
        }
        list->stop();
        list = nullptr;
    }
}

TEST_F(ServerListTest, AFailedWriteReachesTheStorageErrorObservers) {
    makeList(nullptr);
    list->start();
    NRef<FaultyFileStorage> faulty = nnew<FaultyFileStorage>();
    faulty->writeFailure = NResultFileIOError;
    list->storage()->enableCloudSyncWithStorage(faulty.get(), kQDServerStorageSyncLocal, false);
    RFBServerSettings* alpha = serverWithUid(list->servers().get(), "11111111-0000-0000-0000-000000000001");
    ASSERT_TRUE(alpha);
    NRef<RFBServerSettings> edited = ncast<RFBServerSettings>(alpha->copy());
    ASSERT_TRUE(edited);
    (void)edited->setObjectForKey(NSTR("Alpha renamed"), NSTR("name"));
    NResult status = NResultOK;
    EXPECT_FALSE(list->storage()->saveServer(list->servers().get(), edited.get(), &status));
    EXPECT_EQ(NResultFileIOError, status);
    ASSERT_EQ(1u, recorder->codes.size());
    EXPECT_EQ(NResultFileIOError, recorder->codes[0]);
    EXPECT_NE(std::string::npos,
              recorder->errorTexts[0].find("11111111-0000-0000-0000-000000000001.qdserver"))
        << recorder->errorTexts[0];
}

TEST_F(ServerListTest, APolicyWithoutTheCloudMakesNoCloudPart) {
    peers::GatewayPeer gateway;
    ASSERT_TRUE(gateway.start(kServerListGatewayScript)) << gateway.log();
    NRef<QDGSConnection> session = QDGSConnection::newConnection();
    NRef<QDGlobalPolicyImpl> policy = nnew<QDGlobalPolicyImpl>();
    policy->setCloudEnabled(false);
    makeList(session.get(), policy.get());
    list->setGSURL(str(gateway.url("/gs")).get());
    list->start();
    EXPECT_FALSE(list->gsConnection());
    EXPECT_FALSE(list->inetScanner());
    list->restartCloud();
    EXPECT_EQ(kServerListLocalUids, listUids());
    EXPECT_FALSE(session->isStarted());
    EXPECT_TRUE(gateway.requests().empty());
}

// The program's start-up holds the cloud back until its first window is up: the stored computers are
// there at once, the gateway session starts (and registers) only with `startCloud`, once.
TEST_F(ServerListTest, ADeferredCloudStartsOnlyWhenAsked) {
    peers::GatewayPeer gateway;
    ASSERT_TRUE(gateway.start(kServerListGatewayScript)) << gateway.log();
    NRef<QDGSConnection> session = QDGSConnection::newConnection();
    session->setTimeScale(0.001);
    session->setCookieManager(nnew<NHTTPCookieManager>().get());
    makeList(session.get());
    list->setGSURL(str(gateway.url("/gs")).get());
    list->setDefersCloudStart(true);
    list->startCloud();  // before `start`: nothing
    EXPECT_FALSE(list->isCloudStarted());
    list->start();
    EXPECT_EQ(kServerListLocalUids, listUids());
    ASSERT_TRUE(list->inetScanner());
    EXPECT_FALSE(list->isCloudStarted());
    list->setGSURL(str(gateway.url("/gs")).get());  // a new address waits too
    EXPECT_FALSE(session->isStarted());

    list->startCloud();
    EXPECT_TRUE(list->isCloudStarted());
    EXPECT_TRUE(session->isStarted());
    // The gateway records an answer after writing it: the client can be connected before that.
    ASSERT_TRUE(pumpUntil(
        [&] { return session->connectionState() == kQDGSConnected && gateway.answersSent("register") > 0; },
        60))
        << gateway.log();
    EXPECT_EQ(gateway.answersSent("register"), 1);
    list->startCloud();  // once
    EXPECT_TRUE(list->isCloudStarted());
}

TEST(ServerListNames, FileSafeNames) {
    struct Case {
        const char* name;
        const char* safe;
    };
    const Case cases[] = {
        {"Office: 10.0.0.1/24", "Office_ 10.0.0.1_24"},
        {"a\"b%c*d<e>f?g\\h|i", "a_b_c_d_e_f_g_h_i"},
        {"tab\there\x01", "tab_here_"},
        {"0123456789012345678901234567890123456789", "01234567890123456789012345678901"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.safe, text(QDServerList::fileSafeName(str(c.name).get()))) << c.name;
    EXPECT_FALSE(QDServerList::fileSafeName(nullptr));
    // A character of two units at the limit is left out whole.
    std::u16string units(31, u'x');
    units += u"\U0001F600";
    NRef<NString> cut =
        QDServerList::fileSafeName(NString::stringWithCharacters(units.data(), units.size()).get());
    EXPECT_EQ(31u, cut->length());
}

}  // namespace
