#include "ngl/d3d9/NGLDirectX9Program.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "ngl/d3d9/NGLDirectX9Access.h"
#include "ngl/d3d9/NGLDirectX9Texture.h"

namespace {

constexpr char kDX9ProgramTag[] = "DX9Program";

ND3DXHandle handleOf(const NGLUniformLocation& location) {
    return reinterpret_cast<ND3DXHandle>(static_cast<intptr_t>(location.word));
}

}  // namespace

void* NGLDirectX9Program::cast(const char* token) {
    N_CAST_AS(NGLDirectX9Program)
    return NGLProgram::cast(token);
}

NGLDirectX9Program::~NGLDirectX9Program() {
    releaseDeviceObjects();
}

// ---- effects around a reset ----

NResult NGLDirectX9Program::prepareForReset() {
    if (kind_ != kNGLDirectX9ProgramEffect || !effect_) return NResultOK;
    NComResult result = effect_->onLostDevice();
    if (ncomFailed(result)) {
        nlog(kDX9ProgramTag, this, kNLogLevelDebug,
             "DX9 error - Effect OnLostDevice failed with error [0x%x].", static_cast<uint32_t>(result));
        return NResultFail;
    }
    return NResultOK;
}

NResult NGLDirectX9Program::restoreAfterReset() {
    if (kind_ != kNGLDirectX9ProgramEffect || !effect_) return NResultOK;
    NComResult result = effect_->onResetDevice();
    if (ncomFailed(result)) {
        nlog(kDX9ProgramTag, this, kNLogLevelDebug,
             "DX9 error - Effect OnResetDevice failed with error [0x%x].", static_cast<uint32_t>(result));
        return NResultFail;
    }
    return NResultOK;
}

void NGLDirectX9Program::releaseDeviceObjects() {
    if (vertexShader_) vertexShader_->release();
    if (pixelShader_) pixelShader_->release();
    if (effect_) effect_->release();
    vertexShader_ = nullptr;
    pixelShader_ = nullptr;
    effect_ = nullptr;
}

// ---- initialisation ----

NResult NGLDirectX9Program::initWithVertexAndFragmentCode(NString*, NString*) {
    kind_ = kNGLDirectX9ProgramSources;
    nlog(kDX9ProgramTag, this, kNLogLevelDebug, "init with vertex and fragment code is not supported.");
    return NResultNotImplemented;
}

NResult NGLDirectX9Program::initWithByteCode(NData* vertexByteCode, NData* pixelByteCode,
                                             NDictionary* uniforms) {
    kind_ = kNGLDirectX9ProgramByteCode;
    NGLDirectX9Access access(stateManager());
    MD3D9Device* device = access.device();
    NComResult result = kND3D9ErrInvalidCall;
    if (device && vertexByteCode)
        result =
            device->createVertexShader(vertexByteCode->bytes(), vertexByteCode->length(), &vertexShader_);
    if (ncomFailed(result)) {
        vertexShader_ = nullptr;
        nlog(kDX9ProgramTag, this, kNLogLevelDebug, "Vertex shader not created! with error [0x%x].",
             static_cast<uint32_t>(result));
        return NResultFail;
    }
    result = pixelByteCode
                 ? device->createPixelShader(pixelByteCode->bytes(), pixelByteCode->length(), &pixelShader_)
                 : kND3D9ErrInvalidCall;
    if (ncomFailed(result)) {
        pixelShader_ = nullptr;
        nlog(kDX9ProgramTag, this, kNLogLevelDebug, "Pixel shader not created! with error [0x%x].",
             static_cast<uint32_t>(result));
        return NResultFail;
    }
    uniforms_ = NRef<NDictionary>(uniforms);
    return NResultOK;
}

NResult NGLDirectX9Program::initWithEffectCode(NString* source) {
    kind_ = kNGLDirectX9ProgramEffect;
    NGLDirectX9Access access(stateManager());
    if (!createEffectLooked_ && access.context()) {
        createEffect_ = access.context()->createEffectFunction();
        createEffectLooked_ = true;
    }
    if (!createEffect_) return NResultOK;  // no effects module: the program stays empty
    ND3DXCreateEffectFunction create = nullptr;
    std::memcpy(&create, &createEffect_, sizeof create);
    NRef<NData> bytes = source ? source->dataUsingEncoding(NStringEncodingUTF8) : nullptr;
    MD3DXBuffer* errors = nullptr;
    NComResult result = access.device() && bytes
                            ? create(access.device(), bytes->bytes(), uint32_t(bytes->length()), nullptr,
                                     nullptr, 0x8100, nullptr, &effect_, &errors)
                            : kND3D9ErrInvalidCall;
    if (ncomFailed(result)) {
        effect_ = nullptr;
        std::string text = "DirectX9 unmanaged error in initWithEffectCode";
        if (errors && errors->getBufferPointer())
            text.assign(
                static_cast<const char*>(errors->getBufferPointer()),
                strnlen(static_cast<const char*>(errors->getBufferPointer()), errors->getBufferSize()));
        nlog(kDX9ProgramTag, this, kNLogLevelDebug,
             "effect creation failed with error [%s] and result [0x%x].", text.c_str(),
             static_cast<uint32_t>(result));
        if (errors) errors->release();
        return NResultFail;
    }
    if (errors) errors->release();
    return NResultOK;
}

