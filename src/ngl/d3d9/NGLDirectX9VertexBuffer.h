// The Direct3D 9 vertex buffer: a model's vertices (32-bit floats) and indices (32-bit integers) in
// managed-pool buffers, the vertex declaration of its format (made at the first `setProgram` and kept),
// and the draws. One set of the format's attributes per vertex is read, at the running offsets of
// position, normal, texture coordinate, second position, second texture coordinate and the six
// colours. Nothing is needed around a device reset.
//
// Threading: the render thread. Lifetime: owned by its model; holds its state manager.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/NResult.h"
#include "ngl/NGLVertexBuffer.h"
#include "platform/direct3d/ND3D9Api.h"

class NGLDirectX9VertexBuffer : public NGLVertexBuffer {
    N_OBJECT(NGLDirectX9VertexBuffer)
public:
    NGLDirectX9VertexBuffer() = default;
    void* cast(const char* token) override;

    // The declaration's elements of a format, ending with the end record.
    static std::vector<ND3D9VertexElement> declarationElements(const NGLVertexFormat& format);

    void releaseDeviceObjects() override;
    NResult createBuffers(const NGLVertexFormat* format, const float* vertices, uint32_t vertexFloatCount,
                          const uint32_t* indices, uint32_t indexCount) override;
    NResult bindBuffers() override;
    NResult bindVertexBuffer() override;
    NResult bindIndexBuffer() override;
    // Primitives 1 lines, 2 line strip, 3 line loop (−5: not drawn), 4 triangles, 5 fan, 6 and others
    // strip; with indices `count` indices from byte offset / 4, else `count` vertices.
    NResult draw(int32_t primitive, uint32_t count, uint64_t byteOffset) override;
    NResult setProgram(NGLEffect* effect, uint64_t firstByteOffset) override;
    // −1 (logged) for a range past the stored floats or indices, or a buffer that does not exist.
    NResult updateVertices(const float* data, uint32_t firstFloat, uint32_t floatCount) override;
    NResult updateIndices(const uint32_t* data, uint32_t firstIndex, uint32_t indexCount) override;
    NResult recreate(const float* vertices, uint32_t vertexFloatCount, const uint32_t* indices,
                     uint32_t indexCount) override;

    int32_t baseVertex() const { return baseVertex_; }

protected:
    ~NGLDirectX9VertexBuffer() override;

private:
    uint32_t floatsPerVertex() const;

    MD3D9VertexBuffer* vertexBuffer_ = nullptr;      // owned
    MD3D9IndexBuffer* indexBuffer_ = nullptr;        // owned
    MD3D9VertexDeclaration* declaration_ = nullptr;  // owned
    int32_t baseVertex_ = 0;
};
