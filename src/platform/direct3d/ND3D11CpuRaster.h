// The rasteriser of the Direct3D 11 stand-in's processor device: draws transformed vertices into
// memory with Direct3D's rules, for the device's immediate context.
//
// - Clipping against the near and far planes (unless depth clipping is off), the viewport transform
//   (row 0 at the top), culling by the rasteriser state's winding, the scissor rectangle.
// - Pixel coverage at pixel centres with the top-left rule, on positions snapped to 1/256 of a pixel,
//   so that two triangles sharing an edge cover each pixel along it exactly once.
// - Varyings interpolated at pixel centres (perspective-correct where w differs between the
//   vertices), flat ones from the first vertex; the depth test and the stencil test and its
//   operations on a D24S8 target; blending with every factor and operation of the blend state, and
//   its write mask.
// - Lines (1 pixel wide, every pixel whose centre the line passes nearest in its major direction) and
//   points (the pixel under the point).
// Rows that a pixel stage of a simple form (ND3D11CpuStages.h) shades, with no depth or stencil test
// and a common blend, go through 8-bit span loops: a 1:1 copy of texels where the texture's grid
// meets the pixels', a point or bilinear sample in fixed point otherwise (an axis-aligned quad's
// bilinear rows from a table of its columns, nd3d11CpuBilinearRow), a constant colour. An opaque
// picture at alpha 1 is written without blending (each of the loops' blends would replace the target).
//
// Plain C++, no state of its own: every call gets everything it draws with. Thread-safe as long as
// two calls do not share a target.
#pragma once

#include <cstdint>

#include "platform/direct3d/ND3D11Api.h"
#include "platform/direct3d/ND3D11CpuStages.h"

// A target's memory: texels of the format, rows `pitch` bytes apart, row 0 at the top.
struct ND3D11CpuTarget {
    ND3D11CpuTexelFormat format = ND3D11CpuTexelFormat::kNone;
    uint8_t* texels = nullptr;
    uint32_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Everything one draw uses.
struct ND3D11CpuDraw {
    ND3D11CpuTarget target;  // render target 0 (the twins write only it)
    ND3D11CpuTarget depth;   // kDepth24S8, or kNone
    ND3D11Viewport viewport;
    ND3D11Rect scissor;  // applied when the rasteriser state enables it
    ND3D11RasterizerDesc rasterizer;
    ND3D11RenderTargetBlendDesc blend;
    float blendFactor[4] = {1, 1, 1, 1};
    ND3D11DepthStencilDesc depthStencil;
    uint32_t stencilRef = 0;
    const ND3D11CpuProgram* vertex = nullptr;
    const ND3D11CpuProgram* pixel = nullptr;
    const ND3D11CpuConstants* pixelConstants = nullptr;
    const ND3D11CpuTexture* textures = nullptr;  // the pixel program's, in its order
    uint32_t textureCount = 0;
};

// Draws the primitives of `topology` made of the vertices in order (`count` of them; a list's last
// incomplete primitive is dropped). Answers how many pixels it shaded (tests and benchmarks).
uint64_t nd3d11CpuRasterize(const ND3D11CpuDraw& draw, ND3D11PrimitiveTopology topology,
                            const ND3D11CpuVertexOut* vertices, uint32_t count);

// Fills the rectangle of a target with a colour (a render target's clear: no state applies).
void nd3d11CpuClear(const ND3D11CpuTarget& target, const float rgba[4]);
// Clears the depth (24-bit) and/or the stencil of a kDepth24S8 target (kND3D11ClearDepth/Stencil).
void nd3d11CpuClearDepthStencil(const ND3D11CpuTarget& target, uint32_t flags, float depth, uint8_t stencil);

// Copies a row of four-byte texels, exchanging the first and third byte of each (red first to blue
// first, or back) when `exchange` is set, and setting the fourth (alpha) to 255: four texels at a
// time in SSE2.
void nd3d11CpuCopyOpaqueRow(uint32_t* to, const uint32_t* from, int32_t count, bool exchange);
// The same a texel at a time (the reference the tests hold the vector form to).
void nd3d11CpuCopyOpaqueRowPlain(uint32_t* to, const uint32_t* from, int32_t count, bool exchange);

// A picture scaled along its rows by bilinear samples (the span loops' common case: an axis-aligned
// quad, whose every row samples the same columns). A column names the two texels a pixel mixes and
// their 8-bit weights; the table is made once for a quad and read by each of its rows.
struct ND3D11CpuBilinearColumn {
    int32_t first = 0;     // the left texel (clamped into the texture)
    int32_t second = 0;    // the right texel (clamped into the texture)
    uint32_t weights = 0;  // (256 − w) | w << 16: the left texel's weight, then the right one's
};

// The columns of `count` pixels whose first sample lies at `fx` (texels from the first texel's centre,
// 16 bits of fraction) and moves by `step` a pixel, in a texture `width` texels wide.
void nd3d11CpuBilinearColumns(int64_t fx, int64_t step, int32_t count, int32_t width,
                              ND3D11CpuBilinearColumn* columns);

// One row of bilinear samples (four-byte texels in the texture's order) between texture rows `top`
// and `bottom`, the bottom one weighing `rowWeight` (0 to 255) of 256: each channel is
// (Σ texel × column weight × row weight + 2^15) >> 16, exactly. `exchange` swaps the first and third
// byte of each result (red first to blue first, or back); `opaque` sets the fourth to 255. Four
// pixels at a time in SSE2 where the build has it.
void nd3d11CpuBilinearRow(uint8_t* to, const uint8_t* top, const uint8_t* bottom, uint32_t rowWeight,
                          const ND3D11CpuBilinearColumn* columns, int32_t count, bool exchange, bool opaque);
// The same a pixel at a time (the portable form, and the reference the tests hold the vector form to).
void nd3d11CpuBilinearRowPlain(uint8_t* to, const uint8_t* top, const uint8_t* bottom, uint32_t rowWeight,
                               const ND3D11CpuBilinearColumn* columns, int32_t count, bool exchange,
                               bool opaque);

// Reads one texel as floats, and writes floats into one texel (rounded to the format).
void nd3d11CpuLoadTexel(ND3D11CpuTexelFormat format, const uint8_t* texel, float rgba[4]);
void nd3d11CpuStoreTexel(ND3D11CpuTexelFormat format, uint8_t* texel, const float rgba[4]);