// ---- drawing ----

NResult NGLDirectX9Program::begin() {
    if (kind_ == kNGLDirectX9ProgramSources || kind_ == kNGLDirectX9ProgramByteCode) {
        NGLDirectX9Access access(stateManager());
        MD3D9Device* device = access.device();
        if (!device) return NResultFail;
        NComResult result = device->setVertexShader(vertexShader_);
        if (ncomFailed(result)) {
            nlog(kDX9ProgramTag, this, kNLogLevelDebug,
                 "DX9 error - SetVertexShader failed with error [0x%x].", static_cast<uint32_t>(result));
            return NResultFail;
        }
        result = device->setPixelShader(pixelShader_);
        if (ncomFailed(result)) {
            nlog(kDX9ProgramTag, this, kNLogLevelDebug,
                 "DX9 error - SetPixelShader failed with error [0x%x].", static_cast<uint32_t>(result));
            return NResultFail;
        }
        return NResultOK;
    }
    if (kind_ == kNGLDirectX9ProgramEffect && effect_) {
        uint32_t passes = 0;
        NComResult result = effect_->begin(&passes, 0);
        if (ncomFailed(result)) {
            nlog(kDX9ProgramTag, this, kNLogLevelDebug, "DX9 error - Effect Begin failed with error [0x%x].",
                 static_cast<uint32_t>(result));
            return NResultFail;
        }
    }
    return NResultOK;
}

namespace {

NResult effectCall(const NGLDirectX9Program* program, NComResult result, const char* message) {
    if (ncomSucceeded(result)) return NResultOK;
    nlog(kDX9ProgramTag, program, kNLogLevelDebug, message, static_cast<uint32_t>(result));
    return NResultFail;
}

}  // namespace

NResult NGLDirectX9Program::end() {
    if (kind_ != kNGLDirectX9ProgramEffect || !effect_) return NResultOK;
    return effectCall(this, effect_->end(), "DX9 error - Effect End failed with error [0x%x].");
}

NResult NGLDirectX9Program::beginPass() {
    if (kind_ != kNGLDirectX9ProgramEffect || !effect_) return NResultOK;
    return effectCall(this, effect_->beginPass(0), "DX9 error - Effect BeginPass failed with error [0x%x].");
}

NResult NGLDirectX9Program::endPass() {
    if (kind_ != kNGLDirectX9ProgramEffect || !effect_) return NResultOK;
    return effectCall(this, effect_->endPass(), "DX9 error - Effect EndPass failed with error [0x%x].");
}

NResult NGLDirectX9Program::commitChanges() {
    if (kind_ != kNGLDirectX9ProgramEffect || !effect_) return NResultOK;
    return effectCall(this, effect_->commitChanges(),
                      "DX9 error - Effect CommitChanges failed with error [0x%x].");
}

// ---- uniforms ----

NGLUniformLocation NGLDirectX9Program::uniformLocation(const char* name) {
    NGLUniformLocation location;
    if (!name) return location;
    if (kind_ == kNGLDirectX9ProgramByteCode && uniforms_) {
        NRef<NString> key = NString::stringWithUTF8String(name);
        NRef<NGLUniformValue> entry = uniforms_->objectOfClassForKey<NGLUniformValue>(key.get());
        if (!entry || entry->value() < 0 || entry->value() > INT32_MAX) return location;
        location.index = static_cast<int32_t>(entry->value());
        location.word = entry->secondValue();
        location.stage = entry->stage();
        return location;
    }
    if (kind_ == kNGLDirectX9ProgramEffect && effect_) {
        // The effect's handle rides in the second word; the index only says that it is present.
        ND3DXHandle handle = effect_->getParameterByName(nullptr, name);
        if (!handle) return location;
        location.index = 0;
        location.word = static_cast<int64_t>(reinterpret_cast<intptr_t>(handle));
    }
    return location;
}

