// The shader stages of the Direct3D 11 stand-in's processor device (the software driver, "WARP"):
// each program of the shader table may carry a twin of its GLSL text as C++ functions over floats,
// which that device runs instead of the GL. A twin computes what its GLSL text computes, with the
// same inputs, constants and textures:
//
// - the vertex stage reads its inputs (in the program's input order, each as four floats; components
//   the layout does not feed read 0, 0, 0, 1) and its constant buffers (std140 offsets; reads past a
//   buffer's end give 0), and writes the clip position (Direct3D's conventions, as gl_Position of the
//   GLSL text) and its varyings, numbered as the twin of the pixel stage reads them;
// - the pixel stage reads the interpolated varyings (a flat one takes the first vertex's value, as on
//   the platform), its constant buffers and its textures (in the program's texture order), and writes
//   the colour of render target 0.
//
// A pixel stage whose result is one of a few simple forms (a texel times an alpha, a constant colour)
// also says so (ND3D11CpuPixelForm): the rasteriser then shades whole rows of pixels at once in 8-bit
// arithmetic, which rounds within one step of the float stage.
//
// Plain C++; the functions are called on the thread that draws, under its device's lock.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/direct3d/ND3D11Api.h"

constexpr uint32_t kND3D11CpuMaxInputs = 8;
constexpr uint32_t kND3D11CpuMaxVaryings = 16;
constexpr uint32_t kND3D11CpuConstantSlots = 14;
constexpr uint32_t kND3D11CpuMaxTextures = 8;

// A stage's constant buffers, by slot.
struct ND3D11CpuConstants {
    const uint8_t* data[kND3D11CpuConstantSlots] = {};
    uint32_t size[kND3D11CpuConstantSlots] = {};

    float f(uint32_t slot, uint32_t offset) const {
        float value = 0;
        if (slot < kND3D11CpuConstantSlots && data[slot] && uint64_t(offset) + 4 <= size[slot])
            std::memcpy(&value, data[slot] + offset, 4);
        return value;
    }
    uint32_t u(uint32_t slot, uint32_t offset) const {
        uint32_t value = 0;
        if (slot < kND3D11CpuConstantSlots && data[slot] && uint64_t(offset) + 4 <= size[slot])
            std::memcpy(&value, data[slot] + offset, 4);
        return value;
    }
    void vec(uint32_t slot, uint32_t offset, float* out, uint32_t count) const {
        for (uint32_t i = 0; i < count; ++i) out[i] = f(slot, offset + 4 * i);
    }
};

struct ND3D11CpuVertexIn {
    float inputs[kND3D11CpuMaxInputs][4];
    const ND3D11CpuConstants* constants = nullptr;
};

struct ND3D11CpuVertexOut {
    float position[4];
    float varyings[kND3D11CpuMaxVaryings];
};

using ND3D11CpuVertexStage = void (*)(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out);

// How a texture's texels lie in memory.
enum class ND3D11CpuTexelFormat : uint8_t {
    kNone,      // nothing bound: every read gives 0, 0, 0, 0
    kR8,        // one byte (red); reads as (r, 0, 0, 1)
    kA8,        // one byte (alpha); reads as (0, 0, 0, a)
    kRG8,       // two bytes (red, green); reads as (r, g, 0, 1)
    kRGBA8,     // bytes red, green, blue, alpha
    kBGRA8,     // bytes blue, green, red, alpha
    kRGBA16,    // four 16-bit unsigned normalised channels
    kRGBA16F,   // four half floats
    kRGB10A2,   // 10, 10, 10 and 2 bits from the low end of a 32-bit word
    kDepth24S8  // depth in the low 24 bits, stencil in the high 8 (reads as the depth)
};

// The texel format of a DXGI format (of the plane for NV12: 0 luma, 1 chroma), kNone for others.
ND3D11CpuTexelFormat nd3d11CpuTexelFormat(NDXGIFormat format, uint32_t plane);
uint32_t nd3d11CpuTexelBytes(ND3D11CpuTexelFormat format);

// A texture as a pixel stage reads it: its texels and the sampler it is read with.
struct ND3D11CpuTexture {
    ND3D11CpuTexelFormat format = ND3D11CpuTexelFormat::kNone;
    const uint8_t* texels = nullptr;
    uint32_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool linear = true;  // the sampler's magnification and minification filter
    ND3D11TextureAddressMode addressU = kND3D11AddressClamp;
    ND3D11TextureAddressMode addressV = kND3D11AddressClamp;
    float border[4] = {0, 0, 0, 0};

    bool bound() const { return format != ND3D11CpuTexelFormat::kNone && texels && width > 0 && height > 0; }
    // GLSL texture(): at (u, v) (0 to 1 over the texture, row 0 at v = 0), filtered and addressed as the
    // sampler says.
    void sample(float u, float v, float rgba[4]) const;
    // GLSL texelFetch(): the texel at (x, y); 0, 0, 0, 0 outside the texture.
    void load(int32_t x, int32_t y, float rgba[4]) const;
};

struct ND3D11CpuPixelIn {
    float position[2] = {0, 0};  // the pixel's centre on the target, row 0 at the top (gl_FragCoord.xy)
    const float* varyings = nullptr;
    const ND3D11CpuConstants* constants = nullptr;
    const ND3D11CpuTexture* textures = nullptr;
};

using ND3D11CpuPixelStage = void (*)(const ND3D11CpuPixelIn& in, float rgba[4]);

// The simple forms a pixel stage may declare (see above).
struct ND3D11CpuPixelForm {
    enum Kind : uint8_t {
        kGeneral,         // only the stage function
        kTexel,           // a texel of a texture at the varyings (uv, uv + 1), combined with an alpha
        kConstantColour,  // the vec4 at `colourOffset` of constant buffer 0
    };
    enum Combine : uint8_t {
        kStraight,       // (t.rgb, t.a × alpha)
        kPremultiplied,  // t × alpha
        kOpaque,         // (t.rgb, alpha)
    };
    Kind kind = kGeneral;
    Combine combine = kStraight;
    uint32_t uv = 0;
    int32_t alphaVarying = -1;  // a flat varying holds the alpha; -1: see alphaOffset
    int32_t alphaOffset = -1;   // the alpha is the float at this offset of constant buffer 0; -1: 1
    int32_t unitVarying = -1;   // a flat varying holds the texture's number; -1: texture 0
    uint32_t colourOffset = 0;
};

// A program's twin, as its registration gives it (ND3D11ShaderTable.h).
struct ND3D11CpuProgram {
    ND3D11CpuVertexStage vertex = nullptr;
    uint32_t varyings = 0;  // vertex stage: how many varyings it writes
    uint32_t flat = 0;      // vertex stage: bit i set when varying i is flat
    ND3D11CpuPixelStage pixel = nullptr;
    ND3D11CpuPixelForm form;  // pixel stage
};
