// The cloud keychain: a keychain (NKeychain.h) that wraps the local one and mirrors its items into a
// folder of cloud file storage (NCloudFileStorage.h), so that the computers' passwords follow the user
// to other devices. Every item operation goes to the local keychain; while synchronisation is active,
// items are also written to and read from the cloud copy, one file per item ("<GUID>.credentials", a
// binary property list), its data in the keychain's current encoding under the cloud master key. That
// key lives in the cloud file "info.keychain" ({"version": 1, "keytype": "aes256", "secret"}), encrypted
// under the key of the cloud keychain password (the keychain's PBKDF2 key; docs/keychain.md and
// docs/cloud.md give the bytes).
//
// How the copies meet: no timestamps, no versions. While active, a local change (set or remove) goes to
// the cloud copy, then to the local keychain; a cloud item file that arrives or changes replaces the
// local items with its attributes (the last file event wins); one that disappears removes them. When
// synchronisation starts, the cloud items are loaded and every local item whose label or service begins
// with "Quendal" and that has no cloud item with the same attributes is uploaded. A changed
// "info.keychain" (a password changed on another device) stops synchronisation until the new password
// is given (state 5).
//
// Encoding comes first: an item whose data cannot be encrypted changes neither copy, and a password
// change whose new key file cannot be made or stored keeps the old secret and password.
//
// States: 0 off, 1 offline, 2 syncing, 3 no cloud keychain, 4 password needed, 5 password wrong,
// 6 active, 7 newer version ("info.keychain" above version 1). Each change posts
// "NCloudKeychainStateChangedNotification" (object: the keychain) to the main thread, or to the run loop
// given to `setNotificationRunLoop`.
//
// Threads: item operations come from any thread, the storage's listener calls from the storage's run
// loop. One recursive lock guards everything and is held for each whole operation, including the calls
// into the local keychain and the storage (so it comes before theirs). Log tag "NKeychainCloud"; keys,
// passwords and item data never reach the log.
#pragma once

#include <cstdint>

#include "cloud/NCloudFileStorage.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLock.h"
#include "foundation/thread/NSelectorList.h"
#include "security/NKeychain.h"

class NAESCryptorECB;
class NRandomStream;
class NRunLoop;

#define kNCloudKeychainStateChangedNotification NSTR("NCloudKeychainStateChangedNotification")
#define kNCloudKeychainInfoFileName NSTR("info.keychain")
#define kNCloudKeychainItemExtension NSTR("credentials")

// States of the cloud keychain.
enum : int32_t {
    kNCloudKeychainOff = 0,
    kNCloudKeychainOffline = 1,
    kNCloudKeychainSyncing = 2,
    kNCloudKeychainNoCloudKeychain = 3,
    kNCloudKeychainPasswordNeeded = 4,
    kNCloudKeychainPasswordWrong = 5,
    kNCloudKeychainActive = 6,
    kNCloudKeychainNewerVersion = 7,
};

// The version of "info.keychain" this program writes and reads.
constexpr int64_t kNCloudKeychainInfoVersion = 1;

class MKeychainCloud : public virtual MObject {
    N_INTERFACE(MKeychainCloud)
public:
    // Detaches from the storage held before, attaches to this one (its folder: "/" for the root), reads
    // "info.keychain" and forgets the password key (it must be given again).
    virtual NResult setCloudStorage(NCloudFileStorage* storage, NString* folder) = 0;
    NResult attachCloudStorage(NCloudFileStorage* storage, NString* folder) {
        return setCloudStorage(storage, folder);
    }
    virtual int32_t state() = 0;
    virtual bool hasPassword() = 0;
    // The password (null or empty: synchronisation off); with the flag, a missing "info.keychain" is
    // created with a new master key. NResultKeychainWrongPassword for a password that does not open it.
    virtual NResult setPassword(NString* password, bool createIfMissing) = 0;
    NResult setCloudPassword(NString* password, bool createIfMissing) {
        return setPassword(password, createIfMissing);
    }
    virtual bool checkPassword(NString* password) = 0;
    // Puts the master key under the new password; the other devices need only the new password.
    virtual NResult changePassword(NString* newPassword) = 0;
    // Removes every item file and "info.keychain" from the folder (nothing else). A removal that
    // fails makes it fail; the keychain stays open while "info.keychain" is still there.
    virtual NResult deleteCloudKeychain() = 0;
    // The number of cloud items while synchronising, else -1.
    virtual int64_t cloudItemCount() = 0;
};