NResult NGLDirectX9Program::setRegisters(const NGLUniformLocation& location, const float* values,
                                         uint32_t registers) {
    NGLDirectX9Access access(stateManager());
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    if (location.stage == kNGLVertexStage) {
        NComResult result = device->setVertexShaderConstantF(uint32_t(location.index), values, registers);
        if (ncomFailed(result)) {
            nlog(kDX9ProgramTag, this, kNLogLevelDebug,
                 "DX9 error - SetVertexShaderConstantF failed with error [0x%x].",
                 static_cast<uint32_t>(result));
            return NResultFail;
        }
        return NResultOK;
    }
    if (location.stage == kNGLPixelStage) {
        NComResult result = device->setPixelShaderConstantF(uint32_t(location.index), values, registers);
        if (ncomFailed(result)) {
            nlog(kDX9ProgramTag, this, kNLogLevelDebug,
                 "DX9 error - SetPixelShaderConstantF failed with error [0x%x].",
                 static_cast<uint32_t>(result));
            return NResultFail;
        }
        return NResultOK;
    }
    nlog(kDX9ProgramTag, this, kNLogLevelDebug, "unknown shader type [%d].", location.stage);
    return NResultInvalidArguments;
}

NResult NGLDirectX9Program::setMatrix4(const NGLUniformLocation& location, const float matrix[16]) {
    if (kind_ == kNGLDirectX9ProgramByteCode)
        return location.isPresent() ? setRegisters(location, matrix, 4) : NResultOK;
    if (kind_ == kNGLDirectX9ProgramEffect && effect_)
        return effectCall(this, effect_->setMatrix(handleOf(location), matrix),
                          "DX9 error - Effect SetMatrix failed with error [0x%x].");
    return NResultOK;
}

NResult NGLDirectX9Program::setMatrix3(const NGLUniformLocation& location, const float matrix[9]) {
    if (kind_ == kNGLDirectX9ProgramByteCode) {
        if (!location.isPresent()) return NResultOK;
        const float registers[16] = {matrix[0], matrix[1], matrix[2], 0, matrix[3], matrix[4], matrix[5], 0,
                                     matrix[6], matrix[7], matrix[8], 0, 0,         0,         0,         0};
        return setRegisters(location, registers, 4);
    }
    if (kind_ == kNGLDirectX9ProgramEffect && effect_)
        return effectCall(this, effect_->setFloatArray(handleOf(location), matrix, 9),
                          "DX9 error - Effect SetFloatArray failed with error [0x%x].");
    return NResultOK;
}

NResult NGLDirectX9Program::setVector4Array(const NGLUniformLocation& location, const float* values,
                                            uint64_t count) {
    if (kind_ == kNGLDirectX9ProgramByteCode) {
        if (!location.isPresent() || count == 0) return NResultOK;
        if (!values || count > 256) return NResultInvalidArguments;
        return setRegisters(location, values, uint32_t(count));
    }
    if (kind_ == kNGLDirectX9ProgramEffect && effect_)
        return effectCall(this, effect_->setVectorArray(handleOf(location), values, uint32_t(count)),
                          "DX9 error - Effect SetVectorArray failed with error [0x%x].");
    return NResultOK;
}

NResult NGLDirectX9Program::setVector4(const NGLUniformLocation& location, const float values[4]) {
    if (kind_ == kNGLDirectX9ProgramByteCode)
        return location.isPresent() ? setRegisters(location, values, 1) : NResultOK;
    if (kind_ == kNGLDirectX9ProgramEffect && effect_)
        return effectCall(this, effect_->setVector(handleOf(location), values),
                          "DX9 error - Effect SetVector failed with error [0x%x].");
    return NResultOK;
}

NResult NGLDirectX9Program::setVector2Array(const NGLUniformLocation& location, const float* values,
                                            uint64_t count) {
    if (kind_ == kNGLDirectX9ProgramByteCode) {
        if (!location.isPresent()) return NResultOK;
        if (!values && count > 0) return NResultInvalidArguments;
        for (uint64_t i = 0; i < count; ++i) {
            NGLUniformLocation at = location;
            at.index = location.index + int32_t(i);
            const float value[4] = {values[2 * i], values[2 * i + 1], 0, 0};
            NResult result = setRegisters(at, value, 1);
            if (result.failed()) return result;
        }
        return NResultOK;
    }
    if (kind_ == kNGLDirectX9ProgramEffect && effect_)
        return effectCall(this, effect_->setFloatArray(handleOf(location), values, uint32_t(count * 2)),
                          "DX9 error - Effect SetFloatArray failed with error [0x%x].");
    return NResultOK;
}

NResult NGLDirectX9Program::setVector2(const NGLUniformLocation& location, const float values[2]) {
    if (kind_ == kNGLDirectX9ProgramByteCode) {
        if (!location.isPresent()) return NResultOK;
        const float value[4] = {values[0], values[1], 0, 0};
        return setRegisters(location, value, 1);
    }
    if (kind_ == kNGLDirectX9ProgramEffect && effect_)
        return effectCall(this, effect_->setFloatArray(handleOf(location), values, 2),
                          "DX9 error - Effect SetFloatArray failed with error [0x%x].");
    return NResultOK;
}

