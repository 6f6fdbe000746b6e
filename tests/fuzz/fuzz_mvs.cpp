// The MVS screen decoder. Byte 0 picks the frame buffer's format (and, bit 7, whether cache indexes
// are strict), bytes 1 and 2 its width and height (in tiles, 1-64, plus 0-7 pixels from byte 3); then
// updates, each a rectangle (x, y, width, height: 16-bit big-endian, x and y signed), a 16-bit length
// and its bytes, decoded by one decoder in turn. Every update answers 0 or NResultMVSMalformed, and
// the dirty rectangle stays inside the picture.
#include <cstddef>
#include <cstdint>

#include "FuzzScreenCodecs.h"
#include "FuzzSupport.h"
#include "media/imaging/NPixelFormat.h"
#include "media/screencodecs/QDDecoderMVS.h"

namespace {

const int32_t kFormats[] = {NBitmapFormatRGBA32, NBitmapFormatBGRA32, NBitmapFormatRGB565,
                            NBitmapFormatRGB555};
constexpr size_t kHeader = 4, kUpdateHeader = 10;

int64_t field(const uint8_t* p) {
    return int64_t(p[0]) << 8 | p[1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzzMuteScreenCodecs();
    if (size < kHeader) return 0;
    NRef<RFBFrameBufferLayer> layer = fuzzLayer(kFormats[bytes[0] % 4]);
    NRef<RFBFramebuffer> fb = layer->frameBuffer();
    int64_t width = (bytes[1] % 64 + 1) * 8 - (bytes[3] & 7),
            height = (bytes[2] % 64 + 1) * 8 - ((bytes[3] >> 3) & 7);
    FUZZ_CHECK(fb->setPhysicalSize(NIntSize{width, height}).isOK());
    NRef<QDDecoderMVS> decoder = nnew<QDDecoderMVS>();
    decoder->setStrictCacheIndex(bytes[0] & 0x80);
    for (size_t at = kHeader; at + kUpdateHeader <= size;) {
        const uint8_t* h = bytes + at;
        size_t length = std::min<size_t>(size_t(field(h + 8)), size - at - kUpdateHeader);
        NResult result = decoder->decodeUpdate(int16_t(field(h)), int16_t(field(h + 2)), field(h + 4),
                                               field(h + 6), h + kUpdateHeader, length, layer.get());
        FUZZ_CHECK(result == NResultOK || result == NResultMVSMalformed);
        FUZZ_CHECK(fuzzDirtyInside(fb.get()));
        at += kUpdateHeader + length;
    }
    return 0;
}
