// The keychain's files and encodings: the generations of the items file and of the key file, the
// "secret" in the key file, the item data encodings and the password key.
#include <openssl/crypto.h>

#include <cstring>

#include "foundation/NRandomStream.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"
#include "foundation/io/NByteReader.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/NPropertyList.h"
#include "security/NAESCryptor.h"
#include "security/NCrypto.h"
#include "security/NKeychainGeneric.h"
#include "security/NKeychainSecrets.h"

namespace {

constexpr char kNKeychainFilesTag[] = "NKeychainGeneric";
constexpr uint64_t kKeyFileBlock = 16;
constexpr const char* kCheckConstant = kNKeychainCheckConstant;
constexpr uint64_t kCheckConstantLength = sizeof kNKeychainCheckConstant - 1;
static_assert(kCheckConstantLength == 13, "the key file's marker is 13 bytes long");
constexpr uint32_t kLegacyLengthMask = kNKeychainLegacyLengthMask;
// The salt of the password key.
constexpr char kPasswordSalt[] = "brine";
constexpr int64_t kKeyFileVersion = 2;
#define kKeyFileVersionKey NSTR("version")
#define kKeyFileTypeKey NSTR("keytype")
#define kKeyFileSecretKey NSTR("secret")
#define kKeyFileTypeAES256 NSTR("aes256")

uint64_t roundUpToBlock(uint64_t length) {
    return (length + kKeyFileBlock - 1) / kKeyFileBlock * kKeyFileBlock;
}

NRef<NString> generationPath(NString* path, int32_t generation) {
    if (generation == 0) return NRef<NString>(path);
    return NString::stringWithCFormat("%N.%d", path, generation);
}

// Creates the folder above the path (0700) when it is missing.
void makeParentFolder(NFileManager* manager, NString* path) {
    NRef<NString> folder = path->stringByDeletingLastPathComponent();
    if (!folder || folder->length() == 0 || manager->fileExistsAtPath(folder.get())) return;
    NRef<NDictionary> attributes =
        NDictionary::dictionaryWithObjectForKey(NNumber::numberWithInt(0700).get(), kNFilePosixPermissions);
    NResult made = manager->createDirectoryAtPath(folder.get(), true, attributes.get());
    if (made.failed())
        nlog(kNKeychainFilesTag, nullptr, kNLogLevelInfo, "cannot create folder [%N] [%d].", folder.get(),
             made.code());
}

// A file an older build left readable by others: only its owner may read it from now on. The
// keychain's folder is its owner's alone (0700), so nobody else can put a link in its place.
void closeToOthers(NFileManager* manager, NString* path) {
    NRef<NDictionary> attributes = manager->attributesOfItemAtPath(path);
    int32_t mode = attributes ? attributes->intForKey(kNFilePosixPermissions) : 0;
    if (!(mode & 077)) return;
    NRef<NDictionary> owner = NDictionary::dictionaryWithObjectForKey(
        NNumber::numberWithInt(mode & 0700).get(), kNFilePosixPermissions);
    (void)manager->setAttributesOfItemAtPath(owner.get(), path);  // the contents are saved either way
}

// Writes the file whole and atomically, readable by its owner alone.
NResult writeSecretFile(NFileManager* manager, NString* path, NData* data) {
    NResult result = manager->writeDataToPath(data, path, nullptr, 0600);
    if (result.failed()) return result;
    closeToOthers(manager, path);
    return NResultOK;
}

// The plaintext of the current encoding and of the key file: each part as its varint length and its
// bytes, then random filler up to a whole block.
void appendPart(NMutableData* plain, const void* bytes, uint64_t length) {
    uint8_t varint[kNVarintMaxLength];
    uint32_t size = nvarintEncode(static_cast<int64_t>(length), varint);
    plain->appendBytes(varint, size);
    plain->appendBytes(bytes, length);
}

// Reads one varint-prefixed part: NResultInsufficientData when its length runs past the end.
NResult readPart(NByteReader* reader, const uint8_t** bytes, uint64_t* length) {
    int64_t count = 0;
    NResult result = reader->readVarint(&count);
    if (result.failed()) return result;
    if (count < 0 || static_cast<uint64_t>(count) > reader->remaining()) return NResultInsufficientData;
    *bytes = reader->bytes + reader->position;
    *length = static_cast<uint64_t>(count);
    reader->position += *length;
    return NResultOK;
}

// Random filler from the stream, or from the system's generator without one.
NResult readRandomInto(NRandomStream* random, void* buffer, uint64_t length) {
    if (length == 0) return NResultOK;
    if (random) return random->readFully(buffer, length);
    return nrandomBytes(buffer, length);
}

}  // namespace

