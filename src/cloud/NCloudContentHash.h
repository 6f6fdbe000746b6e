// The content hash by which the cloud and the storage compare files: the bytes cut into blocks of
// 4,194,304 bytes (the last one shorter), each block's SHA-256 digest, and the SHA-256 digest of those
// 32-byte digests one after the other, written as 64 lower-case hexadecimal digits. No bytes give the
// digest of no block digests, which is the SHA-256 of no bytes.
//
// The digesters are the caller's (the storage keeps two); no lock.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class NSHA;

constexpr uint64_t kNCloudContentHashBlockLength = 4194304;

// The hash of the bytes with the two SHA-256 digesters (reset here); null when a digester fails.
NRef<NString> ncloudContentHash(const void* bytes, uint64_t length, NSHA* blockHasher, NSHA* totalHasher);
// The same with digesters of its own.
NRef<NString> ncloudContentHashOfBytes(const void* bytes, uint64_t length);
