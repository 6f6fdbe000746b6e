// The layer that shows a VNC session's frame buffer, and a plain renderer holder that keeps the
// layers and rectangles it is given (for tests and headless sessions; the remote-screen views bring
// their own holder).
//
// Threads: any thread. The layer guards its rectangles and counters with a lock of its own, taken
// inside each operation and never held while it calls out; the frame buffer guards its pixels and
// changes with its own lock. The holder guards its fields with its own lock.
#pragma once

#include <cstdint>

#include "foundation/core/NLock.h"
#include "renderer_api/MQDPFrameBufferLayer.h"
#include "renderer_api/MQDPRenderer.h"

class NMutableArray;

class RFBFrameBufferLayer : public NObject, public MQDPFrameBufferLayer {
    N_OBJECT(RFBFrameBufferLayer)
public:
    RFBFrameBufferLayer();
    // A layer over a frame buffer its owner already holds (a new one when null).
    explicit RFBFrameBufferLayer(RFBFramebuffer* frameBuffer);
    void* cast(const char* token) override;

    NRef<RFBFramebuffer> frameBuffer() override;
    NIntRect sourceRect() override;
    void setSourceRect(NIntRect rect) override;
    NIntRect displayRect() override;
    void setDisplayRect(NIntRect rect) override;
    void setContentRect(int64_t x, int64_t y, int64_t width, int64_t height) override;
    void setDisplayIdAndOrder(int32_t displayId, uint64_t displayOrder) override;
    // The display id and order last set (0 and the largest order before any).
    int32_t displayId();
    uint64_t displayOrder();
    // The content rectangle last set, and how many times it was set (the renderer redraws on a change).
    NIntRect contentRect();
    uint64_t contentRectChanges();
    // Nobody draws this layer: finished updates are only counted (a headless owner can read how many).
    void updateFinished() override;
    uint64_t finishedUpdates();

protected:
    ~RFBFrameBufferLayer() override = default;

private:
    NRecursiveLock lock_;
    const NRef<RFBFramebuffer> frameBuffer_;  // set once, at construction
    NIntRect source_{{0, 0}, {0, 0}};
    NIntRect display_{{0, 0}, {0, 0}};
    NIntRect content_{{0, 0}, {0, 0}};
    uint64_t contentChanges_ = 0;
    uint64_t finishedUpdates_ = 0;
    int32_t displayId_ = 0;
    uint64_t displayOrder_ = UINT64_MAX;
};

class RFBFrameBufferHolder : public NObject, public MQDPRenderer {
    N_OBJECT(RFBFrameBufferHolder)
public:
    RFBFrameBufferHolder();
    void* cast(const char* token) override;

    bool isSingleView() override;
    void setSingleView(bool single) override;
    void addLayer(NObject* layer) override;
    void removeLayer(NObject* layer) override;
    void removeAllLayers() override;
    NRef<NArray> layers() override;
    NRect desktopRect() override;
    NIntRect frameBufferRect() override;
    void setFrameBufferRect(NIntRect rect) override;
    NIntRect contentRect() override;
    void setContentRect(NIntRect rect) override;

    // The frame buffer of the first frame-buffer layer shown; null without one.
    NRef<RFBFramebuffer> shownFrameBuffer();

protected:
    ~RFBFrameBufferHolder() override = default;

private:
    NRecursiveLock lock_;
    NRef<NMutableArray> layers_;
    bool singleView_ = true;
    NIntRect frameBufferRect_{{0, 0}, {0, 0}};
    NIntRect contentRect_{{0, 0}, {0, 0}};
};
