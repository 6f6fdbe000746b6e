// AES in GCM mode (128-, 192- or 256-bit keys) for short messages sealed one at a time.
//
// A sealed message is: a 12-byte nonce, the cipher text (as long as the plain text), then the
// 16-byte tag. Every `seal` draws a fresh random nonce, so one key seals many messages; `open`
// checks the tag over the cipher text and the associated data before it gives out any plain byte.
// The associated data (a label of what the message is) is authenticated, not sent: a message sealed
// for one purpose does not open for another.
//
// No state between calls and no lock: each call has its own OpenSSL context.
#pragma once

#include <cstdint>

#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NAESGCM : public NObject {
    N_OBJECT(NAESGCM)
public:
    static constexpr uint64_t kNonceLength = 12;
    static constexpr uint64_t kTagLength = 16;
    static constexpr uint64_t kOverhead = kNonceLength + kTagLength;

    // key: keyBits / 8 bytes (128, 192 or 256 bits). Null for any other size.
    static NRef<NAESGCM> sealerWithKey(const void* key, int32_t keyBits);

    void* cast(const char* token) override;

    // Seals `length` bytes into `out`, which holds length + kOverhead bytes. NResultOK, or NResultFail
    // when no random nonce could be drawn or OpenSSL failed.
    NResult seal(const void* plain, uint64_t length, const void* aad, uint64_t aadLength, uint8_t* out) const;
    // The same into a new data object (null on failure).
    NRef<NData> sealData(const void* plain, uint64_t length, const void* aad, uint64_t aadLength) const;
    // Opens a sealed message of `length` bytes into `out` (length - kOverhead bytes). NResultOK; or
    // NResultFail for a message shorter than kOverhead, a tag that does not match (the key, the
    // associated data or a byte differ), or an OpenSSL failure; `out` is zeroed then.
    NResult open(const void* sealed, uint64_t length, const void* aad, uint64_t aadLength,
                 uint8_t* out) const;

    int32_t keyBits() const { return keyBits_; }

protected:
    NAESGCM(const void* key, int32_t keyBits);
    ~NAESGCM() override;

private:
    uint8_t key_[32] = {};
    int32_t keyBits_ = 0;
};
