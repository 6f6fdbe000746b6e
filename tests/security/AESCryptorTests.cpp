#include <gtest/gtest.h>

#include <cstring>

#include "SecurityTestSupport.h"
#include "security/NAESCryptor.h"

namespace {

// Single blocks of the FIPS-197 worked examples (appendices B and C).
struct BlockVector {
    int32_t bits;
    const char* key;
    const char* plaintext;
    const char* ciphertext;
};

const BlockVector kFIPS197[] = {
    {128, "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {128, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {192, "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

// Four-block messages of NIST SP 800-38A (appendix F), all over the same plaintext.
const char* kSP80038APlaintext =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* kSP80038AIV = "000102030405060708090a0b0c0d0e0f";

struct ModeVector {
    const char* name;
    bool cbc;
    int32_t bits;
    const char* key;
    const char* ciphertext;
};

const ModeVector kSP80038A[] = {
    {"ECB-AES128", false, 128, "2b7e151628aed2a6abf7158809cf4f3c",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
    {"ECB-AES192", false, 192, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
    {"ECB-AES256", false, 256, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
    {"CBC-AES128", true, 128, "2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"CBC-AES192", true, 192, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"CBC-AES256", true, 256, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

const Bytes kKey128 = fromHex("2b7e151628aed2a6abf7158809cf4f3c");

NRef<NAESCryptorCBC> cbc(const Bytes& key, const Bytes* iv = nullptr) {
    return NAESCryptorCBC::cryptorWithKey(key.data(), static_cast<int32_t>(key.size() * 8),
                                          iv ? iv->data() : nullptr);
}

}  // namespace

TEST(AESCryptor, FIPS197ExamplesAsECBBlocksAndOneBlockCBCMessages) {
    for (const BlockVector& v : kFIPS197) {
        SCOPED_TRACE(v.ciphertext);
        Bytes key = fromHex(v.key), plain = fromHex(v.plaintext);
        NRef<NAESCryptorECB> ecb = NAESCryptorECB::cryptorWithKey(key.data(), v.bits);
        ASSERT_TRUE(ecb);
        Bytes out(16);
        ecb->encryptBytes(plain.data(), 16, out.data());
        EXPECT_EQ(toHex(out), v.ciphertext);
        ecb->decryptBytes(out.data(), 16, out.data());
        EXPECT_EQ(out, plain);

        // With a zero IV, the first CBC block is the plain block cipher.
        NRef<NAESCryptorCBC> chained = NAESCryptorCBC::cryptorWithKey(key.data(), v.bits, nullptr);
        ASSERT_TRUE(chained);
        chained->encryptBytes(plain.data(), 16, out.data());
        EXPECT_EQ(toHex(out), v.ciphertext);
        chained->decryptBytes(out.data(), 16, nullptr);
        EXPECT_EQ(out, plain);
    }
}

TEST(AESCryptor, SP80038AMessagesInBothDirections) {
    Bytes plain = fromHex(kSP80038APlaintext), iv = fromHex(kSP80038AIV);
    for (const ModeVector& v : kSP80038A) {
        SCOPED_TRACE(v.name);
        Bytes key = fromHex(v.key);
        Bytes out(plain.size()), back(plain.size());
        if (v.cbc) {
            NRef<NAESCryptorCBC> c = NAESCryptorCBC::cryptorWithKey(key.data(), v.bits, iv.data());
            ASSERT_TRUE(c);
            c->encryptBytes(plain.data(), static_cast<int64_t>(plain.size()), out.data());
            c->decryptBytes(out.data(), static_cast<int64_t>(out.size()), back.data());
        } else {
            NRef<NAESCryptorECB> c = NAESCryptorECB::cryptorWithKey(key.data(), v.bits);
            ASSERT_TRUE(c);
            c->encryptBytes(plain.data(), static_cast<int64_t>(plain.size()), out.data());
            c->decryptBytes(out.data(), static_cast<int64_t>(out.size()), back.data());
        }
        EXPECT_EQ(toHex(out), v.ciphertext);
        EXPECT_EQ(back, plain);
    }
}

TEST(AESCryptor, CastsToItsClassItsInterfaceAndTheRoot) {
    NRef<NAESCryptorCBC> c = cbc(kKey128);
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->className(), "NAESCryptorCBC_Generic");
    EXPECT_EQ(ncast<NAESCryptorCBC>(c.get()), c.get());
    EXPECT_NE(ncast<NAESCryptorCBC_Generic>(c.get()), nullptr);
    EXPECT_NE(ncast<NObject>(c.get()), nullptr);
    EXPECT_EQ(ncast<NAESCryptorECB>(c.get()), nullptr);

    NRef<NAESCryptorECB> e = NAESCryptorECB::cryptorWithKey(kKey128.data(), 128);
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->className(), "NAESCryptorECB_Generic");
    EXPECT_EQ(ncast<NAESCryptorECB>(e.get()), e.get());
    EXPECT_EQ(ncast<NAESCryptorCBC>(e.get()), nullptr);
}

TEST(AESCryptor, RefusesKeySizesItHasNoRoundsFor) {
    uint8_t key[32] = {};
    for (int32_t bits : {0, 64, 120, 129, 160, 224, 512, -128}) {
        EXPECT_FALSE(NAESCryptorCBC::cryptorWithKey(key, bits, nullptr)) << bits;
        EXPECT_FALSE(NAESCryptorECB::cryptorWithKey(key, bits)) << bits;
    }
    EXPECT_FALSE(NAESCryptorECB::cryptorWithKey(nullptr, 128));
}

TEST(AESCryptor, ProcessesOnlyWholeBlocksAndNeverWritesPastThem) {
    Bytes plain = patternBytes(31);
    for (int64_t length : {int64_t{0}, int64_t{-1}, int64_t{-16}, int64_t{15}}) {
        Bytes out(31, 0xee), input = plain;
        NRef<NAESCryptorCBC> c = cbc(kKey128);
        c->encryptBytes(input.data(), length, out.data());
        EXPECT_EQ(out, Bytes(31, 0xee)) << length;
        c->encryptBytes(input.data(), length, nullptr);
        EXPECT_EQ(input, plain) << length;
    }
    // 31 bytes: block 0 only; bytes 16 to 30 of the output stay as they were.
    Bytes out(31, 0xee);
    cbc(kKey128)->encryptBytes(plain.data(), 31, out.data());
    Bytes first(16);
    cbc(kKey128)->encryptBytes(plain.data(), 16, first.data());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), out.begin()));
    EXPECT_EQ(Bytes(out.begin() + 16, out.end()), Bytes(15, 0xee));
}

TEST(AESCryptor, DataOperationsKeepTheLengthAndZeroATrailingPartialBlock) {
    Bytes plain = patternBytes(20);
    NRef<NData> input = NData::dataWithBytes(plain.data(), plain.size());
    NRef<NAESCryptorECB> e = NAESCryptorECB::cryptorWithKey(kKey128.data(), 128);
    NRef<NMutableData> out = e->encryptData(input.get());
    ASSERT_TRUE(out);
    ASSERT_EQ(out->length(), 20u);
    Bytes block(16);
    e->encryptBytes(plain.data(), 16, block.data());
    EXPECT_EQ(0, memcmp(out->bytes(), block.data(), 16));
    EXPECT_EQ(Bytes(out->bytes() + 16, out->bytes() + 20), Bytes(4, 0));
    EXPECT_EQ(Bytes(input->bytes(), input->bytes() + 20), plain);

    NRef<NMutableData> back = e->decryptData(out.get());
    EXPECT_EQ(Bytes(back->bytes(), back->bytes() + 16), Bytes(plain.begin(), plain.begin() + 16));

    NRef<NMutableData> none = cbc(kKey128)->encryptData(NData::dataWithBytes(nullptr, 0).get());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->length(), 0u);
    EXPECT_FALSE(cbc(kKey128)->encryptData(nullptr));
}

TEST(AESCryptor, CBCChainContinuesAcrossCallsAndRestartsWithSetIV) {
    Bytes plain = patternBytes(64), iv = fromHex(kSP80038AIV);
    Bytes whole(64), pieces(64);
    cbc(kKey128, &iv)->encryptBytes(plain.data(), 64, whole.data());
    NRef<NAESCryptorCBC> c = cbc(kKey128, &iv);
    c->encryptBytes(plain.data(), 16, pieces.data());
    c->encryptBytes(plain.data() + 16, 32, pieces.data() + 16);
    c->encryptBytes(plain.data() + 48, 16, pieces.data() + 48);
    EXPECT_EQ(pieces, whole);

    // Decrypting in pieces, in place, continues the decryption chain the same way.
    c->decryptBytes(pieces.data(), 32, nullptr);
    c->decryptBytes(pieces.data() + 32, 32, pieces.data() + 32);
    EXPECT_EQ(pieces, plain);

    // After setIV the next block is encrypted as by a new cryptor with that vector.
    Bytes again(16), fresh(16);
    c->setIV(nullptr);
    c->encryptBytes(plain.data(), 16, again.data());
    cbc(kKey128)->encryptBytes(plain.data(), 16, fresh.data());
    EXPECT_EQ(again, fresh);
    c->setIV(iv.data());
    c->encryptBytes(plain.data(), 16, again.data());
    EXPECT_TRUE(std::equal(again.begin(), again.end(), whole.begin()));
}

TEST(AESCryptor, SetIVRestartsEveryKindOfCall) {
    // A cryptor that has run both chains, then is given a new IV, against a new cryptor with that IV:
    // the next call of each kind (separate output, in place, data objects, both directions) continues
    // exactly as the new one, and so do the calls after it.
    enum Kind { kSeparate, kInPlace, kData };
    const Kind kinds[] = {kSeparate, kInPlace, kData};
    Bytes key = patternBytes(16, 1), firstIV = patternBytes(16, 2), secondIV = patternBytes(16, 3);
    Bytes plain = patternBytes(64, 4);
    auto runOn = [](NAESCryptorCBC* c, bool encrypt, Kind kind, const Bytes& input) {
        Bytes out(input.size());
        if (kind == kData) {
            NRef<NData> in = NData::dataWithBytes(input.data(), input.size());
            NRef<NMutableData> result = encrypt ? c->encryptData(in.get()) : c->decryptData(in.get());
            std::memcpy(out.data(), result->bytes(), out.size());
        } else if (kind == kInPlace) {
            out = input;
            if (encrypt)
                c->encryptBytes(out.data(), static_cast<int64_t>(out.size()), nullptr);
            else
                c->decryptBytes(out.data(), static_cast<int64_t>(out.size()), nullptr);
        } else if (encrypt) {
            c->encryptBytes(input.data(), static_cast<int64_t>(input.size()), out.data());
        } else {
            c->decryptBytes(input.data(), static_cast<int64_t>(input.size()), out.data());
        }
        return out;
    };
    for (Kind kind : kinds) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        NRef<NAESCryptorCBC> used = cbc(key, &firstIV);
        Bytes scratch(48);
        used->encryptBytes(plain.data(), 48, scratch.data());
        used->decryptBytes(scratch.data(), 32, scratch.data());
        used->setIV(patternBytes(16, 9).data());  // replaced before any call
        used->setIV(secondIV.data());
        used->encryptBytes(plain.data(), 15, scratch.data());  // no whole block: the restart still waits
        NRef<NAESCryptorCBC> fresh = cbc(key, &secondIV);
        Bytes input = plain;
        Bytes ours = runOn(used.get(), true, kind, input);
        EXPECT_EQ(input, plain);  // a separate input is never changed
        EXPECT_EQ(ours, runOn(fresh.get(), true, kind, plain));
        EXPECT_EQ(runOn(used.get(), true, kind, plain), runOn(fresh.get(), true, kind, plain));
        Bytes back = runOn(used.get(), false, kind, ours);
        EXPECT_EQ(back, plain);
        EXPECT_EQ(runOn(fresh.get(), false, kind, ours), back);
        EXPECT_EQ(runOn(used.get(), false, kind, ours), runOn(fresh.get(), false, kind, ours));
    }
}