// ---- generations ----

NResult NKeychainGeneric::loadPlistWithBackups(NString* path, NRef<NObject>* plist, int32_t count) {
    NRef<NFileManager> manager = NFileManager::defaultManager();
    if (!manager || !path) return NResultFail;
    for (int32_t i = 0; i < count; ++i) {
        NRef<NString> candidate = generationPath(path, i);
        NRef<NData> data = manager->contentsAtPath(candidate.get());
        if (!data) {
            nlog(kNKeychainFilesTag, nullptr, kNLogLevelInfo, "Keychain plist can't load data %N",
                 candidate.get());
            continue;
        }
        NRef<NObject> parsed = NPropertyList::propertyListWithData(data.get());
        if (!parsed) {
            nlog(kNKeychainFilesTag, nullptr, kNLogLevelDebug, "Plist is corrupted at %N", candidate.get());
            continue;
        }
        if (i > 0)
            nlog(kNKeychainFilesTag, nullptr, kNLogLevelInfo, "Using backup keychain at %N", candidate.get());
        if (plist) *plist = parsed;
        return NResultOK;
    }
    return NResultFail;
}

NResult NKeychainGeneric::savePlistWithBackups(NString* path, NData* data, int32_t count) {
    NRef<NFileManager> manager = NFileManager::defaultManager();
    if (!manager || !path || !data) return NResultFail;
    makeParentFolder(manager.get(), path);
    for (int32_t i = count - 1; i >= 1; --i) {
        NRef<NString> candidate = generationPath(path, i);
        if (!manager->fileExistsAtPath(candidate.get())) continue;
        if (i == count - 1) {
            (void)manager->removeItemAtPath(candidate.get());  // the oldest goes; a leftover is moved over
            continue;
        }
        NRef<NString> older = generationPath(path, i + 1);
        if (manager->moveItemAtPath(candidate.get(), older.get()).failed()) {
            nlog(kNKeychainFilesTag, nullptr, kNLogLevelDebug, "Failed to rename %N to %N", candidate.get(),
                 older.get());
            continue;
        }
        // A backup keeps its mode when it moves: one an older build wrote for others to read is
        // closed here, as the current file is when it is written.
        closeToOthers(manager.get(), older.get());
    }
    // The current file is copied to the newest backup rather than moved there, so the path holds a
    // whole file at every moment: a process killed here leaves the old contents in place.
    if (count > 1 && manager->fileExistsAtPath(path)) {
        NRef<NString> newest = generationPath(path, 1);
        NRef<NData> current = manager->contentsAtPath(path);
        if (!current || writeSecretFile(manager.get(), newest.get(), current.get()).failed())
            nlog(kNKeychainFilesTag, nullptr, kNLogLevelDebug, "Failed to rename %N to %N", path,
                 newest.get());
    }
    return writeSecretFile(manager.get(), path, data);
}

NResult NKeychainGeneric::save() {
    NLockGuard guard(lock_);
    nlog(kNKeychainFilesTag, this, kNLogLevelDebug, "saving");
    // The items never lie on the disk without their key file.
    if (keyFileUnwritten_ && keyFilePath_) {
        NResult key = writeInfo(keyFilePath_.get());
        if (key.failed()) {
            nlog(kNKeychainFilesTag, this, kNLogLevelDebug, "keychain save failed: no key file");
            return key;
        }
    }
    NRef<NData> data = items_ ? NPropertyList::dataWithPropertyListFlagged(items_.get(), 1) : nullptr;
    if (!data) {
        nlog(kNKeychainFilesTag, this, kNLogLevelDebug, "keychain cannot serialize");
        return NResultFail;
    }
    NResult result = savePlistWithBackups(path_.get(), data.get(), kNKeychainGenerations);
    if (result.failed()) nlog(kNKeychainFilesTag, this, kNLogLevelDebug, "keychain save failed");
    return result;
}

