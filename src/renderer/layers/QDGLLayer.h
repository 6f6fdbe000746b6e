// Remote-screen layers: one remote display as a viewer shows it. A session makes a layer for each
// display it receives, fills it from its own thread and hands it to the renderer, whose layer holder
// (QDGLLayerHolder) asks it for a sprite, puts the sprite into the scene and, on each render pass, lets
// the layer bring the sprite up to date.
//
//   QDPLayer                    the abstract layer: the lock, display id and order, the rectangles
//   QDGLLayer                   the common part: rectangles, rotation, the shadow sprite
//   QDGLFrameBufferLayer        a rectangle of a frame buffer, through a QDGLTiledSprite
//   QDGLSharedFrameBufferLayer  a second view of another frame-buffer layer's frame buffer
//
// The source rectangle is the part of the source shown (source pixels); the position rectangle is
// where the display lies in the remote desktop (top-down, the holder's content-rectangle space). The
// rotation code: 0 none, 1 a quarter turn (+π/2), 2 a quarter turn the other way, 3 half a turn; it
// shows with the next position change.
//
// Threading: the producer side (rectangles, display id and order, update rectangles) from the
// sessions' threads, each operation taking the layer's lock inside (no session sees that lock); the
// frame buffer's pixels, frame-available flag and changed rectangles are the frame buffer's, under its
// own lock. The holder's side (spriteWithRenderManager, needsUpdate, update, filters, alpha mode,
// invalidateContent) on the render pass. Lock order: the render manager's lock before a layer's; a
// shared layer's lock before its owner's; a layer's lock before its frame buffer's. A pass takes the
// frame buffer's changes and uploads their pixels in one hold of the frame buffer's lock
// (QDGLTiledSprite::updateFromSource), so a change a session makes meanwhile is uploaded next pass.
#pragma once

#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "ngl/NGLMath.h"
#include "renderer_api/MQDPFrameBufferLayer.h"

class NBitmap;
class NGLRenderManager;
class NGLSprite;
class QDGLShadowSprite;
class QDGLTiledSprite;

enum : int32_t {
    kQDPLayerRotationNone = 0,
    kQDPLayerRotationQuarter = 1,
    kQDPLayerRotationQuarterBack = 2,
    kQDPLayerRotationHalf = 3,
};

// What a layer asks of the holder that shows it (QDGLLayerHolder): the content rectangle, as the
// render pass applied it.
class QDGLLayerHost {
public:
    virtual NIntRect appliedContentRect() const = 0;

protected:
    ~QDGLLayerHost() = default;
};

class QDPLayer : public NObject {
    N_OBJECT(QDPLayer)
public:
    void* cast(const char* token) override;

    virtual NIntRect sourceRect() = 0;
    virtual void setSourceRect(NIntRect rect) = 0;
    virtual NIntRect positionRect() = 0;
    virtual void setPositionRect(NIntRect rect) = 0;
    virtual int32_t rotation() = 0;
    virtual void setRotation(int32_t rotation) = 0;
    // The changed part of the source, replacing a queued one / added to it.
    virtual void setUpdateRect(NIntRect rect) = 0;
    virtual void addUpdateRect(NIntRect rect) = 0;

    NRecursiveLock& lock() { return lock_; }
    // Written by the session under the lock before it hands the layer over.
    int32_t displayId();
    void setDisplayId(int32_t displayId);
    // The holder shows the layer with the smallest order (unsigned) as the primary display.
    uint64_t displayOrder();
    void setDisplayOrder(uint64_t order);

protected:
    QDPLayer() = default;
    ~QDPLayer() override = default;

    NRecursiveLock lock_;
    int32_t displayId_ = 0;
    uint64_t displayOrder_ = std::numeric_limits<uint64_t>::max();  // none yet: never primary
};

class QDGLLayer : public QDPLayer {
    N_OBJECT(QDGLLayer)
public:
    void* cast(const char* token) override;

    NIntRect sourceRect() override;
    void setSourceRect(NIntRect rect) override;
    NIntRect positionRect() override;
    void setPositionRect(NIntRect rect) override;
    int32_t rotation() override;
    void setRotation(int32_t rotation) override;
    void setUpdateRect(NIntRect rect) override;
    void addUpdateRect(NIntRect rect) override;

    // ---- the holder's side (render pass) ----
    // The sprite for the manager, made on the first call (the manager's lock taken before the layer's).
    virtual NRef<NGLSprite> spriteWithRenderManager(NGLRenderManager* manager) = 0;
    virtual NRef<NGLSprite> sprite() = 0;
    virtual bool hasContent() = 0;
    virtual bool needsUpdate() = 0;
    // Brings the sprite up to date; may add layout bits to the pass's flags.
    virtual void update(uint32_t* flags);
    virtual void setTextureFilter(int32_t mode) = 0;
    virtual void setAlphaMode(uint8_t mode) = 0;
    // After the rendering device was reset: everything is uploaded again.
    virtual void invalidateContent();

    // The shadow drawn under the layer, made on the first call (null before the layer has a manager).
    NRef<QDGLShadowSprite> shadowSprite();
    void setShadowBitmap(NBitmap* bitmap);
    void setShadowVisible(bool visible);
    QDGLLayerHost* holder();
    void setHolder(QDGLLayerHost* holder);
    NGLRenderManager* layerRenderManager();

