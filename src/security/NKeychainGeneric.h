// The local keychain: items in a binary property-list file, their data encrypted.
//
// Files (docs/keychain.md gives the bytes):
// - the items file (the application's "keychain.plist"): an array of item dictionaries, kept in five
//   generations (the file, then ".1" newest backup to ".4"); a damaged file falls back to the newest
//   readable backup;
// - the key file: the 32-byte master key, encrypted under the password key (derived from the
//   keychain password, or the per-user default key while no password is set), also in five
//   generations. Opened without a key-file path, the keychain keeps its key file beside the items
//   file (the items path with ".key" appended).
// - the per-user default key: 32 random bytes in their own file in the application's data folder,
//   made on first use, so a copied keychain cannot be opened by another user's copy of the program.
//
// Item data is written only in the current encoding (AES-256 under the master key, with a length
// prefix and random filler); the plain form and the legacy encoding (AES-128 under the 16-byte key the
// caller gives when opening) are read for compatibility only. While the master key is not installed
// (the key file is locked by a password) data can be read from plain and legacy items only, and
// storing data fails.
//
// Every file is written 0600 through a temporary file that is pushed to the disk and renamed into
// place; the current generation is copied, never moved, to its backup first, so the items file holds
// one whole save at every moment. Folders the keychain creates are 0700.
//
// A new keychain's key file (and the default key, when that is new too) is written at once, unless
// `setWritesNewKeyFileLater` asked for it to be written on a thread of the keychain's own ("keychain
// writer"), so that a first start does not wait for the disk: the master key is in memory from the
// start, and the files follow as soon as the disk takes them. Nothing that needs them waits less: an
// items save writes a key file still unwritten first (the items file never lies on the disk without
// its key file), and a password change writes it itself. A process that ends before the key file is
// written leaves no keychain files at all (no item can have been saved), so the next start makes a
// new keychain, as a first start. `flushPendingWrites` (and the keychain's end) waits for the write.
//
// One recursive lock guards everything in memory; the key file's writes go one at a time under a
// lock of their own (taken after the first, never before it), and the default key's file is read or
// made under a third (with neither of the others needed inside it). `setKeychainFilePath` runs once
// before the keychain is shared. Keys and passwords held in memory are wiped when they are let go. Log tag
// "NKeychainGeneric"; secrets never reach a log line.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLock.h"
#include "foundation/thread/NSerialWorker.h"
#include "security/NKeychain.h"

class NAESCryptorECB;
class NRandomStream;

// The stored keys of an item dictionary.
#define kNKeychainGenericClass NSTR("kNKeychainGenericClass")
#define kNKeychainGenericClassGenericPassword NSTR("kNKeychainGenericClassGenericPassword")
#define kNKeychainGenericService NSTR("kNKeychainGenericService")
#define kNKeychainGenericServer NSTR("kNKeychainGenericServer")
#define kNKeychainGenericAccount NSTR("kNKeychainGenericAccount")
#define kNKeychainGenericGeneric NSTR("kNKeychainGenericGeneric")
#define kNKeychainGenericLabel NSTR("kNKeychainGenericLabel")
#define kNKeychainGenericData NSTR("kNKeychainGenericData")
#define kNKeychainGenericIsEncrypted NSTR("kNKeychainGenericIsEncrypted")
#define kNKeychainGenericIsEncrypted2 NSTR("kNKeychainGenericIsEncrypted2")
// The names older files give the account and the label; renamed when loading.
#define kNKeychainAttrOldAccount NSTR("NKeychainAttrAccount")
#define kNKeychainAttrOldLabel NSTR("NKeychainAttrLabel")

// The number of generations of both files.
constexpr int32_t kNKeychainGenerations = 5;
// Key sizes in bytes.
constexpr uint64_t kNKeychainKeyLength = 32;
constexpr uint64_t kNKeychainLegacyKeyLength = 16;
// The marker in the key file's secret that tells a right password key from a wrong one (13 bytes).
constexpr char kNKeychainCheckConstant[] = "quendal-chain";
// The mask over the plaintext length of the legacy encoding.
constexpr uint32_t kNKeychainLegacyLengthMask = 0x7C3A91E5u;
// PBKDF2 iterations of the password key.
constexpr int32_t kNKeychainPasswordIterations = 5000;
// The file name of the per-user default key and the application's data folder that holds it.
constexpr char kNKeychainDefaultKeyFileName[] = "keychain-default.key";
constexpr char kNKeychainDataFolderName[] = "quendal";

