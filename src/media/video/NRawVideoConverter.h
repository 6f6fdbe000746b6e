// The raw video converter: decoded 8-bit YUV pictures from one memory layout into another.
//
// Layouts (media formats):
// - planar 4:2:0 (kNMediaFormatYV12, 300): a Y plane and U and V planes of half width and half height
//   (rounded up), each placed by an offset from the buffer's start and a pitch in bytes;
// - packed 4:2:2 "2VUY" (kNMediaFormat2VUY, 301): one 32-bit word per two pixels, bytes in memory U,
//   Y0, V, Y1; one chroma pair serves two horizontal pixels. Going from 4:2:0, both rows of a pair
//   share the chroma row; going to 4:2:0, the second row of each pair gives the chroma;
// - an interleaved chroma plane (U, V, U, V, ...), split into two planes;
// - 16-bit (RGB565) and 32-bit (BGRX, RGBX) RGB from planar 4:2:0, with the video-range integer
//   matrix: c = (Y - 16) * 256, red = c + 292 (V - 128), green = c - 100 (U - 128) - 148 (V - 128),
//   blue = c + 519 (U - 128), each clamped at 0 and at its field's maximum after the shift.
//
// The pixel operations are pure and take plain pointers; the caller guarantees the planes. An odd
// width's last pixel uses the chroma column after the last pair; in 2VUY its word repeats its Y.
// `convert` works on samples and checks that the source buffer holds the planes its type describes.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NMediaSample;
class NMediaType;

class NRawVideoConverter : public NObject {
    N_OBJECT(NRawVideoConverter)
public:
    NRawVideoConverter() = default;

    // The first class-factory implementation registered under "NRawVideoConverter", or a new plain
    // converter when there is none.
    static NRef<NRawVideoConverter> create();

    void* cast(const char* token) override;

    // Source words (pitch in bytes) into a planar picture at `destination`: the Y plane at yOffset
    // with yPitch, the U and V planes at uOffset and vOffset with chromaPitch.
    virtual void convert2VUYToPlanar(const uint32_t* source, int32_t sourcePitch, int32_t width,
                                     int32_t height, int32_t yOffset, int32_t yPitch, int32_t uOffset,
                                     int32_t vOffset, int32_t chromaPitch, uint8_t* destination);
    // Three planes into 2VUY words, destinationPitch bytes a row.
    virtual void convertPlanarTo2VUY(int32_t width, int32_t height, const uint8_t* y, int32_t yPitch,
                                     const uint8_t* u, const uint8_t* v, int32_t chromaPitch,
                                     uint32_t* destination, int32_t destinationPitch);
    // An interleaved chroma plane of (height + 1) / 2 rows into U and V planes of destinationPitch.
    virtual void splitInterleavedChroma(const uint8_t* interleaved, int32_t pitch, int32_t width,
                                        int32_t height, uint8_t* u, uint8_t* v, int32_t destinationPitch);
    // Planar 4:2:0 into RGB, pixels following each other without row padding.
    virtual void convertPlanarToRGB565(const uint8_t* base, int32_t width, int32_t height, int32_t yOffset,
                                       int32_t yPitch, int32_t uOffset, int32_t vOffset, int32_t chromaPitch,
                                       uint16_t* destination);
    virtual void convertPlanarToBGRX(const uint8_t* base, int32_t width, int32_t height, int32_t yOffset,
                                     int32_t yPitch, int32_t uOffset, int32_t vOffset, int32_t chromaPitch,
                                     uint32_t* destination);
    virtual void convertPlanarToRGBX(const uint8_t* base, int32_t width, int32_t height, int32_t yOffset,
                                     int32_t yPitch, int32_t uOffset, int32_t vOffset, int32_t chromaPitch,
                                     uint32_t* destination);

    // For a source of format 301 a new video type of 300, for 300 one of 301; both types are kept for
    // `convert`. Any other format (or none) answers null and keeps nothing.
    virtual NRef<NMediaType> outputTypeForSourceType(NMediaType* type);
    // The sample in the kept output layout: a new sample without time and flags 0, or null when no
    // source type is kept, the sizes are not positive or the buffer does not hold the source planes.
    NRef<NMediaSample> convert(NMediaSample* sample);

    NMediaType* sourceType() const { return sourceType_.get(); }
    NMediaType* outputType() const { return outputType_.get(); }

protected:
    ~NRawVideoConverter() override = default;

private:
    NRef<NMediaSample> convert2VUYSample(NMediaSample* sample);
    NRef<NMediaSample> convertPlanarSample(NMediaSample* sample);

    NRef<NMediaType> sourceType_;
    NRef<NMediaType> outputType_;
};
