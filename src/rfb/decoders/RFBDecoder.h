// The common base of the rectangle decoders: one object per encoding and connection, prepared once
// with the connection's network source and frame-buffer layer, then asked to decode every rectangle
// of its encoding. A decoder reads exactly the rectangle's payload from the source and draws into the
// frame buffer (whose operations clip to the bitmap); it keeps state between rectangles only where
// its encoding needs it (the zlib streams and palettes of the compressed ones).
//
// Results: 0; the source's failure unchanged (the payload then is not wholly consumed);
// NResultFBUnsupportedColorDepth for a pixel size the decoder has no form for;
// NResultFBInvalidMessageFormat for a payload that makes no sense.
//
// Threads: the session's reader thread only, one rectangle at a time. New encodings add a subclass
// and a line in the factory (RFBDecoderFactory.h).
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "renderer_api/MQDPFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/RFBWire.h"

class RFBDecoder : public NObject {
    N_OBJECT(RFBDecoder)
public:
    void* cast(const char* token) override;

    // The per-depth steps; the base answers NResultFBUnsupportedColorDepth.
    virtual NResult decodeRect8(NIntRect rect);
    virtual NResult decodeRect16(NIntRect rect);
    virtual NResult decodeRect32(NIntRect rect);
    // Keeps the source and the layer (replacing earlier ones) and the layer's frame buffer.
    virtual NResult setupWithSource(RFBNetworkSource* source, MQDPFrameBufferLayer* layer);
    // One rectangle in the connection's current pixel format: the step of its bits per pixel
    // (8, 16 or 32); any other size is NResultFBUnsupportedColorDepth and nothing is read.
    virtual NResult decodeRect(NIntRect rect, const RFBPixelFormat& format);

protected:
    RFBDecoder() = default;
    ~RFBDecoder() override;

    RFBNetworkSource* source() const { return source_.get(); }
    RFBFramebuffer* frameBuffer() const { return frameBuffer_.get(); }
    MQDPFrameBufferLayer* layer() const { return layer_.get(); }

    // Reads `length` bytes into the network buffer (grown first): the buffer, or null with `result`
    // set to the failure.
    uint8_t* readIntoNetworkBuffer(uint64_t length, NResult* result);

private:
    NRef<RFBNetworkSource> source_;
    NRef<RFBFramebuffer> frameBuffer_;
    NRef<MQDPFrameBufferLayer> layer_;
};
