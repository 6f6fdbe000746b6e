#include "media/imaging/coders/NImageEncoderPNG.h"

#include <png.h>
#include <zlib.h>

#include <array>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"

namespace {

constexpr int kMaxPaletteColours = 256;
constexpr uint32_t kColourSlots = 4096;
constexpr int kFastLevel = 1;
constexpr int kFastMemoryLevel = 8;
// zlib's default level: level 9 spent about twice the time for files a few percent smaller, on
// pictures that are saved on every session's close.
constexpr int kDefaultLevel = Z_DEFAULT_COMPRESSION;

// One encode: the picture's rows as they go to libpng, its layout and the output.
struct PngWrite {
    NMutableData* output = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
    bool fast = false;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_bytep> rowPointers;
    std::vector<png_color> palette;
};

void appendToOutput(png_structp png, png_bytep bytes, png_size_t count) {
    static_cast<PngWrite*>(png_get_io_ptr(png))->output->appendBytes(bytes, count);
}

void flushOutput(png_structp) {}

[[noreturn]] void onEncoderPngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void onEncoderPngWarning(png_structp, png_const_charp) {}

// Writes the prepared rows; libpng's errors jump back to its start, so it holds no objects of its own.
NResult writeRows(PngWrite* write, png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return NResultFail;
    png_set_write_fn(png, write, &appendToOutput, &flushOutput);
    png_set_IHDR(png, info, write->width, write->height, write->bitDepth, write->colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (write->colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, write->palette.data(), int(write->palette.size()));
    if (write->fast) {
        png_set_compression_level(png, kFastLevel);
        png_set_compression_mem_level(png, kFastMemoryLevel);
        png_set_compression_strategy(png, Z_FILTERED);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_NO_FILTERS);
    } else {
        png_set_compression_level(png, kDefaultLevel);
    }
    png_write_info(png, info);
    if (write->bitDepth < 8) png_set_packing(png);
    png_write_image(png, write->rowPointers.data());
    png_write_end(png, info);
    return NResultOK;
}

NResult writePng(PngWrite* write) {
    write->output->resize(0);
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &onEncoderPngError, &onEncoderPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(png ? &png : nullptr, nullptr);
        return NResultFail;
    }
    write->rowPointers.clear();
    for (std::vector<uint8_t>& row : write->rows) write->rowPointers.push_back(row.data());
    NResult result = writeRows(write, png, info);
    png_destroy_write_struct(&png, &info);
    if (result.failed()) write->output->resize(0);
    return result;
}

// The pixels of the bitmap's picture rows (top line first) as canonical pixels.
class PictureRows {
public:
    explicit PictureRows(NBitmap* bitmap) : bitmap_(bitmap) {
        bitmap_->lockPixels();
        size_ = bitmap_->size();
        bytesPerPixel_ = bitmap_->bytesPerPixel();
        valid_ = bitmap_->pixelData() && size_.width > 0 && size_.height > 0 &&
                 (bytesPerPixel_ == 2 || bytesPerPixel_ == 4) &&
                 bitmap_->bytesPerRow() >= size_.width * bytesPerPixel_;
    }
    ~PictureRows() { bitmap_->unlockPixels(); }

    bool valid() const { return valid_; }
    NIntSize size() const { return size_; }
    int64_t bytesPerPixel() const { return bytesPerPixel_; }
    const uint8_t* row(int64_t y) const {
        return bitmap_->rowAddress(bitmap_->flipped() ? size_.height - 1 - y : y);
    }
    uint32_t pixel(const uint8_t* row, int64_t x) const {
        int32_t format = bitmap_->pixelFormat();
        if (bytesPerPixel_ == 2) {
            uint16_t v = npixel::load16(row + 2 * x);
            return format == NBitmapFormatRGB555 ? npixel::from555(v) : npixel::from565(v);
        }
        uint32_t v = npixel::load32(row + 4 * x);
        return format == NBitmapFormatBGRA32 ? npixel::swapRedBlue(v) : v;
    }

private:
    NBitmap* bitmap_;
    NIntSize size_{0, 0};
    int64_t bytesPerPixel_ = 0;
    bool valid_ = false;
};

