// The video sprite of the Direct3D 11 back end. Frames in memory go up through NGLVideoSpriteDX's two
// single-channel textures; frames a hardware decoder left in a Direct3D 11 texture
// (NMediaSampleBufferD3D11) are drawn straight from that texture through shader resource views,
// without a copy: an NV12 texture through a luma (R8) and a chroma (R8G8) view, a single-channel
// texture holding luma rows above chroma rows through one view and a byte layout (offsets and
// pitches of the two planes inside the texture read as one row-major byte array). A texture made
// shared is opened on the render device through its shared handle.
//
// The five effects (NGLVideoSprite.h: planar, NV12, NV12 texture, rows, layout) are GLSL programs of
// the Direct3D 11 stand-in's shader table; each converts with the BT.601 limited-range formula and
// writes alpha 1.
//
// The sprite keeps the sample buffer of the decoder texture it draws (and so the sample's reference to
// the texture) until the next decoder frame, releaseResources or its end; a byte layout that reaches
// past the texture is refused.
//
// Threading: the render pass (GUI thread), like every video sprite but for setSample.
#pragma once

#include <cstdint>

#include "media/gpu/NMediaSampleBufferD3D11.h"
#include "ngl/video/NGLVideoSprite.h"
#include "platform/direct3d/ND3D11Api.h"

class NGLVideoSpriteDX11 : public NGLVideoSpriteDX {
    N_OBJECT(NGLVideoSpriteDX11)
public:
    NGLVideoSpriteDX11() = default;
    void* cast(const char* token) override;

    // Back end 2 only.
    bool supportsContext(NGLContext* context) override;
    void createEffect(int32_t type) override;
    void applySample(NMediaSample* sample) override;
    void draw(NGLRenderInfo* info) override;
    void releaseResources() override;

    // Puts the five effects' programs into the stand-in's shader table (once per process).
    static bool registerShaderPrograms();

    // The byte layout of the single-channel texture: width, height, texture width, texture height,
    // Y offset, UV offset, Y pitch, UV pitch.
    struct ByteLayout {
        uint32_t values[8] = {};
    };

    // ---- applied state (render pass) ----
    int32_t effectType() const { return effectType_; }
    const ByteLayout& byteLayout() const { return layout_; }
    float lumaFraction() const { return lumaFraction_; }
    bool hasSurfaceHeight() const { return hasSurfaceHeight_; }
    MD3D11Texture2D* frameTexture() const { return frameTexture_.get(); }  // borrowed
    bool hasFrameViews() const { return sampler_ && lumaView_; }
    bool hasChromaView() const { return static_cast<bool>(chromaView_); }
    int64_t textureWidth() const { return textureWidth_; }
    int64_t textureHeight() const { return textureHeight_; }

protected:
    ~NGLVideoSpriteDX11() override;

private:
    void applyTextureSample(NMediaSample* sample, NMediaSampleBufferD3D11* buffer);
    void releaseViews();

    NComPtr<MD3D11Texture2D> frameTexture_;
    NRef<NMediaSampleBufferD3D11> frameBuffer_;  // the sample buffer frameTexture_ came from
    NComPtr<MD3D11SamplerState> sampler_;
    NComPtr<MD3D11ShaderResourceView> lumaView_;
    NComPtr<MD3D11ShaderResourceView> chromaView_;
    int64_t textureWidth_ = 0;
    int64_t textureHeight_ = 0;
    float lumaFraction_ = 2.0f / 3.0f;
    bool hasSurfaceHeight_ = false;
    ByteLayout layout_;
    int32_t effectType_ = -1;
};