TEST(AESCryptor, CBCDirectionsKeepTheirOwnChains) {
    // Encrypt a message and decrypt the ciphertext on the same object: each direction starts at the IV.
    Bytes plain = patternBytes(80, 7), iv = patternBytes(16, 9);
    NRef<NAESCryptorCBC> c = cbc(patternBytes(32, 3), &iv);
    Bytes cipher(80), back(80);
    c->encryptBytes(plain.data(), 48, cipher.data());
    c->decryptBytes(cipher.data(), 32, back.data());
    c->encryptBytes(plain.data() + 48, 32, cipher.data() + 48);
    c->decryptBytes(cipher.data() + 32, 48, back.data() + 32);
    EXPECT_EQ(back, plain);
}

TEST(AESCryptor, InPlaceSameBufferAndSeparateOutputAgree) {
    Bytes plain = patternBytes(48, 5);
    Bytes separate(48), same = plain, inPlace = plain, input = plain;
    cbc(kKey128)->encryptBytes(input.data(), 48, separate.data());
    cbc(kKey128)->encryptBytes(same.data(), 48, same.data());
    cbc(kKey128)->encryptBytes(inPlace.data(), 48, nullptr);
    EXPECT_EQ(same, separate);
    EXPECT_EQ(inPlace, separate);
    EXPECT_EQ(input, plain);

    NRef<NAESCryptorECB> e = NAESCryptorECB::cryptorWithKey(kKey128.data(), 128);
    Bytes ecbSeparate(48), ecbInPlace = plain;
    e->encryptBytes(plain.data(), 48, ecbSeparate.data());
    e->encryptBytes(ecbInPlace.data(), 48, nullptr);
    EXPECT_EQ(ecbInPlace, ecbSeparate);
    e->decryptBytes(ecbInPlace.data(), 48, ecbInPlace.data());
    EXPECT_EQ(ecbInPlace, plain);
}

