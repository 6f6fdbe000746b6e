// The Apple cursor pseudo-encoding (1104): a cursor number; 0-5 are built-in pictures, larger numbers
// carry a zlib-compressed picture with alpha (kept in a cache under the number) or, in an empty
// rectangle, refer to a picture sent earlier. The decoder draws into a small bitmap of its own, which
// the server-message reader hands to the session with the hotspot. Unknown or broken references
// fall back to the arrow (number 0).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "media/imaging/NBitmap.h"
#include "rfb/decoders/RFBDecoder.h"

class RFBDecoderAppleCursor : public RFBDecoder {
    N_OBJECT(RFBDecoderAppleCursor)
public:
    // Cached pictures kept at most; the oldest goes first.
    static constexpr size_t kMaxCachedCursors = 256;

    explicit RFBDecoderAppleCursor(int32_t format32);
    void* cast(const char* token) override;

    NResult decodeRect(NIntRect rect, const RFBPixelFormat& format) override;

    NRef<NBitmap> cursorBitmap() const { return bitmap_; }
    NIntPoint hotspot() const { return hotspot_; }
    // A new bitmap of the decoder's format with built-in picture `number` (0-5; others give the
    // arrow), and its hotspot when asked.
    NRef<NBitmap> predefinedCursorBitmap(int32_t number, NIntPoint* hotspot = nullptr);

protected:
    ~RFBDecoderAppleCursor() override;

private:
    struct Picture {
        NIntSize size{0, 0};
        NIntPoint hotspot{0, 0};
        std::vector<uint32_t> pixels;  // rows without gaps, the bitmap's own layout
    };

    NResult decodeNumber(NIntRect rect, uint32_t number);
    // Reads the length and the compressed picture; *used false when the picture is empty.
    NResult readPicture(NIntRect rect, Picture* picture, bool* used);
    void usePredefined(uint32_t number);
    void show(const Picture& picture);
    void remember(uint32_t number, const Picture& picture);

    int32_t format_;
    NRef<NBitmapGeneric> bitmap_;
    NIntPoint hotspot_{0, 0};
    std::map<uint32_t, Picture> cache_;
    std::deque<uint32_t> cacheOrder_;
};

// Built-in cursor picture `number` (0-5) in RGBA/BGRA-neutral 32-bit values (black, white, greys).
std::vector<uint32_t> rfbPredefinedCursorPixels(int32_t number, NIntSize* size, NIntPoint* hotspot);
