// The abstract vertex buffer: the device copy of a model's vertex records (32-bit floats) and 32-bit
// indices. Each back end derives from it (the Direct3D 11 and Direct3D 9 vertex buffers) and the state
// manager makes the back end's object (createVertexBuffer). A vertex buffer belongs to its model,
// which joins the state manager's registry instead of the buffer.
//
// Threading: the GUI thread. Lifetime: owned by its model; holds its state manager. It keeps a pointer
// to its model's vertex format record (not owned), valid while the model lives.
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"
#include "ngl/NGLPlatformObject.h"

class NGLEffect;
struct NGLVertexFormat;

class NGLVertexBuffer : public NGLPlatformObject {
    N_OBJECT(NGLVertexBuffer)
public:
    void* cast(const char* token) override;

    // The state manager's createVertexBuffer, setStateManager, then createBuffers (its result not
    // examined: the buffer's later operations answer their own failures). Null when the state manager
    // is null or makes none.
    static NRef<NGLVertexBuffer> vertexBufferWithData(NGLStateManager* stateManager,
                                                      const NGLVertexFormat* format, const float* vertices,
                                                      uint32_t vertexFloatCount, const uint32_t* indices,
                                                      uint32_t indexCount);

    // ---- virtual operations, in the back ends' order ----
    // Base: NResultNotImplemented (the Direct3D buffers need nothing around a reset).
    virtual NResult prepareForReset();
    virtual NResult restoreAfterReset();
    // Releases the buffers and the input layout.
    virtual void releaseDeviceObjects() = 0;
    // Creates and fills the vertex and index buffers and keeps the format (see setLoaded).
    virtual NResult createBuffers(const NGLVertexFormat* format, const float* vertices,
                                  uint32_t vertexFloatCount, const uint32_t* indices,
                                  uint32_t indexCount) = 0;
    virtual NResult bindBuffers() = 0;
    virtual NResult bindVertexBuffer() = 0;
    virtual NResult bindIndexBuffer() = 0;
    // An indexed draw of `count` indices from the byte offset; the primitive numbers belong to the
    // back ends.
    virtual NResult draw(int32_t primitive, uint32_t count, uint64_t byteOffset) = 0;
    // Base: draw at byte offset 0.
    virtual NResult drawCount(int32_t primitive, uint32_t count);
    // Base: draw of every index.
    virtual NResult drawAll(int32_t primitive);
    // Connects the vertex layout to the effect's program.
    virtual NResult setProgram(NGLEffect* effect, uint64_t firstByteOffset) = 0;
    virtual NResult updateVertices(const float* data, uint32_t firstFloat, uint32_t floatCount) = 0;
    virtual NResult updateIndices(const uint32_t* data, uint32_t firstIndex, uint32_t indexCount) = 0;
    // Rebuilds the buffers with the same sizes; base: NResultNotImplemented.
    virtual NResult recreate(const float* vertices, uint32_t vertexFloatCount, const uint32_t* indices,
                             uint32_t indexCount);

    // ---- the names the scene graph uses ----
    NResult load(const NGLVertexFormat* format, const float* vertices, uint32_t vertexFloatCount,
                 const uint32_t* indices, uint32_t indexCount) {
        return createBuffers(format, vertices, vertexFloatCount, indices, indexCount);
    }
    NResult bind() { return bindBuffers(); }
    NResult bindAttributes(NGLEffect* effect, uint64_t firstByteOffset) {
        return setProgram(effect, firstByteOffset);
    }
    NResult draw(int32_t primitive) { return drawAll(primitive); }
    void releaseResources() { releaseDeviceObjects(); }

    const NGLVertexFormat* vertexFormat() const { return format_; }  // borrowed, null until loaded
    uint32_t vertexFloatCount() const { return vertexFloatCount_; }
    uint32_t indexCount() const { return indexCount_; }

protected:
    NGLVertexBuffer() = default;
    ~NGLVertexBuffer() override = default;

    // The back ends record what createBuffers was given.
    void setLoaded(const NGLVertexFormat* format, uint32_t vertexFloatCount, uint32_t indexCount) {
        format_ = format;
        vertexFloatCount_ = vertexFloatCount;
        indexCount_ = indexCount;
    }

private:
    const NGLVertexFormat* format_ = nullptr;  // the model's record, not owned
    uint32_t vertexFloatCount_ = 0;
    uint32_t indexCount_ = 0;
};
