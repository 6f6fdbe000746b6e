#include "media/imaging/coders/NImageDecoderPNG.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"

namespace {

constexpr char kNImageDecoderPNGTag[] = "NImageDecoderPNG";
constexpr size_t kSignatureLength = 8;
// No ancillary chunk may claim more memory than this (text, ICC profiles and the like).
constexpr png_alloc_size_t kMaxChunkBytes = 8 << 20;
constexpr int kBytesPerPixel = 4;

// One decode: the data being read, the bitmap being filled and libpng's structures.
struct PngRead {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    size_t position = 0;
    NBitmap* bitmap = nullptr;
    bool locked = false;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
    char message[128] = "";
};

void readFromData(png_structp png, png_bytep out, png_size_t count) {
    PngRead* read = static_cast<PngRead*>(png_get_io_ptr(png));
    if (count > read->length - read->position) png_error(png, "the data ends inside the image");
    std::memcpy(out, read->bytes + read->position, count);
    read->position += count;
}

[[noreturn]] void onDecoderPngError(png_structp png, png_const_charp message) {
    PngRead* read = static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(read->message, sizeof(read->message), "%s", message ? message : "");
    png_longjmp(png, 1);
}

void onDecoderPngWarning(png_structp, png_const_charp) {}

// Widens each row in place (from its last pixel to its first) into 4-byte pixels of the bitmap's
// byte order.
void widenRows(PngRead* read, png_uint_32 width, int channels, bool bgra) {
    for (png_bytep row : read->rows) {
        for (int64_t x = int64_t(width) - 1; x >= 0; --x) {
            const uint8_t* in = row + x * channels;
            uint8_t r, g, b, a;
            if (channels >= 3) {
                r = in[0], g = in[1], b = in[2], a = channels == 4 ? in[3] : 0xFF;
            } else {
                r = g = b = in[0], a = channels == 2 ? in[1] : 0xFF;
            }
            uint8_t* out = row + x * kBytesPerPixel;
            out[0] = bgra ? b : r, out[1] = g, out[2] = bgra ? r : b, out[3] = a;
        }
    }
}

// Sizes and locks the bitmap for the decoded picture and points the row list at its rows.
void prepareRows(PngRead* read, png_uint_32 width, png_uint_32 height) {
    read->bitmap->setSize(NIntSize{int64_t(width), int64_t(height)});
    read->bitmap->lockPixels();
    read->locked = true;
    NIntSize size = read->bitmap->size();
    if (size.width != int64_t(width) || size.height != int64_t(height) ||
        read->bitmap->bytesPerPixel() != kBytesPerPixel ||
        read->bitmap->bytesPerRow() < int64_t(width) * kBytesPerPixel || !read->bitmap->pixelData())
        png_error(read->png, "no storage for the image");
    read->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) read->rows[y] = read->bitmap->rowAddress(y);
}

// The decode itself. libpng's errors jump back to its start, so it holds no objects of its own that
// need destroying: all state lives in `read`.
NResult readImage(PngRead* read) {
    if (setjmp(png_jmpbuf(read->png))) return NResultFail;
    png_set_read_fn(read->png, read, &readFromData);
    png_set_user_limits(read->png, png_uint_32(kNBitmapMaxDimension), png_uint_32(kNBitmapMaxDimension));
    png_set_chunk_malloc_max(read->png, kMaxChunkBytes);
    png_read_info(read->png, read->info);
    png_uint_32 width = png_get_image_width(read->png, read->info);
    png_uint_32 height = png_get_image_height(read->png, read->info);
    if (!nimageDecodeSizeAllowed(width, height)) png_error(read->png, "the image is too large");
    bool hasGamma = png_get_valid(read->png, read->info, PNG_INFO_gAMA) != 0;
    // Colours premultiplied by alpha; files without gamma information are not gamma corrected.
    png_set_alpha_mode_fixed(read->png, PNG_ALPHA_PREMULTIPLIED, hasGamma ? PNG_DEFAULT_sRGB : PNG_FP_1);
    png_set_strip_16(read->png);
    png_set_packing(read->png);
    png_set_expand(read->png);
    (void)png_set_interlace_handling(read->png);  // the number of passes; libpng runs them itself
    png_read_update_info(read->png, read->info);
    int channels = png_get_channels(read->png, read->info);
    if (png_get_bit_depth(read->png, read->info) != 8 || channels < 1 || channels > kBytesPerPixel ||
        png_get_rowbytes(read->png, read->info) > png_size_t(width) * kBytesPerPixel)
        png_error(read->png, "unexpected row layout");
    prepareRows(read, width, height);
    png_read_image(read->png, read->rows.data());
    png_read_end(read->png, nullptr);
    widenRows(read, width, channels, read->bitmap->pixelFormat() == NBitmapFormatBGRA32);
    return NResultOK;
}

}  // namespace

void* NImageDecoderPNG::cast(const char* token) {
    N_CAST_AS(NImageDecoderPNG)
    return NImageDecoder::cast(token);
}

NResult NImageDecoderPNG::decodeData(NData* data, NBitmap* bitmap) {
    if (!data || !bitmap) return NResultFail;
    if (nbitmapFormatIs16Bit(bitmap->pixelFormat())) return NResultFail;
    PngRead read;
    read.bytes = data->bytes();
    read.length = size_t(data->length());
    read.bitmap = bitmap;
    if (read.length < kSignatureLength || png_sig_cmp(read.bytes, 0, kSignatureLength) != 0)
        return NResultFail;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, &onDecoderPngError, &onDecoderPngWarning);
    read.info = read.png ? png_create_info_struct(read.png) : nullptr;
    if (!read.png || !read.info) {
        nlog(kNImageDecoderPNGTag, this, kNLogLevelDebug, "initPng fail");
        png_destroy_read_struct(read.png ? &read.png : nullptr, nullptr, nullptr);
        return NResultFail;
    }
    NResult result = readImage(&read);
    png_destroy_read_struct(&read.png, &read.info, nullptr);
    if (read.locked) bitmap->unlockPixels();
    if (result.failed())
        nlog(kNImageDecoderPNGTag, this, kNLogLevelDebug, "refused the image [%s].", read.message);
    return result;
}
