// RFBClient: the authentication exchanges (VNC authentication, Apple Diffie-Hellman, Apple
// pre-authentication, MS-Logon II, the VeNCrypt plain credentials) and the session's AES cryptors.
// The big-number arithmetic and AES run on OpenSSL (through the security library for AES and MD5);
// DES is the security library's, with the key bit order VNC authentication defines.
#include <cstring>
#include <vector>

#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"
#include "foundation/text/NString.h"
#include "net/openssl/NOpenSSLHandles.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBNetworkSource.h"
#include "security/NAESCryptor.h"
#include "security/NDES.h"
#include "security/NMD5.h"

namespace {

constexpr char kRFBClientAuthTag[] = "RFBClient";
constexpr uint64_t kVNCChallengeLength = 16;
constexpr uint64_t kDESBlock = 8;
constexpr uint64_t kAppleCredentialsLength = 128;
constexpr uint64_t kAppleFieldLength = 64;
constexpr uint64_t kMSLogonUserLength = 256;
constexpr uint64_t kMSLogonPasswordLength = 64;
constexpr uint32_t kMSLogonPrivateMask = 0x7FFFFFFF;
constexpr int32_t kAESKeyBits = 128;

// The UTF-8 bytes of a text (none for null), cut to `limit`.
std::string utf8Of(NString* text, uint64_t limit) {
    const char* bytes = text ? text->UTF8String() : nullptr;
    std::string out = bytes ? bytes : "";
    if (out.size() > limit) out.resize(limit);
    return out;
}

// base^exponent mod modulus over big-endian byte strings, written as `length` big-endian bytes.
bool modExp(const uint8_t* base, int baseLength, const uint8_t* exponent, int exponentLength,
            const uint8_t* modulus, int modulusLength, uint8_t* out, int length) {
    NBNCtxPtr context(BN_CTX_new());
    NBIGNUMPtr b(BN_bin2bn(base, baseLength, nullptr)), e(BN_bin2bn(exponent, exponentLength, nullptr));
    NBIGNUMPtr m(BN_bin2bn(modulus, modulusLength, nullptr)), r(BN_new());
    if (!context || !b || !e || !m || !r || BN_is_zero(m.get())) return false;
    if (!BN_mod_exp(r.get(), b.get(), e.get(), m.get(), context.get())) return false;
    return BN_bn2binpad(r.get(), out, length) == length;
}

void putU64(uint8_t* out, uint64_t value) {
    for (int i = 7; i >= 0; --i, value >>= 8) out[i] = uint8_t(value);
}

// DES-CBC (VNC key bit order) over whole blocks in place, the chain starting at `iv`.
void desCBC(const uint8_t* key, const uint8_t* iv, uint8_t* data, uint64_t length) {
    uint32_t schedule[kNDESScheduleWords];
    NDESKeySchedule::setKey(schedule, key, NDESKeySchedule::kEncrypt);
    uint8_t chain[kDESBlock];
    std::memcpy(chain, iv, kDESBlock);
    for (uint64_t at = 0; at + kDESBlock <= length; at += kDESBlock) {
        for (uint64_t i = 0; i < kDESBlock; ++i) data[at + i] ^= chain[i];
        NDES::encryptBlock(schedule, data + at, data + at);
        std::memcpy(chain, data + at, kDESBlock);
    }
    std::memset(schedule, 0, sizeof schedule);
}

}  // namespace

NResult RFBClient::performVncAuthentication(NString* password) {
    nlog(kRFBClientAuthTag, this, kNLogLevelInfo, "performing VNC authentication.");
    if (!password) return NResultFail;
    uint8_t key[kDESBlock] = {};
    std::string bytes = utf8Of(password, kDESBlock);
    std::memcpy(key, bytes.data(), bytes.size());
    uint8_t challenge[kVNCChallengeLength];
    NResult r = source_->readExactly(challenge, kVNCChallengeLength);
    if (r.failed()) return r;
    uint32_t schedule[kNDESScheduleWords];
    NDESKeySchedule::setKey(schedule, key, NDESKeySchedule::kEncrypt);
    NDES::encryptBlock(schedule, challenge, challenge);
    NDES::encryptBlock(schedule, challenge + kDESBlock, challenge + kDESBlock);
    std::memset(schedule, 0, sizeof schedule);
    std::memset(key, 0, sizeof key);
    return destination_->writeBytesLocked(challenge, kVNCChallengeLength);
}

NResult RFBClient::performAppleDHAuthentication(NString* user, NString* password) {
    uint8_t header[4];
    NResult r = source_->readExactly(header, 4);
    if (r.failed()) return r;
    uint16_t generator = rfbReadU16(header);
    uint32_t n = rfbReadU16(header + 2);
    nlog(kRFBClientAuthTag, this, kNLogLevelDebug, "len %d.", int(n));
    if (n == 0 || n > kMaxAppleDHKeyLength) return NResultFail;
    std::vector<uint8_t> prime(n), serverPublic(n), secret(n), shared(n),
        message(kAppleCredentialsLength + n);
    r = source_->readExactly(prime.data(), n);
    if (r.failed()) return r;
    r = source_->readExactly(serverPublic.data(), n);
    if (r.failed()) return r;
    // A fresh private exponent for every connection, from the system's generator.
    r = nrandomBytes(secret.data(), n);
    if (r.failed()) return r;
    uint8_t g[2] = {uint8_t(generator >> 8), uint8_t(generator)};
    uint8_t* publicValue = message.data() + kAppleCredentialsLength;
    bool ok = modExp(g, 2, secret.data(), int(n), prime.data(), int(n), publicValue, int(n)) &&
              modExp(serverPublic.data(), int(n), secret.data(), int(n), prime.data(), int(n), shared.data(),
                     int(n));
    std::memset(secret.data(), 0, n);
    if (!ok) return NResultFail;
    uint8_t key[16];
    NMD5::digest(shared.data(), n, key);
    r = createCryptors(key);
    if (r.failed()) return r;
    std::string userBytes = utf8Of(user, kAppleFieldLength - 1),
                passwordBytes = utf8Of(password, kAppleFieldLength - 1);
    std::memcpy(message.data(), userBytes.data(), userBytes.size());
    std::memcpy(message.data() + kAppleFieldLength, passwordBytes.data(), passwordBytes.size());
    ecbCryptor()->encryptBytes(message.data(), kAppleCredentialsLength, message.data());
    return destination_->writeBytesLocked(message.data(), message.size());
}

