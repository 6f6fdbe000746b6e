#include "ngl/NGLVertexBuffer.h"

#include "ngl/NGLStateManager.h"

void* NGLVertexBuffer::cast(const char* token) {
    N_CAST_AS(NGLVertexBuffer)
    return NGLPlatformObject::cast(token);
}

NRef<NGLVertexBuffer> NGLVertexBuffer::vertexBufferWithData(NGLStateManager* stateManager,
                                                            const NGLVertexFormat* format,
                                                            const float* vertices, uint32_t vertexFloatCount,
                                                            const uint32_t* indices, uint32_t indexCount) {
    if (!stateManager) return nullptr;
    NRef<NGLVertexBuffer> buffer = stateManager->createVertexBuffer();
    if (!buffer) return nullptr;
    buffer->setStateManager(stateManager);
    (void)buffer->createBuffers(format, vertices, vertexFloatCount, indices, indexCount);
    return buffer;
}

NResult NGLVertexBuffer::prepareForReset() {
    return NResultNotImplemented;
}

NResult NGLVertexBuffer::restoreAfterReset() {
    return NResultNotImplemented;
}

NResult NGLVertexBuffer::drawCount(int32_t primitive, uint32_t count) {
    return draw(primitive, count, 0);
}

NResult NGLVertexBuffer::drawAll(int32_t primitive) {
    return draw(primitive, indexCount_, 0);
}

NResult NGLVertexBuffer::recreate(const float* /*vertices*/, uint32_t /*vertexFloatCount*/,
                                  const uint32_t* /*indices*/, uint32_t /*indexCount*/) {
    return NResultNotImplemented;
}
