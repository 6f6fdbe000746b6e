// The Direct3D 9 program: the vertex and pixel shaders of a byte-code effect with its uniform table
// (uniform name -> first constant register, or sampler stage for a texture; stage 0 vertex, 1 pixel),
// or a run-time effect compiled from effect source when the effects module is present (it never is
// unless something else brought it into the process; without it such a program stays empty and draws
// nothing). Uniform setters write straight into the device's constant registers; `begin` sets the
// shaders.
//
// Threading: the render thread. Lifetime: owned by its effect; holds its state manager.
#pragma once

#include <cstdint>

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NResult.h"
#include "ngl/NGLProgram.h"
#include "platform/direct3d/ND3D9Api.h"

// What a program was initialised from.
enum : int32_t {
    kNGLDirectX9ProgramNone = 0,
    kNGLDirectX9ProgramSources = 1,
    kNGLDirectX9ProgramByteCode = 2,
    kNGLDirectX9ProgramEffect = 3,
};

class NGLDirectX9Program : public NGLProgram {
    N_OBJECT(NGLDirectX9Program)
public:
    NGLDirectX9Program() = default;
    void* cast(const char* token) override;

    NResult prepareForReset() override;
    NResult restoreAfterReset() override;
    void releaseDeviceObjects() override;
    // −7: this back end takes no shader sources.
    NResult initWithVertexAndFragmentCode(NString* vertexSource, NString* fragmentSource) override;
    NResult initWithByteCode(NData* vertexByteCode, NData* pixelByteCode, NDictionary* uniforms) override;
    NResult initWithEffectCode(NString* source) override;
    NResult begin() override;
    NResult end() override;
    NResult beginPass() override;
    NResult endPass() override;
    NResult commitChanges() override;
    NGLUniformLocation uniformLocation(const char* name) override;
    NResult setMatrix4(const NGLUniformLocation& location, const float matrix[16]) override;
    NResult setMatrix3(const NGLUniformLocation& location, const float matrix[9]) override;
    NResult setVector4Array(const NGLUniformLocation& location, const float* values, uint64_t count) override;
    NResult setVector4(const NGLUniformLocation& location, const float values[4]) override;
    NResult setVector2Array(const NGLUniformLocation& location, const float* values, uint64_t count) override;
    NResult setVector2(const NGLUniformLocation& location, const float values[2]) override;
    NResult setInt(const NGLUniformLocation& location, int32_t value) override;
    NResult setFloatArray(const NGLUniformLocation& location, const float* values, uint64_t count) override;
    NResult setFloat(const NGLUniformLocation& location, float value) override;
    // −5 for a unit above 3 or an absent location; the sampler stage is the location.
    NResult setTexture(const NGLUniformLocation& location, NGLTexture* texture, uint8_t unit) override;

    int32_t kind() const { return kind_; }
    MD3D9VertexShader* vertexShader() const { return vertexShader_; }  // borrowed
    MD3D9PixelShader* pixelShader() const { return pixelShader_; }     // borrowed

protected:
    ~NGLDirectX9Program() override;

private:
    // Registers from `start` of the location's stage; −5 for another stage.
    NResult setRegisters(const NGLUniformLocation& location, const float* values, uint32_t registers);

    int32_t kind_ = kNGLDirectX9ProgramNone;
    MD3D9VertexShader* vertexShader_ = nullptr;  // owned
    MD3D9PixelShader* pixelShader_ = nullptr;    // owned
    NRef<NDictionary> uniforms_;
    void* createEffect_ = nullptr;  // D3DXCreateEffect, looked up at the first effect
    bool createEffectLooked_ = false;
    MD3DXEffect* effect_ = nullptr;  // owned
};
