#include "ngl/d3d9/NGLDirectX9VertexBuffer.h"

#include <cstring>

#include "foundation/core/NLog.h"
#include "ngl/d3d9/NGLDirectX9Access.h"
#include "ngl/scene/NGLVertexFormat.h"

namespace {

constexpr char kDX9VertexBufferTag[] = "DX9VertexBuffer";

NResult logVertexFailure(const char* format, NComResult result) {
    nlog(kDX9VertexBufferTag, nullptr, kNLogLevelDebug, format, static_cast<uint32_t>(result));
    return NResultFail;
}

}  // namespace

void* NGLDirectX9VertexBuffer::cast(const char* token) {
    N_CAST_AS(NGLDirectX9VertexBuffer)
    return NGLVertexBuffer::cast(token);
}

NGLDirectX9VertexBuffer::~NGLDirectX9VertexBuffer() {
    releaseDeviceObjects();
}

uint32_t NGLDirectX9VertexBuffer::floatsPerVertex() const {
    const NGLVertexFormat* format = vertexFormat();
    return format && format->stride > 0 ? uint32_t(format->stride) : 0;
}

std::vector<ND3D9VertexElement> NGLDirectX9VertexBuffer::declarationElements(const NGLVertexFormat& format) {
    std::vector<ND3D9VertexElement> elements;
    uint16_t offset = 0;
    auto add = [&](int32_t count, uint8_t usage, uint8_t index) {
        if (count <= 0 || count > 4) return;
        ND3D9VertexElement element;
        element.stream = 0;
        element.offset = offset;
        element.type = uint8_t(kND3D9DeclTypeFloat1 + (count - 1));
        element.method = kND3D9DeclMethodDefault;
        element.usage = usage;
        element.usageIndex = index;
        elements.push_back(element);
        offset = uint16_t(offset + count * 4);
    };
    add(format.position, kND3D9DeclUsagePosition, 0);
    add(format.normal, kND3D9DeclUsageNormal, 0);
    add(format.texCoord, kND3D9DeclUsageTexCoord, 0);
    add(format.position2, kND3D9DeclUsagePosition, 1);
    add(format.texCoord2, kND3D9DeclUsageTexCoord, 1);
    for (uint8_t i = 0; i < 6; ++i) add(format.color[i], kND3D9DeclUsageColor, i);
    elements.push_back(kND3D9DeclEnd);
    return elements;
}

void NGLDirectX9VertexBuffer::releaseDeviceObjects() {
    if (vertexBuffer_) vertexBuffer_->release();
    if (indexBuffer_) indexBuffer_->release();
    if (declaration_) declaration_->release();
    vertexBuffer_ = nullptr;
    indexBuffer_ = nullptr;
    declaration_ = nullptr;
}

NResult NGLDirectX9VertexBuffer::createBuffers(const NGLVertexFormat* format, const float* vertices,
                                               uint32_t vertexFloatCount, const uint32_t* indices,
                                               uint32_t indexCount) {
    setLoaded(format, vertexFloatCount, indexCount);
    NGLDirectX9Access access(stateManager());
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    if (vertices && vertexFloatCount > 0) {
        NComResult result = device->createVertexBuffer(vertexFloatCount * 4, 0, 0, kND3D9PoolManaged,
                                                       &vertexBuffer_, nullptr);
        if (ncomFailed(result)) {
            vertexBuffer_ = nullptr;
            return logVertexFailure("DX9 error - CreateVertexBuffer failed with error [0x%x].", result);
        }
        if (updateVertices(vertices, 0, vertexFloatCount).failed()) return NResultFail;
    }
    if (indices && indexCount > 0) {
        NComResult result = device->createIndexBuffer(indexCount * 4, 0, kND3D9FmtIndex32, kND3D9PoolManaged,
                                                      &indexBuffer_, nullptr);
        if (ncomFailed(result)) {
            indexBuffer_ = nullptr;
            return logVertexFailure("DX9 error - CreateIndexBuffer failed with error [0x%x].", result);
        }
        return updateIndices(indices, 0, indexCount);
    }
    return NResultOK;
}

NResult NGLDirectX9VertexBuffer::bindBuffers() {
    const bool vertices = !bindVertexBuffer().failed();
    const bool indices = !bindIndexBuffer().failed();
    return vertices && indices ? NResultOK : NResultFail;
}

NResult NGLDirectX9VertexBuffer::bindVertexBuffer() {
    NGLDirectX9Access access(stateManager());
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    NComResult result = device->setStreamSource(0, vertexBuffer_, 0, floatsPerVertex() * 4);
    if (ncomFailed(result)) return logVertexFailure("failed to set stream source with error [0x%x].", result);
    return NResultOK;
}

NResult NGLDirectX9VertexBuffer::bindIndexBuffer() {
    NGLDirectX9Access access(stateManager());
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    NComResult result = device->setIndices(indexBuffer_);
    if (ncomFailed(result)) return logVertexFailure("failed to set indices with error [0x%x].", result);
    return NResultOK;
}