// ---- the key file ----

NResult NKeychainGeneric::readInfo(NString* path) {
    NLockGuard guard(lock_);
    NRef<NFileManager> manager = NFileManager::defaultManager();
    NRef<NData> data = manager && path ? manager->contentsAtPath(path) : nullptr;
    NRef<NObject> plist = data ? NPropertyList::propertyListWithData(data.get()) : nullptr;
    NDictionary* info = ncast<NDictionary>(plist.get());
    if (!info) return NResultFail;
    NRef<NObject> version = info->objectForKey(kKeyFileVersionKey);
    if (version) {
        NNumber* number = ncast<NNumber>(version.get());
        if (!number || number->longLongValue() > kKeyFileVersion) return NResultFail;
    }
    NRef<NObject> keyType = info->objectForKey(kKeyFileTypeKey);
    if (!nisEqualObjects(keyType.get(), kKeyFileTypeAES256)) {
        nlog(kNKeychainFilesTag, this, kNLogLevelDebug, "Unknown key type %N", keyType.get());
        return NResultFail;
    }
    secret_ = info->dataForKey(kKeyFileSecretKey);
    return NResultOK;
}

NResult NKeychainGeneric::writeInfo(NString* path) {
    NLockGuard guard(lock_);
    NRef<NData> data;
    NResult made = makeInfoData(&data);
    if (made.failed()) return made;
    std::lock_guard<std::mutex> files(keyFileLock_);
    NResult written = savePlistWithBackups(path, data.get(), kNKeychainGenerations);
    if (written.isOK()) keyFileUnwritten_ = false;
    return written;
}

NResult NKeychainGeneric::makeInfoData(NRef<NData>* data) {
    NLockGuard guard(lock_);
    if (!masterKey_) return NResultFail;
    NWipedData passwordKey(passwordKeyInUse());
    if (!passwordKey) {
        nlog(kNKeychainFilesTag, this, kNLogLevelWarn, "no password key to write the key file.");
        return NResultFail;
    }
    NRef<NData> secret;
    NResult encoded = encodeSecret(passwordKey.get(), masterKey_.get(), random_.get(), &secret);
    if (encoded.failed()) return encoded;
    NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
    info->setObjectForKey(NNumber::numberWithLongLong(kKeyFileVersion).get(), kKeyFileVersionKey);
    info->setObjectForKey(kKeyFileTypeAES256, kKeyFileTypeKey);
    info->setObjectForKey(secret.get(), kKeyFileSecretKey);
    secret_ = secret;
    *data = NPropertyList::dataWithPropertyListFlagged(info.get(), 1);
    return *data ? NResultOK : NResultFail;
}

NResult NKeychainGeneric::unlockInfo(NData* passwordKey) {
    NLockGuard guard(lock_);
    if (!passwordKey || !secret_) return NResultFail;
    NRef<NMutableData> key;
    NResult decoded = decodeSecret(passwordKey, secret_.get(), &key);
    NWipedData masterKey(key);
    if (decoded.failed()) {
        if (decoded == NResultKeychainWrongKeyLength) {
            nlog(kNKeychainFilesTag, this, kNLogLevelDebug, "Wrong key length");
            return NResultKeychainWrongPassword;
        }
        return decoded;
    }
    return setMasterKey(masterKey.get()).isOK() ? NResultOK : NResultKeychainWrongPassword;
}

// ---- the secret and the current encoding, for any key ----

