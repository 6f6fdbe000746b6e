// What the screen codec fuzz targets share: a remote-screen layer over a frame buffer, and the
// decoders' log tags muted.
#pragma once

#include <cstdint>

#include "foundation/NLogger.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"

// The session's frame-buffer layer over a frame buffer of the given format.
inline NRef<RFBFrameBufferLayer> fuzzLayer(int32_t format) {
    NRef<RFBFrameBufferLayer> layer = nnew<RFBFrameBufferLayer>();
    layer->frameBuffer()->setInternalFormat(format);
    return layer;
}

inline void fuzzMuteScreenCodecs() {
    static bool done = false;
    if (done) return;
    done = true;
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag : {"QDPNVSDecoder", "NVS_Huffman", "QDDecoderMVS", "RFBFramebuffer"})
        logger->muteModule(tag);
}

// The dirty rectangle lies inside the bitmap.
inline bool fuzzDirtyInside(RFBFramebuffer* fb) {
    NIntRect dirty = fb->dirtyRect();
    NIntSize size = fb->size();
    return !fb->hasDirtyRect() ||
           (dirty.origin.x >= 0 && dirty.origin.y >= 0 && dirty.origin.x + dirty.size.width <= size.width &&
            dirty.origin.y + dirty.size.height <= size.height);
}
