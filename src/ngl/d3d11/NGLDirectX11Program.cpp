#include "ngl/d3d11/NGLDirectX11Program.h"

#include <algorithm>
#include <cstdint>

#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "ngl/d3d11/NGLDirectX11Access.h"
#include "ngl/d3d11/NGLDirectX11Texture.h"

namespace {

constexpr char kDX11ProgramTag[] = "DX11Program";

bool knownStage(int32_t stage) {
    return stage == kNGLVertexStage || stage == kNGLPixelStage;
}

}  // namespace

void* NGLDirectX11Program::cast(const char* token) {
    N_CAST_AS(NGLDirectX11Program)
    return NGLProgram::cast(token);
}

NResult NGLDirectX11Program::prepareForReset() {
    return NResultOK;
}

NResult NGLDirectX11Program::restoreAfterReset() {
    return NResultOK;
}

void NGLDirectX11Program::releaseDeviceObjects() {
    vertexShader_.reset();
    pixelShader_.reset();
    vertexConstants_.reset();
    pixelConstants_.reset();
    mirror_.reset();
    uniforms_ = nullptr;
}

NResult NGLDirectX11Program::initWithVertexAndFragmentCode(NString* /*vertexSource*/,
                                                           NString* /*fragmentSource*/) {
    kind_ = kNGLProgramSources;
    return NResultOK;
}

NResult NGLDirectX11Program::initWithEffectCode(NString* /*source*/) {
    kind_ = kNGLProgramEffectCode;
    return NResultOK;
}

NResult NGLDirectX11Program::makeConstantBuffer(MD3D11Device* device, int32_t stage, const char* sizeName,
                                                NComPtr<MD3D11Buffer>* buffer, const char* failure) {
    if (!uniforms_) return NResultOK;
    NRef<NString> key = NString::stringWithUTF8String(sizeName);
    NRef<NGLUniformValue> size = uniforms_->objectOfClassForKey<NGLUniformValue>(key.get());
    if (!size || size->value() <= 0) return NResultOK;  // a stage without uniforms
    mirror_.setStageSize(stage, size->value());
    ND3D11BufferDesc desc;
    desc.byteWidth = static_cast<uint32_t>(std::min<uint64_t>(mirror_.stageSize(stage), UINT32_MAX));
    desc.usage = kND3D11UsageDefault;
    desc.bindFlags = kND3D11BindConstantBuffer;
    desc.cpuAccessFlags = 0;
    desc.miscFlags = 0;
    NComResult result = device->createBuffer(&desc, nullptr, buffer->put());
    if (ncomFailed(result)) {
        nlog(kDX11ProgramTag, this, kNLogLevelDebug, failure, static_cast<uint32_t>(result));
        mirror_.setStageSize(stage, 0);
        return NResultFail;
    }
    return NResultOK;
}

NResult NGLDirectX11Program::initWithByteCode(NData* vertexByteCode, NData* pixelByteCode,
                                              NDictionary* uniforms) {
    NGLDirectX11Access access(stateManager());
    kind_ = kNGLProgramByteCode;
    mirror_.reset();
    vertexConstants_.reset();
    pixelConstants_.reset();
    uniforms_ = NRef<NDictionary>(uniforms);
    vertexByteCode_ = NRef<NData>(vertexByteCode);
    if (!access.ready()) return NResultFail;
    MD3D11Device* device = access.device();
    NComResult result = vertexByteCode
                            ? device->createVertexShader(vertexByteCode->bytes(), vertexByteCode->length(),
                                                         nullptr, vertexShader_.put())
                            : kNComInvalidArgument;
    if (ncomFailed(result)) {
        nlog(kDX11ProgramTag, this, kNLogLevelDebug, "failed to create vertex shader with result [0x%x].",
             static_cast<uint32_t>(result));
        return NResultFail;
    }
    NResult made = makeConstantBuffer(device, kNGLVertexStage, "VS_CB0_TOTAL_BYTES", &vertexConstants_,
                                      "failed to create buffer for vertex shader with result [0x%x].");
    if (made.failed()) return made;
    result = pixelByteCode ? device->createPixelShader(pixelByteCode->bytes(), pixelByteCode->length(),
                                                       nullptr, pixelShader_.put())
                           : kNComInvalidArgument;
    if (ncomFailed(result)) {
        nlog(kDX11ProgramTag, this, kNLogLevelDebug, "failed to create pixel shader with result [0x%x].",
             static_cast<uint32_t>(result));
        return NResultFail;
    }
    return makeConstantBuffer(device, kNGLPixelStage, "PS_CB0_TOTAL_BYTES", &pixelConstants_,
                              "failed to create buffer for pixel shader with result [0x%x].");
}

