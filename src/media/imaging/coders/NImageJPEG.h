// JPEG over libjpeg(-turbo).
//
// `NImageEncoderJPEG` is registered under "NImageEncoder" for NImageFormatJPEG (quality 0.7 unless
// set). Picture rows are fed straight from 32-bit bitmaps, read in the bitmap's own byte order, so
// RGBA32 and BGRA32 bitmaps both come out in their true colours; 16-bit bitmaps are widened a row at
// a time.
//
// `NImageDecoderJPEG` is not registered (the Qt-backed decoder reads JPEG for the decoder chain); it
// reads JFIF files into bitmaps of any format. Corrupt or hostile input gives NResultFail: libjpeg's
// errors return here, a file that ends early ends its picture, and sizes beyond
// kNImageDecodeMaxPixels are refused before the bitmap is sized.
//
// Decoding may not cost out of all proportion to the file. A file that ends early, or a progressive
// file of scans without data, makes libjpeg fill in a whole picture from a few bytes, and each scan is
// a pass over all of it. So a picture may have at most kNImageJPEGMaxPixelsPerByte pixels per byte of
// its file (Huffman-coded files cannot pass 512, a bit per 8 × 8 block; an arithmetic-coded picture of
// one flat colour can, and is refused), and its scans may pass over at most
// kNImageJPEGScanPixelsPerByte pixels per byte in all (each scan counted as a pass over the whole
// picture), and at most kNImageJPEGMaxScans; small pictures are always allowed a few passes. The
// libjpeg decoder checks the scans through libjpeg's progress monitor as they come; the Qt-backed
// decoder, which cannot watch Qt's reader, counts them in the file first (nimageJPEGScanCount).
#pragma once

#include <cstdint>

#include "media/imaging/coders/NImageCoder.h"

// The most pixels a JPEG picture may have per byte of its file, and the count always allowed.
constexpr int64_t kNImageJPEGMaxPixelsPerByte = 1024;
constexpr int64_t kNImageJPEGFreePixels = int64_t(1) << 20;
// The most scans a file may have, and the pixels its scans may pass over in all: per byte of the
// file, and the count always allowed.
constexpr int64_t kNImageJPEGMaxScans = 256;
constexpr int64_t kNImageJPEGScanPixelsPerByte = 16384;
constexpr int64_t kNImageJPEGFreeScanPixels = int64_t(1) << 24;

// True when a JPEG file of `fileLength` bytes may hold a picture of width × height (both positive).
bool nimageJPEGSizeFitsFile(uint64_t fileLength, int64_t width, int64_t height);
// True when `scans` scans over a picture of `pixels` pixels fit a file of `fileLength` bytes.
bool nimageJPEGScansFitFile(uint64_t fileLength, int64_t pixels, int64_t scans);
// The scans (start-of-scan markers) of a JPEG file, found by walking its marker segments and skipping
// the coded data between them; the walk stops at the end of the picture, the end of the bytes, or
// anything that is no marker (what the file holds past that is the decoder's business).
int64_t nimageJPEGScanCount(const uint8_t* bytes, uint64_t length);

class NImageEncoderJPEG : public NImageEncoder, public MImageEncoderQuality {
    N_OBJECT(NImageEncoderJPEG)

public:
    static constexpr float kDefaultQuality = 0.7f;

    NImageEncoderJPEG() = default;

    // Answers NImageEncoderJPEG, NImageEncoder, and MImageEncoderQuality for the quality interface.
    void* cast(const char* token) override;
    // NResultFail without a bitmap, output or pixels, or when libjpeg fails.
    NResult encodeBitmap(NBitmap* bitmap, NMutableData* output) override;
    bool handlesFormat(int32_t format) override { return format == NImageFormatJPEG; }
    // 0 to 1; libjpeg's quality is the truncated hundredfold.
    void setQuality(float quality) override { quality_ = quality; }
    float quality() const { return quality_; }

private:
    float quality_ = kDefaultQuality;
};

class NImageDecoderJPEG : public NImageDecoder {
    N_OBJECT(NImageDecoderJPEG)

public:
    NImageDecoderJPEG() = default;

    void* cast(const char* token) override;
    // Only JFIF files (at least 10 bytes, "JFIF" at byte 6); grey and colour pictures, written with
    // the canvas into the bitmap's format.
    NResult decodeData(NData* data, NBitmap* bitmap) override;
};
