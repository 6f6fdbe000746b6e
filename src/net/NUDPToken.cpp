#include "net/NUDPToken.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>

#include "net/openssl/NOpenSSLHandles.h"

namespace nudp {

namespace {

constexpr size_t kKeySize = 32;

}  // namespace

struct AddressTokens::State {
    // Keyed once; every token is made on a copy, so the keyed context is never consumed.
    NEVPMacCtxPtr keyed;
};

AddressTokens::AddressTokens() : state_(new State) {}

AddressTokens::~AddressTokens() = default;

bool AddressTokens::rekey() {
    state_->keyed.reset();
    uint8_t key[kKeySize];
    if (RAND_bytes(key, int(sizeof(key))) != 1) return false;
    NEVPMacPtr mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    NEVPMacCtxPtr context(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    const bool ok = context && EVP_MAC_init(context.get(), key, sizeof(key), params) == 1;
    OPENSSL_cleanse(key, sizeof(key));
    if (!ok) return false;
    state_->keyed = std::move(context);
    return true;
}

bool AddressTokens::ready() const {
    return state_->keyed != nullptr;
}

bool AddressTokens::make(const uint8_t* address, size_t addressLength, uint16_t port, uint32_t clientId,
                         uint64_t slot, uint8_t out[kTokenSize]) const {
    if (!state_->keyed || !address || (addressLength != 4 && addressLength != 16)) return false;
    // The address length leads, so an IPv4 address and an IPv6 one never share an input.
    uint8_t input[1 + 16 + 2 + 4 + 8];
    size_t n = 0;
    input[n++] = uint8_t(addressLength);
    std::memcpy(input + n, address, addressLength);
    n += addressLength;
    putU16(input + n, port);
    n += 2;
    putU32(input + n, clientId);
    n += 4;
    putU64(input + n, slot);
    n += 8;
    NEVPMacCtxPtr context(EVP_MAC_CTX_dup(state_->keyed.get()));
    uint8_t digest[EVP_MAX_MD_SIZE];
    size_t digestLength = 0;
    if (!context || EVP_MAC_update(context.get(), input, n) != 1 ||
        EVP_MAC_final(context.get(), digest, &digestLength, sizeof(digest)) != 1 || digestLength < kTokenSize)
        return false;
    std::memcpy(out, digest, kTokenSize);
    return true;
}

bool AddressTokens::check(const uint8_t* token, size_t tokenLength, const uint8_t* address,
                          size_t addressLength, uint16_t port, uint32_t clientId, uint64_t slot) const {
    if (!token || tokenLength != kTokenSize) return false;
    // A token made late in one slot stays good through the next, so it lives at least one slot.
    for (uint64_t back = 0; back < 2 && back <= slot; ++back) {
        uint8_t expected[kTokenSize];
        if (!make(address, addressLength, port, clientId, slot - back, expected)) return false;
        if (CRYPTO_memcmp(expected, token, kTokenSize) == 0) return true;
    }
    return false;
}

}  // namespace nudp
