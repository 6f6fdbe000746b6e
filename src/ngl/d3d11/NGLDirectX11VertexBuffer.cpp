#include "ngl/d3d11/NGLDirectX11VertexBuffer.h"

#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "ngl/d3d11/NGLDirectX11Access.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLVertexFormat.h"

namespace {

constexpr char kDX11VertexBufferTag[] = "DX11VertexBuffer";

NDXGIFormat elementFormat(int32_t components) {
    switch (components) {
        case 1:
            return kNDXGIFormatR32Float;
        case 2:
            return kNDXGIFormatR32G32Float;
        case 3:
            return kNDXGIFormatR32G32B32Float;
        case 4:
            return kNDXGIFormatR32G32B32A32Float;
        default:
            return kNDXGIFormatUnknown;  // no layout takes it
    }
}

}  // namespace

void* NGLDirectX11VertexBuffer::cast(const char* token) {
    N_CAST_AS(NGLDirectX11VertexBuffer)
    return NGLVertexBuffer::cast(token);
}

std::vector<ND3D11InputElementDesc> NGLDirectX11VertexBuffer::inputElements(const NGLVertexFormat& format,
                                                                            uint64_t firstByteOffset) {
    std::vector<ND3D11InputElementDesc> elements;
    uint64_t offset = firstByteOffset;
    auto add = [&](const char* semantic, uint32_t index, int32_t components) {
        if (components == 0) return;
        ND3D11InputElementDesc element;
        element.semanticName = semantic;
        element.semanticIndex = index;
        element.format = elementFormat(components);
        element.inputSlot = 0;
        element.alignedByteOffset = static_cast<uint32_t>(offset);
        element.inputSlotClass = kND3D11InputPerVertexData;
        element.instanceDataStepRate = 0;
        elements.push_back(element);
        offset += static_cast<uint64_t>(components) * 4;
    };
    uint32_t sets = format.groups == 0 ? 1 : format.groups;
    for (uint32_t s = 0; s < sets; ++s) {
        add("POSITION", 2 * s, format.position);
        add("NORMAL", s, format.normal);
        add("TEXCOORD", 2 * s, format.texCoord);
        add("POSITION", 2 * s + 1, format.position2);
        add("TEXCOORD", 2 * s + 1, format.texCoord2);
        for (uint32_t c = 0; c < 6; ++c) add("COLOR", 6 * s + c, format.color[c]);
        offset += static_cast<uint64_t>(format.skip) * 4;
    }
    return elements;
}

ND3D11PrimitiveTopology NGLDirectX11VertexBuffer::topologyForPrimitive(int32_t primitive) {
    switch (primitive) {
        case kNGLPrimitiveLines:
            return kND3D11TopologyLineList;
        case kNGLPrimitiveLineStrip:
            return kND3D11TopologyLineStrip;
        case kNGLPrimitiveTriangleStrip:
            return kND3D11TopologyTriangleStrip;
        default:
            return kND3D11TopologyTriangleList;
    }
}

void NGLDirectX11VertexBuffer::releaseDeviceObjects() {
    vertexBuffer_.reset();
    indexBuffer_.reset();
    inputLayout_.reset();
    layoutByteCode_.reset();
    layoutDevice_.reset();
}