void RFBClient::setApplePreAuthSecret(const uint8_t* key, uint32_t constant) {
    NLockGuard guard(lock_);
    std::memcpy(preAuthKey_, key, sizeof preAuthKey_);
    preAuthConstant_ = constant;
    hasPreAuthSecret_ = true;
}

NResult RFBClient::performApplePreAuth() {
    nlog(kRFBClientAuthTag, this, kNLogLevelDebug, "performing Apple Preauth Auth.");
    uint8_t key[16];
    uint32_t constant;
    {
        NLockGuard guard(lock_);
        if (!hasPreAuthSecret_) return NResultNotImplemented;
        std::memcpy(key, preAuthKey_, sizeof key);
        constant = preAuthConstant_;
    }
    NRef<NAESCryptorECB> cryptor = NAESCryptorECB::cryptorWithKey(key, kAESKeyBits);
    if (!cryptor) return NResultFail;
    uint8_t block[16];
    NResult r = source_->readExactly(block, sizeof block);
    if (r.failed()) return r;
    cryptor->decryptBytes(block, sizeof block, block);
    uint64_t carry = constant;
    for (uint8_t& byte : block) {
        carry += byte;
        byte = uint8_t(carry);
        carry >>= 8;
    }
    cryptor->encryptBytes(block, sizeof block, block);
    r = destination_->writeBytesLocked(block, sizeof block);
    if (r.failed()) return r;
    return source_->readExactly(block, sizeof block);  // not examined
}

NResult RFBClient::performMSLogonIIAuthentication(NString* user, NString* password) {
    uint8_t numbers[24];  // generator, modulus, server's value
    NResult r = source_->readExactly(numbers, sizeof numbers);
    if (r.failed()) return r;
    uint8_t random[4];
    r = nrandomBytes(random, sizeof random);
    if (r.failed()) return r;
    uint8_t secret[8] = {};
    putU64(secret, rfbReadU32(random) & kMSLogonPrivateMask);
    uint8_t publicValue[8], key[8];
    if (!modExp(numbers, 8, secret, 8, numbers + 8, 8, publicValue, 8) ||
        !modExp(numbers + 16, 8, secret, 8, numbers + 8, 8, key, 8)) {
        return NResultFail;
    }
    uint8_t fields[kMSLogonUserLength + kMSLogonPasswordLength] = {};
    std::string userBytes = utf8Of(user, kMSLogonUserLength),
                passwordBytes = utf8Of(password, kMSLogonPasswordLength);
    std::memcpy(fields, userBytes.data(), userBytes.size());
    std::memcpy(fields + kMSLogonUserLength, passwordBytes.data(), passwordBytes.size());
    desCBC(key, key, fields, kMSLogonUserLength);
    desCBC(key, key, fields + kMSLogonUserLength, kMSLogonPasswordLength);
    NLockGuard writer(destination_->lock());
    r = destination_->writeBytes(publicValue, sizeof publicValue);
    if (r.failed()) return r;
    r = destination_->writeBytes(fields, kMSLogonUserLength);
    if (r.failed()) return r;
    return destination_->writeBytes(fields + kMSLogonUserLength, kMSLogonPasswordLength);
}

NResult RFBClient::performPlainAuthentication(NString* user, NString* password) {
    std::string userBytes = utf8Of(user, UINT32_MAX), passwordBytes = utf8Of(password, UINT32_MAX);
    NLockGuard writer(destination_->lock());
    NResult r = destination_->writeUInt32(uint32_t(userBytes.size()));
    if (r.failed()) return r;
    r = destination_->writeUInt32(uint32_t(passwordBytes.size()));
    if (r.failed()) return r;
    if (!userBytes.empty()) {
        r = destination_->writeBytes(userBytes.data(), userBytes.size());
        if (r.failed()) return r;
    }
    if (passwordBytes.empty()) return NResultOK;
    return destination_->writeBytes(passwordBytes.data(), passwordBytes.size());
}

NResult RFBClient::createCryptors(const uint8_t* key) {
    nlog(kRFBClientAuthTag, this, kNLogLevelDebug, "creating cryptors with provided key.");
    NRef<NAESCryptorECB> ecb = NAESCryptorECB::cryptorWithKey(key, kAESKeyBits);
    NRef<NAESCryptorCBC> cbc = NAESCryptorCBC::cryptorWithKey(key, kAESKeyBits, nullptr);
    if (!ecb || !cbc) return NResultFail;
    NLockGuard guard(lock_);
    ecb_ = ecb;
    cbc_ = cbc;
    return NResultOK;
}
