#include "media/imaging/coders/NImageJPEG.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared first, and jerror.h needs jpeglib.h.
#include <jpeglib.h>
// (kept apart so the order stays)
#include <jerror.h>

#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NBitmapCanvas.h"

namespace {

constexpr char kDecoderTag[] = "NImageDecoderJPEG";
constexpr uint64_t kFirstOutputLength = 16384;
constexpr int kJPEGBytesPerPixel = 4;
constexpr int kQualityScale = 100;
constexpr uint64_t kJFIFOffset = 6;
constexpr uint64_t kJFIFMinimumLength = 10;

// libjpeg's errors jump back to the call that started the work instead of ending the process.
struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onJpegError(j_common_ptr info) {
    JpegErrors* errors = reinterpret_cast<JpegErrors*>(info->err);
    errors->manager.format_message(info, errors->message);
    longjmp(errors->jump, 1);
}

void onJpegMessage(j_common_ptr) {}

// Ends the work with a reason of our own.
[[noreturn]] void refuse(j_common_ptr info, const char* why) {
    JpegErrors* errors = reinterpret_cast<JpegErrors*>(info->err);
    std::snprintf(errors->message, sizeof(errors->message), "%s", why);
    longjmp(errors->jump, 1);
}

void installErrors(JpegErrors* errors, j_common_ptr info) {
    info->err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = &onJpegError;
    errors->manager.output_message = &onJpegMessage;
    errors->message[0] = 0;
}

// ---- compression into an NMutableData that doubles when full ----

struct JpegWrite {
    jpeg_compress_struct info;
    JpegErrors errors;
    jpeg_destination_mgr destination;
    NMutableData* output = nullptr;
    NBitmap* bitmap = nullptr;
    NRef<NBitmapCanvas> canvas;  // widens the rows of a 16-bit bitmap
    std::vector<uint8_t> line;
};

JpegWrite* writeOf(j_compress_ptr info) {
    return static_cast<JpegWrite*>(info->client_data);
}

void initDestination(j_compress_ptr info) {
    JpegWrite* write = writeOf(info);
    write->output->resize(kFirstOutputLength);
    info->dest->next_output_byte = write->output->mutableBytes();
    info->dest->free_in_buffer = write->output->length();
}

boolean emptyOutputBuffer(j_compress_ptr info) {
    JpegWrite* write = writeOf(info);
    uint64_t used = write->output->length();
    write->output->resize(used * 2);
    info->dest->next_output_byte = write->output->mutableBytes() + used;
    info->dest->free_in_buffer = write->output->length() - used;
    return TRUE;
}

void termDestination(j_compress_ptr info) {
    JpegWrite* write = writeOf(info);
    write->output->resize(write->output->length() - info->dest->free_in_buffer);
}

// The picture's row y (top line first) as libjpeg reads it.
JSAMPROW scanline(JpegWrite* write, int64_t y) {
    NBitmap* bitmap = write->bitmap;
    NIntSize size = bitmap->size();
    int64_t stored = bitmap->flipped() ? size.height - 1 - y : y;
    if (bitmap->bytesPerPixel() == kJPEGBytesPerPixel) return bitmap->rowAddress(stored);
    write->canvas->readPixelsBGRA(NIntRect{{0, stored}, {size.width, 1}}, write->line.data(),
                                  size.width * kJPEGBytesPerPixel);
    return write->line.data();
}

J_COLOR_SPACE inputSpace(NBitmap* bitmap) {
    // 16-bit rows are widened into B, G, R, A order.
    return bitmap->pixelFormat() == NBitmapFormatRGBA32 && bitmap->bytesPerPixel() == kJPEGBytesPerPixel
               ? JCS_EXT_RGBX
               : JCS_EXT_BGRX;
}

NResult compress(JpegWrite* write, int quality) {
    if (setjmp(write->errors.jump)) return NResultFail;
    jpeg_create_compress(&write->info);
    write->info.dest = &write->destination;
    NIntSize size = write->bitmap->size();
    write->info.in_color_space = inputSpace(write->bitmap);
    write->info.input_components = kJPEGBytesPerPixel;
    jpeg_set_defaults(&write->info);
    write->info.image_width = JDIMENSION(size.width);
    write->info.image_height = JDIMENSION(size.height);
    jpeg_set_quality(&write->info, quality, FALSE);
    jpeg_start_compress(&write->info, TRUE);
    while (write->info.next_scanline < write->info.image_height) {
        JSAMPROW row = scanline(write, write->info.next_scanline);
        (void)jpeg_write_scanlines(&write->info, &row, 1);  // one row, taken whole with this destination
    }
    jpeg_finish_compress(&write->info);
    return NResultOK;
}

// ---- decompression from memory ----

struct JpegRead {
    jpeg_decompress_struct info;
    JpegErrors errors;
    jpeg_source_mgr source;
    jpeg_progress_mgr progress;
    uint64_t fileLength = 0;
    int scansSeen = 0;  // the scans counted against the file so far
    NBitmap* bitmap = nullptr;
    NRef<NBitmapCanvas> canvas;
    bool locked = false;
    std::vector<uint8_t> line;
};

const JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};

