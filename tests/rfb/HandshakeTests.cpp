// The RFB client's handshake over server bytes written out in advance: versions and server kinds,
// the security-type lists, the reasons and SecurityResult words, the authentication exchanges (their
// expected side computed with OpenSSL: DES from its legacy provider, AES, MD5 and big numbers), and
// both forms of ServerInit.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cstring>
#include <string>
#include <vector>

#include "RFBClientFixtures.h"
#include "RFBTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NRandom.h"
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBNetworkSource.h"
#include "security/NAESCryptor.h"

using rfbfixtures::ClientRig;

namespace {

std::string settingText(RFBSettings* settings, NString* key) {
    NRef<NObject> value = settings->objectForKey(key);
    NString* text = ncast<NString>(value.get());
    return text ? text->stdString(NStringEncodingUTF8) : std::string();
}

std::vector<int> numbersOf(NArray* array) {
    std::vector<int> out;
    for (uint64_t i = 0; array && i < array->count(); ++i) {
        out.push_back(ncast<NNumber>(array->objectAtIndexNoRetain(i))->intValue());
    }
    return out;
}

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The byte after everything a step should have read: proves the stream is still in step.
void expectNextByte(RFBClient* client, uint8_t expected) {
    uint8_t next = 0;
    ASSERT_EQ(client->source()->readExactly(&next, 1), NResultOK);
    EXPECT_EQ(next, expected);
}

// A client that has read the given version already.
void readVersion(ClientRig& rig, const std::string& version, const Bytes& rest,
                 NOutputStream* output = nullptr) {
    rig.connect(textBytes(version) + rest, output);
    NRef<NString> text;
    ASSERT_EQ(rig.client->protocolVersionMessage(&text), NResultOK);
}

// DES in the VNC key bit order from OpenSSL's legacy provider: the key's bytes bit-reversed.
class ReferenceDES {
public:
    ReferenceDES() : context_(OSSL_LIB_CTX_new()) {
        legacy_ = OSSL_PROVIDER_load(context_, "legacy");
        default_ = OSSL_PROVIDER_load(context_, "default");
    }
    ~ReferenceDES() {
        if (legacy_) OSSL_PROVIDER_unload(legacy_);
        if (default_) OSSL_PROVIDER_unload(default_);
        OSSL_LIB_CTX_free(context_);
    }
    bool usable() const { return legacy_ && default_; }

    Bytes run(const char* cipherName, const Bytes& vncKey, const Bytes* iv, const Bytes& input,
              bool encrypt) {
        Bytes key(8);
        for (size_t i = 0; i < 8; ++i) {
            uint8_t b = vncKey[i], r = 0;
            for (int bit = 0; bit < 8; ++bit) r |= uint8_t(((b >> bit) & 1) << (7 - bit));
            key[i] = r;
        }
        EVP_CIPHER* cipher = EVP_CIPHER_fetch(context_, cipherName, nullptr);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        Bytes out(input.size());
        int length = 0;
        EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv ? iv->data() : nullptr, encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, out.data(), &length, input.data(), int(input.size()));
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        return out;
    }

private:
    OSSL_LIB_CTX* context_;
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
};

// base^exponent mod modulus with OpenSSL, as `length` big-endian bytes.
Bytes modExp(const Bytes& base, const Bytes& exponent, const Bytes& modulus, size_t length) {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* b = BN_bin2bn(base.data(), int(base.size()), nullptr);
    BIGNUM* e = BN_bin2bn(exponent.data(), int(exponent.size()), nullptr);
    BIGNUM* m = BN_bin2bn(modulus.data(), int(modulus.size()), nullptr);
    BIGNUM* r = BN_new();
    BN_mod_exp(r, b, e, m, ctx);
    Bytes out(length);
    BN_bn2binpad(r, out.data(), int(length));
    BN_free(b);
    BN_free(e);
    BN_free(m);
    BN_free(r);
    BN_CTX_free(ctx);
    return out;
}

