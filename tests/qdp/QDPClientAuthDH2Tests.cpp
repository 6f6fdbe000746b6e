// The Diffie-Hellman login: the login data against an independent python3 computation (its own
// modular arithmetic and MD5, AES through the openssl command), the layout of the credential block,
// the refusal of unsound parameters and a fresh private exponent for every login.
#include <gtest/gtest.h>

#include "QDPTestSupport.h"
#include "foundation/containers/NData.h"
#include "qdp/QDPClientAuthDH2.h"
#include "security/NAESCryptor.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace {

const char kGroup2Prime[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";

// Undoes the login data from the numbers alone and prints what it found.
const char kVerifier[] = R"PY(
import hashlib, subprocess, sys
p, g, x, y, login = int(sys.argv[1], 16), int(sys.argv[2]), int(sys.argv[3], 16), int(sys.argv[4], 16), bytes.fromhex(sys.argv[5])
L = (p.bit_length() + 7) // 8
B = pow(g, x, p).to_bytes(L, 'big')
assert login[-L:] == B, 'B differs'
K = pow(y, x, p)
key = hashlib.md5(K.to_bytes((K.bit_length() + 7) // 8, 'big').ljust(L, b'\0')).digest()
block = login[:-L]
assert len(block) % 128 == 0 and len(block) >= 128, 'block length'
plain = subprocess.run(['openssl', 'enc', '-d', '-aes-128-ecb', '-nopad', '-K', key.hex()], input=block,
                       stdout=subprocess.PIPE, check=True).stdout
pos = 0
def varint():
    global pos
    shift = value = 0
    while True:
        b = plain[pos]; pos += 1
        value |= (b & 0x7f) << shift; shift += 7
        if not b & 0x80: return (value >> 1) ^ -(value & 1)
fields = []
for _ in range(2):
    n = varint(); fields.append(plain[pos:pos + n]); pos += n
print('key', key.hex()); print('name', fields[0].hex()); print('secret', fields[1].hex())
)PY";

std::string hexOf(const QDPBytes& bytes) {
    return EventRecorder::hex(bytes.data(), bytes.size());
}

QDPBytes keyBytesOf(NData* data) {
    return data ? QDPBytes(data->bytes(), data->bytes() + data->length()) : QDPBytes();
}

NRef<NData> keyDataOf(const QDPBytes& bytes) {
    return bytes.empty() ? nullptr : NData::dataWithBytes(bytes.data(), bytes.size());
}

QDPControlMessageDHParameters group2(const QDPBytes& publicValue) {
    QDPControlMessageDHParameters parameters;
    parameters.generator = 2;
    parameters.prime = hexBytes(kGroup2Prime);
    parameters.publicValue = QDPBytes(parameters.prime.size() - publicValue.size(), 0);
    parameters.publicValue.insert(parameters.publicValue.end(), publicValue.begin(), publicValue.end());
    return parameters;
}

QDPBytes exponentOf(const QDPBytes& significant) {
    QDPBytes exponent(128 - significant.size(), 0);
    exponent.insert(exponent.end(), significant.begin(), significant.end());
    return exponent;
}

struct VectorCase {
    const char* name;
    QDPBytes exponent;
    QDPBytes publicValue;
    QDPBytes user;
    QDPBytes secret;
};

TEST(QDPClientAuthDH2, PythonComputesTheSameLoginDataAndKey) {
    QDPBytes wideExponent(128);
    for (size_t i = 0; i < wideExponent.size(); ++i) wideExponent[i] = uint8_t(i * 7 + 3);
    QDPBytes token(64);
    for (size_t i = 0; i < token.size(); ++i) token[i] = uint8_t(255 - i);
    const VectorCase cases[] = {
        {"full-width numbers", wideExponent, QDPBytes(128, 0x5a), textBytes("bob"), textBytes("pw12345")},
        // B = 2^5 and K = 2^5 take one byte: B right-aligned, K left-aligned in the hashed buffer.
        {"short B and short K", exponentOf({5}), {2}, {}, token},
    };
    TempFolder folder("qdp-dh");
    ASSERT_TRUE(writeFile(folder.file("verify.py"), kVerifier));
    for (const VectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        QDPControlMessageDHParameters parameters = group2(c.publicValue);
        NRef<QDPClientAuthDH2> login = nnew<QDPClientAuthDH2>();
        NRef<NMutableData> output = NMutableData::data();
        ASSERT_EQ(login->computeResponseWithExponent(parameters, keyDataOf(c.user).get(),
                                                     keyDataOf(c.secret).get(), c.exponent, output.get()),
                  NResultOK);
        std::string printed;
        ASSERT_EQ(runTool({"/usr/bin/python3", folder.file("verify.py"), kGroup2Prime, "2", hexOf(c.exponent),
                           hexOf(parameters.publicValue), hexOf(keyBytesOf(output.get()))},
                          &printed),
                  0)
            << printed;
        EXPECT_EQ(printed, "key " + hexOf(keyBytesOf(login->derivedKey().get())) + "\nname " + hexOf(c.user) +
                               "\nsecret " + hexOf(c.secret) + "\n");
    }
}

struct BlockCase {
    const char* name;
    size_t nameLength;
    size_t secretLength;
    size_t blockLength;
    QDPBytes prefix;  // the first plaintext bytes
};

TEST(QDPClientAuthDH2, CredentialBlockIsPaddedToWhole128ByteUnits) {
    const BlockCase cases[] = {
        {"3-byte name, 5-byte password", 3, 5, 128, hexBytes("06 61 61 61 0a 62 62 62 62 62")},
        {"exactly 128 bytes: no padding", 63, 63, 128, hexBytes("7e")},
        {"129 bytes become 256", 62, 64, 256, hexBytes("7c")},
        {"session token: no name, 64 bytes", 0, 64, 128, hexBytes("00 80 01 62")},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        QDPBytes name(c.nameLength, 'a');
        QDPBytes secret(c.secretLength, 'b');
        NRef<QDPClientAuthDH2> login = nnew<QDPClientAuthDH2>();
        NRef<NMutableData> output = NMutableData::data();
        ASSERT_EQ(login->computeResponse(group2(QDPBytes(128, 0x5a)), keyDataOf(name).get(),
                                         keyDataOf(secret).get(), output.get()),
                  NResultOK);
        ASSERT_EQ(output->length(), c.blockLength + 128);
        NRef<NData> key = login->derivedKey();
        ASSERT_TRUE(key);
        ASSERT_EQ(key->length(), QDPClientAuthDH2::kDerivedKeyLength);
        NRef<NAESCryptorECB> cipher = NAESCryptorECB::cryptorWithKey(key->bytes(), 128);
        QDPBytes plain(c.blockLength);
        cipher->decryptBytes(output->bytes(), int64_t(c.blockLength), plain.data());
        EXPECT_EQ(QDPBytes(plain.begin(), plain.begin() + int64_t(c.prefix.size())), c.prefix);
    }
}

struct RefusalCase {
    const char* name;
    uint16_t generator;
    QDPBytes prime;
    QDPBytes publicValue;
};

TEST(QDPClientAuthDH2, UnsoundParametersAreRefusedWithoutLoginData) {
    QDPBytes p = hexBytes(kGroup2Prime);
    QDPBytes pMinusOne = p;
    pMinusOne.back() -= 1;
    QDPBytes oneByte = {1};
    QDPBytes big(129, 0xff);
    QDPBytes bigY(129, 0x05);
    const RefusalCase cases[] = {
        {"generator 0", 0, p, QDPBytes(128, 0x5a)},
        {"generator 1", 1, p, QDPBytes(128, 0x5a)},
        {"Y = 0", 2, p, QDPBytes(128, 0)},
        {"Y = 1", 2, p, group2(oneByte).publicValue},
        {"Y = p - 1", 2, p, pMinusOne},
        {"Y = p", 2, p, p},
        {"Y above p", 2, QDPBytes(128, 0x11), QDPBytes(128, 0x5a)},
        {"no key bytes", 2, {}, {}},
        {"129-byte key", 2, big, bigY},
        {"even modulus", 2, QDPBytes(128, 0xfe), QDPBytes(128, 0x5a)},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        QDPControlMessageDHParameters parameters;
        parameters.generator = c.generator;
        parameters.prime = c.prime;
        parameters.publicValue = c.publicValue;
        NRef<QDPClientAuthDH2> login = nnew<QDPClientAuthDH2>();
        NRef<NMutableData> output = NMutableData::data();
        EXPECT_EQ(login->computeResponse(parameters, nullptr, nullptr, output.get()),
                  NResultInvalidArguments);
        EXPECT_EQ(output->length(), 0u);
        EXPECT_FALSE(login->derivedKey());
    }
}

TEST(QDPClientAuthDH2, EachLoginDrawsAFreshExponent) {
    QDPControlMessageDHParameters parameters = group2(QDPBytes(128, 0x5a));
    NRef<QDPClientAuthDH2> login = nnew<QDPClientAuthDH2>();
    NRef<NMutableData> first = NMutableData::data();
    NRef<NMutableData> second = NMutableData::data();
    ASSERT_EQ(login->computeResponse(parameters, nullptr, nullptr, first.get()), NResultOK);
    QDPBytes firstKey = keyBytesOf(login->derivedKey().get());
    ASSERT_EQ(login->computeResponse(parameters, nullptr, nullptr, second.get()), NResultOK);
    // Same parameters, different B and a replaced key: the exponent is not a constant.
    EXPECT_NE(QDPBytes(first->bytes() + 128, first->bytes() + 256),
              QDPBytes(second->bytes() + 128, second->bytes() + 256));
    EXPECT_NE(firstKey, keyBytesOf(login->derivedKey().get()));
}

}  // namespace