void initSource(j_decompress_ptr) {}

// The whole file is in the buffer from the start: running out ends the picture (libjpeg fills the
// rest of it grey) rather than waiting for more.
boolean fillInputBuffer(j_decompress_ptr info) {
    info->err->msg_code = JWRN_JPEG_EOF;
    info->err->emit_message(reinterpret_cast<j_common_ptr>(info), -1);
    info->src->next_input_byte = kEndOfImage;
    info->src->bytes_in_buffer = sizeof(kEndOfImage);
    return TRUE;
}

void skipInputData(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = info->src;
    if (size_t(count) > source->bytes_in_buffer) count = long(source->bytes_in_buffer);
    source->next_input_byte += count;
    source->bytes_in_buffer -= size_t(count);
}

void termSource(j_decompress_ptr) {}

// Called as libjpeg reads: each new scan is counted against the file before it is decoded.
void checkProgress(j_common_ptr info) {
    j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(info);
    JpegRead* read = static_cast<JpegRead*>(decompress->client_data);
    const int scans = decompress->input_scan_number;
    if (scans <= read->scansSeen) return;
    read->scansSeen = scans;
    if (scans > kNImageJPEGMaxScans) refuse(info, "too many scans");
    const int64_t pixels = int64_t(decompress->image_width) * int64_t(decompress->image_height);
    if (!nimageJPEGScansFitFile(read->fileLength, pixels, scans))
        refuse(info, "the scans cost too much for the file's size");
}

void setSource(JpegRead* read, NData* data) {
    read->source.init_source = &initSource;
    read->source.fill_input_buffer = &fillInputBuffer;
    read->source.skip_input_data = &skipInputData;
    read->source.resync_to_restart = &jpeg_resync_to_restart;
    read->source.term_source = &termSource;
    read->source.next_input_byte = data->bytes();
    read->source.bytes_in_buffer = size_t(data->length());
    read->info.src = &read->source;
    read->fileLength = data->length();
    read->info.client_data = read;
    read->progress.progress_monitor = &checkProgress;
    read->info.progress = &read->progress;
}

NResult decompress(JpegRead* read, NData* data) {
    if (setjmp(read->errors.jump)) return NResultFail;
    jpeg_create_decompress(&read->info);
    setSource(read, data);
    (void)jpeg_read_header(&read->info, TRUE);  // a header is required, so errors jump
    if (!nimageDecodeSizeAllowed(read->info.image_width, read->info.image_height))
        refuse(reinterpret_cast<j_common_ptr>(&read->info), "the image is too large");
    if (!nimageJPEGSizeFitsFile(read->fileLength, read->info.image_width, read->info.image_height))
        refuse(reinterpret_cast<j_common_ptr>(&read->info), "the image is too large for the file's size");
    read->info.out_color_space = JCS_EXT_BGRX;  // grey too: g, g, g, 255
    (void)jpeg_start_decompress(&read->info);
    int64_t width = read->info.output_width, height = read->info.output_height;
    read->bitmap->setSize(NIntSize{width, height});
    read->bitmap->lockPixels();
    read->locked = true;
    if (read->bitmap->size().width != width || read->bitmap->size().height != height)
        refuse(reinterpret_cast<j_common_ptr>(&read->info), "no storage for the image");
    read->line.resize(size_t(width) * kJPEGBytesPerPixel);
    while (read->info.output_scanline < read->info.output_height) {
        int64_t y = read->info.output_scanline;
        JSAMPROW row = read->line.data();
        if (jpeg_read_scanlines(&read->info, &row, 1) != 1) break;
        read->canvas->copyPixels32BGRA(row, NIntSize{width, 1}, width * kJPEGBytesPerPixel, NIntPoint{0, y},
                                       false);
    }
    (void)jpeg_finish_decompress(&read->info);
    return NResultOK;
}

constexpr uint8_t kMarkerStart = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kFirstRestart = 0xD0;
constexpr uint8_t kLastRestart = 0xD7;
constexpr uint8_t kTemporary = 0x01;

bool isRestart(uint8_t marker) {
    return marker >= kFirstRestart && marker <= kLastRestart;
}

}  // namespace

// ---- the cost of a file ----