// A master key in a key file's secret that is not 32 bytes long (the readers of the secret turn it
// into NResultKeychainWrongPassword).
constexpr NResult NResultKeychainWrongKeyLength = -17;

// The keychain operations beyond the items.
class MKeychainGeneric : public virtual MObject {
    N_INTERFACE(MKeychainGeneric)
public:
    // Opens the items file (an empty keychain when there is none; NResultFail when it is damaged in
    // every generation or holds no array), installs the 16-byte legacy key (NResultFail for any other
    // length) and opens or creates the key file (null: the items path with ".key"). Once, before the
    // keychain is shared.
    virtual NResult setKeychainFilePath(NString* path, NData* legacyKey, NString* keyFilePath) = 0;
    NResult openAtPath(NString* path, NData* legacyKey, NString* keyFilePath) {
        return setKeychainFilePath(path, legacyKey, keyFilePath);
    }
    // NResultFail for a null or empty password; NResultKeychainWrongPassword when it does not open
    // the key file. On success the password's key becomes the current one.
    virtual NResult unlockWithPassword(NString* password) = 0;
    // Re-encrypts the master key under the new password (null: no password, the default key).
    // NResultFail when the keychain is not unlocked or the password is empty.
    virtual NResult changePassword(NString* newPassword) = 0;
    virtual bool hasPassword() = 0;
    virtual bool hasMasterKey() = 0;
};

class NKeychainGeneric final : public NKeychain, public MKeychainGeneric {
    N_OBJECT(NKeychainGeneric)
public:
    // The class factory's creator: a new keychain with the count 0.
    static NObject* create();
    NKeychainGeneric();

    void* cast(const char* token) override;

    // ---- items (NKeychain) ----
    NResult firstItemMatching(NDictionary* query, NRef<NDictionary>* attributes) override;
    NResult itemsMatching(NDictionary* query, NRef<NArray>* items) override;
    NResult dataMatching(NDictionary* query, NRef<NData>* data) override;
    NResult removeItemsMatching(NDictionary* query) override;
    NResult setItem(NDictionary* query, NDictionary* attributes) override;

    // ---- MKeychainGeneric ----
    NResult setKeychainFilePath(NString* path, NData* legacyKey, NString* keyFilePath) override;
    NResult unlockWithPassword(NString* password) override;
    NResult changePassword(NString* newPassword) override;
    bool hasPassword() override;
    bool hasMasterKey() override;

    // Writes every item of the legacy encoding again in the current one and saves once, so the
    // legacy key is needed for a file only once. Needs the master key (NResultFail without it); the
    // number of items re-encoded goes to `count`. An item whose legacy data does not decode is left
    // as it is.
    NResult reencodeLegacyItems(int32_t* count = nullptr);

    // ---- writes beside the caller ----
    // A key file made by `setKeychainFilePath` from here on is written on the keychain's writer
    // thread (see above); before opening.
    void setWritesNewKeyFileLater(bool later);
    // Waits until a key file waiting for the writer is written (or its write failed, which is logged;
    // the next save tries again).
    void flushPendingWrites();

    // ---- the per-user default key ----
    // Where the default key lives; before opening (tests and relocated installations). Without it the
    // file is kNKeychainDefaultKeyFileName in the application's data folder.
    void setDefaultKeyPath(NString* path);
    static NRef<NString> standardDefaultKeyPath();
    // The default key, read from its file or made there on first use; null when it can be neither read
    // nor made (a file of the wrong size is never replaced).
    NRef<NMutableData> defaultPasswordKey();

