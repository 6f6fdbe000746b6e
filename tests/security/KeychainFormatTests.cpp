// The keychain's stored bytes checked against the `openssl` command-line tool: the legacy and current
// item encodings, the key file's secret and the password key; and items of all three encodings read
// side by side from one file.
#include "KeychainTestSupport.h"
#include "SecurityTestSupport.h"
#include "support/LogCapture.h"

namespace {

using namespace keychaintest;

Bytes bytesOfData(NData* data) {
    return data ? Bytes(data->bytes(), data->bytes() + data->length()) : Bytes();
}

NRef<NData> dataOfBytes(const Bytes& bytes) {
    return NData::dataWithBytes(bytes.data(), bytes.size());
}

// AES in ECB mode without padding, by the tool.
Bytes opensslECB(int bits, const Bytes& key, const Bytes& input, bool decrypt) {
    Bytes output;
    std::string cipher = "-aes-" + std::to_string(bits) + "-ecb";
    EXPECT_TRUE(
        runOpenSSL({"enc", decrypt ? "-d" : "-e", cipher, "-K", toHex(key), "-nopad"}, input, &output));
    return output;
}

// PBKDF2-HMAC-SHA-256 with the keychain's salt and iterations, by the tool.
Bytes opensslPasswordKey(const std::string& password) {
    Bytes output;
    EXPECT_TRUE(runOpenSSL({"kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "pass:" + password,
                            "-kdfopt", "salt:brine", "-kdfopt", "iter:5000", "PBKDF2"},
                           Bytes(), &output));
    return fromHex(std::string(output.begin(), output.end()));
}

Bytes legacyHeader(uint32_t length) {
    uint32_t masked = length ^ kNKeychainLegacyLengthMask;
    return {static_cast<uint8_t>(masked), static_cast<uint8_t>(masked >> 8),
            static_cast<uint8_t>(masked >> 16), static_cast<uint8_t>(masked >> 24)};
}

class KeychainFormatTest : public KeychainTest {
protected:
    // The master key, read from the key file with the tool: the secret's plaintext is the marker and
    // the key, each behind its varint length, then filler to a whole block.
    Bytes masterKeyFromKeyFile(const Bytes& passwordKey) {
        NRef<NData> file = dataOf(readFile(keyFile()));
        NRef<NDictionary> info = ncast<NDictionary>(NPropertyList::propertyListWithData(file.get()));
        EXPECT_TRUE(info);
        if (!info) return Bytes();
        EXPECT_TRUE(nisEqualObjects(info->objectForKey(NSTR("keytype")).get(), NSTR("aes256")));
        EXPECT_EQ(info->intForKey(NSTR("version")), 2);
        Bytes plain = opensslECB(256, passwordKey, bytesOfData(info->dataForKey(NSTR("secret")).get()), true);
        EXPECT_EQ(plain.size(), 48u);
        if (plain.size() != 48) return Bytes();
        EXPECT_EQ(plain[0], 0x1A);
        EXPECT_EQ(std::string(plain.begin() + 1, plain.begin() + 14), kNKeychainCheckConstant);
        EXPECT_EQ(plain[14], 0x40);
        return Bytes(plain.begin() + 15, plain.begin() + 47);
    }

