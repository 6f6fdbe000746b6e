// Video sprites: the sprites that show decoded video frames inside a scene. The remote screen makes
// one per video layer (`videoSpriteForContext`, which picks the implementation registered under
// "NGLVideoSprite" that draws in the view's context) and hands it every decoded picture with
// `setSample`, from the decoding thread. The sample travels as a change of key 25 through the render
// manager's transactions and is applied on the render pass, where the implementation uploads its
// planes (or opens the decoder's texture) and draws them with an effect that turns YCbCr into RGB.
//
//   NGLVideoSprite     keys 21 tag, 22 effect request, 23 frame rectangle, 24 shows-frame-buffer flag,
//                      25 sample; the choice of implementation; the frame-buffer operations (not offered)
//   NGLVideoSpriteDX   frames in memory (planar 4:2:0 or NV12) uploaded into two single-channel
//                      textures; the common draw of the Direct3D back ends
//   NGLRGBVideoSprite  the same for the OpenGL back end, with its GLSL source effects
//
// Plane layouts come from the sample's media type and may come from the network: every plane is
// checked against the buffer's length before anything is uploaded, and a frame whose planes do not
// fit is refused (logged) with the sprite left as it was.
//
// Threading: `setSample` and the accessors on any thread (they record under the render manager's
// lock); everything else on the render pass. The sprite has no lock of its own.
// Lifetime: reference counted; the textures go to the render manager's releaseLater when it goes.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NResult.h"
#include "ngl/scene/NGLSprite.h"

class NGLContext;
class NGLRenderManager;
class NGLTexture;
class NMediaSample;
class NMediaType;

enum : int32_t {
    kNGLVideoSpriteKeyTag = 21,
    kNGLVideoSpriteKeyEffect = 22,
    kNGLVideoSpriteKeyFrameRect = 23,
    kNGLVideoSpriteKeyShowsFrameBuffer = 24,
    kNGLVideoSpriteKeySample = 25,
};

// Frame layouts.
enum : int32_t {
    kNGLVideoFramePlanar = 1,  // planar 4:2:0: Y, then Cb and Cr planes under one pitch
    kNGLVideoFrameNV12 = 2,    // Y, then one plane of interleaved Cb, Cr pairs
};

// The effect kind every video effect is filed under.
constexpr uint32_t kNGLVideoEffectKind = 14;

// The video effects.
enum : int32_t {
    kNGLVideoEffectPlanar = 0,       // planar 4:2:0 from memory
    kNGLVideoEffectNV12 = 1,         // NV12 from memory
    kNGLVideoEffectNV12Texture = 2,  // a decoder's NV12 texture through a luma and a chroma view
    kNGLVideoEffectRows = 3,         // luma rows, then chroma rows, in one single-channel texture
    kNGLVideoEffectLayout = 4,       // one single-channel texture with an explicit byte layout
};

// Whether `rows` rows of `rowBytes` bytes, `pitch` apart from `offset` on, lie inside `length` bytes
// (no overflow; a pitch shorter than a row, a negative value or an empty plane does not fit).
bool nglVideoPlaneFits(int64_t offset, int64_t pitch, int64_t rowBytes, int64_t rows, uint64_t length);

class NGLVideoSprite : public NGLSprite {
    N_OBJECT(NGLVideoSprite)
public:
    void* cast(const char* token) override;

    // The implementation registered under "NGLVideoSprite" whose supportsContext accepts the context,
    // attached to the manager; null when none does.
    static NRef<NGLVideoSprite> videoSpriteForContext(NGLRenderManager* manager, NGLContext* context);

    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // The manager and its unit quad; no effect until the first frame.
    void initWithRenderManager(NGLRenderManager* manager) override;

