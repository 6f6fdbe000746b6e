// The reading side of Apple scrap data (QDClipboard::fillWithAppleScrapData): a position that moves
// through the bytes, every read checked against what is left.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NData;
class NString;

// The largest drag image taken from scrap data (width × height): 2048 × 2048. Drag images are small
// pictures of what is dragged; a bigger claim is refused before any pixel is allocated.
constexpr int64_t kQDClipboardDragImageMaxPixels = int64_t(2048) * 2048;

class QDScrapReader {
public:
    explicit QDScrapReader(NData* data);

    // Each read answers false when the data ends before what it reads.
    // A big-endian 32-bit value.
    [[nodiscard]] bool scrapReadUInt32(uint32_t* value);
    // A length and that many bytes decoded as UTF-8: null for length 0 or bytes that are not UTF-8
    // (the position moves past the bytes either way).
    [[nodiscard]] bool scrapReadString(NRef<NString>* text);
    [[nodiscard]] bool scrapReadData(uint64_t length, NRef<NData>* data);
    // Whether `count` items of at least `minimumBytesEach` bytes can still follow.
    bool countFits(uint32_t count, uint64_t minimumBytesEach) const;

    uint64_t position() const { return position_; }
    uint64_t remaining() const { return length_ - position_; }

private:
    NData* data_;
    uint64_t position_;
    uint64_t length_;
};

// True when the bytes start as a PNG file whose picture is within `maxPixels` (each side and the
// product), read from its header alone.
bool qdScrapPNGSizeAllowed(NData* png, int64_t maxPixels);
