#include "rfb/decoders/RFBDecoder.h"

#include "renderer_api/MQDPFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBNetworkSource.h"

RFBDecoder::~RFBDecoder() = default;

void* RFBDecoder::cast(const char* token) {
    N_CAST_AS(RFBDecoder)
    return NObject::cast(token);
}

NResult RFBDecoder::decodeRect8(NIntRect) {
    return NResultFBUnsupportedColorDepth;
}

NResult RFBDecoder::decodeRect16(NIntRect) {
    return NResultFBUnsupportedColorDepth;
}

NResult RFBDecoder::decodeRect32(NIntRect) {
    return NResultFBUnsupportedColorDepth;
}

NResult RFBDecoder::setupWithSource(RFBNetworkSource* source, MQDPFrameBufferLayer* layer) {
    source_ = NRef<RFBNetworkSource>(source);
    layer_ = NRef<MQDPFrameBufferLayer>(layer);
    frameBuffer_ = layer ? layer->frameBuffer() : nullptr;
    return NResultOK;
}

NResult RFBDecoder::decodeRect(NIntRect rect, const RFBPixelFormat& format) {
    switch (format.bitsPerPixel) {
        case 8:
            return decodeRect8(rect);
        case 16:
            return decodeRect16(rect);
        case 32:
            return decodeRect32(rect);
        default:
            return NResultFBUnsupportedColorDepth;
    }
}

uint8_t* RFBDecoder::readIntoNetworkBuffer(uint64_t length, NResult* result) {
    *result = source_->ensureNetworkBuffer(length);
    if (result->failed()) return nullptr;
    *result = source_->readExactly(source_->networkBuffer(), length);
    return result->failed() ? nullptr : source_->networkBuffer();
}