NResult NGLDirectX11VertexBuffer::createBuffers(const NGLVertexFormat* format, const float* vertices,
                                                uint32_t vertexFloatCount, const uint32_t* indices,
                                                uint32_t indexCount) {
    NGLDirectX11Access access(stateManager());
    setLoaded(format, vertexFloatCount, indexCount);
    // A layout made for the last format serves no more.
    inputLayout_.reset();
    layoutByteCode_.reset();
    layoutDevice_.reset();
    if (!access.ready()) return NResultFail;
    if (vertexFloatCount > UINT32_MAX / 4 || indexCount > UINT32_MAX / 4) {
        nlog(kDX11VertexBufferTag, this, kNLogLevelDebug,
             "%u floats and %u indices are more than a buffer holds.", vertexFloatCount, indexCount);
        return NResultInvalidArguments;
    }
    MD3D11Device* device = access.device();
    if (vertices && vertexFloatCount > 0) {
        ND3D11BufferDesc desc;
        desc.byteWidth = vertexFloatCount * 4;
        desc.usage = kND3D11UsageDefault;
        desc.bindFlags = kND3D11BindVertexBuffer;
        desc.cpuAccessFlags = 0;
        ND3D11SubresourceData initial;
        initial.bytes = vertices;
        NComResult result = device->createBuffer(&desc, &initial, vertexBuffer_.put());
        if (ncomFailed(result)) {
            nlog(kDX11VertexBufferTag, this, kNLogLevelDebug,
                 "failed to create vertex buffer with result [0x%x].", static_cast<uint32_t>(result));
            return NResultFail;
        }
    }
    if (indices && indexCount > 0) {
        ND3D11BufferDesc desc;
        desc.byteWidth = indexCount * 4;
        desc.usage = kND3D11UsageDefault;
        desc.bindFlags = kND3D11BindIndexBuffer;
        desc.cpuAccessFlags = 0;
        ND3D11SubresourceData initial;
        initial.bytes = indices;
        NComResult result = device->createBuffer(&desc, &initial, indexBuffer_.put());
        if (ncomFailed(result)) {
            nlog(kDX11VertexBufferTag, this, kNLogLevelDebug,
                 "failed to create index buffer with result [0x%x].", static_cast<uint32_t>(result));
            return NResultFail;
        }
    }
    return NResultOK;
}

NResult NGLDirectX11VertexBuffer::bindBuffers() {
    NResult bound = bindVertexBuffer();
    if (bound.failed()) return bound;
    return bindIndexBuffer();
}

NResult NGLDirectX11VertexBuffer::bindVertexBuffer() {
    if (!vertexBuffer_ || !vertexFormat()) return NResultOK;
    NGLDirectX11Access access(stateManager());
    if (!access.ready()) return NResultFail;
    MD3D11Buffer* buffers[] = {vertexBuffer_.get()};
    uint32_t stride = static_cast<uint32_t>(vertexFormat()->stride) * 4;
    uint32_t offset = 0;
    access.deviceContext()->iaSetVertexBuffers(0, 1, buffers, &stride, &offset);
    return NResultOK;
}

NResult NGLDirectX11VertexBuffer::bindIndexBuffer() {
    if (!indexBuffer_) return NResultOK;
    NGLDirectX11Access access(stateManager());
    if (!access.ready()) return NResultFail;
    access.deviceContext()->iaSetIndexBuffer(indexBuffer_.get(), kNDXGIFormatR32UInt, 0);
    return NResultOK;
}

NResult NGLDirectX11VertexBuffer::draw(int32_t primitive, uint32_t count, uint64_t byteOffset) {
    if (!program_) return NResultFail;
    NGLDirectX11Access access(stateManager());
    if (!access.ready()) return NResultFail;
    MD3D11DeviceContext* deviceContext = access.deviceContext();
    deviceContext->iaSetPrimitiveTopology(topologyForPrimitive(primitive));
    (void)program_->commitUniforms();  // whether anything was uploaded does not matter here
    if (indexBuffer_) {
        uint64_t first = byteOffset / 4;
        if (first > UINT32_MAX) return NResultInvalidArguments;
        deviceContext->drawIndexed(count, static_cast<uint32_t>(first), 0);
    } else {
        deviceContext->draw(count, 0);
    }
    return NResultOK;
}