    // ---- the stored forms (also used by the tests and the cloud keychain) ----
    static NRef<NMutableDictionary> storageKeysForAttributes(NDictionary* attributes);
    static NRef<NMutableDictionary> attributesForStorageKeys(NDictionary* stored);
    // The newest generation that parses (NResultFail when none does).
    static NResult loadPlistWithBackups(NString* path, NRef<NObject>* plist, int32_t count);
    // Rotates the generations and writes the bytes to the path.
    static NResult savePlistWithBackups(NString* path, NData* data, int32_t count);
    // PBKDF2-HMAC-SHA-256 of the UTF-8 password, salt "brine"; null for a null or empty password.
    static NRef<NMutableData> keyFromPassword(NString* password);

    // ---- the key file's secret and the current item encoding, for any key (also the cloud keychain's) ----
    // The secret: the marker and the master key, varint-framed with random filler (from `random`, or
    // the system's generator when null), AES-256-ECB under the 32-byte password key.
    static NResult encodeSecret(NData* passwordKey, NData* masterKey, NRandomStream* random,
                                NRef<NData>* secret);
    // The master key in a secret: NResultKeychainWrongPassword when the marker does not read (a wrong
    // password key), NResultKeychainWrongKeyLength when the key inside is not 32 bytes.
    static NResult decodeSecret(NData* passwordKey, NData* secret, NRef<NMutableData>* masterKey);
    // The current item encoding under an AES-256 cipher of a master key, and its reader.
    static NResult encodeCurrent(NAESCryptorECB* cipher, NData* data, NRandomStream* random,
                                 NRef<NData>* encrypted);
    static NResult decodeCurrent(NAESCryptorECB* cipher, NData* encrypted, NRef<NData>* data);

    NResult save();
    NResult readInfo(NString* path);
    NResult writeInfo(NString* path);
    NResult unlockInfo(NData* passwordKey);
    NResult setMasterKey(NData* key);
    NResult setLegacyKey(NData* key);
    NResult encryptItemData(NData* data, NRef<NData>* encrypted);
    NResult decryptItemData(NData* encrypted, NRef<NData>* data);
    // The legacy encoding: read for old items; the writer stays for the tests of the reader.
    NResult encryptItemDataLegacy(NData* data, NRef<NData>* encrypted);
    NResult decryptItemDataLegacy(NData* encrypted, NRef<NData>* data);

protected:
    ~NKeychainGeneric() override;

private:
    uint64_t indexOfItemMatching(NDictionary* storedQuery, uint64_t start);
    static void migrateAttributeNames(NMutableArray* items);
    NResult openItemsFile(NString* path);
    NResult openKeyFile(NString* keyFilePath);
    NResult createKeyFile(NString* keyFilePath);
    NResult encodeForStorage(NMutableDictionary* stored);
    NResult readRandom(void* buffer, uint64_t length);
    NRef<NMutableData> passwordKeyInUse();
    NRef<NMutableData> readOrMakeDefaultKey(NString* path);
    // The key file's bytes for the current master and password keys (under the lock).
    NResult makeInfoData(NRef<NData>* data);
    // Writes the key file when it is still unwritten (the writer's job, and the first save's).
    NResult writePendingKeyFile();

    NRecursiveLock lock_;
    NRef<NAESCryptorECB> legacyCipher_;  // AES-128 under the legacy key
    NRef<NAESCryptorECB> masterCipher_;  // AES-256 under the master key, while it is installed
    NRef<NRandomStream> random_;
    NRef<NString> path_;
    NRef<NMutableArray> items_;
    NRef<NMutableData> legacyKey_;
    NRef<NMutableData> masterKey_;
    NRef<NString> keyFilePath_;
    NRef<NData> secret_;
    // The current password key; null while the keychain uses the default key (no password).
    NRef<NMutableData> passwordKey_;
    NRef<NString> defaultKeyPath_;
    NRef<NMutableData> defaultKey_;  // read once
    bool writesKeyFileLater_ = false;
    std::atomic<bool> keyFileUnwritten_{false};
    std::mutex keyFileLock_;     // one key-file write at a time; taken after lock_, never before
    std::mutex defaultKeyLock_;  // the default key's file read or made; nothing else taken inside
    NSerialWorker writer_{"keychain writer"};
};