    // The layer's frame in the holder's scene (y up), from the holder's content rectangle.
    NRect frameInHolder();
    // The frame and the local transform the rotation gives for a frame in the holder.
    static void rotatedFrame(NRect frame, int32_t rotation, NRect* rotated, NGLMatrix4* transform,
                             bool* hasTransform);

protected:
    QDGLLayer() = default;
    ~QDGLLayer() override;
    // The rotated frame and transform into the sprite (render pass).
    void applyTransform(NGLSprite* sprite);
    // The unrotated frame into the shadow sprite.
    void updateShadowFrame();
    // Both rectangles have area and share some of it.
    static bool rectsOverlap(NIntRect a, NIntRect b);
    void setLayerRenderManager(NGLRenderManager* manager) { renderManager_ = manager; }

    NGLRenderManager* renderManager_ = nullptr;  // not retained: it outlives the scene
    QDGLLayerHost* holder_ = nullptr;            // not retained: set and cleared by the holder
    QDGLShadowSprite* shadowSprite_ = nullptr;   // retained
    NIntRect sourceRect_{{0, 0}, {0, 0}};
    NIntRect positionRect_{{0, 0}, {0, 0}};
    int32_t rotation_ = kQDPLayerRotationNone;
    bool sourceChanged_ = false;
    bool positionChanged_ = false;
};

class QDGLFrameBufferLayer : public QDGLLayer, public MQDPFrameBufferLayer {
    N_OBJECT(QDGLFrameBufferLayer)
public:
    static NRef<QDGLFrameBufferLayer> layerWithSource(RFBFramebuffer* frameBuffer);
    void* cast(const char* token) override;

    void setUpdateRect(NIntRect rect) override;
    void addUpdateRect(NIntRect rect) override;
    NRef<NGLSprite> spriteWithRenderManager(NGLRenderManager* manager) override;
    NRef<NGLSprite> sprite() override;
    // The frame buffer has a frame.
    bool hasContent() override;
    bool needsUpdate() override;
    void update(uint32_t* flags) override;
    void setTextureFilter(int32_t mode) override;
    // 0 opaque (the frame-buffer effect); 1 the frame buffer's own alpha (premultiplied).
    void setAlphaMode(uint8_t mode) override;
    void invalidateContent() override;

    // The frame buffer shown (the owner's for a shared layer).
    virtual NRef<RFBFramebuffer> frameBufferSource();
    NRef<QDGLTiledSprite> tiledSprite();

    // ---- what the sessions' clients and decoders ask (MQDPFrameBufferLayer) ----
    NRef<RFBFramebuffer> frameBuffer() override;
    NIntRect sourceRect() override { return QDGLLayer::sourceRect(); }
    void setSourceRect(NIntRect rect) override { QDGLLayer::setSourceRect(rect); }
    NIntRect displayRect() override { return positionRect(); }
    void setDisplayRect(NIntRect rect) override { setPositionRect(rect); }
    // The part of the frame buffer that holds the remote screen: what the layer shows.
    void setContentRect(int64_t x, int64_t y, int64_t width, int64_t height) override;
    void setDisplayIdAndOrder(int32_t displayId, uint64_t displayOrder) override;
    // Asks the render managers of the layer's sprite and of the shared layers' sprites (the views of
    // this frame buffer) for a frame; a layer not shown yet asks nothing. Called with no layer's lock held.
    void updateFinished() override;

protected:
    QDGLFrameBufferLayer() = default;
    ~QDGLFrameBufferLayer() override;
    // The frame-buffer steps of a pass on the given frame buffer (the layer's lock held); the upload
    // takes the frame buffer's changes when `takesChanges` (the layer that owns the frame buffer).
    void updateFrom(RFBFramebuffer* frameBuffer, uint32_t* flags, bool takesChanges);

    RFBFramebuffer* source_ = nullptr;        // retained
    QDGLTiledSprite* tiledSprite_ = nullptr;  // retained
    bool updateDue_ = false;
    NIntRect pendingUpdateRect_{{0, 0}, {0, 0}};

private:
    friend class QDGLSharedFrameBufferLayer;  // comes and goes as a view (addView, removeView)
    // The render manager of the layer's sprite (null while not shown); takes the layer's lock.
    NRef<NGLRenderManager> shownRenderManager();
    void addView(QDGLFrameBufferLayer* view);
    void removeView(QDGLFrameBufferLayer* view);

    // The shared layers whose owner this layer is (borrowed: each takes itself out in its destructor,
    // before anything of it goes). Under viewsLock_, which is taken with no lock held or inside a
    // shared layer's destructor, and before a view's own lock.
    std::mutex viewsLock_;
    std::vector<QDGLFrameBufferLayer*> views_;
};

// A session working on the shared frame buffer brackets its work with these (the owner's lock).
class MQDPSharedLayer : public virtual MObject {
    N_INTERFACE(MQDPSharedLayer)
public:
    virtual void lockShared() = 0;
    virtual void unlockShared() = 0;
};

class QDGLSharedFrameBufferLayer : public QDGLFrameBufferLayer, public MQDPSharedLayer {
    N_OBJECT(QDGLSharedFrameBufferLayer)
public:
    // A second view of the layer's frame buffer; anything that is not a frame-buffer layer leaves the
    // new layer without an owner (it then shows nothing).
    static NRef<QDGLSharedFrameBufferLayer> layerWithSource(NObject* layer);
    void* cast(const char* token) override;

    bool hasContent() override;
    bool needsUpdate() override;
    void update(uint32_t* flags) override;
    // Marks the owner's whole frame buffer for this layer's sprite (nothing without one).
    void invalidateContent() override;
    NRef<RFBFramebuffer> frameBufferSource() override;
    void lockShared() override;
    void unlockShared() override;

    QDGLFrameBufferLayer* owner() const { return owner_; }  // borrowed

protected:
    QDGLSharedFrameBufferLayer() = default;
    ~QDGLSharedFrameBufferLayer() override;

private:
    QDGLFrameBufferLayer* owner_ = nullptr;  // retained
};