NResult NKeychainGeneric::encodeSecret(NData* passwordKey, NData* masterKey, NRandomStream* random,
                                       NRef<NData>* secret) {
    NRef<NAESCryptorECB> cipher = passwordKey && passwordKey->length() == kNKeychainKeyLength
                                      ? NAESCryptorECB::cryptorWithKey(passwordKey->bytes(), 256)
                                      : nullptr;
    if (!cipher || !masterKey) return NResultFail;
    NWipedData plain(NMutableData::dataWithCapacity(64));
    appendPart(plain.get(), kCheckConstant, kCheckConstantLength);
    appendPart(plain.get(), masterKey->bytes(), masterKey->length());
    uint64_t used = plain->length();
    plain->resize(roundUpToBlock(used));
    if (readRandomInto(random, plain->mutableBytes() + used, plain->length() - used).failed())
        return NResultFail;
    NRef<NData> out = cipher->encryptData(plain.get());
    if (!out) return NResultFail;
    if (secret) *secret = out;
    return NResultOK;
}

NResult NKeychainGeneric::decodeSecret(NData* passwordKey, NData* secret, NRef<NMutableData>* masterKey) {
    if (!passwordKey || !secret) return NResultFail;
    NRef<NAESCryptorECB> cipher = passwordKey->length() == kNKeychainKeyLength
                                      ? NAESCryptorECB::cryptorWithKey(passwordKey->bytes(), 256)
                                      : nullptr;
    if (!cipher) return NResultKeychainWrongPassword;
    NRef<NData> whole =
        secret->subdataWithRange(NMakeRange(0, secret->length() / kKeyFileBlock * kKeyFileBlock));
    NWipedData plain(cipher->decryptData(whole.get()));
    if (!plain) return NResultKeychainWrongPassword;
    NByteReader reader{plain->bytes(), plain->length(), 0};
    const uint8_t* marker = nullptr;
    uint64_t markerLength = 0;
    if (readPart(&reader, &marker, &markerLength).failed() || markerLength != kCheckConstantLength ||
        CRYPTO_memcmp(marker, kCheckConstant, kCheckConstantLength) != 0)
        return NResultKeychainWrongPassword;
    const uint8_t* key = nullptr;
    uint64_t keyLength = 0;
    if (readPart(&reader, &key, &keyLength).failed()) return NResultKeychainWrongPassword;
    if (keyLength != kNKeychainKeyLength) return NResultKeychainWrongKeyLength;
    if (masterKey) *masterKey = NMutableData::dataWithBytes(key, keyLength);
    return NResultOK;
}

NResult NKeychainGeneric::encodeCurrent(NAESCryptorECB* cipher, NData* data, NRandomStream* random,
                                        NRef<NData>* encrypted) {
    if (!cipher) return NResultFail;
    uint64_t length = data ? data->length() : 0;
    NWipedData plain(NMutableData::dataWithCapacity(roundUpToBlock(length + kNVarintMaxLength)));
    appendPart(plain.get(), data ? data->bytes() : nullptr, length);
    uint64_t used = plain->length();
    plain->resize(roundUpToBlock(used));
    if (readRandomInto(random, plain->mutableBytes() + used, plain->length() - used).failed())
        return NResultFail;
    NRef<NMutableData> out = cipher->encryptData(plain.get());
    if (!out) return NResultFail;
    if (encrypted) *encrypted = out;
    return NResultOK;
}

NResult NKeychainGeneric::decodeCurrent(NAESCryptorECB* cipher, NData* encrypted, NRef<NData>* data) {
    if (!cipher) return NResultFail;
    uint64_t whole = encrypted ? encrypted->length() / kKeyFileBlock * kKeyFileBlock : 0;
    NWipedData plain(NMutableData::dataWithLength(whole));
    if (whole > 0)
        cipher->decryptBytes(encrypted->bytes(), static_cast<int64_t>(whole), plain->mutableBytes());
    NByteReader reader{plain->bytes(), plain->length(), 0};
    int64_t count = 0;
    NResult result = reader.readVarint(&count);
    if (result.failed()) return result;
    if (count > 0 && static_cast<uint64_t>(count) > reader.remaining()) return NResultInsufficientData;
    NRef<NData> out = count > 0
                          ? NData::dataWithBytes(reader.bytes + reader.position, static_cast<uint64_t>(count))
                          : NData::dataWithBytes(nullptr, 0);
    if (data) *data = out;
    return NResultOK;
}

