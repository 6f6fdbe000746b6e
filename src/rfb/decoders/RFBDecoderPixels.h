// Helpers the simple decoders share: a pixel of 1, 2 or 4 wire bytes handed to the frame buffer's
// fill or put of that size, and the subrectangle list of RRE and CoRRE. Pixels arrive in the byte
// order of the connection's pixel format (always little-endian) and go to the frame buffer as they are.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NResult.h"
#include "rfb/RFBFramebuffer.h"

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

// RRE (compact false: 16-bit subrectangle fields) and CoRRE (compact true: 8-bit fields): the count,
// the background filling the rectangle, then every subrectangle in the order received. The record
// bytes are computed in 64 bits; a list the network buffer cannot hold fails with NResultOverflow.
NResult rfbDecodeSubrectangles(RFBNetworkSource* source, RFBFramebuffer* frameBuffer, NIntRect rect,
                               uint32_t bytesPerPixel, bool compact);
