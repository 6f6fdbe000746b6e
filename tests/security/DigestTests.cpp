#include <gtest/gtest.h>

#include <cstring>

#include "SecurityTestSupport.h"
#include "foundation/text/NString.h"
#include "security/NCrypto.h"
#include "security/NMD5.h"
#include "security/NSHA.h"

namespace {

const std::string kMessage448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kMillionA(1000000, 'a');

std::string hexOf(NData* data) {
    return data ? toHex(data->bytes(), data->length()) : "(null)";
}

std::string md5Hex(const std::string& text) {
    uint8_t out[16];
    NMD5::digest(text.data(), text.size(), out);
    return toHex(out, 16);
}

// The digest of the message fed to a new digester in pieces of `piece` bytes.
std::string shaInPieces(int32_t bits, const std::string& message, size_t piece) {
    NRef<NSHA> sha = nnew<NSHA>(bits);
    for (size_t at = 0; at < message.size(); at += piece) {
        size_t n = std::min(piece, message.size() - at);
        if (sha->update(message.data() + at, n) != 0) return "update failed";
    }
    return hexOf(sha->finish().get());
}

std::string md5InPieces(const std::string& message, size_t piece) {
    NRef<NMD5> md5 = nnew<NMD5>();
    for (size_t at = 0; at < message.size(); at += piece)
        md5->update(message.data() + at, std::min(piece, message.size() - at));
    uint8_t out[16];
    md5->finish(out);
    return toHex(out, 16);
}

}  // namespace

// ---- MD5 ----

TEST(MD5, RFC1321TestSuite) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(md5Hex(c.first), c.second) << c.first;
        for (size_t piece : {1, 63, 64, 65}) EXPECT_EQ(md5InPieces(c.first, piece), c.second) << piece;
    }
}

TEST(MD5, LongMessageInPieces) {
    for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, kMillionA.size()}) {
        EXPECT_EQ(md5InPieces(kMillionA, piece), "7707d6ae4e027c70eea2a935c2296f21") << piece;
    }
}