NResult NGLDirectX11Program::begin() {
    if (kind_ != kNGLProgramSources && kind_ != kNGLProgramByteCode) return NResultOK;
    NGLDirectX11Access access(stateManager());
    if (!access.ready()) return NResultFail;
    access.deviceContext()->vsSetShader(vertexShader_.get(), nullptr, 0);
    access.deviceContext()->psSetShader(pixelShader_.get(), nullptr, 0);
    return NResultOK;
}

NResult NGLDirectX11Program::end() {
    return NResultOK;
}

NGLUniformLocation NGLDirectX11Program::uniformLocation(const char* name) {
    NGLUniformLocation location;
    if (kind_ != kNGLProgramByteCode || !uniforms_ || !name) return location;
    NRef<NString> key = NString::stringWithUTF8String(name);
    NRef<NGLUniformValue> entry = uniforms_->objectOfClassForKey<NGLUniformValue>(key.get());
    // An offset the location cannot carry is as good as absent.
    if (!entry || entry->value() < 0 || entry->value() > INT32_MAX) return location;
    location.index = static_cast<int32_t>(entry->value());
    location.word = entry->secondValue();
    location.stage = entry->stage();
    return location;
}

NResult NGLDirectX11Program::write(const NGLUniformLocation& location, const void* bytes, uint64_t length) {
    if (kind_ != kNGLProgramByteCode) return NResultOK;
    return mirror_.write(location, bytes, length);
}

NResult NGLDirectX11Program::setMatrix4(const NGLUniformLocation& location, const float matrix[16]) {
    return write(location, matrix, 16 * sizeof(float));
}

NResult NGLDirectX11Program::setMatrix3(const NGLUniformLocation& location, const float matrix[9]) {
    const float rows[11] = {matrix[0], matrix[1], matrix[2], 0.0f,      matrix[3], matrix[4],
                            matrix[5], 0.0f,      matrix[6], matrix[7], matrix[8]};
    return write(location, rows, sizeof rows);
}

NResult NGLDirectX11Program::setVector4Array(const NGLUniformLocation& location, const float* values,
                                             uint64_t count) {
    if (count > UINT64_MAX / 16) return NResultInvalidArguments;
    return write(location, values, count * 16);
}

NResult NGLDirectX11Program::setVector2Array(const NGLUniformLocation& location, const float* values,
                                             uint64_t count) {
    if (count > UINT64_MAX / 8) return NResultInvalidArguments;
    return write(location, values, count * 8);
}

NResult NGLDirectX11Program::setInt(const NGLUniformLocation& location, int32_t value) {
    if (!knownStage(location.stage)) return NResultOK;  // ignored without a word
    return write(location, &value, sizeof value);
}

NResult NGLDirectX11Program::setFloatArray(const NGLUniformLocation& location, const float* values,
                                           uint64_t count) {
    if (count > UINT64_MAX / 4) return NResultInvalidArguments;
    return write(location, values, count * 4);
}

NResult NGLDirectX11Program::setTexture(const NGLUniformLocation& /*location*/, NGLTexture* texture,
                                        uint8_t unit) {
    if (kind_ != kNGLProgramByteCode) return NResultOK;
    auto* direct = ncast<NGLDirectX11Texture>(texture);
    if (texture && !direct) return NResultFail;
    NGLDirectX11Access access(stateManager());
    if (!access.ready()) return NResultFail;
    MD3D11SamplerState* samplers[] = {direct ? direct->sampler() : nullptr};
    MD3D11ShaderResourceView* views[] = {direct ? direct->shaderResourceView() : nullptr};
    access.deviceContext()->psSetSamplers(unit, 1, samplers);
    access.deviceContext()->psSetShaderResources(unit, 1, views);
    return NResultOK;
}

bool NGLDirectX11Program::commitUniforms() {
    bool dirty = mirror_.isDirty(kNGLVertexStage) || mirror_.isDirty(kNGLPixelStage);
    NGLDirectX11Access access(stateManager());
    if (!access.ready()) return dirty;
    MD3D11DeviceContext* deviceContext = access.deviceContext();
    for (int32_t stage : {kNGLVertexStage, kNGLPixelStage}) {
        MD3D11Buffer* buffer = constantBuffer(stage);
        if (!buffer) continue;
        if (mirror_.isDirty(stage)) {
            deviceContext->updateSubresource(buffer, 0, nullptr, mirror_.stageBytes(stage), 0, 0);
            mirror_.clearDirty(stage);
        }
        MD3D11Buffer* buffers[] = {buffer};
        if (stage == kNGLVertexStage)
            deviceContext->vsSetConstantBuffers(0, 1, buffers);
        else
            deviceContext->psSetConstantBuffers(0, 1, buffers);
    }
    return dirty;
}
