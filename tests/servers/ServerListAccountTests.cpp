// The server list's keychain duties, thumbnails and unique names over a real storage folder written
// by python's plistlib and a keychain on files: the cloud keychain's password kept only when the cloud
// keychain takes it; the reset of every secret (computers, cloud connections, SSH servers, RD gateways,
// shared credentials) with no file written; the Bonjour accounts of a keychain that keeps VNC items;
// thumbnails stored only where the computer allows them and read back equal; unique names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ServerListTestSupport.h"
#include "ServersTestSupport.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NJSON.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDKeychainVNCItems.h"
#include "servers/QDServerList.h"
#include "settings/QDCommonCredential.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RDGServerSettings.h"
#include "settings/RDPSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "settings/SSHServerSettings.h"

using namespace serverstest;

namespace {

// A keychain that keeps VNC items beside a keychain on files it hands every other call to.
class ServerAccountVNCKeychain final : public NKeychain, public MKeychainVNCStuff {
    N_OBJECT(ServerAccountVNCKeychain)
public:
    explicit ServerAccountVNCKeychain(NKeychain* inner) : inner_(inner) {}
    void* cast(const char* token) override {
        N_CAST_AS(ServerAccountVNCKeychain)
        N_CAST_AS(MKeychainVNCStuff)
        return NKeychain::cast(token);
    }
    NResult firstItemMatching(NDictionary* query, NRef<NDictionary>* attributes) override {
        return inner_->firstItemMatching(query, attributes);
    }
    NResult itemsMatching(NDictionary* query, NRef<NArray>* items) override {
        return inner_->itemsMatching(query, items);
    }
    NResult dataMatching(NDictionary* query, NRef<NData>* data) override {
        return inner_->dataMatching(query, data);
    }
    NResult removeItemsMatching(NDictionary* query) override { return inner_->removeItemsMatching(query); }
    NResult setItem(NDictionary* query, NDictionary* attributes) override {
        return inner_->setItem(query, attributes);
    }
    NRef<NDictionary> vncItemForServiceName(NString* serviceName) override {
        ++lookups;
        auto found = accounts.find(text(serviceName));
        if (found == accounts.end()) return nullptr;
        return NRef<NDictionary>(NMutableDictionary::dictionaryWithObjectForKey(str(found->second).get(),
                                                                                kQDKeychainVNCItemAccountKey)
                                     .get());
    }
    NRef<NData> vncPasswordData(NString* account, NString* serviceName) override {
        auto found = passwords.find(text(account) + "@" + text(serviceName));
        if (found == passwords.end()) return nullptr;
        return NData::dataWithBytes(found->second.data(), found->second.size());
    }
    std::map<std::string, std::string> accounts;   // service name -> account
    std::map<std::string, std::string> passwords;  // account@service -> password
    int lookups = 0;

private:
    NRef<NKeychain> inner_;
};

NRef<QDServerInfo> serverAccountMachine(const std::string& json) {
    NRef<NData> data = NData::dataWithBytes(json.data(), json.size());
    return QDServerInfo::serverInfoWithCloudMachine(
        ncast<NDictionary>(NJSON::objectWithData(data.get())).get());
}

// Every file under a folder with its bytes.
std::map<std::string, std::string> serverAccountFiles(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[entry.path().string()] = readFile(entry.path().string());
    return files;
}

class ServerAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string output;
        ASSERT_TRUE(writeStorageFolder(root.path(), "present", "binary", &output)) << output;
    }
    void TearDown() override {
        if (list) list->stop();
        list = nullptr;
    }
    void makeList(NKeychain* useKeychain = nullptr) {
        list = newServerList(root.path(), useKeychain ? useKeychain : keychain.get());
        list->start();
    }
    // Adds cloud computers from machine records.
    void listMachines(const std::vector<std::string>& records) {
        NRef<NMutableArray> machines = NMutableArray::array();
        for (const std::string& record : records) machines->addObject(serverAccountMachine(record).get());
        list->cloudServersDidChange(nullptr, true, NRef<NArray>(machines.get()));
    }
    NRef<QDCloudSettings> cloudEntry(const std::string& machineUID) {
        NFOREACH(QDCloudSettings, entry, list->servers()) {
            if (entry && text(entry->machineUID()) == machineUID) return entry;
        }
        return nullptr;
    }
    NRef<RFBServerSettings> addComputer(NString* type, const std::string& name) {
        NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
            type, str(name).get(), NSTR("10.0.0.9"), list->storageKeychain().get());
        EXPECT_TRUE(settings);
        if (!settings) return nullptr;
        NResult saved = NResultFail;
        (void)list->storage()->saveServer(list->servers().get(), settings.get(), &saved);
        EXPECT_EQ(NResultOK, saved);
        return settings;
    }
    std::string storedPassword() {
        NRef<NDictionary> query = NDictionary::dictionaryWithObjectsAndKeys(
            kNKeychainClassGenericPassword, kNKeychainAttrClass, kQDServerStorageCloudKeychainService,
            kNKeychainAttrService);
        NRef<NData> data;
        if (keychain.get()->dataMatching(query.get(), &data).failed() || !data) return "<none>";
        return std::string(reinterpret_cast<const char*>(data->bytes()), data->length());
    }

    TempFolder root{"serveraccount"};
    TempKeychain keychain;
    NRef<QDServerList> list;
};

