#include "security/NAESCryptor.h"

#include <openssl/evp.h>

#include <algorithm>

#include "foundation/NLogger.h"
#include "net/openssl/NOpenSSLHandles.h"

namespace {

constexpr char kTag[] = "NAESCryptor";
constexpr uint8_t kZeroIV[16] = {};
// The most bytes handed to one cipher update (its length is an int); a multiple of the block size.
constexpr uint64_t kMaxUpdate = 1u << 30;

const EVP_CIPHER* cipherFor(int32_t keyBits, bool cbc) {
    switch (keyBits) {
        case 128:
            return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
        case 192:
            return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
        case 256:
            return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
        default:
            return nullptr;
    }
}

// A cipher context for one direction, without padding; null on failure.
EVP_CIPHER_CTX* newContext(const EVP_CIPHER* cipher, const void* key, const void* iv, bool encrypt) {
    NEVPCipherCtxPtr context(EVP_CIPHER_CTX_new());
    if (!context) return nullptr;
    if (EVP_CipherInit_ex2(context.get(), cipher, static_cast<const unsigned char*>(key),
                           static_cast<const unsigned char*>(iv), encrypt ? 1 : 0, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return nullptr;
    }
    return context.release();
}

// Runs the whole blocks of input through the context into output (in place when output is null).
void runBlocks(EVP_CIPHER_CTX* context, const void* input, int64_t length, void* output) {
    if (!context || !input || length < 16) return;
    uint64_t remaining = static_cast<uint64_t>(length) & ~uint64_t{15};
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output ? output : const_cast<void*>(input));
    while (remaining > 0) {
        int count = static_cast<int>(std::min(remaining, kMaxUpdate));
        int written = 0;
        if (EVP_CipherUpdate(context, out, &written, in, count) != 1 || written != count) {
            nlog(kTag, nullptr, kNLogLevelWarn, "cipher update failed.");
            return;
        }
        in += count;
        out += count;
        remaining -= static_cast<uint64_t>(count);
    }
}

NRef<NMutableData> runData(EVP_CIPHER_CTX* context, NData* data) {
    if (!data) return nullptr;
    uint64_t length = data->length();
    NRef<NMutableData> result = NMutableData::dataWithLength(length);
    if (result && length > 0)
        runBlocks(context, data->bytes(), static_cast<int64_t>(length), result->mutableBytes());
    return result;
}

}  // namespace

// ---- CBC ----

NRef<NAESCryptorCBC> NAESCryptorCBC::cryptorWithKey(const void* key, int32_t keyBits, const void* iv) {
    if (!key || !cipherFor(keyBits, true)) {
        nlog(kTag, nullptr, kNLogLevelWarn, "refusing a key of [%d] bits.", keyBits);
        return nullptr;
    }
    NRef<NAESCryptorCBC_Generic> cryptor =
        NRef<NAESCryptorCBC_Generic>::adoptNew(new NAESCryptorCBC_Generic());
    if (!cryptor->setUp(key, keyBits, iv)) return nullptr;
    return cryptor;
}

void* NAESCryptorCBC::cast(const char* token) {
    N_CAST_AS(NAESCryptorCBC)
    return NObject::cast(token);
}

void* NAESCryptorCBC_Generic::cast(const char* token) {
    N_CAST_AS(NAESCryptorCBC_Generic)
    return NAESCryptorCBC::cast(token);
}

bool NAESCryptorCBC_Generic::setUp(const void* key, int32_t keyBits, const void* iv) {
    const EVP_CIPHER* cipher = cipherFor(keyBits, true);
    if (!iv) iv = kZeroIV;
    encryptor_ = newContext(cipher, key, iv, true);
    decryptor_ = newContext(cipher, key, iv, false);
    if (!encryptor_ || !decryptor_) {
        nlog(kTag, this, kNLogLevelWarn, "creating the cipher failed.");
        return false;
    }
    return true;
}

NAESCryptorCBC_Generic::~NAESCryptorCBC_Generic() {
    EVP_CIPHER_CTX_free(encryptor_);
    EVP_CIPHER_CTX_free(decryptor_);
}

NRef<NMutableData> NAESCryptorCBC_Generic::encryptData(NData* data) {
    return runData(encryptor_, data);
}

void NAESCryptorCBC_Generic::encryptBytes(const void* input, int64_t length, void* output) {
    runBlocks(encryptor_, input, length, output);
}

NRef<NMutableData> NAESCryptorCBC_Generic::decryptData(NData* data) {
    return runData(decryptor_, data);
}

void NAESCryptorCBC_Generic::decryptBytes(const void* input, int64_t length, void* output) {
    runBlocks(decryptor_, input, length, output);
}

void NAESCryptorCBC_Generic::setIV(const void* iv) {
    const unsigned char* bytes = static_cast<const unsigned char*>(iv ? iv : kZeroIV);
    // A null cipher and key keep both; -1 keeps the direction.
    if (EVP_CipherInit_ex2(encryptor_, nullptr, nullptr, bytes, -1, nullptr) != 1 ||
        EVP_CipherInit_ex2(decryptor_, nullptr, nullptr, bytes, -1, nullptr) != 1) {
        nlog(kTag, this, kNLogLevelWarn, "setting the IV failed.");
    }
}

// ---- ECB ----

NRef<NAESCryptorECB> NAESCryptorECB::cryptorWithKey(const void* key, int32_t keyBits) {
    if (!key || !cipherFor(keyBits, false)) {
        nlog(kTag, nullptr, kNLogLevelWarn, "refusing a key of [%d] bits.", keyBits);
        return nullptr;
    }
    NRef<NAESCryptorECB_Generic> cryptor =
        NRef<NAESCryptorECB_Generic>::adoptNew(new NAESCryptorECB_Generic());
    if (!cryptor->setUp(key, keyBits)) return nullptr;
    return cryptor;
}

void* NAESCryptorECB::cast(const char* token) {
    N_CAST_AS(NAESCryptorECB)
    return NObject::cast(token);
}

void* NAESCryptorECB_Generic::cast(const char* token) {
    N_CAST_AS(NAESCryptorECB_Generic)
    return NAESCryptorECB::cast(token);
}

bool NAESCryptorECB_Generic::setUp(const void* key, int32_t keyBits) {
    const EVP_CIPHER* cipher = cipherFor(keyBits, false);
    encryptor_ = newContext(cipher, key, nullptr, true);
    decryptor_ = newContext(cipher, key, nullptr, false);
    if (!encryptor_ || !decryptor_) {
        nlog(kTag, this, kNLogLevelWarn, "creating the cipher failed.");
        return false;
    }
    return true;
}

NAESCryptorECB_Generic::~NAESCryptorECB_Generic() {
    EVP_CIPHER_CTX_free(encryptor_);
    EVP_CIPHER_CTX_free(decryptor_);
}

NRef<NMutableData> NAESCryptorECB_Generic::encryptData(NData* data) {
    return runData(encryptor_, data);
}

void NAESCryptorECB_Generic::encryptBytes(const void* input, int64_t length, void* output) {
    runBlocks(encryptor_, input, length, output);
}

NRef<NMutableData> NAESCryptorECB_Generic::decryptData(NData* data) {
    return runData(decryptor_, data);
}

void NAESCryptorECB_Generic::decryptBytes(const void* input, int64_t length, void* output) {
    runBlocks(decryptor_, input, length, output);
}