TEST(MD5, ContextStartsOverAfterFinal) {
    NMD5Context context;
    context.update("abc", 3);
    uint8_t out[16];
    context.final(out);
    EXPECT_EQ(toHex(out, 16), "900150983cd24fb0d6963f7d28e17f72");
    context.update("a", 1);
    context.final(out);
    EXPECT_EQ(toHex(out, 16), "0cc175b9c0f1b6a831c399e269772661");
    context.update("zzz", 3);
    context.init();
    context.final(out);
    EXPECT_EQ(toHex(out, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5, HexStringOfAStringInEitherCase) {
    NRef<NMutableString> lower = NMD5::hexStringWithString(NSTR("message digest"), false);
    NRef<NMutableString> upper = NMD5::hexStringWithString(NSTR("message digest"), true);
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(lower->stdString(NStringEncodingUTF8), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(upper->stdString(NStringEncodingUTF8), "F96B697D7CB7938D525A2F31AAF161D0");
    // Non-ASCII text is hashed as its UTF-8 bytes.
    NRef<NString> text = NString::stringWithUTF8String("gr\xc3\xbc\xc3\x9f");
    EXPECT_EQ(NMD5::hexStringWithString(text.get(), false)->stdString(NStringEncodingUTF8),
              md5Hex("gr\xc3\xbc\xc3\x9f"));
    EXPECT_FALSE(NMD5::hexStringWithString(nullptr, false));
}

// ---- SHA ----

TEST(SHA, FIPS180ExamplesWholeAndInPieces) {
    struct Case {
        int32_t bits;
        const std::string* message;
        const char* digest;
    };
    const std::string empty, abc = "abc";
    const Case cases[] = {
        {160, &empty, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {160, &abc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {160, &kMessage448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {160, &kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {224, &empty, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
        {224, &abc, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {224, &kMessage448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
        {224, &kMillionA, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
        {256, &empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {256, &abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {256, &kMessage448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {256, &kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " " + c.message->substr(0, 8));
        EXPECT_EQ(hexOf(NSHA::digestOfBytes(c.bits, c.message->data(), c.message->size()).get()), c.digest);
        for (size_t piece : {1, 63, 64, 65})
            EXPECT_EQ(shaInPieces(c.bits, *c.message, piece), c.digest) << piece;
    }
}

TEST(SHA, ShorthandsAndSizes) {
    NRef<NData> abc = NData::dataWithBytes("abc", 3);
    EXPECT_EQ(hexOf(NSHA::sha1OfData(abc.get()).get()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hexOf(NSHA::sha224OfData(abc.get()).get()),
              "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");
    EXPECT_EQ(hexOf(NSHA::sha256OfData(abc.get()).get()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexOf(NSHA::sha256OfBytes("abc", 3).get()), hexOf(NSHA::sha256OfData(abc.get()).get()));
    EXPECT_EQ(NSHA::sha1()->finish()->length(), 20u);
    EXPECT_EQ(NSHA::sha224()->finish()->length(), 28u);
    EXPECT_EQ(NSHA::sha256()->finish()->length(), 32u);
    EXPECT_FALSE(NSHA::sha256OfData(nullptr));
}

TEST(SHA, FinishIntoNeedsExactlyTheDigestSize) {
    NRef<NSHA> sha = NSHA::sha224();
    ASSERT_EQ(sha->update("abc", 3), 0);
    uint8_t out[32];
    EXPECT_EQ(sha->finishInto(out, 32), NResultFail);
    EXPECT_EQ(sha->finishInto(out, 27), NResultFail);
    ASSERT_EQ(sha->finishInto(out, 28), 0);
    EXPECT_EQ(toHex(out, 28), "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");
}

TEST(SHA, UnsupportedSizeRefusesEverything) {
    for (int32_t bits : {0, 384, 512}) {
        NRef<NSHA> sha = nnew<NSHA>(bits);
        EXPECT_EQ(sha->update("abc", 3), NResultFail);
        EXPECT_EQ(sha->updateWithData(NData::dataWithBytes("abc", 3).get()), NResultFail);
        uint8_t out[64];
        EXPECT_EQ(sha->finishInto(out, 64), NResultFail);
        EXPECT_FALSE(sha->finish());
        EXPECT_FALSE(NSHA::digestOfBytes(bits, "abc", 3));
    }
}

TEST(SHA, ResetStartsANewMessageInTheSameResultData) {
    NRef<NSHA> sha = NSHA::sha1();
    EXPECT_EQ(sha->update("abc", 3), NResultOK);
    NRef<NData> first = sha->finish();
    EXPECT_EQ(hexOf(first.get()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha->byteCount(), 3u);
    // Finishing does not reset: more input or a second finish is refused until reset.
    EXPECT_EQ(sha->update("x", 1), NResultFail);
    EXPECT_FALSE(sha->finish());
    sha->reset();
    EXPECT_EQ(sha->byteCount(), 0u);
    EXPECT_EQ(sha->updateWithData(NData::dataWithBytes(kMessage448.data(), kMessage448.size()).get()),
              NResultOK);
    NRef<NData> second = sha->finish();
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(hexOf(first.get()), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

// The byte count is 64 bits wide: a message longer than 4 GiB pads with its true length. The
// expected digest was made with Python's hashlib.
TEST(SHA, MessageLongerThanFourGiB) {
    std::vector<uint8_t> zeros(1 << 20);
    NRef<NSHA> sha = NSHA::sha1();
    for (int i = 0; i < 4097; i++) ASSERT_EQ(sha->update(zeros.data(), zeros.size()), 0);
    EXPECT_EQ(sha->byteCount(), uint64_t{4097} << 20);
    EXPECT_EQ(hexOf(sha->finish().get()), "ff078135cd5c3c2a125d1674afc6118650f287ea");
}

// ---- PBKDF2 ----

namespace {

struct KDFVector {
    int32_t bits;
    std::string password;
    std::string salt;
    int32_t iterations;
    uint64_t length;
    const char* key;
};

NRef<NMutableData> derive(const KDFVector& v) {
    NRef<NData> password = NData::dataWithBytes(v.password.data(), v.password.size());
    NRef<NData> salt = NData::dataWithBytes(v.salt.data(), v.salt.size());
    return v.bits == 256 ? NCrypto::pbkdf2(password.get(), salt.get(), v.iterations, v.length)
                         : NCrypto::pbkdf2WithSHA(v.bits, password.get(), salt.get(), v.iterations, v.length);
}

}  // namespace

TEST(PBKDF2, RFC6070VectorsWithSHA1) {
    const KDFVector vectors[] = {
        {160, "password", "salt", 1, 20, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {160, "password", "salt", 2, 20, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
        {160, "password", "salt", 4096, 20, "4b007901b765489abead49d926f721d065a429c1"},
        {160, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {160, std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
         "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const KDFVector& v : vectors)
        EXPECT_EQ(hexOf(derive(v).get()), v.key) << v.iterations << " " << v.length;
}

// The vector of 2^24 iterations takes some seconds.
TEST(PBKDF2, RFC6070LongVectorWithSHA1) {
    EXPECT_EQ(hexOf(derive({160, "password", "salt", 16777216, 20, ""}).get()),
              "eefe3d61cd4da4e4e9945b3d6ba2158c2634e984");
}

TEST(PBKDF2, PublishedSHA256Vectors) {
    const KDFVector vectors[] = {
        {256, "password", "salt", 1, 32, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {256, "password", "salt", 2, 32, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {256, "password", "salt", 4096, 32,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        {256, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        {256, std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
         "89b69d0516f829893c696226650a8687"},
        // RFC 7914, section 11.
        {256, "passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {256, "Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    for (const KDFVector& v : vectors)
        EXPECT_EQ(hexOf(derive(v).get()), v.key) << v.iterations << " " << v.length;
}

TEST(PBKDF2, MatchesTheOpenSSLCommandLine) {
    const std::pair<Bytes, Bytes> inputs[] = {
        {bytesOf("correct horse battery staple"), patternBytes(16, 4)},
        {patternBytes(100, 5), patternBytes(7, 6)},
        {Bytes{0x00, 0xff, 0x80}, bytesOf("NaCl")},
    };
    for (const auto& [password, salt] : inputs) {
        for (uint64_t length : {16, 32, 77}) {
            SCOPED_TRACE(toHex(password) + " " + std::to_string(length));
            Bytes tool;
            ASSERT_TRUE(runOpenSSL({"kdf", "-keylen", std::to_string(length), "-kdfopt", "digest:SHA256",
                                    "-kdfopt", "hexpass:" + toHex(password), "-kdfopt",
                                    "hexsalt:" + toHex(salt), "-kdfopt", "iter:1000", "PBKDF2"},
                                   {}, &tool));
            std::string text(tool.begin(), tool.end());
            NRef<NMutableData> key =
                NCrypto::pbkdf2(NData::dataWithBytes(password.data(), password.size()).get(),
                                NData::dataWithBytes(salt.data(), salt.size()).get(), 1000, length);
            ASSERT_TRUE(key);
            EXPECT_EQ(key->length(), length);
            EXPECT_EQ(hexOf(key.get()), toHex(fromHex(text)));
        }
    }
}

TEST(PBKDF2, RefusesWhatItCannotDerive) {
    NRef<NData> password = NData::dataWithBytes("pw", 2), salt = NData::dataWithBytes("salt", 4);
    EXPECT_FALSE(NCrypto::pbkdf2(password.get(), salt.get(), 0, 32));
    EXPECT_FALSE(NCrypto::pbkdf2(password.get(), salt.get(), -5, 32));
    EXPECT_FALSE(NCrypto::pbkdf2(password.get(), salt.get(), 1, 0));
    EXPECT_FALSE(NCrypto::pbkdf2(password.get(), salt.get(), 1, uint64_t{1} << 32));
    EXPECT_FALSE(NCrypto::pbkdf2WithSHA(512, password.get(), salt.get(), 1, 32));
    // A missing password or salt counts as empty.
    NRef<NData> empty = NData::dataWithBytes(nullptr, 0);
    EXPECT_EQ(hexOf(NCrypto::pbkdf2(nullptr, salt.get(), 10, 16).get()),
              hexOf(NCrypto::pbkdf2(empty.get(), salt.get(), 10, 16).get()));
    EXPECT_EQ(hexOf(NCrypto::pbkdf2(password.get(), nullptr, 10, 16).get()),
              hexOf(NCrypto::pbkdf2(password.get(), empty.get(), 10, 16).get()));
}
