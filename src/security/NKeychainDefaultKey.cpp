// The per-user default key: the password key of a keychain without a password. 32 random bytes in a
// file of their own (0600) in the application's data folder, made on first use. Two processes that
// make it at once agree on one: each writes its candidate beside the file and moves it into place
// without replacing, and the one that finds the file already there reads it instead.
#include "foundation/NSystemDirectories.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"
#include "foundation/io/NFileManager.h"
#include "security/NKeychainGeneric.h"
#include "security/NKeychainSecrets.h"

namespace {

constexpr char kNKeychainDefaultKeyTag[] = "NKeychainGeneric";

// The key in the file; null when the file cannot be read or does not hold one key.
NRef<NMutableData> readKeyFile(NFileManager* manager, NString* path) {
    NRef<NData> data = manager->contentsAtPath(path);
    if (!data || data->length() != kNKeychainKeyLength) {
        nlog(kNKeychainDefaultKeyTag, nullptr, kNLogLevelWarn, "default key file [%N] cannot be used.", path);
        return nullptr;
    }
    NRef<NMutableData> key = NMutableData::dataWithBytes(data->bytes(), data->length());
    // The copy the file manager read was made for this call alone; the key lives on in `key` only.
    nwipeBytes(const_cast<uint8_t*>(data->bytes()), data->length());
    return key;
}

}  // namespace

void NKeychainGeneric::setDefaultKeyPath(NString* path) {
    NLockGuard guard(lock_);
    defaultKeyPath_ = NRef<NString>(path);
    nwipeData(defaultKey_.get());
    defaultKey_ = nullptr;
}

NRef<NString> NKeychainGeneric::standardDefaultKeyPath() {
    NRef<NSystemDirectories> directories = NSystemDirectories::create();
    NRef<NString> folderName = NString::stringWithUTF8String(kNKeychainDataFolderName);
    NRef<NString> folder = directories ? directories->appDataFolder(folderName.get(), true) : nullptr;
    if (!folder) return nullptr;
    NRef<NString> fileName = NString::stringWithUTF8String(kNKeychainDefaultKeyFileName);
    return folder->stringByAppendingPathComponent(fileName.get());
}

NRef<NMutableData> NKeychainGeneric::defaultPasswordKey() {
    NRef<NString> path;
    {
        NLockGuard guard(lock_);
        if (defaultKey_) return NMutableData::dataWithBytes(defaultKey_->bytes(), defaultKey_->length());
        path = defaultKeyPath_ ? defaultKeyPath_ : standardDefaultKeyPath();
    }
    if (!path) {
        nlog(kNKeychainDefaultKeyTag, this, kNLogLevelWarn, "no folder for the default key.");
        return nullptr;
    }
    // The file is read or made under a lock of its own, the keychain's left to others meanwhile (a
    // made key waits for the disk); a second caller reads the file the first made.
    NRef<NMutableData> key;
    {
        std::lock_guard<std::mutex> making(defaultKeyLock_);
        key = readOrMakeDefaultKey(path.get());
    }
    NLockGuard guard(lock_);
    if (!defaultKey_)
        defaultKey_ = key;
    else
        nwipeData(key.get());
    if (!defaultKey_) return nullptr;
    return NMutableData::dataWithBytes(defaultKey_->bytes(), defaultKey_->length());
}

NRef<NMutableData> NKeychainGeneric::readOrMakeDefaultKey(NString* path) {
    NRef<NFileManager> manager = NFileManager::defaultManager();
    if (!manager) return nullptr;
    // An existing file is never replaced: the keychains it opens would be lost with it.
    if (manager->fileExistsAtPath(path)) return readKeyFile(manager.get(), path);
    NRef<NString> folder = path->stringByDeletingLastPathComponent();
    if (folder && folder->length() > 0 && !manager->fileExistsAtPath(folder.get())) {
        NRef<NDictionary> attributes = NDictionary::dictionaryWithObjectForKey(
            NNumber::numberWithInt(0700).get(), kNFilePosixPermissions);
        (void)manager->createDirectoryAtPath(folder.get(), true, attributes.get());  // the write reports it
    }
    NWipedData key(NMutableData::dataWithLength(kNKeychainKeyLength));
    if (readRandom(key->mutableBytes(), kNKeychainKeyLength).failed()) return nullptr;
    NRef<NString> candidate = NString::stringWithCFormat("%N.new-%08x", path, nrandomUInt32());
    NResult result = manager->writeDataToPath(key.get(), candidate.get(), nullptr, 0600);
    if (result.isOK()) result = manager->moveItemAtPath(candidate.get(), path);
    if (result.isOK()) {
        nlog(kNKeychainDefaultKeyTag, this, kNLogLevelInfo, "default key made at [%N].", path);
        return key.release();
    }
    (void)manager->removeItemAtPath(candidate.get());  // nothing may be left there either way
    if (result == NResultFileExists) return readKeyFile(manager.get(), path);
    nlog(kNKeychainDefaultKeyTag, this, kNLogLevelWarn, "cannot make the default key at [%N] [%d].", path,
         result.code());
    return nullptr;
}
