// Thumbnails: a bitmap (or a rectangle of it) scaled into a box with the canvas's interpolated
// scaling, in one of four modes, and encoded with the encoder the thumbnailer was made with.
//
// The work bitmap is a generic bitmap of the source's pixel format (scaling works within one format),
// kept between calls and made anew when a source of another format comes. One thread at a time.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"

class NBitmap;
class NData;
class NImageEncoder;

enum NThumbnailerMode : int32_t {
    // The box; the source cropped to the box's aspect around its centre, scaled to fill it.
    NThumbnailerModeAspectFill = 0,
    // The box; the source scaled to fit and centred, the bands around it filled with the fill pixel.
    NThumbnailerModeAspectFitPadded = 1,
    // The box; the source scaled to it, its aspect not kept.
    NThumbnailerModeStretch = 2,
    // The largest size of the source's aspect that fits the box.
    NThumbnailerModeAspectFit = 3,
};

class NThumbnailer : public NObject {
    N_OBJECT(NThumbnailer)

public:
    NThumbnailer(NIntSize box, NImageEncoder* encoder);
    static NRef<NThumbnailer> thumbnailerWithSize(NIntSize box, NImageEncoder* encoder);

    void* cast(const char* token) override;

    // The encoded thumbnail of the rectangle of `bitmap` (the part inside the bitmap counts), or none
    // when there is nothing to scale (no pixels, an empty rectangle or box) or encoding fails. The fill
    // pixel is canonical; modes other than 0, 2 and 3 pad.
    NRef<NData> thumbnailDataFromBitmapRect(NBitmap* bitmap, NIntRect rect, int32_t mode, uint32_t fillPixel);
    NRef<NData> thumbnailDataFromBitmap(NBitmap* bitmap, int32_t mode, uint32_t fillPixel);

    // (w, h) fitted into (W, H) keeping its aspect, truncating: (W, h × W ÷ w) when the size is wider
    // than the box, else (w × H ÷ h, H).
    static NIntSize fitSize(NIntSize size, NIntSize box);

    NIntSize boxSize() const { return box_; }
    // The work bitmap of the last thumbnail (none before the first).
    NBitmap* workBitmap() const { return work_.get(); }

protected:
    ~NThumbnailer() override;

private:
    // Scales the rectangle into the work bitmap by the mode.
    void drawThumbnail(NBitmap* source, NIntRect rect, int32_t mode, uint32_t fillPixel);

    NRef<NImageEncoder> encoder_;
    NIntSize box_;
    NRef<NBitmap> work_;
};
