#include "security/NCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>

#include "foundation/NLogger.h"
#include "security/NEVPDigest.h"

namespace {

constexpr char kNCryptoTag[] = "NCrypto";

}  // namespace

NRef<NMutableData> NCrypto::pbkdf2(NData* password, NData* salt, int32_t iterations, uint64_t keyLength) {
    return pbkdf2WithSHA(256, password, salt, iterations, keyLength);
}

NRef<NMutableData> NCrypto::pbkdf2WithSHA(int32_t shaBits, NData* password, NData* salt, int32_t iterations,
                                          uint64_t keyLength) {
    const EVP_MD* digest = nevpDigestForBits(shaBits);
    if (!digest || iterations < 1 || keyLength == 0 || keyLength > INT_MAX) {
        nlog(kNCryptoTag, nullptr, kNLogLevelWarn,
             "refusing a key derivation with [%d] bits, [%d] iterations, [%llu] bytes.", shaBits, iterations,
             static_cast<unsigned long long>(keyLength));
        return nullptr;
    }
    uint64_t passwordLength = password ? password->length() : 0;
    uint64_t saltLength = salt ? salt->length() : 0;
    if (passwordLength > INT_MAX || saltLength > INT_MAX) return nullptr;
    static const uint8_t kEmpty = 0;
    const uint8_t* passwordBytes = passwordLength ? password->bytes() : &kEmpty;
    const uint8_t* saltBytes = saltLength ? salt->bytes() : &kEmpty;

    NRef<NMutableData> key = NMutableData::dataWithLength(keyLength);
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(passwordBytes), static_cast<int>(passwordLength),
                          saltBytes, static_cast<int>(saltLength), iterations, digest,
                          static_cast<int>(keyLength), key->mutableBytes()) != 1) {
        OPENSSL_cleanse(key->mutableBytes(), keyLength);
        nlog(kNCryptoTag, nullptr, kNLogLevelWarn, "key derivation failed.");
        return nullptr;
    }
    return key;
}
