// The remote-screen renderer's own effects, beside the render core's built-in ones:
//
//   effect 9   the frame buffer: an opaque textured quad, the texture's alpha replaced by u_alpha
//   effect 11  a frame pushed outwards by a border of fixed size (the layers' shadows): position =
//              (x, y, 0, 1) × u_mvpMatrix + (ox × u_color.x, oy × u_color.y, 0, 0) × u_pMatrix,
//              texture coordinate (u + du × u_color.z, v + dv × u_color.w), premultiplied texel ×
//              u_alpha. u_color carries four scale factors, not a colour.
//   effect 12  a round image with a grey ring: the image cut to a disc of radius 0.5 (texture units)
//              with an anti-aliased edge, a mid-grey ring from 0.455 to 0.5, premultiplied by the
//              coverage and u_alpha
//
// Matrices are applied to row vectors (x × row 0 + y × row 1 + z × row 2 + row 3). The programs are
// GLSL programs of the Direct3D 11 stand-in's shader table; an effect's byte code is the record naming
// them. The two creators differ in their uniform tables: byte offsets in the stage's one constant buffer
// for Direct3D 11 (with the buffer sizes), constant registers for Direct3D 9 (c0-c3 u_mvpMatrix, c4-c5
// u_pMatrix, c8 u_color, pixel c0 u_alpha, sampler s0). Registers are 16 bytes, so the same programs
// serve both: register n is byte offset 16n.
//
// Both creators are stateless and registered in the class factory as implementations of
// "NGLShaderCreator"; a render manager runs every creator whose back end is its context's when it
// attaches one.
//
// Threading: any thread (the shader table locks). Lifetime: reference counted.
#pragma once

#include <cstdint>

#include "ngl/NGLShaderRepo.h"

enum : int32_t {
    kQDGLEffectFrameBuffer = 9,
    kQDGLEffectOffsetFrame = 11,
    kQDGLEffectRoundImage = 12,
};

class QDGLDirectX11ShaderCreator : public NGLShaderCreator {
    N_OBJECT(QDGLDirectX11ShaderCreator)
public:
    QDGLDirectX11ShaderCreator() = default;
    void* cast(const char* token) override;
    // Effects 9, 11 and 12, in this order.
    void registerEffects(NGLShaderRepo* repository) override;
    int32_t backend() override;
    // Puts the programs into the shader table (once per process); true when they are there.
    static bool registerShaderPrograms();

protected:
    ~QDGLDirectX11ShaderCreator() override = default;
};

class QDGLDirectX9ShaderCreator : public NGLShaderCreator {
    N_OBJECT(QDGLDirectX9ShaderCreator)
public:
    QDGLDirectX9ShaderCreator() = default;
    void* cast(const char* token) override;
    void registerEffects(NGLShaderRepo* repository) override;
    int32_t backend() override;

protected:
    ~QDGLDirectX9ShaderCreator() override = default;
};
