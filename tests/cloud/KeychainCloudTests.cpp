// Two cloud keychains on two folders ("devices"), each over its own local keychain and its own own-cloud
// storage, against the fake cloud storage: they mirror items both ways, follow a password change made
// on the other device, keep the old secret and the old items when an encoding fails, and tell states
// 3 to 7 apart.
#include <sys/stat.h>

#include <atomic>
#include <memory>

#include "CloudTestSupport.h"
#include "cloud/NKeychainCloud.h"
#include "foundation/NRandomStream.h"
#include "foundation/core/NRandom.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/thread/NNotificationCenter.h"
#include "security/NKeychainGeneric.h"

using namespace cloudtest;

namespace {

// Random bytes that fail while told to (every encoding needs some).
class SwitchableRandom final : public NRandomStream {
    N_OBJECT(SwitchableRandom)
public:
    void* cast(const char* token) override {
        N_CAST_AS(SwitchableRandom)
        return NRandomStream::cast(token);
    }
    NResult waitForDataWithTimeout(double) override { return NResultOK; }
    NResult read(void* buffer, uint64_t length, uint64_t* count) override {
        if (failing) return NResultFail;
        if (nrandomBytes(buffer, length).failed()) return NResultFail;
        if (count) *count = length;
        return NResultOK;
    }
    std::atomic<bool> failing{false};
};

// Counts the state notifications of one keychain.
class StateNotices : public NObject {
    N_OBJECT(StateNotices)
public:
    void* cast(const char* token) override {
        N_CAST_AS(StateNotices)
        return NObject::cast(token);
    }
    void noticed(NRef<NNotification>) { ++count; }
    int count = 0;  // the test's thread only (delivered on its loop)
};

struct KeychainDevice {
    std::unique_ptr<TempFolder> home;
    NRef<NKeychainGeneric> local;
    NRef<QDGSConnection> session;
    NRef<NCloudFileStorageDropbox> storage;
    NRef<NKeychainCloud> cloud;
    NRef<SwitchableRandom> random = nnew<SwitchableRandom>();
    NRef<StateNotices> notices = nnew<StateNotices>();
};

NRef<NDictionary> serviceQuery(const char* service) {
    return NDictionary::dictionaryWithObjectForKey(ns(service).get(), kNKeychainAttrService);
}

NRef<NDictionary> item(const char* service, const char* label, const char* secret) {
    NRef<NMutableDictionary> attributes = NMutableDictionary::dictionary();
    attributes->setObjectForKey(kNKeychainClassGenericPassword, kNKeychainAttrClass);
    attributes->setObjectForKey(ns(service).get(), kNKeychainAttrService);
    attributes->setObjectForKey(ns(label).get(), kNKeychainAttrLabel);
    attributes->setObjectForKey(NSTR("someone"), kNKeychainAttrAccount);
    attributes->setObjectForKey(dataOf(secret).get(), kNKeychainAttrData);
    return attributes;
}

std::string dataIn(NKeychain* keychain, const char* service) {
    NRef<NData> data;
    NResult result = keychain->dataMatching(serviceQuery(service).get(), &data);
    return result.isOK() ? bytesOf(data.get()) : "(" + std::to_string(result.code()) + ")";
}

class CloudKeychain : public CloudTest {
protected:
    void TearDown() override {
        for (std::unique_ptr<KeychainDevice>& device : devices) {
            NNotificationCenter::defaultCenter()->removeObserver(device->notices.get(), nullptr, nullptr);
            (void)device->cloud->setCloudStorage(nullptr, nullptr);
        }
        CloudTest::TearDown();
    }

    // A device with its own local keychain, synchronised with the cloud and idle; it lives as long as
    // the fixture.
    KeychainDevice& start(const std::string& name) {
        devices.push_back(std::make_unique<KeychainDevice>());
        KeychainDevice* device = devices.back().get();
        startDevice(device, name);
        return *device;
    }