TEST_F(ServerAccountTest, CloudKeychainPasswordIsKeptOnlyWhenTheCloudKeychainTakesIt) {
    makeList();
    // The cloud keychain opens only over a synchronised file storage: a local folder in its place.
    NRef<FaultyFileStorage> files = nnew<FaultyFileStorage>();
    files->state = kNCloudSyncStateUpToDate;
    list->storage()->enableCloudSyncWithStorage(files.get(), kQDServerStorageSyncCloud, true);
    NRef<NKeychainCloud> cloud = list->cloudKeychain();
    ASSERT_TRUE(cloud);
    EXPECT_EQ(NResultOK, list->setCloudKeychainPassword(NSTR("first pass"), false));
    EXPECT_EQ("first pass", storedPassword());
    EXPECT_TRUE(cloud->hasPassword());

    // A password that does not open the existing key is refused and not stored.
    NResult refused = list->setCloudKeychainPassword(NSTR("wrong pass"), false);
    EXPECT_TRUE(refused.failed());
    EXPECT_EQ("first pass", storedPassword());
    EXPECT_FALSE(cloud->hasPassword());  // locked until the right password comes

    EXPECT_EQ(NResultOK, list->setCloudKeychainPassword(NSTR("first pass"), false));
    EXPECT_EQ(NResultOK, list->setCloudKeychainPassword(NSTR("second pass"), true));
    EXPECT_EQ("second pass", storedPassword());
    EXPECT_TRUE(cloud->checkPassword(NSTR("second pass")));

    EXPECT_EQ(NResultOK, list->setCloudKeychainPassword(nullptr, false));
    EXPECT_EQ("<none>", storedPassword());
    EXPECT_FALSE(cloud->hasPassword());
}

