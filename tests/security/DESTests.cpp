#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>

#include "SecurityTestSupport.h"
#include "security/NDES.h"

namespace {

uint8_t reversedBits(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; i++) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    return r;
}

// The key in this cipher's bit order for a key given in the standard order.
Bytes reversedKey(const Bytes& key) {
    Bytes out(key.size());
    for (size_t i = 0; i < key.size(); i++) out[i] = reversedBits(key[i]);
    return out;
}

Bytes runBlock(const Bytes& key, const Bytes& block, int32_t direction) {
    uint32_t schedule[kNDESScheduleWords];
    NDESKeySchedule::setKey(schedule, key.data(), direction);
    Bytes out(8);
    NDES::encryptBlock(schedule, block.data(), out.data());
    return out;
}

// Known answers of FIPS 46-3 validation (NIST SP 800-17 tables) and the classic worked examples,
// with keys in the standard bit order.
struct DESVector {
    const char* key;
    const char* plaintext;
    const char* ciphertext;
};

const DESVector kVectors[] = {
    // variable plaintext
    {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
    {"0101010101010101", "4000000000000000", "dd7f121ca5015619"},
    {"0101010101010101", "2000000000000000", "2e8653104f3834ea"},
    {"0101010101010101", "1000000000000000", "4bd388ff6cd81d4f"},
    {"0101010101010101", "0800000000000000", "20b9e767b2fb1456"},
    {"0101010101010101", "0000000000000001", "166b40b44aba4bd6"},
    // variable key
    {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},
    {"4001010101010101", "0000000000000000", "0eec1487dd8c26d5"},
    {"2001010101010101", "0000000000000000", "7ad16ffb79c45926"},
    // permutation and substitution tests
    {"1046913489980131", "0000000000000000", "88d55e54f54c97b4"},
    {"7ca110454a1a6e57", "01a1d6d039776742", "690f5b0d9a26939b"},
    // worked examples
    {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
    {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
};

}  // namespace

TEST(DES, KnownAnswersWithEveryKeyByteBitReversed) {
    for (const DESVector& v : kVectors) {
        SCOPED_TRACE(std::string(v.key) + " " + v.plaintext);
        Bytes key = reversedKey(fromHex(v.key)), plain = fromHex(v.plaintext);
        Bytes cipher = runBlock(key, plain, NDESKeySchedule::kEncrypt);
        EXPECT_EQ(toHex(cipher), v.ciphertext);
        EXPECT_EQ(runBlock(key, cipher, NDESKeySchedule::kDecrypt), plain);
    }
}

TEST(DES, TheMostSignificantBitOfEveryKeyByteIsUnused) {
    Bytes key = fromHex("a1b2c3d4e5f60718"), block = fromHex("0011223344556677");
    uint32_t reference[kNDESScheduleWords];
    NDESKeySchedule::setKey(reference, key.data(), NDESKeySchedule::kEncrypt);
    for (size_t i = 0; i < 8; i++) {
        Bytes flipped = key;
        flipped[i] ^= 0x80;
        uint32_t schedule[kNDESScheduleWords];
        NDESKeySchedule::setKey(schedule, flipped.data(), NDESKeySchedule::kEncrypt);
        EXPECT_EQ(0, memcmp(schedule, reference, sizeof reference)) << i;
        EXPECT_EQ(runBlock(flipped, block, 0), runBlock(key, block, 0)) << i;
        // Every other bit of the byte is part of the key.
        flipped[i] ^= 0x80 | 0x01;
        EXPECT_NE(runBlock(flipped, block, 0), runBlock(key, block, 0)) << i;
    }
}

TEST(DES, InPlaceAndCopiedSchedulesAgree) {
    Bytes key = fromHex("0f1e2d3c4b5a6978"), plain = patternBytes(8, 3);
    uint32_t schedule[kNDESScheduleWords], copied[kNDESScheduleWords], reused[kNDESScheduleWords];
    NDESKeySchedule::setKey(schedule, key.data(), NDESKeySchedule::kEncrypt);
    Bytes separate(8), inPlace = plain;
    NDES::encryptBlock(schedule, plain.data(), separate.data());
    NDES::encryptBlock(schedule, inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, separate);

    NDESKeySchedule::copyKey(schedule, copied);
    NDESKeySchedule::useKey(reused, copied);
    Bytes again(8);
    NDES::encryptBlock(reused, plain.data(), again.data());
    EXPECT_EQ(again, separate);
}

// The way the VNC authentication keys it: the password in an 8-byte zero-filled buffer, the two
// halves of the 16-byte challenge encrypted separately.
TEST(DES, PasswordKeyedChallengeMatchesStandardDESWithReversedBits) {
    const char* password = "pw";
    uint8_t keyBuffer[8] = {};
    memcpy(keyBuffer, password, strlen(password));
    uint32_t schedule[kNDESScheduleWords];
    NDESKeySchedule::setKey(schedule, keyBuffer, NDESKeySchedule::kEncrypt);
    Bytes challenge = patternBytes(16, 8), response(16);
    NDES::encryptBlock(schedule, challenge.data(), response.data());
    NDES::encryptBlock(schedule, challenge.data() + 8, response.data() + 8);

    Bytes standardKey = reversedKey(Bytes(keyBuffer, keyBuffer + 8)), expected;
    ASSERT_TRUE(runOpenSSL({"enc", "-des-ecb", "-provider", "legacy", "-provider", "default", "-nopad", "-K",
                            toHex(standardKey)},
                           challenge, &expected));
    EXPECT_EQ(response, expected);
}

// Many random keys and blocks against libcrypto's DES (its legacy provider, in a library context of
// the test's own), so that every entry of every S-box is exercised.
TEST(DES, AgreesWithLibcryptoForRandomKeysAndBlocks) {
    OSSL_LIB_CTX* library = OSSL_LIB_CTX_new();
    ASSERT_TRUE(library);
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(library, "legacy");
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(library, "default");
    EVP_CIPHER* des = EVP_CIPHER_fetch(library, "DES-ECB", nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    ASSERT_TRUE(legacy && base && des && context);

    Bytes material = patternBytes(16 * 3000, 99);
    for (size_t i = 0; i < 3000; i++) {
        Bytes key(material.begin() + 16 * i, material.begin() + 16 * i + 8);
        Bytes block(material.begin() + 16 * i + 8, material.begin() + 16 * i + 16);
        Bytes standardKey = reversedKey(key), expected(8);
        int written = 0;
        ASSERT_EQ(EVP_EncryptInit_ex2(context, des, standardKey.data(), nullptr, nullptr), 1);
        EVP_CIPHER_CTX_set_padding(context, 0);
        ASSERT_EQ(EVP_EncryptUpdate(context, expected.data(), &written, block.data(), 8), 1);
        Bytes cipher = runBlock(key, block, NDESKeySchedule::kEncrypt);
        ASSERT_EQ(cipher, expected) << toHex(key) << " " << toHex(block);
        ASSERT_EQ(runBlock(key, cipher, NDESKeySchedule::kDecrypt), block);
    }
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(des);
    OSSL_PROVIDER_unload(base);
    OSSL_PROVIDER_unload(legacy);
    OSSL_LIB_CTX_free(library);
}