NResult NGLDirectX11VertexBuffer::setProgram(NGLEffect* effect, uint64_t firstByteOffset) {
    auto* program = effect ? ncast<NGLDirectX11Program>(effect->program()) : nullptr;
    if (!program) {
        nlog(kDX11VertexBufferTag, this, kNLogLevelDebug, "bad program type.");
        return NResultFail;
    }
    program_ = NRef<NGLDirectX11Program>(program);
    if (!vertexFormat()) {
        inputLayout_.reset();
        return NResultFail;
    }
    NGLDirectX11Access access(stateManager());
    if (!access.ready()) {
        inputLayout_.reset();
        return NResultFail;
    }
    NData* byteCode = program->vertexByteCode();
    // The layout of the last call serves again for the same vertex program, offset and device: a
    // sprite drawn every frame makes its layout once.
    if (inputLayout_ && byteCode && byteCode == layoutByteCode_.get() && firstByteOffset == layoutOffset_ &&
        access.device() == layoutDevice_.get()) {
        access.deviceContext()->iaSetInputLayout(inputLayout_.get());
        return NResultOK;
    }
    inputLayout_.reset();
    layoutByteCode_.reset();
    layoutDevice_.reset();
    std::vector<ND3D11InputElementDesc> elements = inputElements(*vertexFormat(), firstByteOffset);
    NComResult result = byteCode ? access.device()->createInputLayout(
                                       elements.data(), static_cast<uint32_t>(elements.size()),
                                       byteCode->bytes(), byteCode->length(), inputLayout_.put())
                                 : kNComInvalidArgument;
    if (ncomFailed(result)) {
        nlog(kDX11VertexBufferTag, this, kNLogLevelDebug, "failed to create input layout with result [0x%x].",
             static_cast<uint32_t>(result));
        return NResultFail;
    }
    layoutByteCode_ = NRef<NData>(byteCode);
    layoutOffset_ = firstByteOffset;
    layoutDevice_ = NComPtr<MD3D11Device>::retain(access.device());
    access.deviceContext()->iaSetInputLayout(inputLayout_.get());
    return NResultOK;
}

NResult NGLDirectX11VertexBuffer::updateBuffer(MD3D11Buffer* buffer, const void* data, uint64_t firstByte,
                                               uint64_t byteCount, uint64_t bufferBytes) {
    if (!buffer) return NResultFail;
    if (!data || firstByte > bufferBytes || byteCount > bufferBytes - firstByte)
        return NResultInvalidArguments;
    if (byteCount == 0) return NResultOK;
    NGLDirectX11Access access(stateManager());
    if (!access.ready()) return NResultFail;
    ND3D11Box box;
    box.left = static_cast<uint32_t>(firstByte);
    box.right = static_cast<uint32_t>(firstByte + byteCount);
    box.top = 0;
    box.bottom = 1;
    box.front = 0;
    box.back = 1;
    access.deviceContext()->updateSubresource(buffer, 0, &box, data, static_cast<uint32_t>(byteCount), 0);
    return NResultOK;
}

NResult NGLDirectX11VertexBuffer::updateVertices(const float* data, uint32_t firstFloat,
                                                 uint32_t floatCount) {
    return updateBuffer(vertexBuffer_.get(), data, uint64_t(firstFloat) * 4, uint64_t(floatCount) * 4,
                        uint64_t(vertexFloatCount()) * 4);
}

NResult NGLDirectX11VertexBuffer::updateIndices(const uint32_t* data, uint32_t firstIndex,
                                                uint32_t indexCount) {
    return updateBuffer(indexBuffer_.get(), data, uint64_t(firstIndex) * 4, uint64_t(indexCount) * 4,
                        uint64_t(this->indexCount()) * 4);
}

NResult NGLDirectX11VertexBuffer::recreate(const float* vertices, uint32_t vertexFloatCount,
                                           const uint32_t* indices, uint32_t indexCount) {
    const NGLVertexFormat* format = vertexFormat();
    if (!format || vertexFloatCount != this->vertexFloatCount() || indexCount != this->indexCount())
        return NResultFail;
    releaseDeviceObjects();
    return createBuffers(format, vertices, vertexFloatCount, indices, indexCount);
}
