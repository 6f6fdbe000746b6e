#include "net/NUDPCipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstring>

#include "net/NUDPWire.h"
#include "net/openssl/NOpenSSLHandles.h"

namespace nudp {

bool deriveDirectionKey(const uint8_t key[16], const uint8_t clientSalt[16], const uint8_t serverSalt[16],
                        uint8_t direction, uint8_t out[16]) {
    NEVPKDFPtr kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) return false;
    NEVPKDFCtxPtr context(EVP_KDF_CTX_new(kdf.get()));
    kdf.reset();
    if (!context) return false;
    uint8_t salt[32];
    std::memcpy(salt, clientSalt, 16);
    std::memcpy(salt + 16, serverSalt, 16);
    uint8_t info[16] = {'q', 'u', 'e', 'n', 'd', 'a', 'l', ' ', 'n', 'u', 'd', 'p', ' ', '1', ' ', direction};
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(key), 16),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt, sizeof(salt)),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info, sizeof(info)),
        OSSL_PARAM_construct_end(),
    };
    bool ok = EVP_KDF_derive(context.get(), out, 16, params) == 1;
    OPENSSL_cleanse(salt, sizeof(salt));
    return ok;
}

PacketCipher::~PacketCipher() {
    if (context_) EVP_CIPHER_CTX_free(context_);
    OPENSSL_cleanse(key_, sizeof(key_));
}

bool PacketCipher::setKey(const uint8_t key[16], uint32_t direction) {
    if (!context_) context_ = EVP_CIPHER_CTX_new();
    if (!context_) return false;
    std::memcpy(key_, key, 16);
    direction_ = direction;
    return true;
}

void PacketCipher::nonce(uint64_t number, uint8_t out[12]) const {
    putU32(out, direction_);
    putU64(out + 4, number);
}

bool PacketCipher::seal(uint64_t number, const uint8_t* header, size_t headerLength, uint8_t* bytes,
                        size_t length, uint8_t* tag) {
    if (!context_) return false;
    uint8_t iv[12];
    nonce(number, iv);
    int produced = 0;
    if (EVP_EncryptInit_ex(context_, EVP_aes_128_gcm(), nullptr, key_, iv) != 1) return false;
    if (EVP_EncryptUpdate(context_, nullptr, &produced, header, int(headerLength)) != 1) return false;
    if (length > 0 && EVP_EncryptUpdate(context_, bytes, &produced, bytes, int(length)) != 1) return false;
    if (EVP_EncryptFinal_ex(context_, bytes + length, &produced) != 1) return false;
    return EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_GET_TAG, int(kTagSize), tag) == 1;
}

bool PacketCipher::open(uint64_t number, const uint8_t* header, size_t headerLength, uint8_t* bytes,
                        size_t length, const uint8_t* tag) {
    if (!context_) return false;
    uint8_t iv[12];
    nonce(number, iv);
    int produced = 0;
    if (EVP_DecryptInit_ex(context_, EVP_aes_128_gcm(), nullptr, key_, iv) != 1) return false;
    if (EVP_DecryptUpdate(context_, nullptr, &produced, header, int(headerLength)) != 1) return false;
    if (length > 0 && EVP_DecryptUpdate(context_, bytes, &produced, bytes, int(length)) != 1) return false;
    if (EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_SET_TAG, int(kTagSize), const_cast<uint8_t*>(tag)) != 1)
        return false;
    return EVP_DecryptFinal_ex(context_, bytes + length, &produced) == 1;
}

}  // namespace nudp
