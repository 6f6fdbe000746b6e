// Helpers the simple decoders share: a pixel of 1, 2 or 4 wire bytes handed to the frame buffer's
// fill or put of that size, and the subrectangle list of RRE and CoRRE. Pixels arrive in the byte
// order of the connection's pixel format (always little-endian) and go to the frame buffer as they are.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NResult.h"
#include "renderer_api/RFBFramebuffer.h"

class RFBNetworkSource;

inline void rfbFillWithPixel(RFBFramebuffer* frameBuffer, const uint8_t* pixel, uint32_t bytesPerPixel,
                             NIntRect rect) {
    if (bytesPerPixel == 4) {
        uint32_t value;
        std::memcpy(&value, pixel, 4);
        frameBuffer->fillRect32(&value, rect);
    } else if (bytesPerPixel == 2) {
        uint16_t value;
        std::memcpy(&value, pixel, 2);
        frameBuffer->fillRect16(&value, rect);
    } else {
        frameBuffer->fillRect8(pixel, rect);
    }
}

inline void rfbPutPixels(RFBFramebuffer* frameBuffer, const uint8_t* pixels, uint32_t bytesPerPixel,
                         NIntRect rect) {
    if (bytesPerPixel == 4) {
        frameBuffer->putPixels32(pixels, rect);
    } else if (bytesPerPixel == 2) {
        frameBuffer->putPixels16(pixels, rect);
    } else {
        frameBuffer->putPixels8(pixels, rect);
    }
}

// Paints the pixels of one small area (a Hextile tile) straight into the frame buffer's memory when
// the wire pixels have the bitmap's own size (which the frame buffer stores unchanged), holding the
// frame buffer's lock for the painter's life; otherwise through the frame buffer's operations. Every
// write is clipped to the bitmap.
class RFBTilePainter {
public:
    RFBTilePainter(RFBFramebuffer* frameBuffer, uint32_t bytesPerPixel);
    ~RFBTilePainter();
    RFBTilePainter(const RFBTilePainter&) = delete;
    RFBTilePainter& operator=(const RFBTilePainter&) = delete;

    void fill(const uint8_t* pixel, NIntRect rect) {
        if (!direct_) {
            rfbFillWithPixel(frameBuffer_, pixel, bytesPerPixel_, rect);
            return;
        }
        NIntRect c = clip(rect);
        uint8_t* row = base_ + c.origin.y * bytesPerRow_ + c.origin.x * bytesPerPixel_;
        if (bytesPerPixel_ == 4) {
            uint32_t value;
            std::memcpy(&value, pixel, 4);
            for (int64_t y = 0; y < c.size.height; ++y, row += bytesPerRow_) {
                auto* out = reinterpret_cast<uint32_t*>(row);
                for (int64_t x = 0; x < c.size.width; ++x) out[x] = value;
            }
        } else {
            uint16_t value;
            std::memcpy(&value, pixel, 2);
            for (int64_t y = 0; y < c.size.height; ++y, row += bytesPerRow_) {
                auto* out = reinterpret_cast<uint16_t*>(row);
                for (int64_t x = 0; x < c.size.width; ++x) out[x] = value;
            }
        }
    }
    // Rows of rect.size.width pixels.
    void put(const uint8_t* pixels, NIntRect rect);

private:
    // The part of the rectangle inside the bitmap (width or height 0 when none).
    NIntRect clip(NIntRect rect) const {
        int64_t x0 = rect.origin.x < 0 ? 0 : rect.origin.x, y0 = rect.origin.y < 0 ? 0 : rect.origin.y;
        int64_t x1 = rect.origin.x + rect.size.width, y1 = rect.origin.y + rect.size.height;
        if (x1 > size_.width) x1 = size_.width;
        if (y1 > size_.height) y1 = size_.height;
        if (x1 <= x0 || y1 <= y0)
            return NIntRect{{x0 < size_.width ? x0 : 0, y0 < size_.height ? y0 : 0}, {0, 0}};
        return NIntRect{{x0, y0}, {x1 - x0, y1 - y0}};
    }

    RFBFramebuffer* frameBuffer_;
    uint32_t bytesPerPixel_;
    bool direct_ = false;
    uint8_t* base_ = nullptr;
    int64_t bytesPerRow_ = 0;
    NIntSize size_{0, 0};
};

// RRE (compact false: 16-bit subrectangle fields) and CoRRE (compact true: 8-bit fields): the count,
// the background filling the rectangle, then every subrectangle in the order received, read in
// batches (so a count of any size needs a small buffer only). A count above the rectangle's pixel
// count is NResultFBInvalidMessageFormat before anything is read or drawn.
NResult rfbDecodeSubrectangles(RFBNetworkSource* source, RFBFramebuffer* frameBuffer, NIntRect rect,
                               uint32_t bytesPerPixel, bool compact);
