// Video layers: a remote display shown from decoded video samples through a video sprite
// (NGLVideoSprite), and the variant that also lays the alpha channel of a frame buffer over the video.
//
//   QDGLVideoLayer       samples from the session's decoding thread (pushSample); before the holder
//                        asks for the sprite, at most kQDGLVideoLayerQueueLimit samples wait in a queue
//                        (the oldest goes first) and the new sprite gets them in order
//   QDGLVideoAlphaLayer  a video layer with an alpha frame buffer: while the sprite's alpha flag (its
//                        key 24) is set and the frame buffer has a frame, each pass hands the sprite the
//                        changed part of the alpha plane, or all of it when the sprite's plane has
//                        another size
//
// The source rectangle is the part of the sample shown; the render pass writes it into the sprite's
// crop rectangle (key 23). The alpha plane is the frame buffer's (0, 0, source width, source height),
// cut to the frame buffer: a source rectangle larger than the frame buffer never reads past its pixels.
//
// Threading and lock order: pushSample on any thread; with a sprite it takes the render manager's lock
// before the layer's (the order of sprite creation and of the render pass), and then, with both left,
// asks the manager for a frame, so that a sample is shown when it arrives rather than at the view's
// next timer tick. The holder's side
// (spriteWithRenderManager, needsUpdate, update, setAlphaMode, invalidateContent) on the render pass.
// A layer's lock comes before its alpha frame buffer's lock.
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/containers/NGeometry.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer_api/MQDPVideoLayer.h"

class NGLVideoSprite;
class NMediaSample;
class RFBFramebuffer;

constexpr size_t kQDGLVideoLayerQueueLimit = 20;

class QDGLVideoLayer : public QDGLLayer, public MQDPVideoLayer {
    N_OBJECT(QDGLVideoLayer)
public:
    static NRef<QDGLVideoLayer> layer();
    void* cast(const char* token) override;

    // ---- MQDPVideoLayer ----
    void pushSample(int32_t* status, NMediaSample* sample, NIntRect sourceRect) override;
    NIntRect displayRect() override { return positionRect(); }
    void setDisplayRect(NIntRect rect) override { setPositionRect(rect); }
    void setDisplayIdAndOrder(int32_t displayId, uint64_t displayOrder) override;

    // ---- the holder's side ----
    // The video sprite for the manager's context, made on the first call and handed the queued samples;
    // null when no video sprite draws in that context.
    NRef<NGLSprite> spriteWithRenderManager(NGLRenderManager* manager) override;
    NRef<NGLSprite> sprite() override;
    // A sample has arrived.
    bool hasContent() override;
    bool needsUpdate() override;
    void update(uint32_t* flags) override;
    void setTextureFilter(int32_t mode) override;
    // Stores the mode as the sprite's alpha flag (key 24).
    void setAlphaMode(uint8_t mode) override;
    // The sprite drops its device objects; the next sample builds them again.
    void invalidateContent() override;

    NRef<NGLVideoSprite> videoSprite();
    // Samples waiting for the sprite (0 once it exists).
    size_t queuedSampleCount();

protected:
    QDGLVideoLayer() = default;
    ~QDGLVideoLayer() override;
    // The video steps of a pass (the lock held).
    void updateVideo();

    NGLVideoSprite* videoSprite_ = nullptr;  // retained
    std::deque<NRef<NMediaSample>> sampleQueue_;
    bool hasSample_ = false;
};

class QDGLVideoAlphaLayer : public QDGLVideoLayer, public MQDPVideoAlphaLayer {
    N_OBJECT(QDGLVideoAlphaLayer)
public:
    static NRef<QDGLVideoAlphaLayer> layerWithSource(RFBFramebuffer* alphaSource);
    void* cast(const char* token) override;

    NRef<RFBFramebuffer> alphaSource() override;
    bool needsUpdate() override;
    void update(uint32_t* flags) override;

    // What a pass uploads of the alpha plane: the plane is (0, 0, planeSize) cut to the frame buffer's
    // size; a partial upload takes the dirty rectangle inside it. An empty result uploads nothing.
    static NIntRect alphaUploadRect(NIntSize planeSize, NIntSize frameBufferSize, NIntRect dirty,
                                    bool partial);

protected:
    QDGLVideoAlphaLayer() = default;
    ~QDGLVideoAlphaLayer() override;

private:
    RFBFramebuffer* alphaSource_ = nullptr;  // retained
    bool alphaDue_ = false;
};
