// Tight (encoding 7): per rectangle a control byte that may reset any of four zlib streams and then
// picks a solid fill, a JPEG picture, or pixel data (copy, palette or gradient filtered) that comes
// raw when short and otherwise through one of the four streams. Compressed bytes are read in chunks
// and inflated, filtered and drawn a batch of rows at a time, so a rectangle of any size costs a fixed
// amount of memory. A compressed length beyond what the rows can take is refused before it is read,
// and inflating stops at the first byte beyond the last row (so a zlib bomb costs one batch); a JPEG
// picture larger than the frame buffer is refused before it is decoded. Every drawing goes through
// the frame buffer's clipped operations.
#pragma once

#include <cstdint>
#include <vector>

#include "rfb/decoders/RFBDecoder.h"

class NZLibHelper;

class RFBDecoderTight : public RFBDecoder {
    N_OBJECT(RFBDecoderTight)
public:
    // The most a rectangle's working buffers take (raw rows and converted pixels together).
    static constexpr uint64_t kBudget = 409600;

    RFBDecoderTight();
    void* cast(const char* token) override;

    NResult setupWithSource(RFBNetworkSource* source, MQDPFrameBufferLayer* layer) override;
    NResult decodeRect(NIntRect rect, const RFBPixelFormat& format) override;

protected:
    ~RFBDecoderTight() override;

private:
    enum class Filter { Copy, Palette, Gradient16, Gradient24 };

    NResult readCompactLength(uint64_t* length);
    // One TPIXEL from the network as an RGBA-order value.
    NResult readTPixel(uint32_t* pixel);
    uint32_t convert(const uint8_t* p) const;
    NResult decodeFill(NIntRect rect);
    NResult decodeJPEG(NIntRect rect);
    NResult readFilter(uint8_t control, uint32_t* bitsPerPixel);
    NResult decodeBasic(NIntRect rect, uint8_t control);
    NResult decodeCompressed(NIntRect rect, uint32_t stream, uint64_t rowBytes);
    // Filters and draws the whole rows of the raw buffer (rows from row `*done` of the rectangle on),
    // moving an incomplete row to the buffer's start: its length in *kept.
    void drawRows(NIntRect rect, uint64_t rowBytes, uint64_t filled, int64_t* done, uint64_t* kept);
    void filterRows(const uint8_t* raw, uint32_t* out, int64_t rows, int64_t width, uint64_t rowBytes);
    void gradient24Row(const uint8_t* raw, uint32_t* out, int64_t width);
    void gradient16Row(const uint8_t* raw, uint32_t* out, int64_t width);

    NRef<NZLibHelper> streams_[4];
    std::vector<uint8_t> input_;
    uint32_t tpixelSize_ = 32;
    bool is555_ = false;
    uint32_t paletteSize_ = 0;
    uint32_t palette_[256] = {};
    std::vector<uint16_t> previousRow_;
    std::vector<uint16_t> currentRow_;
    bool jpegNoted_ = false;
    bool tooManyRows_ = false;
    Filter filter_ = Filter::Copy;
};