class NKeychainCloud final : public NKeychain, public MKeychainCloud {
    N_OBJECT(NKeychainCloud)
public:
    // (cloud keychain, array of attribute dictionaries).
    using ItemListeners = NSelectorList<NRef<NKeychainCloud>, NRef<NArray>>;

    explicit NKeychainCloud(NKeychain* localKeychain);
    void* cast(const char* token) override;

    // ---- NKeychain ----
    NResult firstItemMatching(NDictionary* query, NRef<NDictionary>* attributes) override;
    NResult itemsMatching(NDictionary* query, NRef<NArray>* items) override;
    NResult dataMatching(NDictionary* query, NRef<NData>* data) override;
    NResult removeItemsMatching(NDictionary* query) override;
    NResult setItem(NDictionary* query, NDictionary* attributes) override;

    // ---- MKeychainCloud ----
    NResult setCloudStorage(NCloudFileStorage* storage, NString* folder) override;
    int32_t state() override;
    bool hasPassword() override;
    NResult setPassword(NString* password, bool createIfMissing) override;
    bool checkPassword(NString* password) override;
    NResult changePassword(NString* newPassword) override;
    NResult deleteCloudKeychain() override;
    int64_t cloudItemCount() override;

    // Item listeners are added and removed under `lock()`.
    ItemListeners& itemListeners() { return itemListeners_; }
    NRecursiveLock& lock() { return lock_; }
    NRef<NKeychain> localKeychain() { return localKeychain_; }
    bool isSyncActive();
    // Where the state notification is delivered (null: the main thread).
    void setNotificationRunLoop(NRunLoop* runLoop);
    // The source of random bytes for keys and filler (tests give one that fails).
    void setRandomSource(NRandomStream* random);

    // ---- the storage's listeners ----
    void onCloudFileAdded(NRef<NCloudFileStorage> storage, NRef<NString> path);
    void onCloudFileChanged(NRef<NCloudFileStorage> storage, NRef<NString> path);
    void onCloudFileRemoved(NRef<NCloudFileStorage> storage, NRef<NString> path);
    void onCloudStorageStateChanged(NRef<NCloudFileStorage> storage);

    // ---- conversions (also for the tests) ----
    static NRef<NMutableDictionary> cloudItemFromAttributes(NDictionary* attributes);
    static NRef<NMutableDictionary> attributesFromCloudItem(NDictionary* item);

protected:
    ~NKeychainCloud() override;

private:
    void updateState();
    void resetKeyState();
    void detachFromCloudStorage();
    NResult readCloudInfo(NString* path);
    NResult writeCloudInfo(NString* path, NData* passwordKey);
    NResult unlockCloudInfo();
    NResult startSyncIfPossible();
    void loadCloudItems();
    NRef<NMutableDictionary> loadCloudItem(NString* name);
    void syncLocalItemsToCloud();
    NRef<NString> storeCloudItem(NDictionary* item);
    uint64_t indexOfCloudItemMatching(NDictionary* query, uint64_t start);
    uint64_t indexOfCloudItemWithPath(NString* path);
    NResult encryptCloudData(NData* data, NRef<NData>* encrypted);
    NResult decryptCloudData(NData* encrypted, NRef<NData>* data);
    // Encodes the attributes as a new cloud item (data encrypted): the step that may fail comes first.
    NResult encodeCloudItem(NDictionary* attributes, NRef<NMutableDictionary>* item);
    void removeCloudItemsMatching(NDictionary* query);
    void cloudFileAddedOrChanged(NString* path);
    void saveCloudItemToLocal(NDictionary* item);
    void removeLocalItemOfCloudItem(NDictionary* item);
    void callItemListeners(NArray* attributes);
    NResult readRandom(void* buffer, uint64_t length);
    bool isCloudItemName(NString* path);
    NRef<NString> infoPath();
    // The storage path of an item file's name in the folder.
    NRef<NString> itemPath(NString* name);
    void postStateNotification();

    ItemListeners itemListeners_;
    NRecursiveLock lock_;
    NRef<NKeychain> localKeychain_;
    NRef<NCloudFileStorage> storage_;
    NRef<NString> folder_;
    int32_t state_ = kNCloudKeychainOff;
    bool syncActive_ = false;
    NRef<NMutableArray> cloudItems_;
    NRef<NMutableData> passwordKey_;
    NRef<NNumber> cloudVersion_;
    NRef<NData> secret_;
    NRef<NMutableData> masterKey_;
    NRef<NAESCryptorECB> masterCipher_;
    NRef<NRandomStream> random_;
    NRef<NRunLoop> notificationRunLoop_;
};
