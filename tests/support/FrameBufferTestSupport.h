// A remote screen's frame buffer of one colour, for the tests that draw layers and read them back.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "foundation/core/NLock.h"
#include "renderer_api/RFBFramebuffer.h"
#include "support/NGLPixelFixture.h"

// Fills a w × h RGBA frame buffer with `colour` and marks all of it changed (the caller holds its lock).
inline void fillFrameBuffer(RFBFramebuffer* frameBuffer, int w, int h, testgl::PixelRGBA colour) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = frameBuffer->pixelData() + y * frameBuffer->bytesPerRow() + x * 4;
            for (size_t k = 0; k < 4; ++k) p[k] = uint8_t(colour[k]);
        }
    frameBuffer->addDirtyRect(NIntRect{{0, 0}, {w, h}});
}

// A w × h RGBA frame buffer filled with `colour`, all of it marked changed.
inline NRef<RFBFramebuffer> solidFrameBuffer(int w, int h, testgl::PixelRGBA colour) {
    NRef<RFBFramebuffer> frameBuffer = nnew<RFBFramebuffer>();
    frameBuffer->setInternalFormat(NBitmapFormatRGBA32);
    EXPECT_EQ(frameBuffer->setPhysicalSize(NIntSize{w, h}), NResultOK);
    NLockGuard hold(frameBuffer->lock());
    fillFrameBuffer(frameBuffer.get(), w, h, colour);
    return frameBuffer;
}
