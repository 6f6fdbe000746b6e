// The libcrypto digest of a SHA size (160, 224 or 256 bits), or null for any other size. Shared by
// the digests and the key derivation.
#pragma once

#include <openssl/evp.h>

#include <cstdint>

const EVP_MD* nevpDigestForBits(int32_t bits);