TEST_F(ServerAccountTest, ResetForgetsEverySecretAndWritesNoFile) {
    makeList();
    NRef<RFBServerSettings> vnc = addComputer(kQDConnectionTypeVNC, "vnc box");
    NRef<RFBServerSettings> rdp = addComputer(kQDConnectionTypeRDP, "rdp box");
    ASSERT_TRUE(vnc && rdp);
    // Secrets are kept only where the user chose to keep them.
    vnc->setNeedStoreAuth(true);
    ncast<RFBSettings>(vnc.get())->setSecurityType(kRFBSecurityVNCPassword);
    rdp->setNeedStoreAuth(true);
    (void)vnc->setObjectForKey(NSTR("vnc secret"), kRFBKeyVNCPassword);
    (void)rdp->setObjectForKey(NSTR("rdp secret"), kRDPKeyPassword);
    for (RFBServerSettings* settings : {vnc.get(), rdp.get()}) {
        ASSERT_EQ(NResultOK, list->storage()->writeServerFile(settings));
    }
    NRef<SSHServerSettings> ssh = list->storage()->sshServerWithUid(NSTR("S-ONE"), true);
    NRef<RDGServerSettings> gateway = list->storage()->rdGatewayWithUid(NSTR("R-ONE"), true);
    NRef<QDCommonCredential> credential = list->storage()->commonCredentialWithUid(NSTR("C-ONE"), true);
    ASSERT_TRUE(ssh && gateway && credential);
    (void)ssh->setObjectForKey(NSTR("ssh secret"), kRFBKeySSHTunnelPassword);
    (void)gateway->setObjectForKey(NNumber::numberWithBool(false).get(), kRDGKeyUseSameCredentials);
    (void)gateway->setObjectForKey(NSTR("gateway secret"), kRDGKeyPassword);
    (void)credential->setObjectForKey(NSTR("shared secret"), kQDCredentialKeyPassword);
    ASSERT_EQ(NResultOK, list->storage()->saveSSHServer(ssh.get()));
    ASSERT_EQ(NResultOK, list->storage()->saveRDGateway(gateway.get()));
    ASSERT_EQ(NResultOK, list->storage()->saveCommonCredential(credential.get()));
    // A cloud computer's connection with a secret of its own.
    listMachines(
        {R"({"machineuid": "m1", "name": "Ann's PC", "services": [{"name": "vnc", "port": 5900}]})"});
    NRef<QDCloudSettings> m1 = cloudEntry("m1");
    ASSERT_TRUE(m1);
    NRef<NMutableArray> subsettings = m1->subsettingsForConnections();
    ASSERT_EQ(1u, subsettings->count());
    NRef<RFBServerSettings> connection = ncast<RFBServerSettings>(subsettings->objectAtIndex(0));
    connection->setNeedStoreAuth(true);
    ncast<RFBSettings>(connection.get())->setSecurityType(kRFBSecurityVNCPassword);
    (void)connection->setObjectForKey(NSTR("cloud secret"), kRFBKeyVNCPassword);
    connection->saveSecrets();
    ASSERT_TRUE(connection->keychainItemForUid(connection->serverUid().get()));

    // Every secret is readable from a storage opened afresh before the reset.
    auto secretsOnDisk = [&]() {
        std::vector<std::string> found;
        NRef<QDServerStorage> fresh = openStorage(root.path(), keychain.get());
        NRef<NMutableArray> servers = NMutableArray::array();
        EXPECT_EQ(NResultOK, fresh->load(servers.get(), nullptr));
        auto add = [&](NObject* value) {
            if (NString* secret = ncast<NString>(value)) found.push_back(text(secret));
        };
        add(serverWithUid(servers.get(), text(vnc->serverUid()))->objectForKey(kRFBKeyVNCPassword).get());
        add(serverWithUid(servers.get(), text(rdp->serverUid()))->objectForKey(kRDPKeyPassword).get());
        add(fresh->sshServerWithUid(NSTR("S-ONE"), true)->objectForKey(kRFBKeySSHTunnelPassword).get());
        add(fresh->rdGatewayWithUid(NSTR("R-ONE"), true)->objectForKey(kRDGKeyPassword).get());
        add(fresh->commonCredentialWithUid(NSTR("C-ONE"), true)
                ->objectForKey(kQDCredentialKeyPassword)
                .get());
        std::sort(found.begin(), found.end());
        return found;
    };
    ASSERT_EQ((std::vector<std::string>{"gateway secret", "rdp secret", "shared secret", "ssh secret",
                                        "vnc secret"}),
              secretsOnDisk());
    const std::map<std::string, std::string> filesBefore = serverAccountFiles(root.path());

    list->resetAllCredentials();

    EXPECT_EQ(std::vector<std::string>{}, secretsOnDisk());
    EXPECT_FALSE(connection->keychainItemForUid(connection->serverUid().get()));
    EXPECT_FALSE(vnc->objectForKey(kRFBKeyVNCPassword));
    EXPECT_FALSE(connection->objectForKey(kRFBKeyVNCPassword));
    EXPECT_EQ(filesBefore, serverAccountFiles(root.path()));
}

TEST_F(ServerAccountTest, ClearingOneComputerLeavesTheOthers) {
    makeList();
    std::vector<NRef<RFBServerSettings>> computers;
    for (const char* name : {"first", "second"}) {
        NRef<RFBServerSettings> settings = addComputer(kQDConnectionTypeVNC, name);
        ASSERT_TRUE(settings);
        settings->setNeedStoreAuth(true);
        ncast<RFBSettings>(settings.get())->setSecurityType(kRFBSecurityVNCPassword);
        (void)settings->setObjectForKey(str(std::string(name) + " secret").get(), kRFBKeyVNCPassword);
        ASSERT_EQ(NResultOK, list->storage()->writeServerFile(settings.get()));
        computers.push_back(settings);
    }
    list->clearServerCredentials(computers[0]->serverUid().get());
    list->clearServerCredentials(NSTR("no such computer"));
    NRef<QDServerStorage> fresh = openStorage(root.path(), keychain.get());
    NRef<NMutableArray> servers = NMutableArray::array();
    ASSERT_EQ(NResultOK, fresh->load(servers.get(), nullptr));
    RFBServerSettings* first = serverWithUid(servers.get(), text(computers[0]->serverUid()));
    RFBServerSettings* second = serverWithUid(servers.get(), text(computers[1]->serverUid()));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->objectForKey(kRFBKeyVNCPassword));
    EXPECT_EQ("second secret", text(ncast<NString>(second->objectForKey(kRFBKeyVNCPassword))));
}

TEST_F(ServerAccountTest, BonjourAccountsComeOnlyFromAKeychainThatKeepsVNCItems) {
    NRef<ServerAccountVNCKeychain> vncKeychain = nnew<ServerAccountVNCKeychain>(keychain.get());
    vncKeychain->accounts = {{"mac.example", "ann"}, {"studio._rfb._tcp.local", "bob"}, {"nopass", "cy"}};
    vncKeychain->passwords = {{"ann@mac.example", "ann pw"}, {"bob@studio._rfb._tcp.local", "bob pw"}};
    struct Case {
        const char* address;
        bool stored;
        int32_t status;
        const char* account;
        const char* password;
    };
    const Case cases[] = {
        {"mac.example", false, 0, "ann", "ann pw"},    {"studio.local.", false, 0, "bob", "bob pw"},
        {"nopass", false, -1, "<null>", "<null>"},     {"unknown.local.", false, -1, "<null>", "<null>"},
        {"mac.example", true, -1, "<null>", "<null>"},
    };
    makeList(vncKeychain.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
            kQDConnectionTypeVNC, NSTR("found"), str(c.address).get(), nullptr);
        ASSERT_TRUE(settings);
        if (c.stored) list->servers()->addObject(settings.get());
        const int lookupsBefore = vncKeychain->lookups;
        NRef<NString> account;
        NRef<NString> password;
        EXPECT_EQ(c.status, list->credentialsForBonjourServer(settings.get(), &account, &password).code());
        EXPECT_EQ(c.account, text(account));
        EXPECT_EQ(c.password, text(password));
        if (c.stored) {
            EXPECT_EQ(lookupsBefore, vncKeychain->lookups);  // never asked
            list->servers()->removeObject(settings.get());
        }
    }
    // The keychain of this platform keeps no VNC items.
    list->stop();
    makeList();
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeVNC, NSTR("found"), NSTR("mac.example"), nullptr);
    NRef<NString> account;
    EXPECT_EQ(-1, list->credentialsForBonjourServer(settings.get(), &account, nullptr).code());
}