int paletteBitDepth(size_t colours) {
    if (colours <= 2) return 1;
    if (colours <= 4) return 2;
    if (colours <= 16) return 4;
    return 8;
}

}  // namespace

void* NImageEncoderPNG::cast(const char* token) {
    N_CAST_AS(NImageEncoderPNG)
    return NImageEncoder::cast(token);
}

NResult NImageEncoderPNG::encodeBitmap(NBitmap* bitmap, NMutableData* output) {
    if (tryPalette_) {
        NResult indexed = encodeIndexed(bitmap, output);
        if (indexed.isOK()) return indexed;
    }
    return encodeTruecolour(bitmap, output);
}

NResult NImageEncoderPNG::encodeIndexed(NBitmap* bitmap, NMutableData* output) {
    if (!bitmap || !output) return NResultFail;
    PictureRows picture(bitmap);
    if (!picture.valid()) return NResultFail;
    PngWrite write;
    write.output = output;
    write.width = png_uint_32(picture.size().width);
    write.height = png_uint_32(picture.size().height);
    write.colourType = PNG_COLOR_TYPE_PALETTE;
    write.fast = fastCompression_;
    // An open-addressing table of the colours seen (R << 16 | G << 8 | B) and their indices.
    std::vector<uint32_t> colours(kColourSlots);
    std::vector<int16_t> indices(kColourSlots, -1);
    write.rows.assign(write.height, std::vector<uint8_t>(write.width));
    for (png_uint_32 y = 0; y < write.height; ++y) {
        const uint8_t* row = picture.row(y);
        for (png_uint_32 x = 0; x < write.width; ++x) {
            uint32_t p = picture.pixel(row, x);
            uint32_t c = npixel::red(p) << 16 | npixel::green(p) << 8 | npixel::blue(p);
            uint32_t slot = (c ^ (c >> 12)) & (kColourSlots - 1);
            while (indices[slot] >= 0 && colours[slot] != c) slot = (slot + 1) & (kColourSlots - 1);
            if (indices[slot] < 0) {
                if (write.palette.size() == size_t(kMaxPaletteColours)) return NResultOverflow;
                colours[slot] = c;
                indices[slot] = int16_t(write.palette.size());
                write.palette.push_back(png_color{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
            }
            write.rows[y][x] = uint8_t(indices[slot]);
        }
    }
    write.bitDepth = paletteBitDepth(write.palette.size());
    return writePng(&write);
}

NResult NImageEncoderPNG::encodeTruecolour(NBitmap* bitmap, NMutableData* output) {
    if (!bitmap || !output) return NResultFail;
    PictureRows picture(bitmap);
    if (!picture.valid()) return NResultFail;
    PngWrite write;
    write.output = output;
    write.width = png_uint_32(picture.size().width);
    write.height = png_uint_32(picture.size().height);
    bool alpha = keepAlpha_ && picture.bytesPerPixel() == 4;
    write.colourType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    write.fast = fastCompression_;
    size_t channels = alpha ? 4 : 3;
    write.rows.assign(write.height, std::vector<uint8_t>(write.width * channels));
    for (png_uint_32 y = 0; y < write.height; ++y) {
        const uint8_t* row = picture.row(y);
        uint8_t* out = write.rows[y].data();
        for (png_uint_32 x = 0; x < write.width; ++x, out += channels) {
            uint32_t p = picture.pixel(row, x);
            out[0] = uint8_t(npixel::red(p)), out[1] = uint8_t(npixel::green(p)),
            out[2] = uint8_t(npixel::blue(p));
            if (alpha) out[3] = uint8_t(npixel::alpha(p));
        }
    }
    return writePng(&write);
}