    // ---- virtual slots the video sprite adds, in this order ----
    virtual bool supportsContext(NGLContext* context) = 0;
    // Builds and attaches the effect of the type, once: nothing when a video effect is attached.
    virtual void createEffect(int32_t type) = 0;
    virtual void applySample(NMediaSample* sample) = 0;
    // Drops the objects bound to the graphics device.
    virtual void releaseResources() {}
    // The frame-buffer path is not offered by video sprites: NResultNotImplemented.
    virtual NResult uploadFrameBuffer(const void* pixels, NIntSize size, int32_t pixelFormat,
                                      int64_t bytesPerRow, bool flipped);
    virtual NResult updateFrameBufferRect(const void* pixels, NIntRect rect, int32_t pixelFormat,
                                          int64_t bytesPerRow, bool flipped);
    virtual NIntSize frameBufferSize() { return NIntSize{0, 0}; }

    // Records the frame (key 25) through the render manager; any thread.
    void setSample(NMediaSample* sample);

    // Keys 21, 23 and 24 through the render manager (pending values first).
    int32_t tag();
    void setTag(int32_t tag);
    NIntRect frameRect();
    void setFrameRect(NIntRect rect);
    bool showsFrameBuffer();
    void setShowsFrameBuffer(bool shows);

    // ---- applied state (render pass) ----
    int32_t frameLayout() const { return frameLayout_; }
    int32_t appliedTag() const { return tag_; }
    NIntRect appliedFrameRect() const { return frameRect_; }
    bool appliedShowsFrameBuffer() const { return showsFrameBuffer_; }

protected:
    NGLVideoSprite() = default;
    ~NGLVideoSprite() override = default;

    void setFrameLayout(int32_t layout) { frameLayout_ = layout; }
    // Whether the attached effect is a video effect (which never changes once built).
    bool hasVideoEffect();
    // The quad's matrix: the sprite's own projection and world matrices times the placement of the
    // unit quad on the frame (the render info's orientation is not used).
    NGLMatrix4 quadMatrix();

private:
    int32_t tag_ = 0;
    int32_t frameLayout_ = kNGLVideoFramePlanar;
    NIntRect frameRect_{};
    bool showsFrameBuffer_ = false;
};

// The upload of memory frames into a luma and a chroma texture, shared by the Direct3D sprites.
class NGLVideoSpriteDX : public NGLVideoSprite {
    N_OBJECT(NGLVideoSpriteDX)
public:
    void* cast(const char* token) override;
    void applySample(NMediaSample* sample) override;
    void draw(NGLRenderInfo* info) override;
    NIntSize naturalSize() override;

    NGLTexture* lumaTexture() const { return lumaTexture_; }      // borrowed
    NGLTexture* chromaTexture() const { return chromaTexture_; }  // borrowed
    NIntSize appliedNaturalSize() const { return naturalSize_; }

protected:
    NGLVideoSpriteDX() = default;
    ~NGLVideoSpriteDX() override;

    // The memory path: layout and effect by the format code, the planes checked and uploaded.
    void applyMemorySample(NMediaSample* sample);
    bool planesReady() const;
    void setNaturalSize(NIntSize size) { naturalSize_ = size; }
    // Texture filter of a layout's planes.
    virtual int32_t filterForLayout(int32_t layout) const;

private:
    NGLTexture* lumaTexture_ = nullptr;    // retained
    NGLTexture* chromaTexture_ = nullptr;  // retained
    NIntSize naturalSize_{0, 0};
};

// The OpenGL back end's video sprite: the memory upload of NGLVideoSpriteDX (filtered sampling in both
// layouts) with GLSL source effects. No OpenGL state manager exists in this system; the sprite is
// reached through a state manager of back end 0.
class NGLRGBVideoSprite : public NGLVideoSpriteDX {
    N_OBJECT(NGLRGBVideoSprite)
public:
    NGLRGBVideoSprite() = default;
    void* cast(const char* token) override;
    bool supportsContext(NGLContext* context) override;
    void createEffect(int32_t type) override;

    // The GLSL texts of the two effects.
    static const char* vertexSource(int32_t type);
    static const char* fragmentSource(int32_t type);

protected:
    ~NGLRGBVideoSprite() override = default;
    int32_t filterForLayout(int32_t layout) const override;
};
