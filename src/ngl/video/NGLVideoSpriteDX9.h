// The video sprite of the Direct3D 9 back end. Frames come from memory only (NGLVideoSpriteDX's two
// single-channel textures, which on this back end are alpha textures: the shaders read the plane value
// in alpha); frames a hardware decoder left in a Direct3D 11 texture carry no bytes and change only
// the frame layout and the effect choice.
//
// Two effects: planar 4:2:0 (type 0) and NV12 (type 1), vertex and pixel programs of the Direct3D 9
// registers (NGLDirectX9ShadersCreator.h) that convert with the BT.601 limited-range formula and write
// alpha 1. "u_alpha" and "u_time" (vertex c4 and c5) carry the chroma texture's width and height. The
// planar effect samples Cr filtered and interpolates Cb itself from four point-sampled texels of the
// chroma texture, bound a second time at sampler stage 2.
//
// Threading: the render pass (GUI thread), like every video sprite but for setSample.
#pragma once

#include <cstdint>

#include "ngl/video/NGLVideoSprite.h"

class NGLVideoSpriteDX9 : public NGLVideoSpriteDX {
    N_OBJECT(NGLVideoSpriteDX9)
public:
    NGLVideoSpriteDX9() = default;
    void* cast(const char* token) override;

    // Back end 1 only.
    bool supportsContext(NGLContext* context) override;
    void createEffect(int32_t type) override;
    void draw(NGLRenderInfo* info) override;

    // Puts the two effects' programs into the shader table (once per process).
    static bool registerShaderPrograms();

    int32_t effectType() const { return effectType_; }

protected:
    ~NGLVideoSpriteDX9() override = default;

private:
    int32_t effectType_ = -1;
};
