// The NVS screen decoder. Byte 0 picks the frame buffer's format, bytes 1 and 2 the frame's width and
// height (in blocks, 1-64, plus 0-7 pixels from byte 3); then frames, each a 16-bit big-endian length
// and its bytes, decoded by one decoder in turn. Every frame answers 0, NResultFail or
// NResultInsufficientData, and the dirty rectangle stays inside the picture.
#include <cstddef>
#include <cstdint>

#include "FuzzScreenCodecs.h"
#include "FuzzSupport.h"
#include "media/imaging/NPixelFormat.h"
#include "media/samples/NMediaSample.h"
#include "media/screencodecs/QDPNVSDecoder.h"
#include "media/types/NMediaType.h"

namespace {

const int32_t kFormats[] = {NBitmapFormatRGBA32, NBitmapFormatBGRA32, NBitmapFormatRGB565,
                            NBitmapFormatRGB555};
constexpr size_t kHeader = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzzMuteScreenCodecs();
    if (size < kHeader) return 0;
    NRef<RFBFrameBufferLayer> layer = fuzzLayer(kFormats[bytes[0] % 4]);
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(414);
    type->setIntegerForKey(kNMediaTypeWidth, (bytes[1] % 64 + 1) * 8 - (bytes[3] & 7));
    type->setIntegerForKey(kNMediaTypeHeight, (bytes[2] % 64 + 1) * 8 - ((bytes[3] >> 3) & 7));
    NRef<QDPNVSDecoder> decoder = nnew<QDPNVSDecoder>();
    FUZZ_CHECK(decoder->setSourceType(type.get()) == NResultOK);
    decoder->setFrameBufferLayer(layer.get());
    for (size_t at = kHeader; at + 2 <= size;) {
        size_t length = std::min<size_t>(size_t(bytes[at]) << 8 | bytes[at + 1], size - at - 2);
        NRef<NMediaSample> sample =
            NMediaSample::sampleWithBytes(type.get(), bytes + at + 2, length, 0, -1.0, nullptr);
        NResult result = decoder->writeSample(sample.get(), 0);
        FUZZ_CHECK(result == NResultOK || result == NResultFail || result == NResultInsufficientData);
        FUZZ_CHECK(fuzzDirtyInside(layer->frameBuffer().get()));
        at += 2 + length;
    }
    return 0;
}
