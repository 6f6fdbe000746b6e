// The built-in effects of the Direct3D 9 back end:
//
//   type 2  a texture with straight alpha: (t.rgb, t.a × u_alpha)
//   type 3  a texture with premultiplied colours: t × u_alpha
//   type 4  one colour: u_color
//
// Each is a vertex and a pixel shader of the Direct3D 9 stand-in (programs of the shader table whose
// constants are the stage's float registers c0, c1, ...) with a uniform table giving each uniform's
// first register, or its sampler stage: "u_mvpMatrix" c0 to c3 of the vertex stage (the matrix's
// columns: clip = c0 x + c1 y + c2 z + c3), "u_alpha" c0 and "u_color" c0 of the pixel stage,
// "u_map_0" sampler 0. The per-vertex-colour, wide-line and sprite-batch effects of the Direct3D 11
// back end have no counterpart here: the scene draws those objects without batching, or not at all.
//
// Threading: any thread (the table locks). Lifetime: reference counted, stateless.
#pragma once

#include <cstdint>
#include <vector>

#include "ngl/NGLShaderRepo.h"
#include "ngl/scene/NGLEffectCode.h"

class NGLEffect;

// One row of an effect's uniform table: the uniform's first register (or sampler stage) and its stage.
using NGLDirectX9Uniform = NGLEffectUniform;

// The GLSL uniform blocks of the Direct3D 9 registers, for programs of other creators of this back
// end: the vertex stage's float registers (vec4 c[256]) and the pixel stage's (vec4 pc[224]; the
// stages' block members need names of their own in one program).
extern const char kNGLDirectX9VertexRegisters[];
extern const char kNGLDirectX9PixelRegisters[];
constexpr char kNGLDirectX9VertexBlock[] = "D3D9VertexFloats";
constexpr char kNGLDirectX9PixelBlock[] = "D3D9PixelFloats";

class NGLDirectX9ShadersCreator : public NGLShaderCreator {
    N_OBJECT(NGLDirectX9ShadersCreator)
public:
    NGLDirectX9ShadersCreator() = default;
    void* cast(const char* token) override;

    // Types 2, 3 and 4, in this order.
    void registerEffects(NGLShaderRepo* repository) override;
    int32_t backend() override;

    // Puts the built-in programs into the shader table; true when they are there.
    static bool registerShaderPrograms();
    // An effect of the type whose byte code names the two programs, with the uniform table.
    static NRef<NGLEffect> effectWithPrograms(int32_t type, const char* vertexProgram,
                                              const char* pixelProgram,
                                              const std::vector<NGLDirectX9Uniform>& uniforms);

protected:
    ~NGLDirectX9ShadersCreator() override = default;
};
