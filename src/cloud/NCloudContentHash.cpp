#include "cloud/NCloudContentHash.h"

#include "security/NSHA.h"

namespace {

constexpr uint64_t kDigestLength = 32;

}  // namespace

NRef<NString> ncloudContentHash(const void* bytes, uint64_t length, NSHA* blockHasher, NSHA* totalHasher) {
    if (!blockHasher || !totalHasher || (length > 0 && !bytes)) return nullptr;
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    totalHasher->reset();
    uint8_t digest[kDigestLength];
    for (uint64_t offset = 0; offset < length; offset += kNCloudContentHashBlockLength) {
        const uint64_t count =
            length - offset < kNCloudContentHashBlockLength ? length - offset : kNCloudContentHashBlockLength;
        blockHasher->reset();
        if (blockHasher->update(at + offset, count).failed() ||
            blockHasher->finishInto(digest, sizeof digest).failed() ||
            totalHasher->update(digest, sizeof digest).failed())
            return nullptr;
    }
    uint8_t total[kDigestLength];
    if (totalHasher->finishInto(total, sizeof total).failed()) return nullptr;
    char16_t text[2 * kDigestLength];
    static const char16_t kDigits[] = u"0123456789abcdef";
    for (uint64_t i = 0; i < kDigestLength; ++i) {
        text[2 * i] = kDigits[total[i] >> 4];
        text[2 * i + 1] = kDigits[total[i] & 0x0f];
    }
    return NString::stringWithCharacters(text, 2 * kDigestLength);
}

NRef<NString> ncloudContentHashOfBytes(const void* bytes, uint64_t length) {
    NRef<NSHA> block = NSHA::sha256();
    NRef<NSHA> total = NSHA::sha256();
    return ncloudContentHash(bytes, length, block.get(), total.get());
}