Bytes md5(const Bytes& input) {
    Bytes out(16);
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), out.data(), &length, EVP_md5(), nullptr);
    return out;
}

Bytes slice(const Bytes& b, size_t from, size_t count) {
    return Bytes(b.begin() + long(from), b.begin() + long(from + count));
}

std::string zeroTerminated(const Bytes& b) {
    return std::string(reinterpret_cast<const char*>(b.data()),
                       strnlen(reinterpret_cast<const char*>(b.data()), b.size()));
}

}  // namespace

// ---- ProtocolVersion ----

TEST(RFBHandshake, VersionsGiveServerKindsAndFailures) {
    struct Case {
        std::string bytes;
        int32_t result;
        bool old;
        std::string serverType;
        std::vector<int> encodings;
    };
    const std::vector<int> standard{7, 16, 6, 8, 5, 4, 2, 1};
    const std::vector<Case> cases{
        {"RFB 003.003\n", 0, true, "serverType.auto", standard},
        {"RFB 003.007\n", 0, false, "serverType.auto", standard},
        {"RFB 003.008\n", 0, false, "serverType.auto", standard},
        {"RFB 003.889\n", 0, false, "apple", {1011, 6, 16}},
        {"RFB 004.001\n", 0, false, "realvnc", standard},
        {"RFB 003.002\n", NResultRFBProtocolVersionUnsupported, false, "", {}},
        {"RFB 002.009\n", NResultRFBProtocolVersionUnsupported, false, "", {}},
        {"HTTP/1.1 200", NResultRFBProtocolVersionInvalid, false, "", {}},
        {"RFB 003.008X", NResultRFBProtocolVersionInvalid, false, "", {}},
        {"RFB 003", NResultEOF, false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ClientRig rig;
        rig.connect(textBytes(c.bytes), nullptr);
        NRef<NString> version;
        EXPECT_EQ(rig.client->protocolVersionMessage(&version).code(), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(version->stdString(NStringEncodingUTF8), c.bytes);
        EXPECT_EQ(rig.client->isProtocolVersion33(), c.old);
        EXPECT_EQ(settingText(rig.settings.get(), kRFBKeyServerType), c.serverType);
        EXPECT_EQ(numbersOf(rig.settings->supportedEncodings().get()), c.encodings);
        if (c.serverType == "apple") {
            EXPECT_EQ(settingText(rig.settings.get(), NSTR("hostOS")), "macosx");
        }
    }
}

// ---- security types ----

TEST(RFBHandshake, SecurityListsAreFilteredAndFlagged) {
    struct Case {
        std::string version;
        Bytes bytes;
        int32_t result;
        std::vector<int32_t> types;
        bool ultra, tls, veNCrypt;
    };
    const std::vector<Case> cases{
        {"RFB 003.008\n", bytesOf("04 10 02 12 1e"), 0, {2, 30}, false, true, false},
        {"RFB 003.008\n",
         bytesOf("08 01 11 13 71 22 1f 20 05"),
         0,
         {1, 19, 113, 34, 31, 32},
         true,
         false,
         true},
        {"RFB 003.889\n", bytesOf("02 1e 23"), 0, {30}, false, false, false},
        {"RFB 003.003\n", bytesOf("00000002"), 0, {2}, false, false, false},
        {"RFB 003.003\n", bytesOf("00000001"), 0, {1}, false, false, false},
        {"RFB 003.003\n", bytesOf("fffffffa"), 0, {113}, true, false, false},
        {"RFB 003.003\n", bytesOf("00000005"), NResultFail, {}, false, false, false},
        {"RFB 003.008\n", bytesOf("03 01 02"), NResultEOF, {}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version + hexOf(c.bytes));
        ClientRig rig;
        readVersion(rig, c.version, c.bytes);
        std::vector<int32_t> types{99};
        bool ultra = true, tls = true, veNCrypt = true;
        EXPECT_EQ(rig.client->securityMessage(&types, &ultra, &tls, &veNCrypt).code(), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(ultra, c.ultra);
        EXPECT_EQ(tls, c.tls);
        EXPECT_EQ(veNCrypt, c.veNCrypt);
    }
}

TEST(RFBHandshake, RefusalsCarryTheirReason) {
    std::string management = "Management application is open.";
    struct Case {
        std::string version;
        Bytes bytes;
        int32_t result;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"RFB 003.008\n", bytesOf("00 0000000a 'Go away!!!' 5a"), NResultRFBExtendedSecurityError,
         "Go away!!!"},
        {"RFB 003.003\n", bytesOf("00000000 00000005 'Nope.' 5a"), NResultRFBExtendedSecurityError, "Nope."},
        {"RFB 003.008\n",
         bytesOf("00") + bigEndian32(uint32_t(management.size())) + textBytes(management) + Bytes{0x5a},
         NResultRFBManagementApplicationOpen, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ClientRig rig;
        readVersion(rig, c.version, c.bytes);
        std::vector<int32_t> types;
        bool ultra, tls, veNCrypt;
        EXPECT_EQ(rig.client->securityMessage(&types, &ultra, &tls, &veNCrypt).code(), c.result);
        NRef<NString> reason = rig.client->failureReason();
        EXPECT_EQ(reason ? reason->stdString(NStringEncodingUTF8) : "", c.reason);
        expectNextByte(rig.client.get(), 0x5a);
    }
}

TEST(RFBHandshake, AnOverlongReasonIsCutAndTheRestDrained) {
    const uint64_t length = RFBClient::kMaxServerText + 5000;
    ClientRig rig;
    readVersion(rig, "RFB 003.008\n",
                bytesOf("00") + bigEndian32(uint32_t(length)) + Bytes(length, 'x') + Bytes{0x5a});
    std::vector<int32_t> types;
    bool ultra, tls, veNCrypt;
    EXPECT_EQ(rig.client->securityMessage(&types, &ultra, &tls, &veNCrypt), NResultRFBExtendedSecurityError);
    EXPECT_EQ(rig.client->failureReason()->length(), RFBClient::kMaxServerText);
    expectNextByte(rig.client.get(), 0x5a);
}

// ---- SecurityResult ----

TEST(RFBHandshake, SecurityResultWordsMapToCodes) {
    const std::vector<std::pair<uint32_t, int32_t>> table{
        {0, 0},     {1, -2050}, {2, -2051}, {0x00170040, -2054}, {0x01000000, -2053}, {0xFFFFFFFF, -2058},
        {7, -2050},
    };
    for (const auto& [word, code] : table) {
        SCOPED_TRACE(word);
        ClientRig rig;
        readVersion(rig, "RFB 003.889\n", bigEndian32(word) + Bytes{0x5a});
        NResult result = 1;
        EXPECT_EQ(rig.client->securityResultMessage(&result), NResultOK);
        EXPECT_EQ(result.code(), code);
        expectNextByte(rig.client.get(), 0x5a);  // no reason read from this server kind
        EXPECT_FALSE(rig.client->failureReason());
    }
}

TEST(RFBHandshake, AFailedResultFromA38ServerKeepsItsReason) {
    ClientRig rig;
    readVersion(rig, "RFB 003.008\n", bytesOf("00000001 00000006 'denied' 5a"));
    NResult result;
    EXPECT_EQ(rig.client->securityResultMessage(&result), NResultOK);
    EXPECT_EQ(result, NResultRFBAuthFailed);
    EXPECT_EQ(rig.client->failureReason()->stdString(NStringEncodingUTF8), "denied");
    expectNextByte(rig.client.get(), 0x5a);
}

// ---- authentication exchanges ----

TEST(RFBHandshake, VncAuthenticationMatchesOpenSSLDES) {
    ReferenceDES des;
    ASSERT_TRUE(des.usable()) << "OpenSSL's legacy provider is missing";
    const Bytes challenge = bytesOf("00112233445566778899aabbccddeeff");
    struct Case {
        const char* password;
        Bytes key;
    };
    // A 10-character password uses its first 8 bytes; a short one is padded with zeros.
    const std::vector<Case> cases{{"secret12xy", textBytes("secret12")}, {"pw", textBytes("pw") + zeros(6)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        ClientRig rig;
        auto out = nnew<RecordingOutputStream>();
        readVersion(rig, "RFB 003.008\n", challenge, out.get());
        EXPECT_EQ(rig.client->performVncAuthentication(NString::stringWithUTF8String(c.password).get()),
                  NResultOK);
        EXPECT_EQ(hexOf(out->all()), hexOf(des.run("DES-ECB", c.key, nullptr, challenge, true)));
    }
    ClientRig rig;
    auto out = nnew<RecordingOutputStream>();
    readVersion(rig, "RFB 003.008\n", challenge, out.get());
    EXPECT_EQ(rig.client->performVncAuthentication(nullptr), NResultFail);
    expectNextByte(rig.client.get(), 0x00);  // nothing was read
}

TEST(RFBHandshake, AppleDiffieHellmanAgreesWithAServerHalf) {
    const size_t n = 128;
    Bytes prime(n), serverSecret(32);
    ASSERT_EQ(RAND_bytes(prime.data(), int(n)), 1);
    ASSERT_EQ(RAND_bytes(serverSecret.data(), int(serverSecret.size())), 1);
    prime[0] |= 0x80;
    prime[n - 1] |= 1;
    const Bytes generator = bytesOf("0002");
    Bytes serverPublic = modExp(generator, serverSecret, prime, n);
    Bytes serverBytes = generator + bytesOf("0080") + prime + serverPublic;

    std::vector<Bytes> clientPublics;
    for (int connection = 0; connection < 2; ++connection) {
        ClientRig rig;
        auto out = nnew<RecordingOutputStream>();
        readVersion(rig, "RFB 003.889\n", serverBytes, out.get());
        ASSERT_EQ(rig.client->performAppleDHAuthentication(NString::stringWithUTF8String("alice").get(),
                                                           NString::stringWithUTF8String("pässwörd").get()),
                  NResultOK);
        Bytes written = out->all();
        ASSERT_EQ(written.size(), 128 + n);
        ASSERT_EQ(out->pieces().size(), 1u);  // one write
        Bytes clientPublic = slice(written, 128, n);
        clientPublics.push_back(clientPublic);
        // The server's half: the shared secret, its MD5 as the AES key, the credentials decrypted.
        Bytes key = md5(modExp(clientPublic, serverSecret, prime, n));
        ReferenceAES aes(key, nullptr, false);
        Bytes credentials = aes.run(slice(written, 0, 128));
        EXPECT_EQ(zeroTerminated(slice(credentials, 0, 64)), "alice");
        EXPECT_EQ(zeroTerminated(slice(credentials, 64, 64)), "pässwörd");
        // The session's cryptors use the same key.
        ReferenceAES reference(key, nullptr, true);
        NRef<NMutableData> sample =
            rig.client->ecbCryptor()->encryptData(NData::dataWithBytes(kTestIV.data(), 16).get());
        EXPECT_EQ(bytesOfData(sample.get()), reference.run(kTestIV));
    }
    // A fresh private exponent for each connection.
    EXPECT_NE(clientPublics[0], clientPublics[1]);
}

TEST(RFBHandshake, AppleDiffieHellmanCutsLongCredentialsAndRefusesBadKeyLengths) {
    const size_t n = 16;
    Bytes prime = bytesOf("f1e2d3c4b5a69788796a5b4c3d2e1f0b"), secret = bytesOf("0badc0de");
    Bytes serverBytes = bytesOf("0005 0010") + prime + modExp(bytesOf("05"), secret, prime, n);
    ClientRig rig;
    auto out = nnew<RecordingOutputStream>();
    readVersion(rig, "RFB 003.889\n", serverBytes, out.get());
    std::string longName(100, 'u');
    ASSERT_EQ(rig.client->performAppleDHAuthentication(NString::stringWithUTF8String(longName.c_str()).get(),
                                                       nullptr),
              NResultOK);
    Bytes written = out->all();
    Bytes key = md5(modExp(slice(written, 128, n), secret, prime, n));
    ReferenceAES aes(key, nullptr, false);
    Bytes credentials = aes.run(slice(written, 0, 128));
    EXPECT_EQ(zeroTerminated(slice(credentials, 0, 64)), std::string(63, 'u'));
    EXPECT_EQ(zeroTerminated(slice(credentials, 64, 64)), "");

    for (const Bytes& header : {bytesOf("0002 0000"), bytesOf("0002 0401")}) {
        ClientRig bad;
        auto badOut = nnew<RecordingOutputStream>();
        readVersion(bad, "RFB 003.889\n", header + Bytes{0x5a}, badOut.get());
        EXPECT_EQ(bad.client->performAppleDHAuthentication(nullptr, nullptr), NResultFail);
        EXPECT_TRUE(badOut->all().empty());
    }
}

namespace {

// The client's private exponent, fixed for a test through the random source.
ssize_t fixedExponentBytes(void* buffer, size_t length, unsigned int) {
    std::memset(buffer, 0x5b, length);
    return ssize_t(length);
}

}  // namespace

TEST(RFBHandshake, AppleSharedSecretsKeepTheirLeadingZeroBytes) {
    // A server secret whose shared value with the fixed client exponent starts with a zero byte: the
    // key is the MD5 of all n bytes, the zero included.
    const size_t n = 16;
    const Bytes prime = bytesOf("e1e2d3c4b5a69788796a5b4c3d2e1f0b"), generator = bytesOf("0002");
    const Bytes clientSecret(n, 0x5b);
    Bytes clientPublic = modExp(generator, clientSecret, prime, n);
    Bytes serverSecret;
    for (uint32_t candidate = 1; candidate < 100000 && serverSecret.empty(); ++candidate) {
        Bytes secret = bigEndian32(candidate);
        if (modExp(clientPublic, secret, prime, n)[0] == 0) serverSecret = secret;
    }
    ASSERT_FALSE(serverSecret.empty());
    Bytes shared = modExp(clientPublic, serverSecret, prime, n);
    ClientRig rig;
    auto out = nnew<RecordingOutputStream>();
    readVersion(rig, "RFB 003.889\n",
                generator + bytesOf("0010") + prime + modExp(generator, serverSecret, prime, n), out.get());
    NRandomSource former = nrandomSetSourceForTesting(&fixedExponentBytes);
    NResult r = rig.client->performAppleDHAuthentication(NString::stringWithUTF8String("a").get(), nullptr);
    (void)nrandomSetSourceForTesting(former);  // answers ours
    ASSERT_EQ(r, NResultOK);
    EXPECT_EQ(slice(out->all(), 128, n), clientPublic);
    ReferenceAES aes(md5(shared), nullptr, false);
    EXPECT_EQ(zeroTerminated(slice(aes.run(slice(out->all(), 0, 128)), 0, 64)), "a");
}

TEST(RFBHandshake, MSLogonIIAgreesWithAServerHalf) {
    ReferenceDES des;
    ASSERT_TRUE(des.usable()) << "OpenSSL's legacy provider is missing";
    const Bytes generator = bytesOf("0000000000000005"), modulus = bytesOf("7fffffffffffffe7");
    const Bytes serverSecret = bytesOf("12345678");
    Bytes serverValue = modExp(generator, serverSecret, modulus, 8);
    ClientRig rig;
    auto out = nnew<RecordingOutputStream>();
    readVersion(rig, "RFB 003.003\n", generator + modulus + serverValue, out.get());
    ASSERT_EQ(rig.client->performMSLogonIIAuthentication(NString::stringWithUTF8String("DOMAIN\\bob").get(),
                                                         NString::stringWithUTF8String("hunter2").get()),
              NResultOK);
    Bytes written = out->all();
    ASSERT_EQ(written.size(), 8u + 256u + 64u);
    Bytes key = modExp(slice(written, 0, 8), serverSecret, modulus, 8);
    Bytes user = des.run("DES-CBC", key, &key, slice(written, 8, 256), false);
    Bytes password = des.run("DES-CBC", key, &key, slice(written, 264, 64), false);
    EXPECT_EQ(zeroTerminated(user), "DOMAIN\\bob");
    EXPECT_EQ(zeroTerminated(password), "hunter2");
}

TEST(RFBHandshake, PlainCredentialsAreLengthsThenBytes) {
    ClientRig rig;
    auto out = nnew<RecordingOutputStream>();
    readVersion(rig, "RFB 003.008\n", {}, out.get());
    EXPECT_EQ(rig.client->performPlainAuthentication(NString::stringWithUTF8String("bob").get(), nullptr),
              NResultOK);
    EXPECT_EQ(hexOf(out->all()), "0000000300000000626f62");
}

TEST(RFBHandshake, ApplePreAuthRunsOnlyWithTheServersSecret) {
    ClientRig rig;
    auto out = nnew<RecordingOutputStream>();
    readVersion(rig, "RFB 003.889\n", zeros(32), out.get());
    EXPECT_EQ(rig.client->performApplePreAuth(), NResultNotImplemented);
    EXPECT_TRUE(out->all().empty());
    rig.client->setApplePreAuthSecret(kTestKey.data(), 0x0101);
    ASSERT_EQ(rig.client->performApplePreAuth(), NResultOK);
    // decrypt(0) + 0x0101 (little-endian, carried), encrypted again.
    ReferenceAES decrypt(kTestKey, nullptr, false), encrypt(kTestKey, nullptr, true);
    Bytes plain = decrypt.run(zeros(16));
    unsigned carry = 0x0101;
    for (uint8_t& b : plain) {
        carry += b;
        b = uint8_t(carry);
        carry >>= 8;
    }
    EXPECT_EQ(hexOf(out->all()), hexOf(encrypt.run(plain)));
}

// ---- ServerInit ----

namespace {

Bytes serverInit(uint16_t width, uint16_t height, const Bytes& name) {
    return Bytes{uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8), uint8_t(height)} +
           bytesOf("20 18 00 01 00ff 00ff 00ff 10 08 00 000000") + bigEndian32(uint32_t(name.size())) + name;
}

}  // namespace

TEST(RFBHandshake, PlainServerInitSizesTheFrameBuffer) {
    ClientRig rig;
    readVersion(rig, "RFB 003.008\n", serverInit(640, 480, textBytes("desk")) + Bytes{0x5a});
    bool select = true, refused = true;
    NRef<NString> user;
    ASSERT_EQ(rig.client->serverInitMessage(&select, &user, &refused), NResultOK);
    EXPECT_FALSE(select);
    EXPECT_EQ(rig.frameBuffer()->physicalSize().width, 640);
    EXPECT_EQ(rig.frameBuffer()->physicalSize().height, 480);
    EXPECT_EQ(rig.renderer->frameBufferRect().size.width, 640);
    EXPECT_EQ(rig.layer->displayRect().size.height, 480);
    EXPECT_EQ(rig.client->currentPixelFormat().bitsPerPixel, 32);
    EXPECT_EQ(rig.client->currentPixelFormat().redShift, 16);
    EXPECT_FALSE(rig.client->isObserveOnly());
    EXPECT_TRUE(rig.client->mayControl());
    expectNextByte(rig.client.get(), 0x5a);
}

TEST(RFBHandshake, ServerInitRefusesAnEmptySizeAndDrainsALongName) {
    ClientRig rig;
    readVersion(rig, "RFB 003.008\n", serverInit(0, 480, {}));
    bool select, refused;
    NRef<NString> user;
    EXPECT_EQ(rig.client->serverInitMessage(&select, &user, &refused), NResultRFBBadServerInit);

    // A long Apple name block: its head is read after the excess was drained.
    Bytes name = bytesOf("0000 00000001") + zeros(16) + Bytes(RFBClient::kMaxServerText * 3, 'n');
    ClientRig longName;
    readVersion(longName, "RFB 003.889\n", serverInit(8, 8, name) + Bytes{0x5a});
    ASSERT_EQ(longName.client->serverInitMessage(&select, &user, &refused), NResultOK);
    EXPECT_TRUE(longName.client->isObserveOnly());
    expectNextByte(longName.client.get(), 0x5a);
}

TEST(RFBHandshake, AppleServerInitReadsFlagsCommandsAndSessionInformation) {
    // Flags: observe only, may control, session select; commands 11 and 20 allowed.
    Bytes bitmap = zeros(16);
    bitmap[11 / 8] |= uint8_t(0x80 >> (11 % 8));
    bitmap[20 / 8] |= uint8_t(0x80 >> (20 % 8));
    Bytes name = bytesOf("0000 00000007") + bitmap + textBytes("Mac") + Bytes{0};
    Bytes user = textBytes("bob");
    Bytes session = bytesOf("0000 0001 00000001 00000000") + user + zeros(64 - user.size());
    ClientRig rig;
    readVersion(rig, "RFB 003.889\n", serverInit(1440, 900, name) + session + Bytes{0x5a});
    bool select = false, refused = false;
    NRef<NString> console;
    ASSERT_EQ(rig.client->serverInitMessage(&select, &console, &refused), NResultOK);
    EXPECT_TRUE(select);
    EXPECT_TRUE(refused);  // bit 1 (a separate virtual session) is clear
    EXPECT_EQ(console->stdString(NStringEncodingUTF8), "bob");
    EXPECT_TRUE(rig.client->isObserveOnly());
    EXPECT_TRUE(rig.client->mayControl());
    EXPECT_TRUE(rig.client->serverAllowsCommand(11));
    EXPECT_TRUE(rig.client->serverAllowsCommand(20));
    EXPECT_FALSE(rig.client->serverAllowsCommand(12));
    EXPECT_TRUE(rig.settings->appleDisplayTypeSupported());
    EXPECT_FALSE(rig.settings->appleAppleServer10_4());
    expectNextByte(rig.client.get(), 0x5a);

    // Session information that offers neither session fails.
    Bytes none = bytesOf("0000 0001 00000000 00000000") + zeros(64);
    ClientRig refusedRig;
    readVersion(refusedRig, "RFB 003.889\n", serverInit(8, 8, name) + none);
    EXPECT_EQ(refusedRig.client->serverInitMessage(&select, &console, &refused), NResultRFBBadServerInit);
}

TEST(RFBHandshake, SessionSelectReplyReadsItsStatusAndStaysInStep) {
    for (size_t length : {size_t(80), size_t(120), size_t(40)}) {
        SCOPED_TRACE(length);
        Bytes payload = zeros(length);
        payload[2] = 3;
        ClientRig rig;
        readVersion(rig, "RFB 003.889\n",
                    Bytes{uint8_t(length >> 8), uint8_t(length)} + payload + Bytes{0x5a});
        int32_t status = -1;
        ASSERT_EQ(rig.client->processSessionSelectAckMessage(&status), NResultOK);
        EXPECT_EQ(status, 3);
        expectNextByte(rig.client.get(), 0x5a);
    }
}
