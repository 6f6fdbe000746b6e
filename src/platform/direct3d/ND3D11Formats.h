// What the Direct3D 11 stand-in knows of the formats it takes: which a texture may have, how its
// bytes lie in memory (a staging texture's rows, an NV12 texture's two planes), and which formats a
// vertex attribute or an index may have. Plain facts, shared by the stand-in and its tests.
#pragma once

#include <cstdint>

#include "platform/direct3d/ND3D11Api.h"

// Bytes of one texel of a texture format (of the luma plane for NV12); 0 for a format no texture of
// this stand-in takes.
uint32_t nd3d11TexelBytes(NDXGIFormat format);

// The memory of a mapped staging texture: rows `rowPitch` bytes apart; a second plane (NV12's
// interleaved chroma, half as many rows) follows the first at `secondPlaneOffset`.
struct ND3D11MemoryLayout {
    uint32_t rowPitch = 0;
    uint32_t rows = 0;
    uint64_t secondPlaneOffset = 0;  // 0 for one plane
    uint64_t totalBytes = 0;
};
// False for a format without texels (or a size whose bytes do not fit in memory).
bool nd3d11MemoryLayout(NDXGIFormat format, uint32_t width, uint32_t height, ND3D11MemoryLayout* layout);

// The number of 32-bit floats of a vertex attribute format (1 to 4); 0 for other formats.
uint32_t nd3d11VertexFloatCount(NDXGIFormat format);
// Bytes of one index (2 or 4); 0 for a format indices cannot have.
uint32_t nd3d11IndexBytes(NDXGIFormat format);