NResult NGLDirectX9Program::setInt(const NGLUniformLocation& location, int32_t value) {
    if (kind_ == kNGLDirectX9ProgramByteCode) {
        if (!location.isPresent()) return NResultOK;
        NGLDirectX9Access access(stateManager());
        MD3D9Device* device = access.device();
        if (!device) return NResultFail;
        const int32_t registers[4] = {value, 0, 0, 0};
        NComResult result = kND3D9ErrInvalidCall;
        if (location.stage == kNGLVertexStage) {
            result = device->setVertexShaderConstantI(uint32_t(location.index), registers, 1);
            if (ncomFailed(result)) {
                nlog(kDX9ProgramTag, this, kNLogLevelDebug,
                     "DX9 error - SetVertexShaderConstantI failed with error [0x%x].",
                     static_cast<uint32_t>(result));
                return NResultFail;
            }
            return NResultOK;
        }
        if (location.stage == kNGLPixelStage) {
            result = device->setPixelShaderConstantI(uint32_t(location.index), registers, 1);
            if (ncomFailed(result)) {
                nlog(kDX9ProgramTag, this, kNLogLevelDebug,
                     "DX9 error - SetPixelShaderConstantI failed with error [0x%x].",
                     static_cast<uint32_t>(result));
                return NResultFail;
            }
            return NResultOK;
        }
        nlog(kDX9ProgramTag, this, kNLogLevelDebug, "unknown shader type [%d].", location.stage);
        return NResultInvalidArguments;
    }
    if (kind_ == kNGLDirectX9ProgramEffect && effect_)
        return effectCall(this, effect_->setInt(handleOf(location), value),
                          "DX9 error - Effect SetInt failed with error [0x%x].");
    return NResultOK;
}

NResult NGLDirectX9Program::setFloatArray(const NGLUniformLocation& location, const float* values,
                                          uint64_t count) {
    if (kind_ == kNGLDirectX9ProgramByteCode) {
        if (!location.isPresent()) return NResultOK;
        if (!values && count > 0) return NResultInvalidArguments;
        for (uint64_t i = 0; i < count; ++i) {
            NGLUniformLocation at = location;
            at.index = location.index + int32_t(i);
            const float value[4] = {values[i], 0, 0, 0};
            NResult result = setRegisters(at, value, 1);
            if (result.failed()) return result;
        }
        return NResultOK;
    }
    if (kind_ == kNGLDirectX9ProgramEffect && effect_)
        return effectCall(this, effect_->setFloatArray(handleOf(location), values, uint32_t(count)),
                          "DX9 error - Effect SetFloatArray failed with error [0x%x].");
    return NResultOK;
}

NResult NGLDirectX9Program::setFloat(const NGLUniformLocation& location, float value) {
    if (kind_ == kNGLDirectX9ProgramByteCode) {
        if (!location.isPresent()) return NResultOK;
        const float registers[4] = {value, 0, 0, 0};
        return setRegisters(location, registers, 1);
    }
    if (kind_ == kNGLDirectX9ProgramEffect && effect_)
        return effectCall(this, effect_->setFloat(handleOf(location), value),
                          "DX9 error - Effect SetFloat failed with error [0x%x].");
    return NResultOK;
}

NResult NGLDirectX9Program::setTexture(const NGLUniformLocation& location, NGLTexture* texture,
                                       uint8_t unit) {
    if (unit > 3 || !location.isPresent()) {
        nlog(kDX9ProgramTag, this, kNLogLevelDebug, "unit out of bounds or negative location.");
        return NResultInvalidArguments;
    }
    auto* direct = ncast<NGLDirectX9Texture>(texture);
    if (kind_ == kNGLDirectX9ProgramByteCode) {
        NGLDirectX9Access access(stateManager());
        MD3D9Device* device = access.device();
        if (!device) return NResultFail;
        const uint32_t stage = uint32_t(location.index);
        if (direct) (void)direct->applySamplerState(stage);  // its failures are its own to log
        NComResult result = device->setTexture(stage, direct ? direct->texture() : nullptr);
        if (ncomFailed(result)) {
            nlog(kDX9ProgramTag, this, kNLogLevelDebug, "DX9 error - SetTexture failed with error [0x%x].",
                 static_cast<uint32_t>(result));
            return NResultFail;
        }
        return NResultOK;
    }
    if (kind_ == kNGLDirectX9ProgramEffect && effect_)
        return effectCall(this, effect_->setTexture(handleOf(location), direct ? direct->texture() : nullptr),
                          "DX9 error - SetTexture 4 Effect failed with error [0x%x].");
    return NResultOK;
}
