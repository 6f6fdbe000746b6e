// What the screen codec fuzz targets share: a remote-screen layer over a frame buffer, and the
// decoders' log tags muted.
#pragma once

#include <cstdint>

#include "foundation/NLogger.h"
#include "foundation/core/NLock.h"
#include "rfb/MQDPFrameBufferLayer.h"
#include "rfb/RFBFramebuffer.h"

class FuzzLayer : public NObject, public MQDPFrameBufferLayer {
    N_OBJECT(FuzzLayer)
public:
    explicit FuzzLayer(int32_t format) : frameBuffer_(nnew<RFBFramebuffer>()) {
        frameBuffer_->setInternalFormat(format);
    }
    void* cast(const char* token) override {
        N_CAST_AS(FuzzLayer)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDPFrameBufferLayer)
        return nullptr;
    }
    NRef<RFBFramebuffer> frameBuffer() override { return frameBuffer_; }
    NRecursiveLock& layerLock() override { return lock_; }
    NIntRect sourceRect() override { return source_; }
    void setSourceRect(NIntRect rect) override { source_ = rect; }
    NIntRect displayRect() override { return display_; }
    void setDisplayRect(NIntRect rect) override { display_ = rect; }
    void setContentRect(int64_t, int64_t, int64_t, int64_t) override {}

private:
    NRef<RFBFramebuffer> frameBuffer_;
    NRecursiveLock lock_;
    NIntRect source_{{0, 0}, {0, 0}};
    NIntRect display_{{0, 0}, {0, 0}};
};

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