    void startDevice(KeychainDevice* device, const std::string& name) {
        device->home = std::make_unique<TempFolder>(name);
        device->local = nnew<NKeychainGeneric>();
        device->local->setDefaultKeyPath(device->home->nfile("default.key").get());
        ASSERT_EQ(NResultOK, device->local->setKeychainFilePath(device->home->nfile("keychain.plist").get(),
                                                                dataOf("0123456789abcdef").get(), nullptr));
        ASSERT_EQ(0, ::mkdir(device->home->file("cloud").c_str(), 0700));
        device->session = makeSession(name);
        device->storage =
            makeStorage(kNCloudFileStorageTypeOwnCloud, device->home->file("cloud"), device->session.get());
        device->cloud = nnew<NKeychainCloud>(device->local.get());
        device->cloud->setNotificationRunLoop(loop.get());
        device->cloud->setRandomSource(device->random.get());
        NNotificationCenter::defaultCenter()->addObserver(device->notices.get(), &StateNotices::noticed,
                                                          kNCloudKeychainStateChangedNotification,
                                                          device->cloud.get());
        ASSERT_EQ(NResultOK, device->cloud->setCloudStorage(device->storage.get(), NSTR("/")));
        EXPECT_EQ(kNCloudKeychainOff, device->cloud->state());
        ASSERT_EQ(NResultOK, device->storage->setSyncEnabled(true, nullptr));
        device->session->start();
        ASSERT_TRUE(runUntil([&] { return device->storage->isIdle(); }));
    }

    // Waits until both storages are idle and nothing is on its way any more.
    bool settle(
        KeychainDevice& a, KeychainDevice& b, const std::function<bool()>& also = [] { return true; }) {
        return runUntil([&] { return a.storage->isIdle() && b.storage->isIdle() && also(); });
    }

