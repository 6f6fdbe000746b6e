// A client after the handshake for the reader and decoder tests: the server's bytes written out in
// advance, the pixel format of `bits` sent, a frame buffer of the size, what the client writes kept,
// and readers of the frame buffer's pixels and of the bytes left unread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "RFBClientFixtures.h"
#include "RFBTestSupport.h"
#include "rfb/RFBNetworkSource.h"

namespace rfbfixtures {

struct ReaderRig : ClientRig {
    NRef<RecordingOutputStream> out = nnew<RecordingOutputStream>();

    ReaderRig(const Bytes& serverBytes, int64_t width, int64_t height, int32_t bits = 32) {
        connect(serverBytes, out.get());
        EXPECT_EQ(client->setPixelFormatForBpp(bits), NResultOK);
        prepareFrameBuffer(width, height, bits);
    }
    NResult read() {
        bool update = false, displayInfo = false;
        return client->readServerMessage(&update, &displayInfo);
    }
    // A BGRA32 pixel as 0xRRGGBB.
    uint32_t pixel32(int64_t x, int64_t y) {
        uint32_t v;
        std::memcpy(&v, frameBuffer()->pixelData() + y * frameBuffer()->bytesPerRow() + x * 4, 4);
        return v & 0x00FFFFFF;
    }
    uint16_t pixel16(int64_t x, int64_t y) {
        uint16_t v;
        std::memcpy(&v, frameBuffer()->pixelData() + y * frameBuffer()->bytesPerRow() + x * 2, 2);
        return v;
    }
    // The next unread server byte is `expected`: the reader kept the stream in step.
    void expectNextByte(uint8_t expected) {
        uint8_t next = 0;
        ASSERT_EQ(client->source()->readExactly(&next, 1), NResultOK);
        EXPECT_EQ(next, expected);
    }
};

}  // namespace rfbfixtures