// The command-line tool as an independent oracle: the same key, IV and whole blocks give the same
// ciphertext, for each key size and for a message of many blocks.
TEST(AESCryptor, CBCMatchesTheOpenSSLCommandLine) {
    Bytes plain = patternBytes(16 * 77, 11), iv = patternBytes(16, 12);
    for (int32_t bits : {128, 192, 256}) {
        SCOPED_TRACE(bits);
        Bytes key = patternBytes(static_cast<size_t>(bits / 8), static_cast<uint32_t>(bits));
        Bytes expected;
        ASSERT_TRUE(runOpenSSL(
            {"enc", "-aes-" + std::to_string(bits) + "-cbc", "-nopad", "-K", toHex(key), "-iv", toHex(iv)},
            plain, &expected));
        ASSERT_EQ(expected.size(), plain.size());
        NRef<NAESCryptorCBC> c = cbc(key, &iv);
        Bytes out(plain.size());
        // In two calls, to show the chain carries over as the tool's single pass does.
        c->encryptBytes(plain.data(), 16 * 30, out.data());
        c->encryptBytes(plain.data() + 16 * 30, 16 * 47, out.data() + 16 * 30);
        EXPECT_EQ(out, expected);

        Bytes decrypted;
        ASSERT_TRUE(runOpenSSL({"enc", "-d", "-aes-" + std::to_string(bits) + "-cbc", "-nopad", "-K",
                                toHex(key), "-iv", toHex(iv)},
                               out, &decrypted));
        EXPECT_EQ(decrypted, plain);
    }
}

TEST(AESCryptor, ECBMatchesTheOpenSSLCommandLine) {
    Bytes plain = patternBytes(16 * 9, 21), key = patternBytes(24, 22);
    Bytes expected;
    ASSERT_TRUE(runOpenSSL({"enc", "-aes-192-ecb", "-nopad", "-K", toHex(key)}, plain, &expected));
    Bytes out(plain.size());
    NAESCryptorECB::cryptorWithKey(key.data(), 192)
        ->encryptBytes(plain.data(), static_cast<int64_t>(plain.size()), out.data());
    EXPECT_EQ(out, expected);
}