NRef<NMutableData> NKeychainGeneric::keyFromPassword(NString* password) {
    if (!password || password->length() == 0) return nullptr;
    std::string text;
    if (!password->encodedBytes(NStringEncodingUTF8, &text) || text.empty()) {
        nwipeString(&text);
        return nullptr;
    }
    NWipedData bytes(NMutableData::dataWithBytes(text.data(), text.size()));
    nwipeString(&text);
    NRef<NData> salt = NData::dataWithBytes(kPasswordSalt, sizeof kPasswordSalt - 1);
    return NCrypto::pbkdf2(bytes.get(), salt.get(), kNKeychainPasswordIterations, kNKeychainKeyLength);
}

// ---- item data encodings ----

NResult NKeychainGeneric::encryptItemData(NData* data, NRef<NData>* encrypted) {
    NLockGuard guard(lock_);
    if (!masterCipher_) {
        nlog(kNKeychainFilesTag, this, kNLogLevelWarn,
             "New key not set while trying to encrypt keychain new!");
        return NResultFail;
    }
    return encodeCurrent(masterCipher_.get(), data, random_.get(), encrypted);
}

NResult NKeychainGeneric::decryptItemData(NData* encrypted, NRef<NData>* data) {
    NLockGuard guard(lock_);
    if (!masterCipher_) {
        nlog(kNKeychainFilesTag, this, kNLogLevelWarn,
             "New key not set while trying to decrypt keychain new!");
        return NResultFail;
    }
    return decodeCurrent(masterCipher_.get(), encrypted, data);
}

NResult NKeychainGeneric::encryptItemDataLegacy(NData* data, NRef<NData>* encrypted) {
    NLockGuard guard(lock_);
    uint64_t length = data ? data->length() : 0;
    if (!legacyCipher_ || length > UINT32_MAX) return NResultFail;
    uint32_t masked = static_cast<uint32_t>(length) ^ kLegacyLengthMask;
    uint8_t header[4] = {static_cast<uint8_t>(masked), static_cast<uint8_t>(masked >> 8),
                         static_cast<uint8_t>(masked >> 16), static_cast<uint8_t>(masked >> 24)};
    // The filler of the last block is zeros; the reader never looks at it.
    NWipedData blocks(NMutableData::dataWithLength(roundUpToBlock(length)));
    if (length > 0) {
        memset(blocks->mutableBytes(), 0, blocks->length());
        memcpy(blocks->mutableBytes(), data->bytes(), length);
    }
    NRef<NMutableData> out = NMutableData::dataWithBytes(header, sizeof header);
    NRef<NMutableData> cipherText = legacyCipher_->encryptData(blocks.get());
    out->appendData(cipherText.get());
    if (encrypted) *encrypted = out;
    return NResultOK;
}

NResult NKeychainGeneric::decryptItemDataLegacy(NData* encrypted, NRef<NData>* data) {
    NLockGuard guard(lock_);
    if (!legacyCipher_) return NResultFail;
    uint64_t available = encrypted ? encrypted->length() : 0;
    if (available < 4) return NResultInsufficientData;
    const uint8_t* bytes = encrypted->bytes();
    uint32_t length = (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24) ^
                      kLegacyLengthMask;
    // A length that claims more than the data holds is refused before anything is read.
    uint64_t blocks = roundUpToBlock(length);
    if (blocks > available - 4) return NResultInsufficientData;
    NWipedData plain(NMutableData::dataWithLength(blocks));
    if (blocks > 0)
        legacyCipher_->decryptBytes(bytes + 4, static_cast<int64_t>(blocks), plain->mutableBytes());
    NRef<NData> out = NData::dataWithBytes(plain->bytes(), length);
    if (data) *data = out;
    return NResultOK;
}

// ---- wiping ----

void nwipeBytes(void* bytes, uint64_t length) {
    if (bytes && length > 0) OPENSSL_cleanse(bytes, static_cast<size_t>(length));
}

void nwipeData(NMutableData* data) {
    if (data) nwipeBytes(data->mutableBytes(), data->length());
}

void nwipeString(std::string* text) {
    if (text && !text->empty()) nwipeBytes(&(*text)[0], text->size());
    if (text) text->clear();
}

#undef kKeyFileVersionKey
#undef kKeyFileTypeKey
#undef kKeyFileSecretKey
#undef kKeyFileTypeAES256