    Bytes defaultKey() { return bytesOf(readFile(defaultKeyFile())); }
};

TEST_F(KeychainFormatTest, TheLegacyEncodingIsAES128ECBBehindAMaskedLength) {
    NRef<NKeychainGeneric> keychain = open();
    for (size_t length : {0, 1, 15, 16, 17, 40}) {
        SCOPED_TRACE(length);
        Bytes plain = patternBytes(length, static_cast<uint32_t>(length) + 1);
        Bytes padded = plain;
        padded.resize((length + 15) / 16 * 16, 0);
        Bytes expected = legacyHeader(static_cast<uint32_t>(length));
        Bytes body = opensslECB(128, bytesOf("0123456789abcdef"), padded, false);
        expected.insert(expected.end(), body.begin(), body.end());
        NRef<NData> encoded;
        ASSERT_EQ(keychain->encryptItemDataLegacy(dataOfBytes(plain).get(), &encoded), NResultOK);
        EXPECT_EQ(toHex(bytesOfData(encoded.get())), toHex(expected));
        EXPECT_EQ(encoded->length(), 4 + (length + 15) / 16 * 16);
        NRef<NData> decoded;
        ASSERT_EQ(keychain->decryptItemDataLegacy(dataOfBytes(expected).get(), &decoded), NResultOK);
        EXPECT_EQ(toHex(bytesOfData(decoded.get())), toHex(plain));
    }
}

TEST_F(KeychainFormatTest, LegacyDataShorterThanItsLengthClaimsIsRefused) {
    NRef<NKeychainGeneric> keychain = open();
    Bytes claimsMore = legacyHeader(40);
    claimsMore.resize(4 + 32, 0);  // 40 bytes need 48
    NRef<NData> decoded = dataOf("untouched");
    EXPECT_EQ(keychain->decryptItemDataLegacy(dataOfBytes(claimsMore).get(), &decoded),
              NResultInsufficientData);
    EXPECT_EQ(keychain->decryptItemDataLegacy(dataOf("abc").get(), &decoded), NResultInsufficientData);
    EXPECT_EQ(keychain->decryptItemDataLegacy(dataOfBytes(legacyHeader(0xFFFFFFFFu)).get(), &decoded),
              NResultInsufficientData);
    EXPECT_EQ(textOf(decoded.get()), "untouched");
}

TEST_F(KeychainFormatTest, TheCurrentEncodingIsAES256ECBOfALengthTheDataAndFiller) {
    NRef<NKeychainGeneric> keychain = open();
    Bytes masterKey = masterKeyFromKeyFile(defaultKey());
    ASSERT_EQ(masterKey.size(), 32u);
    const struct {
        size_t length;
        size_t encoded;
        size_t varint;
    } cases[] = {{0, 16, 1}, {15, 16, 1}, {16, 32, 1}, {63, 64, 1}, {64, 80, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes plain = patternBytes(c.length, 7);
        NRef<NData> first, second;
        ASSERT_EQ(keychain->encryptItemData(dataOfBytes(plain).get(), &first), NResultOK);
        ASSERT_EQ(keychain->encryptItemData(dataOfBytes(plain).get(), &second), NResultOK);
        EXPECT_EQ(first->length(), c.encoded);
        if (c.encoded - c.length - c.varint > 0) {
            EXPECT_FALSE(first->isEqual(second.get()));  // random filler
        }
        Bytes opened = opensslECB(256, masterKey, bytesOfData(first.get()), true);
        ASSERT_EQ(opened.size(), c.encoded);
        EXPECT_EQ(opened[0], c.varint == 1 ? static_cast<uint8_t>(2 * c.length) : 0x80);  // zig-zag
        EXPECT_EQ(toHex(Bytes(opened.begin() + c.varint, opened.begin() + c.varint + c.length)),
                  toHex(plain));
        for (NData* encoded : {first.get(), second.get()}) {
            NRef<NData> decoded;
            ASSERT_EQ(keychain->decryptItemData(encoded, &decoded), NResultOK);
            EXPECT_EQ(toHex(bytesOfData(decoded.get())), toHex(plain));
        }
    }
}

TEST_F(KeychainFormatTest, CurrentDataCutShortOrWithoutMasterKeyIsRefused) {
    NRef<NKeychainGeneric> keychain = open();
    NRef<NData> encoded;
    ASSERT_EQ(keychain->encryptItemData(dataOfBytes(patternBytes(64)).get(), &encoded), NResultOK);
    NRef<NData> decoded = dataOf("untouched");
    EXPECT_EQ(keychain->decryptItemData(encoded->subdataWithRange(NMakeRange(0, 16)).get(), &decoded),
              NResultInsufficientData);
    EXPECT_EQ(keychain->decryptItemData(dataOf("").get(), &decoded), NResultInsufficientData);
    EXPECT_EQ(textOf(decoded.get()), "untouched");

    NRef<NKeychainGeneric> closed = make();
    LogCapture log;
    EXPECT_EQ(closed->encryptItemData(dataOf("x").get(), &decoded), NResultFail);
    EXPECT_EQ(closed->decryptItemData(encoded.get(), &decoded), NResultFail);
    EXPECT_TRUE(log.contains("[NKeychainGeneric] New key not set while trying to encrypt keychain new!"));
    EXPECT_TRUE(log.contains("[NKeychainGeneric] New key not set while trying to decrypt keychain new!"));
}

TEST_F(KeychainFormatTest, APasswordReEncryptsTheSameMasterKeyUnderItsPBKDF2Key) {
    NRef<NKeychainGeneric> keychain = open();
    Bytes masterKey = masterKeyFromKeyFile(defaultKey());
    ASSERT_EQ(masterKey.size(), 32u);
    const std::string password = "pässwörd 1";
    Bytes passwordKey = opensslPasswordKey(password);
    EXPECT_EQ(toHex(bytesOfData(NKeychainGeneric::keyFromPassword(str(password).get()).get())),
              toHex(passwordKey));
    ASSERT_EQ(keychain->changePassword(str(password).get()), NResultOK);
    EXPECT_EQ(toHex(masterKeyFromKeyFile(passwordKey)), toHex(masterKey));
    ASSERT_EQ(keychain->changePassword(nullptr), NResultOK);
    EXPECT_EQ(toHex(masterKeyFromKeyFile(defaultKey())), toHex(masterKey));
}

TEST_F(KeychainFormatTest, PlainLegacyAndCurrentItemsAreReadSideBySide) {
    {
        NRef<NKeychainGeneric> keychain = open();  // makes the key file and its master key
    }
    Bytes masterKey = masterKeyFromKeyFile(defaultKey());
    ASSERT_EQ(masterKey.size(), 32u);
    Bytes legacy = legacyHeader(9);
    Bytes legacyBody = opensslECB(128, bytesOf("0123456789abcdef"),
                                  bytesOf(std::string("legacy-pw") + std::string(7, '\0')), false);
    legacy.insert(legacy.end(), legacyBody.begin(), legacyBody.end());
    Bytes currentPlain = {2 * 10};
    Bytes text = bytesOf("current-pw");
    currentPlain.insert(currentPlain.end(), text.begin(), text.end());
    currentPlain.resize(16, 0x5A);
    Bytes current = opensslECB(256, masterKey, currentPlain, false);

    NRef<NMutableArray> stored = NMutableArray::array();
    stored->addObject(dict({{"kNKeychainGenericClass", "kNKeychainGenericClassGenericPassword"},
                            {"kNKeychainGenericAccount", "plain"},
                            {"kNKeychainGenericData", "<data:plain-pw>"}})
                          .get());
    NRef<NMutableDictionary> legacyItem =
        dict({{"kNKeychainGenericClass", "kNKeychainGenericClassGenericPassword"},
              {"kNKeychainGenericAccount", "legacy"}});
    legacyItem->setObjectForKey(dataOfBytes(legacy).get(), NSTR("kNKeychainGenericData"));
    legacyItem->setBoolForKey(true, NSTR("kNKeychainGenericIsEncrypted"));
    stored->addObject(legacyItem.get());
    NRef<NMutableDictionary> currentItem =
        dict({{"kNKeychainGenericClass", "kNKeychainGenericClassGenericPassword"},
              {"kNKeychainGenericAccount", "current"}});
    currentItem->setObjectForKey(dataOfBytes(current).get(), NSTR("kNKeychainGenericData"));
    currentItem->setBoolForKey(true, NSTR("kNKeychainGenericIsEncrypted2"));
    stored->addObject(currentItem.get());
    ASSERT_TRUE(
        writeFile(items(), textOf(NPropertyList::dataWithPropertyListFlagged(stored.get(), 1).get())));

    NRef<NKeychainGeneric> keychain = open();
    EXPECT_EQ(dataForAccount(keychain.get(), "plain"), "plain-pw");
    EXPECT_EQ(dataForAccount(keychain.get(), "legacy"), "legacy-pw");
    EXPECT_EQ(dataForAccount(keychain.get(), "current"), "current-pw");

    // What is written from here on is in the current encoding only.
    ASSERT_EQ(keychain->setDataForAccount(dataOf("new-pw").get(), str("legacy").get()), NResultOK);
    NRef<NArray> onDisk = itemsIn(items());
    ASSERT_TRUE(onDisk);
    NRef<NDictionary> last = ncast<NDictionary>(onDisk->lastObject());
    EXPECT_TRUE(last->boolForKey(NSTR("kNKeychainGenericIsEncrypted2")));
    EXPECT_FALSE(last->objectForKey(NSTR("kNKeychainGenericIsEncrypted")));
    Bytes opened =
        opensslECB(256, masterKey, bytesOfData(last->dataForKey(NSTR("kNKeychainGenericData")).get()), true);
    ASSERT_EQ(opened.size(), 16u);
    EXPECT_EQ(std::string(opened.begin() + 1, opened.begin() + 7), "new-pw");
}

}  // namespace
