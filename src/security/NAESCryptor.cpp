#include "security/NAESCryptor.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "foundation/NLogger.h"
#include "net/openssl/NOpenSSLHandles.h"

namespace {

constexpr char kNAESCryptorTag[] = "NAESCryptor";
constexpr uint8_t kZeroIV[16] = {};
// The most bytes handed to one cipher update (its length is an int); a multiple of the block size.
constexpr uint64_t kMaxUpdate = 1u << 30;

// The fetched cipher of the name, kept for the life of the process (creating a context with the
// old-style getter's cipher looks it up again each time); that cipher when the fetch fails.
const EVP_CIPHER* fetchedCipher(const char* name, const EVP_CIPHER* fallback) {
    NEVPCipherPtr fetched(EVP_CIPHER_fetch(nullptr, name, nullptr));
    return fetched ? fetched.release() : fallback;
}

const EVP_CIPHER* cipherFor(int32_t keyBits, bool cbc) {
    // Each fetched on first use (thread-safe static initialisation).
    switch (keyBits) {
        case 128: {
            static const EVP_CIPHER* aes128CBC = fetchedCipher("AES-128-CBC", EVP_aes_128_cbc());
            static const EVP_CIPHER* aes128ECB = fetchedCipher("AES-128-ECB", EVP_aes_128_ecb());
            return cbc ? aes128CBC : aes128ECB;
        }
        case 192: {
            static const EVP_CIPHER* aes192CBC = fetchedCipher("AES-192-CBC", EVP_aes_192_cbc());
            static const EVP_CIPHER* aes192ECB = fetchedCipher("AES-192-ECB", EVP_aes_192_ecb());
            return cbc ? aes192CBC : aes192ECB;
        }
        case 256: {
            static const EVP_CIPHER* aes256CBC = fetchedCipher("AES-256-CBC", EVP_aes_256_cbc());
            static const EVP_CIPHER* aes256ECB = fetchedCipher("AES-256-ECB", EVP_aes_256_ecb());
            return cbc ? aes256CBC : aes256ECB;
        }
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
// False when the library failed part way (after a warning).
bool runBlocks(EVP_CIPHER_CTX* context, const void* input, int64_t length, void* output) {
    if (!context || !input || length < 16) return true;
    uint64_t remaining = static_cast<uint64_t>(length) & ~uint64_t{15};
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output ? output : const_cast<void*>(input));
    while (remaining > 0) {
        int count = static_cast<int>(std::min(remaining, kMaxUpdate));
        int written = 0;
        if (EVP_CipherUpdate(context, out, &written, in, count) != 1 || written != count) {
            nlog(kNAESCryptorTag, nullptr, kNLogLevelWarn, "cipher update failed.");
            return false;
        }
        in += count;
        out += count;
        remaining -= static_cast<uint64_t>(count);
    }
    return true;
}

// A new data of the input's length with its whole blocks processed by `process` (input, length,
// output); null for a null input.
template <class Process>
NRef<NMutableData> runData(NData* data, Process process) {
    if (!data) return nullptr;
    uint64_t length = data->length();
    NRef<NMutableData> result = NMutableData::dataWithLength(length);
    if (result && length > 0) process(data->bytes(), static_cast<int64_t>(length), result->mutableBytes());
    return result;
}

void xorBlock(uint8_t* block, const uint8_t* other) {
    for (int i = 0; i < 16; ++i) block[i] ^= other[i];
}

}  // namespace

void naesPrepareCiphers() {
    for (int32_t keyBits : {128, 192, 256}) {
        (void)cipherFor(keyBits, true);
        (void)cipherFor(keyBits, false);
    }
}

// ---- CBC ----

NRef<NAESCryptorCBC> NAESCryptorCBC::cryptorWithKey(const void* key, int32_t keyBits, const void* iv) {
    if (!key || !cipherFor(keyBits, true)) {
        nlog(kNAESCryptorTag, nullptr, kNLogLevelWarn, "refusing a key of [%d] bits.", keyBits);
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
    encryption_.context = newContext(cipher, key, iv, true);
    decryption_.context = newContext(cipher, key, iv, false);
    if (!encryption_.context || !decryption_.context) {
        nlog(kNAESCryptorTag, this, kNLogLevelWarn, "creating the cipher failed.");
        return false;
    }
    for (Direction* d : {&encryption_, &decryption_}) {
        std::memcpy(d->chain, iv, 16);
        d->chainKnown = true;
    }
    decryption_.encrypt = false;
    return true;
}

NAESCryptorCBC_Generic::~NAESCryptorCBC_Generic() {
    EVP_CIPHER_CTX_free(encryption_.context);
    EVP_CIPHER_CTX_free(decryption_.context);
}

void NAESCryptorCBC_Generic::run(Direction& direction, const void* input, int64_t length, void* output) {
    if (!direction.context || !input || length < 16) return;
    uint64_t whole = static_cast<uint64_t>(length) & ~uint64_t{15};
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output ? output : const_cast<void*>(input));
    // The correction that turns the context's chain into the new IV: C0 = E(P0 ^ IV) is
    // E((P0 ^ IV ^ chain) ^ chain), and P0 = D(C0) ^ IV is (D(C0) ^ chain) ^ (chain ^ IV).
    uint8_t correction[16];
    bool restarting = direction.restartPending;
    if (restarting) {
        std::memcpy(correction, direction.restartIV, 16);
        xorBlock(correction, direction.chain);
        direction.restartPending = false;
    }
    bool ok;
    if (direction.encrypt) {
        if (restarting) {
            // The first block takes the correction in the output, so a separate input stays untouched.
            if (out != in) std::memmove(out, in, whole);
            xorBlock(out, correction);
            in = out;
        }
        ok = runBlocks(direction.context, in, static_cast<int64_t>(whole), out);
        if (ok) std::memcpy(direction.chain, out + whole - 16, 16);
    } else {
        uint8_t lastCiphertext[16];
        std::memcpy(lastCiphertext, in + whole - 16, 16);  // in place, the update overwrites it
        ok = runBlocks(direction.context, in, static_cast<int64_t>(whole), out);
        if (ok && restarting) xorBlock(out, correction);
        if (ok) std::memcpy(direction.chain, lastCiphertext, 16);
    }
    direction.chainKnown = ok;
}

void NAESCryptorCBC_Generic::restart(Direction& direction, const uint8_t* iv) {
    if (!direction.context) return;
    if (direction.chainKnown) {
        std::memcpy(direction.restartIV, iv, 16);
        direction.restartPending = true;
        return;
    }
    // After a failed update the context's chain is unknown: set the vector through the library. A
    // null cipher and key keep both; -1 keeps the direction.
    if (EVP_CipherInit_ex2(direction.context, nullptr, nullptr, iv, -1, nullptr) != 1) {
        nlog(kNAESCryptorTag, nullptr, kNLogLevelWarn, "setting the IV failed.");
        return;
    }
    std::memcpy(direction.chain, iv, 16);
    direction.chainKnown = true;
    direction.restartPending = false;
}

NRef<NMutableData> NAESCryptorCBC_Generic::encryptData(NData* data) {
    return runData(data, [this](const void* in, int64_t n, void* out) { run(encryption_, in, n, out); });
}

void NAESCryptorCBC_Generic::encryptBytes(const void* input, int64_t length, void* output) {
    run(encryption_, input, length, output);
}

NRef<NMutableData> NAESCryptorCBC_Generic::decryptData(NData* data) {
    return runData(data, [this](const void* in, int64_t n, void* out) { run(decryption_, in, n, out); });
}

void NAESCryptorCBC_Generic::decryptBytes(const void* input, int64_t length, void* output) {
    run(decryption_, input, length, output);
}

void NAESCryptorCBC_Generic::setIV(const void* iv) {
    const uint8_t* bytes = static_cast<const uint8_t*>(iv ? iv : kZeroIV);
    restart(encryption_, bytes);
    restart(decryption_, bytes);
}

// ---- ECB ----

NRef<NAESCryptorECB> NAESCryptorECB::cryptorWithKey(const void* key, int32_t keyBits) {
    if (!key || !cipherFor(keyBits, false)) {
        nlog(kNAESCryptorTag, nullptr, kNLogLevelWarn, "refusing a key of [%d] bits.", keyBits);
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
        nlog(kNAESCryptorTag, this, kNLogLevelWarn, "creating the cipher failed.");
        return false;
    }
    return true;
}

NAESCryptorECB_Generic::~NAESCryptorECB_Generic() {
    EVP_CIPHER_CTX_free(encryptor_);
    EVP_CIPHER_CTX_free(decryptor_);
}

NRef<NMutableData> NAESCryptorECB_Generic::encryptData(NData* data) {
    return runData(data,
                   [this](const void* in, int64_t n, void* out) { (void)runBlocks(encryptor_, in, n, out); });
}

void NAESCryptorECB_Generic::encryptBytes(const void* input, int64_t length, void* output) {
    (void)runBlocks(encryptor_, input, length, output);  // a failure has been logged
}

NRef<NMutableData> NAESCryptorECB_Generic::decryptData(NData* data) {
    return runData(data,
                   [this](const void* in, int64_t n, void* out) { (void)runBlocks(decryptor_, in, n, out); });
}

void NAESCryptorECB_Generic::decryptBytes(const void* input, int64_t length, void* output) {
    (void)runBlocks(decryptor_, input, length, output);  // a failure has been logged
}
