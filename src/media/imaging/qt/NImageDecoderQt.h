// The Qt-backed image decoder, second in the "NImageDecoder" chain: whatever Qt's image readers know
// (JPEG, GIF, BMP, TIFF, WebP and more with Debian's qt5-image-formats-plugins; PNG too, for the
// 16-bit bitmaps the PNG decoder leaves to it). Pixels arrive with straight (not premultiplied) alpha
// in the byte order of the bitmap's format: RGBA32 as R, G, B, A, BGRA32 as B, G, R, A, RGB565 as
// 5-6-5 words. RGB555 bitmaps are refused.
//
// Hostile input gives NResultFail: the picture's size must be known from its header and within
// kNImageDecodeMaxPixels before it is read, so no reader allocates for a size nobody checked. A JPEG
// must also fit its file's size, scans included (NImageJPEG.h), before Qt's reader starts on it.
#pragma once

#include "media/imaging/coders/NImageCoder.h"

class NImageDecoderQt : public NImageDecoder {
    N_OBJECT(NImageDecoderQt)

public:
    NImageDecoderQt();

    void* cast(const char* token) override;
    NResult decodeData(NData* data, NBitmap* bitmap) override;
};

// Qt's imaging, looked at once for the process (a class-factory singleton that the decoder's creation
// makes sure of): a debug line names the formats Qt's readers know, and a warning names each format
// the decoder chain is meant to read (JPEG, GIF, BMP, TIFF) for which no reader is installed.
class NImagingInitializerQt : public NObject {
    N_OBJECT(NImagingInitializerQt)

public:
    NImagingInitializerQt();

    // True when Qt has a reader for every format the decoder chain is meant to read.
    bool hasExpectedReaders() const { return hasExpectedReaders_; }

    void* cast(const char* token) override;

    // Makes sure the singleton exists.
    static void ensure();

private:
    bool hasExpectedReaders_ = true;
};