bool nimageJPEGSizeFitsFile(uint64_t fileLength, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return false;
    const int64_t pixels = width * height;  // both sides are 16-bit in the file
    const uint64_t allowed =
        std::max<uint64_t>(kNImageJPEGFreePixels, fileLength * kNImageJPEGMaxPixelsPerByte);
    return uint64_t(pixels) <= allowed;
}

bool nimageJPEGScansFitFile(uint64_t fileLength, int64_t pixels, int64_t scans) {
    if (scans > kNImageJPEGMaxScans) return false;
    if (pixels <= 0 || scans <= 0) return true;
    const uint64_t allowed =
        std::max<uint64_t>(kNImageJPEGFreeScanPixels, fileLength * kNImageJPEGScanPixelsPerByte);
    return uint64_t(pixels) * uint64_t(scans) <= allowed;
}

int64_t nimageJPEGScanCount(const uint8_t* bytes, uint64_t length) {
    if (!bytes || length < 2 || bytes[0] != kMarkerStart || bytes[1] != kStartOfImage) return 0;
    int64_t scans = 0;
    uint64_t at = 2;
    while (at + 1 < length) {
        if (bytes[at] != kMarkerStart) break;
        const uint8_t marker = bytes[at + 1];
        if (marker == kMarkerStart) {  // a fill byte before the marker
            ++at;
            continue;
        }
        if (marker == JPEG_EOI) break;
        if (isRestart(marker) || marker == kTemporary) {  // markers without a segment
            at += 2;
            continue;
        }
        if (at + 3 >= length) break;
        const uint64_t segment = uint64_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (segment < 2) break;
        at += 2 + segment;
        if (marker != kStartOfScan) continue;
        ++scans;
        // The coded data runs to the next marker that is neither a stuffed zero nor a restart.
        while (at + 1 < length &&
               !(bytes[at] == kMarkerStart && bytes[at + 1] != 0 && !isRestart(bytes[at + 1])))
            ++at;
    }
    return scans;
}

// ---- the encoder ----

void* NImageEncoderJPEG::cast(const char* token) {
    N_CAST_AS(NImageEncoderJPEG)
    N_CAST_AS(MImageEncoderQuality)
    return NImageEncoder::cast(token);
}

NResult NImageEncoderJPEG::encodeBitmap(NBitmap* bitmap, NMutableData* output) {
    if (!bitmap || !output) return NResultFail;
    bitmap->lockPixels();
    NIntSize size = bitmap->size();
    int64_t bytesPerPixel = bitmap->bytesPerPixel();
    bool valid = bitmap->pixelData() && size.width > 0 && size.height > 0 &&
                 size.width <= JPEG_MAX_DIMENSION && size.height <= JPEG_MAX_DIMENSION &&
                 (bytesPerPixel == 2 || bytesPerPixel == kJPEGBytesPerPixel) &&
                 bitmap->bytesPerRow() >= size.width * bytesPerPixel;
    NResult result = NResultFail;
    if (valid) {
        JpegWrite write{};
        write.output = output;
        write.bitmap = bitmap;
        write.canvas = NBitmapCanvas::canvasWithBitmap(bitmap);
        write.info.client_data = &write;
        write.line.resize(size_t(size.width) * kJPEGBytesPerPixel);
        write.destination.init_destination = &initDestination;
        write.destination.empty_output_buffer = &emptyOutputBuffer;
        write.destination.term_destination = &termDestination;
        installErrors(&write.errors, reinterpret_cast<j_common_ptr>(&write.info));
        float quality = quality_ >= 0 ? std::min(quality_, 1.0f) : 0.0f;  // NaN too
        result = compress(&write, int(quality * kQualityScale));
        jpeg_destroy_compress(&write.info);
        if (result.failed()) output->resize(0);
    }
    bitmap->unlockPixels();
    return result;
}

// ---- the decoder ----

void* NImageDecoderJPEG::cast(const char* token) {
    N_CAST_AS(NImageDecoderJPEG)
    return NImageDecoder::cast(token);
}

NResult NImageDecoderJPEG::decodeData(NData* data, NBitmap* bitmap) {
    if (!data || !bitmap) return NResultFail;
    if (data->length() < kJFIFMinimumLength || std::memcmp(data->bytes() + kJFIFOffset, "JFIF", 4) != 0)
        return NResultFail;
    JpegRead read{};
    read.bitmap = bitmap;
    read.canvas = NBitmapCanvas::canvasWithBitmap(bitmap);
    installErrors(&read.errors, reinterpret_cast<j_common_ptr>(&read.info));
    NResult result = decompress(&read, data);
    jpeg_destroy_decompress(&read.info);
    if (read.locked) bitmap->unlockPixels();
    if (result.failed())
        nlog(kDecoderTag, this, kNLogLevelDebug, "refused the image [%s].", read.errors.message);
    return result;
}
