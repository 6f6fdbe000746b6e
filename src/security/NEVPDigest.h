// The libcrypto digests the security library uses, each fetched from the library once per process:
// a digest named by the old-style getters (EVP_sha256() and the like) is looked up again at every
// start of a digest, which costs more than hashing a short message.
#pragma once

#include <openssl/evp.h>

#include <cstdint>

// The digest of a SHA size (160, 224 or 256 bits), or null for any other size. Shared by the digests
// and the key derivation.
const EVP_MD* nevpDigestForBits(int32_t bits);
// MD5.
const EVP_MD* nevpMD5();
