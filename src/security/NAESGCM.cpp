#include "security/NAESGCM.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>

#include "foundation/core/NRandom.h"

namespace {

struct GCMContext {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    ~GCMContext() { EVP_CIPHER_CTX_free(context); }
    GCMContext() = default;
    GCMContext(const GCMContext&) = delete;
    GCMContext& operator=(const GCMContext&) = delete;
};

const EVP_CIPHER* gcmCipherFor(int32_t keyBits) {
    switch (keyBits) {
        case 128:
            return EVP_aes_128_gcm();
        case 192:
            return EVP_aes_192_gcm();
        case 256:
            return EVP_aes_256_gcm();
        default:
            return nullptr;
    }
}

bool fitsInt(uint64_t length) {
    return length <= uint64_t(INT_MAX);
}

}  // namespace

NRef<NAESGCM> NAESGCM::sealerWithKey(const void* key, int32_t keyBits) {
    if (!key || !gcmCipherFor(keyBits)) return nullptr;
    return NRef<NAESGCM>::adoptNew(new NAESGCM(key, keyBits));
}

NAESGCM::NAESGCM(const void* key, int32_t keyBits) : keyBits_(keyBits) {
    std::memcpy(key_, key, size_t(keyBits / 8));
}

NAESGCM::~NAESGCM() {
    OPENSSL_cleanse(key_, sizeof key_);
}

void* NAESGCM::cast(const char* token) {
    N_CAST_AS(NAESGCM)
    return NObject::cast(token);
}

NResult NAESGCM::seal(const void* plain, uint64_t length, const void* aad, uint64_t aadLength,
                      uint8_t* out) const {
    if (!out || (length && !plain) || !fitsInt(length) || !fitsInt(aadLength)) return NResultFail;
    if (nrandomBytesOrFail(out, kNonceLength) != NResultOK) return NResultFail;
    GCMContext gcm;
    int written = 0;
    uint8_t* cipherText = out + kNonceLength;
    if (!gcm.context || EVP_EncryptInit_ex2(gcm.context, gcmCipherFor(keyBits_), key_, out, nullptr) != 1)
        return NResultFail;
    if (aadLength && EVP_EncryptUpdate(gcm.context, nullptr, &written, static_cast<const uint8_t*>(aad),
                                       int(aadLength)) != 1)
        return NResultFail;
    if (length && (EVP_EncryptUpdate(gcm.context, cipherText, &written, static_cast<const uint8_t*>(plain),
                                     int(length)) != 1 ||
                   uint64_t(written) != length))
        return NResultFail;
    if (EVP_EncryptFinal_ex(gcm.context, cipherText + length, &written) != 1 ||
        EVP_CIPHER_CTX_ctrl(gcm.context, EVP_CTRL_GCM_GET_TAG, int(kTagLength), cipherText + length) != 1)
        return NResultFail;
    return NResultOK;
}

NRef<NData> NAESGCM::sealData(const void* plain, uint64_t length, const void* aad, uint64_t aadLength) const {
    NRef<NMutableData> data = NMutableData::dataWithLength(length + kOverhead);
    if (!data ||
        seal(plain, length, aad, aadLength, static_cast<uint8_t*>(data->mutableBytes())) != NResultOK)
        return nullptr;
    return data;
}

NResult NAESGCM::open(const void* sealed, uint64_t length, const void* aad, uint64_t aadLength,
                      uint8_t* out) const {
    if (!sealed || length < kOverhead || !fitsInt(length) || !fitsInt(aadLength)) return NResultFail;
    const uint8_t* nonce = static_cast<const uint8_t*>(sealed);
    const uint8_t* cipherText = nonce + kNonceLength;
    const uint64_t textLength = length - kOverhead;
    if (textLength && !out) return NResultFail;
    uint8_t tag[kTagLength];
    std::memcpy(tag, cipherText + textLength, kTagLength);
    GCMContext gcm;
    int written = 0;
    bool ok =
        gcm.context && EVP_DecryptInit_ex2(gcm.context, gcmCipherFor(keyBits_), key_, nonce, nullptr) == 1;
    ok = ok && (!aadLength || EVP_DecryptUpdate(gcm.context, nullptr, &written,
                                                static_cast<const uint8_t*>(aad), int(aadLength)) == 1);
    ok = ok &&
         (!textLength || (EVP_DecryptUpdate(gcm.context, out, &written, cipherText, int(textLength)) == 1 &&
                          uint64_t(written) == textLength));
    ok = ok && EVP_CIPHER_CTX_ctrl(gcm.context, EVP_CTRL_GCM_SET_TAG, int(kTagLength), tag) == 1;
    uint8_t final[16];
    ok = ok && EVP_DecryptFinal_ex(gcm.context, final, &written) == 1;
    if (!ok) {
        if (textLength) OPENSSL_cleanse(out, textLength);
        return NResultFail;
    }
    return NResultOK;
}