TEST_F(ServerAccountTest, ThumbnailsAreStoredOnlyWhereAllowedAndReadBackEqual) {
    makeList();
    NRef<RFBServerSettings> shown = addComputer(kQDConnectionTypeVNC, "shown");
    NRef<RFBServerSettings> hidden = addComputer(kQDConnectionTypeVNC, "hidden");
    ASSERT_TRUE(shown && hidden);
    (void)hidden->setObjectForKey(NNumber::numberWithBool(false).get(), kRFBKeyPrivacyStoreThumbnail);
    listMachines({R"({"machineuid": "m1", "name": "open", "services": [{"name": "vnc", "port": 5900}]})",
                  R"({"machineuid": "m2", "name": "private", "services": [{"name": "vnc", "port": 5900}]})"});
    ASSERT_TRUE(cloudEntry("m1") && cloudEntry("m2"));
    (void)cloudEntry("m2")->setObjectForKey(NNumber::numberWithBool(false).get(),
                                            kRFBKeyPrivacyStoreThumbnail);
    auto subsetting = [&](const char* machine) {
        NRef<QDServerInfoConnection> vnc = QDServerInfoConnection::initWithType(kQDConnectionTypeVNC, 5900);
        return list->subsettingForCloudConnection(str(machine).get(), vnc.get());
    };
    NRef<RFBServerSettings> open = subsetting("m1");
    NRef<RFBServerSettings> closed = subsetting("m2");
    NRef<RFBServerSettings> gone = subsetting("m3");
    ASSERT_TRUE(open && closed && gone);

    struct Case {
        RFBServerSettings* settings;
        const char* uid;  // the uid the thumbnail is kept under
        bool stored;
    };
    const Case cases[] = {
        {shown.get(), nullptr, true},   {hidden.get(), nullptr, false}, {open.get(), "uidm1", true},
        {closed.get(), "uidm2", false}, {gone.get(), "uidm3", false},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string uid = c.uid ? c.uid : text(c.settings->serverUid());
        SCOPED_TRACE(uid);
        EXPECT_FALSE(list->thumbnailForUid(str(uid).get()));  // never had a session
        const std::string image = "\x89PNG\r\n\x1a\n image " + std::to_string(++i);
        list->saveThumbnail(NData::dataWithBytes(image.data(), image.size()).get(), c.settings);
        NRef<NString> path = list->thumbnailForUid(str(uid).get());
        EXPECT_EQ(c.stored, path != nullptr);
        if (!path) continue;
        EXPECT_EQ(root.file("screenshots/thumb_" + uid + ".png"), text(path));
        NRef<NData> back = list->thumbnailDataForUid(str(uid).get());
        ASSERT_TRUE(back);
        EXPECT_EQ(image, std::string(reinterpret_cast<const char*>(back->bytes()), back->length()));
    }
    // A file beyond the cap is not handed out.
    {
        std::ofstream big(root.file("screenshots/thumb_big.png"), std::ios::binary);
        big.seekp(static_cast<std::streamoff>(kQDServerListThumbnailMaxBytes));
        big.put('x');
    }
    EXPECT_FALSE(list->thumbnailForUid(NSTR("big")));
    EXPECT_FALSE(list->thumbnailDataForUid(NSTR("big")));
}

