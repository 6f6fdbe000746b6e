// A session's side of the frame buffer for tests that run it against a reader on another thread: the
// same rectangles every run, and a stamp drawn into one and marked changed in each of the ways the
// sessions do it. Used by the frame buffer's own tests and by the renderer's.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NLock.h"
#include "renderer_api/RFBFramebuffer.h"

namespace fbchanges {

// How the writer puts a rectangle in and marks it changed.
enum class ChangeWriter {
    kMarkedAfterTheDrawing,  // drawn in one hold, marked in the next (the RFB reader after a decoder)
    kMarkedInTheSameHold,    // drawn and marked in one hold (the screen codecs)
    kThroughTheOperations,   // the frame buffer's own fill, then the mark (the simple decoders)
};

// Rectangles of 1 to 16 pixels a side inside `bounds`, from a small generator of its own.
class ChangeRectangles {
public:
    explicit ChangeRectangles(NIntSize bounds) : bounds_(bounds) {}
    NIntRect next() {
        const int64_t w = 1 + int64_t(draw() % 16), h = 1 + int64_t(draw() % 16);
        const int64_t x = int64_t(draw() % uint32_t(bounds_.width - w + 1));
        const int64_t y = int64_t(draw() % uint32_t(bounds_.height - h + 1));
        return NIntRect{{x, y}, {w, h}};
    }

private:
    uint32_t draw() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    NIntSize bounds_;
    uint32_t state_ = 12345;
};

// Draws the 32-bit `stamp` into every pixel of `rect` (a 32-bit frame buffer) and marks it changed.
inline void writeChange(RFBFramebuffer* frameBuffer, ChangeWriter writer, NIntRect rect, uint32_t stamp) {
    auto drawStamp = [&] {
        for (int64_t y = rect.origin.y; y < rect.origin.y + rect.size.height; ++y) {
            uint8_t* row = frameBuffer->pixelData() + y * frameBuffer->bytesPerRow() + rect.origin.x * 4;
            for (int64_t x = 0; x < rect.size.width; ++x) std::memcpy(row + x * 4, &stamp, 4);
        }
    };
    switch (writer) {
        case ChangeWriter::kMarkedAfterTheDrawing: {
            {
                NLockGuard hold(frameBuffer->lock());
                drawStamp();
            }
            frameBuffer->addDirtyRect(rect);
            break;
        }
        case ChangeWriter::kMarkedInTheSameHold: {
            NLockGuard hold(frameBuffer->lock());
            drawStamp();
            frameBuffer->addDirtyRect(rect);
            break;
        }
        case ChangeWriter::kThroughTheOperations:
            frameBuffer->fillRect32(&stamp, rect);
            frameBuffer->addDirtyRect(rect);
            break;
    }
}

}  // namespace fbchanges
