// The PNG and JPEG decoders (libpng and libjpeg under our error handling, bounded reads and size
// limits). The first byte picks the bitmap format; the rest is the file, given to both decoders.
// Whatever a decoder accepts must be a picture within the limits, every pixel of it readable.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/coders/NImageDecoderPNG.h"
#include "media/imaging/coders/NImageJPEG.h"

namespace {

const int32_t kFormats[] = {NBitmapFormatRGBA32, NBitmapFormatBGRA32, NBitmapFormatRGB565,
                            NBitmapFormatRGB555};

void checkDecoded(NBitmap* bitmap) {
    NIntSize size = bitmap->size();
    FUZZ_CHECK(nimageDecodeSizeAllowed(size.width, size.height));
    bitmap->lockPixels();
    FUZZ_CHECK(bitmap->pixelData());
    uint32_t sum = 0;
    int64_t rowBytes = size.width * bitmap->bytesPerPixel();
    for (int64_t y = 0; y < size.height; ++y) {
        const uint8_t* row = bitmap->rowAddress(y);
        for (int64_t i = 0; i < rowBytes; ++i) sum += row[i];  // every byte is there to read
    }
    bitmap->unlockPixels();
    (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 1) return 0;
    int32_t format = kFormats[bytes[0] % (sizeof(kFormats) / sizeof(kFormats[0]))];
    NRef<NData> data = NData::dataWithBytesNoCopy(bytes + 1, size - 1, false);
    NRef<NImageDecoderPNG> png = nnew<NImageDecoderPNG>();
    NRef<NImageDecoderJPEG> jpeg = nnew<NImageDecoderJPEG>();
    for (NImageDecoder* decoder :
         {static_cast<NImageDecoder*>(png.get()), static_cast<NImageDecoder*>(jpeg.get())}) {
        NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(format);
        NResult result = decoder->decodeData(data.get(), bitmap.get());
        FUZZ_CHECK(result == NResultOK || result == NResultFail);
        if (result.isOK()) checkDecoded(bitmap.get());
    }
    return 0;
}
