#include "platform/direct3d/ND3D11Formats.h"

uint32_t nd3d11TexelBytes(NDXGIFormat format) {
    switch (format) {
        case kNDXGIFormatR8G8B8A8UNorm:
        case kNDXGIFormatB8G8R8A8UNorm:
        case kNDXGIFormatR10G10B10A2UNorm:
        case kNDXGIFormatD24UNormS8UInt:
            return 4;
        case kNDXGIFormatR16G16B16A16UNorm:
        case kNDXGIFormatR16G16B16A16Float:
            return 8;
        case kNDXGIFormatR8G8UNorm:
            return 2;
        case kNDXGIFormatR8UNorm:
        case kNDXGIFormatA8UNorm:
        case kNDXGIFormatNV12:
            return 1;
        default:
            return 0;
    }
}

bool nd3d11MemoryLayout(NDXGIFormat format, uint32_t width, uint32_t height, ND3D11MemoryLayout* layout) {
    uint32_t texel = nd3d11TexelBytes(format);
    if (!layout || texel == 0 || width == 0 || height == 0) return false;
    // Rows start on 4-byte boundaries, as the GL's default packing of rows expects them.
    uint64_t pitch = (uint64_t(width) * texel + 3) & ~uint64_t(3);
    if (pitch > UINT32_MAX) return false;
    ND3D11MemoryLayout result;
    result.rowPitch = uint32_t(pitch);
    result.rows = height;
    result.totalBytes = pitch * height;
    if (format == kNDXGIFormatNV12) {
        // The chroma plane: height / 2 rows of width / 2 pairs of bytes, at the same pitch.
        result.secondPlaneOffset = result.totalBytes;
        result.totalBytes += pitch * (height / 2);
    }
    *layout = result;
    return true;
}

uint32_t nd3d11VertexFloatCount(NDXGIFormat format) {
    switch (format) {
        case kNDXGIFormatR32Float:
            return 1;
        case kNDXGIFormatR32G32Float:
            return 2;
        case kNDXGIFormatR32G32B32Float:
            return 3;
        case kNDXGIFormatR32G32B32A32Float:
            return 4;
        default:
            return 0;
    }
}

uint32_t nd3d11IndexBytes(NDXGIFormat format) {
    if (format == kNDXGIFormatR32UInt) return 4;
    if (format == kNDXGIFormatR16UInt) return 2;
    return 0;
}
