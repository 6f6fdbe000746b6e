// Password-based key derivation: PBKDF2 (RFC 8018) with an HMAC over SHA-256, or over SHA-1 or
// SHA-224 where a format calls for it.
#pragma once

#include <cstdint>

#include "foundation/containers/NData.h"

class NCrypto {
public:
    NCrypto() = delete;

    // keyLength bytes derived from the password and salt bytes with HMAC-SHA-256; null when the
    // derivation fails (iterations below 1, keyLength 0 or beyond 2^31 - 1). A null password or salt
    // counts as empty.
    static NRef<NMutableData> pbkdf2(NData* password, NData* salt, int32_t iterations, uint64_t keyLength);
    // The same with the HMAC over the SHA digest of shaBits (160, 224 or 256); null for other sizes.
    static NRef<NMutableData> pbkdf2WithSHA(int32_t shaBits, NData* password, NData* salt, int32_t iterations,
                                            uint64_t keyLength);
};