    std::vector<std::unique_ptr<KeychainDevice>> devices;
};

TEST_F(CloudKeychain, TwoDevicesMirrorBothWaysAndFollowAPasswordChange) {
    CLOUD_NEED_NETWORK();
    ASSERT_TRUE(startCloud());
    KeychainDevice& first = start("keychain-first");
    // Before synchronisation the cloud keychain answers from the local one.
    ASSERT_EQ(NResultOK,
              first.cloud->setItem(serviceQuery("svc-alpha").get(),
                                   item("svc-alpha", "Quendal Computer: alpha", "pw-alpha").get()));
    ASSERT_EQ(NResultOK,
              first.cloud->setItem(serviceQuery("svc-other").get(),
                                   item("svc-other", "Another program", "not for the cloud").get()));
    EXPECT_EQ(-1, first.cloud->cloudItemCount());
    EXPECT_EQ("pw-alpha", dataIn(first.cloud.get(), "svc-alpha"));
    ASSERT_TRUE(runUntil([&] { return first.cloud->state() == kNCloudKeychainNoCloudKeychain; }));

    // A password with the flag makes the cloud keychain; the qualifying item goes up, once.
    ASSERT_EQ(NResultOK, first.cloud->setPassword(NSTR("cloud password"), true));
    EXPECT_EQ(kNCloudKeychainActive, first.cloud->state());
    EXPECT_EQ(1, first.cloud->cloudItemCount());
    EXPECT_TRUE(first.cloud->checkPassword(NSTR("cloud password")));
    EXPECT_FALSE(first.cloud->checkPassword(NSTR("other")));
    ASSERT_TRUE(
        runUntil([&] { return first.storage->isIdle() && cloudFile("/info.keychain") != "(absent)"; }));
    int credentials = 0;
    NRef<NDictionary> listing = parseObject(peer.control("list"));
    NRef<NArray> entries = listing->arrayForKey(NSTR("entries"));
    for (uint64_t i = 0; i < entries->count(); ++i) {
        NRef<NString> path =
            ncast<NDictionary>(entries->objectAtIndex(i))->stringForKey(NSTR("path_display"));
        if (sv(path).find(".credentials") != std::string::npos) ++credentials;
        // What goes up is encrypted: no secret travels in the clear.
        EXPECT_EQ(std::string::npos, cloudFile(sv(path)).find("pw-alpha"));
    }
    EXPECT_EQ(1, credentials);

    // The second device sees a cloud keychain that needs the password; a wrong one is refused.
    KeychainDevice& second = start("keychain-second");
    ASSERT_TRUE(runUntil([&] { return second.cloud->state() == kNCloudKeychainPasswordNeeded; }));
    EXPECT_EQ(NResultKeychainWrongPassword, second.cloud->setPassword(NSTR("wrong password"), false));
    EXPECT_EQ(kNCloudKeychainPasswordWrong, second.cloud->state());
    ASSERT_EQ(NResultOK, second.cloud->setPassword(NSTR("cloud password"), false));
    EXPECT_EQ(kNCloudKeychainActive, second.cloud->state());
    EXPECT_EQ("pw-alpha", dataIn(second.cloud.get(), "svc-alpha"));
    EXPECT_EQ("(-9)", dataIn(second.cloud.get(), "svc-other"));  // never uploaded

    // An item set on the second device reaches the first one's local keychain, decrypted.
    ASSERT_EQ(NResultOK,
              second.cloud->setItem(serviceQuery("svc-beta").get(),
                                    item("svc-beta", "Quendal Credentials: beta", "pw-beta").get()));
    ASSERT_TRUE(settle(first, second, [&] { return dataIn(first.local.get(), "svc-beta") == "pw-beta"; }));
    EXPECT_EQ("pw-beta", dataIn(first.cloud.get(), "svc-beta"));

    // Replacing an item writes one new file and removes the one it replaces.
    ASSERT_EQ(NResultOK,
              first.cloud->setItem(serviceQuery("svc-beta").get(),
                                   item("svc-beta", "Quendal Credentials: beta", "pw-beta-2").get()));
    ASSERT_TRUE(settle(first, second, [&] { return dataIn(second.local.get(), "svc-beta") == "pw-beta-2"; }));
    EXPECT_EQ(2, first.cloud->cloudItemCount());
    EXPECT_EQ(2, second.cloud->cloudItemCount());

    // A removal on one device removes the item on the other.
    ASSERT_EQ(NResultOK, first.cloud->removeItemsMatching(serviceQuery("svc-beta").get()));
    ASSERT_TRUE(settle(first, second, [&] { return dataIn(second.local.get(), "svc-beta") == "(-9)"; }));
    EXPECT_EQ(1, second.cloud->cloudItemCount());

    // A password changed on the first device: the second stops until it is given the new one.
    const int noticesBefore = second.notices->count;
    ASSERT_EQ(NResultOK, first.cloud->changePassword(NSTR("new password")));
    EXPECT_TRUE(first.cloud->checkPassword(NSTR("new password")));
    ASSERT_TRUE(settle(first, second, [&] { return second.cloud->state() == kNCloudKeychainPasswordWrong; }));
    ASSERT_TRUE(runUntil([&] { return second.notices->count > noticesBefore; }));
    EXPECT_EQ(NResultOK, second.cloud->setPassword(NSTR("new password"), false));
    EXPECT_EQ(kNCloudKeychainActive, second.cloud->state());
    EXPECT_EQ("pw-alpha", dataIn(second.cloud.get(), "svc-alpha"));  // the master key stayed
}

TEST_F(CloudKeychain, AFailedEncodingKeepsTheOldSecretAndItems) {
    CLOUD_NEED_NETWORK();
    ASSERT_TRUE(startCloud());
    KeychainDevice& device = start("keychain-encode");
    ASSERT_EQ(NResultOK,
              device.cloud->setItem(serviceQuery("svc-alpha").get(),
                                    item("svc-alpha", "Quendal Computer: alpha", "pw-alpha").get()));
    ASSERT_TRUE(runUntil([&] { return device.cloud->state() == kNCloudKeychainNoCloudKeychain; }));
    ASSERT_EQ(NResultOK, device.cloud->setPassword(NSTR("cloud password"), true));
    ASSERT_TRUE(runUntil([&] { return device.storage->isIdle(); }));
    const std::string folder = device.home->file("cloud");
    const std::string info = readFile(folder + "/info.keychain");
    ASSERT_FALSE(info.empty());

    // Without random bytes nothing can be encoded: neither copy of the item changes ("changed" needs
    // filler to a whole block), and the key file and the password stay as they were.
    device.random->failing = true;
    NRef<NError> error;
    NRef<NArray> before = device.storage->contentsOfDirectory(NSTR("/"), &error);
    EXPECT_NE(NResultOK,
              device.cloud->setItem(serviceQuery("svc-alpha").get(),
                                    item("svc-alpha", "Quendal Computer: alpha", "changed").get()));
    EXPECT_EQ("pw-alpha", dataIn(device.local.get(), "svc-alpha"));
    EXPECT_EQ("pw-alpha", dataIn(device.cloud.get(), "svc-alpha"));
    NRef<NArray> after = device.storage->contentsOfDirectory(NSTR("/"), &error);
    EXPECT_TRUE(before->isEqual(after.get()));
    EXPECT_NE(NResultOK, device.cloud->changePassword(NSTR("new password")));
    EXPECT_EQ(info, readFile(folder + "/info.keychain"));
    EXPECT_TRUE(device.cloud->checkPassword(NSTR("cloud password")));
    EXPECT_EQ(kNCloudKeychainActive, device.cloud->state());

    // The key file still opens with the old password, and a change works once bytes come again.
    device.random->failing = false;
    ASSERT_EQ(NResultOK, device.cloud->setPassword(NSTR("cloud password"), false));
    EXPECT_EQ("pw-alpha", dataIn(device.cloud.get(), "svc-alpha"));
    ASSERT_EQ(NResultOK, device.cloud->changePassword(NSTR("new password")));
    EXPECT_NE(info, readFile(folder + "/info.keychain"));
    ASSERT_EQ(NResultOK, device.cloud->setPassword(NSTR("new password"), false));
}

TEST_F(CloudKeychain, ANewerKeyFileAndADeletedCloudKeychain) {
    CLOUD_NEED_NETWORK();
    ASSERT_TRUE(startCloud());
    put("/server-list-item.plist", "the server storage's own file");
    KeychainDevice& device = start("keychain-states");
    ASSERT_TRUE(runUntil([&] { return device.cloud->state() == kNCloudKeychainNoCloudKeychain; }));
    ASSERT_EQ(NResultOK, device.cloud->setPassword(NSTR("cloud password"), true));
    ASSERT_EQ(NResultOK,
              device.cloud->setItem(serviceQuery("svc-alpha").get(),
                                    item("svc-alpha", "Quendal Computer: alpha", "pw-alpha").get()));
    ASSERT_TRUE(runUntil([&] { return device.storage->isIdle(); }));

    // Deleting the cloud keychain removes its files and nothing else.
    ASSERT_EQ(NResultOK, device.cloud->deleteCloudKeychain());
    EXPECT_EQ(kNCloudKeychainNoCloudKeychain, device.cloud->state());
    ASSERT_TRUE(
        runUntil([&] { return device.storage->isIdle() && cloudFile("/info.keychain") == "(absent)"; }));
    NRef<NDictionary> listing = parseObject(peer.control("list"));
    NRef<NArray> entries = listing->arrayForKey(NSTR("entries"));
    ASSERT_EQ(1u, entries->count());
    EXPECT_EQ("/server-list-item.plist",
              sv(ncast<NDictionary>(entries->objectAtIndex(0))->stringForKey(NSTR("path_display"))));
    EXPECT_EQ("pw-alpha", dataIn(device.local.get(), "svc-alpha"));  // the local item stays

    // Another device writes a key file of a newer version: state 7, whatever the password.
    NRef<NMutableDictionary> newer = NMutableDictionary::dictionary();
    newer->setObjectForKey(NNumber::numberWithInt(2).get(), NSTR("version"));
    newer->setObjectForKey(NSTR("aes256"), NSTR("keytype"));
    newer->setObjectForKey(dataOf(std::string(48, 'x')).get(), NSTR("secret"));
    put("/info.keychain", bytesOf(NPropertyList::dataWithPropertyListFlagged(newer.get(), 1).get()));
    ASSERT_TRUE(runUntil([&] { return device.cloud->state() == kNCloudKeychainNewerVersion; }));
    EXPECT_NE(NResultOK, device.cloud->setPassword(NSTR("cloud password"), false));
    EXPECT_EQ(kNCloudKeychainNewerVersion, device.cloud->state());
}

}  // namespace