NResult NGLDirectX9VertexBuffer::draw(int32_t primitive, uint32_t count, uint64_t byteOffset) {
    ND3D9PrimitiveType type = kND3D9PtTriangleStrip;
    uint32_t primitives = 0;
    switch (primitive) {
        case 1:
            type = kND3D9PtLineList;
            primitives = count / 2;
            break;
        case 2:
            type = kND3D9PtLineStrip;
            primitives = count >= 1 ? count - 1 : 0;
            break;
        case 3:
            nlog(kDX9VertexBufferTag, nullptr, kNLogLevelDebug, "line loop is unsupported.");
            return NResultInvalidArguments;
        case 4:
            type = kND3D9PtTriangleList;
            primitives = count / 3;
            break;
        case 5:
            type = kND3D9PtTriangleFan;
            primitives = count >= 2 ? count - 2 : 0;
            break;
        default:
            type = kND3D9PtTriangleStrip;
            primitives = count >= 2 ? count - 2 : 0;
            break;
    }
    NGLDirectX9Access access(stateManager());
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    if (indexBuffer_) {
        const uint32_t perVertex = floatsPerVertex();
        NComResult result =
            device->drawIndexedPrimitive(type, baseVertex_, 0, perVertex ? vertexFloatCount() / perVertex : 0,
                                         uint32_t(byteOffset / 4), primitives);
        if (ncomFailed(result))
            return logVertexFailure("failed to draw indexed primitive with error [0x%x].", result);
        return NResultOK;
    }
    // Without indices the byte offset counts whole vertex records.
    const uint32_t perVertex = floatsPerVertex();
    const uint32_t start = perVertex ? uint32_t(byteOffset / (uint64_t(perVertex) * 4)) : 0;
    NComResult result = device->drawPrimitive(type, start, primitives);
    if (ncomFailed(result))
        return logVertexFailure("DX9 error - DrawPrimitive failed with error [0x%x].", result);
    return NResultOK;
}

NResult NGLDirectX9VertexBuffer::setProgram(NGLEffect*, uint64_t firstByteOffset) {
    NGLDirectX9Access access(stateManager());
    MD3D9Device* device = access.device();
    const NGLVertexFormat* format = vertexFormat();
    if (!device || !format) return NResultFail;
    if (!declaration_) {
        std::vector<ND3D9VertexElement> elements = declarationElements(*format);
        NComResult result = device->createVertexDeclaration(elements.data(), &declaration_);
        if (ncomFailed(result)) {
            declaration_ = nullptr;
            return logVertexFailure("CreateVertexDeclarations failed with error [0x%x].", result);
        }
    }
    NComResult result = device->setVertexDeclaration(declaration_);
    if (ncomFailed(result))
        return logVertexFailure("DX9 error - SetVertexDeclaration failed with error [0x%x].", result);
    const uint32_t perVertex = floatsPerVertex();
    baseVertex_ = perVertex ? int32_t(firstByteOffset / perVertex) : 0;
    return NResultOK;
}

NResult NGLDirectX9VertexBuffer::updateVertices(const float* data, uint32_t firstFloat, uint32_t floatCount) {
    if (uint64_t(firstFloat) + floatCount > vertexFloatCount()) {
        nlog(kDX9VertexBufferTag, nullptr, kNLogLevelDebug,
             "trying to update more vertex data than stored (may be wrong length or wrong offset?).");
        return NResultFail;
    }
    if (!vertexBuffer_ || !data) return NResultFail;  // never made: nothing to lock
    void* locked = nullptr;
    NComResult result = vertexBuffer_->lock(firstFloat * 4, floatCount * 4, &locked, 0);
    if (ncomFailed(result))
        return logVertexFailure("failed to lock vertex buffer with error [0x%x].", result);
    std::memcpy(locked, data, size_t(floatCount) * 4);
    result = vertexBuffer_->unlock();
    if (ncomFailed(result))
        return logVertexFailure("DX9 error - Unlock VB failed with error [0x%x].", result);
    return NResultOK;
}

NResult NGLDirectX9VertexBuffer::updateIndices(const uint32_t* data, uint32_t firstIndex, uint32_t count) {
    if (uint64_t(firstIndex) + count > indexCount()) {
        nlog(kDX9VertexBufferTag, nullptr, kNLogLevelDebug,
             "trying to update more index data than stored (may be wrong length or wrong offset?).");
        return NResultFail;
    }
    if (!indexBuffer_ || !data) return NResultFail;
    void* locked = nullptr;
    NComResult result = indexBuffer_->lock(firstIndex * 4, count * 4, &locked, 0);
    if (ncomFailed(result)) return logVertexFailure("failed to lock index buffer with error [0x%x].", result);
    std::memcpy(locked, data, size_t(count) * 4);
    result = indexBuffer_->unlock();
    if (ncomFailed(result))
        return logVertexFailure("DX9 error - Unlock IB failed with error [0x%x].", result);
    return NResultOK;
}

NResult NGLDirectX9VertexBuffer::recreate(const float* vertices, uint32_t vertexFloatCount,
                                          const uint32_t* indices, uint32_t indexCount) {
    const NGLVertexFormat* format = vertexFormat();
    if (!format || vertexFloatCount != this->vertexFloatCount() || indexCount != this->indexCount())
        return NResultFail;
    releaseDeviceObjects();
    return createBuffers(format, vertices, vertexFloatCount, indices, indexCount);
}