// The PNG file's width, height and colour type as python reads it (every chunk's CRC checked and
// the image data inflated), or "" when python does not take it as a PNG.
std::string serverAccountPNGShape(const std::string& path) {
    std::string output;
    const int status =
        runTool({"python3", "-c",
                 "import struct, sys, zlib\n"
                 "d = open(sys.argv[1], 'rb').read()\n"
                 "assert d[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
                 "i, idat, shape = 8, b'', None\n"
                 "while i < len(d):\n"
                 "    n, = struct.unpack('>I', d[i:i+4]); t = d[i+4:i+8]; body = d[i+8:i+8+n]\n"
                 "    assert zlib.crc32(t + body) == struct.unpack('>I', d[i+8+n:i+12+n])[0]\n"
                 "    if t == b'IHDR': shape = struct.unpack('>IIBB', body[:10])\n"
                 "    if t == b'IDAT': idat += body\n"
                 "    i += 12 + n\n"
                 "w, h, depth, kind = shape\n"
                 "assert len(zlib.decompress(idat)) > 0\n"
                 "print('%dx%d/%d' % (w, h, kind), end='')\n",
                 path},
                &output);
    return status == 0 ? output : std::string();
}

// A picture of a session becomes a PNG thumbnail of at most 290 square, its aspect kept, under the
// computer's uid (a cloud connection's under its cloud computer's), unless the computer keeps no
// pictures; a picture with nothing to scale stores nothing.
TEST_F(ServerAccountTest, ThumbnailsOfSessionPictures) {
    makeList();
    NRef<RFBServerSettings> shown = addComputer(kQDConnectionTypeVNC, "shown");
    NRef<RFBServerSettings> hidden = addComputer(kQDConnectionTypeVNC, "hidden");
    ASSERT_TRUE(shown && hidden);
    (void)hidden->setObjectForKey(NNumber::numberWithBool(false).get(), kRFBKeyPrivacyStoreThumbnail);
    listMachines({R"({"machineuid": "m1", "name": "open", "services": [{"name": "vnc", "port": 5900}]})"});
    NRef<QDServerInfoConnection> vnc = QDServerInfoConnection::initWithType(kQDConnectionTypeVNC, 5900);
    NRef<RFBServerSettings> open = list->subsettingForCloudConnection(NSTR("m1"), vnc.get());
    NRef<RFBServerSettings> gone = list->subsettingForCloudConnection(NSTR("m3"), vnc.get());
    ASSERT_TRUE(open && gone);
    struct Case {
        const char* what;
        RFBServerSettings* settings;
        const char* uid;  // kept under (null: the settings' own)
        int64_t width;
        int64_t height;
        int32_t status;
        const char* shape;  // "" when nothing is stored
    };
    const Case cases[] = {
        {"wide picture", shown.get(), nullptr, 1920, 1080, 0, "290x163/2"},
        {"tall picture", shown.get(), nullptr, 300, 1200, 0, "72x290/2"},
        {"small picture grows to the box", shown.get(), nullptr, 40, 20, 0, "290x145/2"},
        {"cloud connection", open.get(), "uidm1", 640, 400, 0, "290x181/2"},
        {"no pictures kept", hidden.get(), nullptr, 640, 400, 0, ""},
        {"cloud computer gone", gone.get(), "uidm3", 640, 400, NResultNotFound.code(), ""},
        {"empty picture", shown.get(), nullptr, 0, 0, NResultFail.code(), ""},
        {"one column keeps one column", shown.get(), nullptr, 1, 2000, 0, "1x290/2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string uid = c.uid ? c.uid : text(c.settings->serverUid());
        std::filesystem::remove(root.file("screenshots/thumb_" + uid + ".png"));
        NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
        bitmap->setSize(NIntSize{c.width, c.height});
        for (int64_t y = 0; y < c.height; ++y) {
            uint8_t* row = bitmap->rowAddress(y);
            for (int64_t x = 0; x < c.width * 4; ++x) row[x] = uint8_t(x * 7 + y);
        }
        EXPECT_EQ(c.status, list->saveThumbnailOfBitmap(bitmap.get(), c.settings).code());
        NRef<NString> path = list->thumbnailForUid(str(uid).get());
        EXPECT_EQ(std::string(c.shape).empty(), path == nullptr);
        if (path) {
            EXPECT_EQ(c.shape, serverAccountPNGShape(text(path)));
        }
    }
    EXPECT_EQ(NResultInvalidArguments, list->saveThumbnailOfBitmap(nullptr, shown.get()));
}

TEST_F(ServerAccountTest, UniqueNamesForComputersAndGroups) {
    makeList();  // holds "Alpha" (VNC), "Future" (unknown type) and the group "Office"
    RFBServerSettings* alpha = serverWithUid(list->servers().get(), "11111111-0000-0000-0000-000000000001");
    ASSERT_TRUE(alpha);
    for (const char* name : {"Node", "node 1", "NODE 2"})
        ASSERT_TRUE(addComputer(kQDConnectionTypeRDP, name));
    listMachines({R"({"machineuid": "m1", "name": "Cloudy", "services": [{"name": "vnc", "port": 5900}]})"});
    struct Case {
        const char* name;
        const char* uid;
        const char* expected;
    };
    const Case servers[] = {
        {"alpha", nullptr, "alpha 1"},
        {"ALPHA", "11111111-0000-0000-0000-000000000001", "ALPHA"},  // renamed to itself
        {"alpha", "someone-else", "alpha 1"},
        {"node", nullptr, "node 3"},
        {"Future", nullptr, "Future"},  // no known connection type
        {"Cloudy", nullptr, "Cloudy"},  // cloud computers do not count
        {"fresh", nullptr, "fresh"},
    };
    for (const Case& c : servers) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected,
                  text(list->uniqueNameForServer(str(c.name).get(), c.uid ? str(c.uid).get() : nullptr)));
    }
    const std::string all = text(list->allServersScanner()->name());
    const Case groups[] = {
        {"office", nullptr, "office"},  // groups compare exactly
        {"Office", nullptr, "Office 1"},
        {"Office", "G-ONE", "Office"},
        {all.c_str(), nullptr, nullptr},
    };
    for (const Case& c : groups) {
        SCOPED_TRACE(c.name);
        const std::string expected = c.expected ? c.expected : all + " 1";
        EXPECT_EQ(expected,
                  text(list->uniqueNameForGroup(str(c.name).get(), c.uid ? str(c.uid).get() : nullptr)));
    }
}

}  // namespace
