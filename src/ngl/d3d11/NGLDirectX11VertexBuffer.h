// The Direct3D 11 vertex buffer: a model's vertex records (32-bit floats) and 32-bit indices in a
// vertex buffer and an index buffer, the input layout that feeds the model's vertex format to the
// vertex shader of the program it is drawn with, and the draw calls.
//
// The input layout names each attribute of each attribute set by semantic: in set s the position is
// "POSITION" 2s, the normal "NORMAL" s, the texture coordinate "TEXCOORD" 2s, the second position
// "POSITION" 2s + 1, the second texture coordinate "TEXCOORD" 2s + 1, the six colours "COLOR" 6s to
// 6s + 5; the attributes follow each other in that order, each set followed by its skipped floats.
// So a record with three sets reads the records after it (the wide-line shaders rely on that). The
// layout is made again only when the vertex program, the offset, the device or the format changes.
//
// Threading: the render thread. Lifetime: owned by its model; holds its state manager and the last
// program it was set up for.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/NResult.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/d3d11/NGLDirectX11Program.h"
#include "platform/direct3d/ND3D11Api.h"

// The system's primitive numbers as this back end draws them; any other number is a triangle list.
enum : int32_t {
    kNGLPrimitiveLines = 1,
    kNGLPrimitiveLineStrip = 2,
    kNGLPrimitiveTriangles = 4,
    kNGLPrimitiveTriangleFan = 5,  // drawn as a triangle list: Direct3D 11 has no fans
    kNGLPrimitiveTriangleStrip = 6,
};

class NGLDirectX11VertexBuffer : public NGLVertexBuffer {
    N_OBJECT(NGLDirectX11VertexBuffer)
public:
    NGLDirectX11VertexBuffer() = default;
    void* cast(const char* token) override;
    using NGLVertexBuffer::draw;

    // The layout's elements for the format, the first attribute at the byte offset (semantic names
    // are static texts).
    static std::vector<ND3D11InputElementDesc> inputElements(const NGLVertexFormat& format,
                                                             uint64_t firstByteOffset);
    static ND3D11PrimitiveTopology topologyForPrimitive(int32_t primitive);

    void releaseDeviceObjects() override;
    NResult createBuffers(const NGLVertexFormat* format, const float* vertices, uint32_t vertexFloatCount,
                          const uint32_t* indices, uint32_t indexCount) override;
    NResult bindBuffers() override;
    NResult bindVertexBuffer() override;
    NResult bindIndexBuffer() override;
    // With indices: `count` indices from index byteOffset / 4; without: `count` vertices from the first.
    // −1 before a program was set.
    NResult draw(int32_t primitive, uint32_t count, uint64_t byteOffset) override;
    NResult setProgram(NGLEffect* effect, uint64_t firstByteOffset) override;
    // −1 without the buffer, −5 for a range past its end.
    NResult updateVertices(const float* data, uint32_t firstFloat, uint32_t floatCount) override;
    NResult updateIndices(const uint32_t* data, uint32_t firstIndex, uint32_t indexCount) override;
    // With the kept format and the same counts; −1 otherwise (the buffers stay).
    NResult recreate(const float* vertices, uint32_t vertexFloatCount, const uint32_t* indices,
                     uint32_t indexCount) override;

    // Borrowed; null when absent.
    MD3D11Buffer* vertexBuffer() const { return vertexBuffer_.get(); }
    MD3D11Buffer* indexBuffer() const { return indexBuffer_.get(); }
    MD3D11InputLayout* inputLayout() const { return inputLayout_.get(); }

protected:
    ~NGLDirectX11VertexBuffer() override = default;

private:
    NResult updateBuffer(MD3D11Buffer* buffer, const void* data, uint64_t firstByte, uint64_t byteCount,
                         uint64_t bufferBytes);

    NComPtr<MD3D11Buffer> vertexBuffer_;
    NComPtr<MD3D11Buffer> indexBuffer_;
    NComPtr<MD3D11InputLayout> inputLayout_;
    NRef<NGLDirectX11Program> program_;
    // What the input layout was made for: the vertex program's byte code, the offset and the device.
    NRef<NData> layoutByteCode_;
    uint64_t layoutOffset_ = 0;
    NComPtr<MD3D11Device> layoutDevice_;
};
