// The built-in effects of the Direct3D 11 back end, which the scene graph draws with:
//
//   type 2  a texture with straight alpha: (t.rgb, t.a × u_alpha)
//   type 3  a texture with premultiplied colours: t × u_alpha
//   type 4  one colour: u_color
//   type 5  the colour of each vertex, interpolated
//   type 6  wide line segments as screen-space ribbons (each vertex carries its point and the other
//           end of its segment)
//   type 7  wide polylines with mitred joins (each vertex carries the previous, its own and the next
//           point)
//   type 8  the sprite batch (kNGLEffectSpriteBatch): clip-space positions, the texture with
//           premultiplied colours times each vertex's alpha (flat)
//   type 10 the sprite batch of up to eight textures (kNGLEffectSpriteBatchTextures): as type 8, the
//           texture chosen by each vertex's unit (flat)
//
// Every vertex shader but the batch's computes clip = M × (x, y, z, 1) with M = u_mvpMatrix (the four float4
// rows of the vertex constant buffer are M's columns). The vertex stage's uniforms live in the constant
// buffer at slot 0 ("VSCB"), the pixel stage's in the one at slot 0 ("PSCB"); the texture is bound at
// unit 0 with its sampler at slot 0 ("u_map_0"). Uniform tables give byte offsets (docs/ngl-d3d11.md).
//
// The shaders are GLSL programs of the Direct3D 11 stand-in's shader table; an effect's byte code is
// the record naming them. `registerEffects` puts the programs into the table (once per process) and
// hands one effect per type to the repository. The class registry holds the creator as an
// implementation of "NGLShaderCreator"; its back end is Direct3D 11 (2).
//
// Threading: any thread (the table locks). Lifetime: reference counted, stateless.
#pragma once

#include <cstdint>
#include <vector>

#include "ngl/NGLShaderRepo.h"
#include "ngl/scene/NGLEffectCode.h"

class NGLEffect;

// One row of an effect's uniform table: the uniform's byte offset (or register) and its stage.
using NGLDirectX11Uniform = NGLEffectUniform;

// The effect types of the built-in effects.
enum : int32_t {
    kNGLEffectTexture = 2,
    kNGLEffectPremultipliedTexture = 3,
    kNGLEffectSolidColor = 4,
    kNGLEffectVertexColor = 5,
    kNGLEffectWideLines = 6,
    kNGLEffectWidePolyline = 7,
};

// Names in the shader table of two built-in programs other creators of this back end may pair with
// their own: the vertex stage of a textured quad (position xyz, texture coordinate uv, u_mvpMatrix at
// 0) and the pixel stage of a premultiplied texture faded by u_alpha (at 0).
constexpr char kNGLDirectX11TexturedVertexProgram[] = "ngl.dx11.textured";
constexpr char kNGLDirectX11PremultipliedPixelProgram[] = "ngl.dx11.premultiplied";

class NGLDirectX11ShadersCreator : public NGLShaderCreator {
    N_OBJECT(NGLDirectX11ShadersCreator)
public:
    NGLDirectX11ShadersCreator() = default;
    void* cast(const char* token) override;

    // Types 2 to 7, in this order.
    void registerEffects(NGLShaderRepo* repository) override;
    int32_t backend() override;

    // Puts the built-in programs into the shader table; true when they are there.
    static bool registerShaderPrograms();
    // An effect of the type whose byte code names a vertex and a pixel program of the shader table,
    // with the uniform table (what other shader creators of this back end build their effects with).
    static NRef<NGLEffect> effectWithPrograms(int32_t type, const char* vertexProgram,
                                              const char* pixelProgram,
                                              const std::vector<NGLDirectX11Uniform>& uniforms);

protected:
    ~NGLDirectX11ShadersCreator() override = default;
};
