// The Direct3D 11 program: the vertex and pixel shaders of a byte-code effect, one constant buffer per
// stage (slot 0) sized from the effect's uniform table ("VS_CB0_TOTAL_BYTES", "PS_CB0_TOTAL_BYTES",
// rounded up to whole 16-byte registers) and its memory copy. Uniform setters only write into the
// copy, each write checked against the buffer (NGLConstantMirror); right before each draw the vertex
// buffer asks the program to upload the copies that changed and to bind both buffers
// (`commitUniforms`). Textures are bound at their unit with their sampler.
//
// Only byte code makes device objects; the other initialisations record their kind and nothing else.
//
// Threading: the render thread. Lifetime: owned by its effect; holds its state manager.
#pragma once

#include <cstdint>

#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NResult.h"
#include "ngl/NGLConstantMirror.h"
#include "ngl/NGLProgram.h"
#include "platform/direct3d/ND3D11Api.h"

// What a program was initialised from.
enum : int32_t {
    kNGLProgramNone = 0,
    kNGLProgramSources = 1,
    kNGLProgramByteCode = 2,
    kNGLProgramEffectCode = 3,
};

class NGLDirectX11Program : public NGLProgram {
    N_OBJECT(NGLDirectX11Program)
public:
    NGLDirectX11Program() : mirror_("DX11Program") {}
    void* cast(const char* token) override;

    NResult prepareForReset() override;
    NResult restoreAfterReset() override;
    // Releases both shaders and both buffers, frees the copies and drops the uniform table.
    void releaseDeviceObjects() override;
    NResult initWithVertexAndFragmentCode(NString* vertexSource, NString* fragmentSource) override;
    NResult initWithByteCode(NData* vertexByteCode, NData* pixelByteCode, NDictionary* uniforms) override;
    NResult initWithEffectCode(NString* source) override;
    NResult begin() override;
    NResult end() override;
    // Byte code only: the table's entry (offset, second value, stage); absent otherwise.
    NGLUniformLocation uniformLocation(const char* name) override;
    // The setters write into the stage's copy (byte code only, else they do nothing and answer 0); a
    // write the buffer cannot hold answers NResultInvalidArguments and writes nothing.
    NResult setMatrix4(const NGLUniformLocation& location, const float matrix[16]) override;
    // Three float4 rows, the fourth element of the first two 0, the third row's left alone: 44 bytes.
    NResult setMatrix3(const NGLUniformLocation& location, const float matrix[9]) override;
    NResult setVector4Array(const NGLUniformLocation& location, const float* values, uint64_t count) override;
    NResult setVector2Array(const NGLUniformLocation& location, const float* values, uint64_t count) override;
    NResult setInt(const NGLUniformLocation& location, int32_t value) override;
    NResult setFloatArray(const NGLUniformLocation& location, const float* values, uint64_t count) override;
    // The texture's view and sampler at the unit of the pixel stage (a null texture unbinds it); −1 for
    // a texture of another back end.
    NResult setTexture(const NGLUniformLocation& location, NGLTexture* texture, uint8_t unit) override;

    // Uploads the copies written since the last call and binds both constant buffers at slot 0.
    // Answers whether there was anything to upload.
    bool commitUniforms();

    int32_t kind() const { return kind_; }
    NData* vertexByteCode() const { return vertexByteCode_.get(); }  // borrowed
    const NGLConstantMirror& mirror() const { return mirror_; }
    // Borrowed; null when the stage has none.
    MD3D11Buffer* constantBuffer(int32_t stage) const {
        return stage == kNGLVertexStage  ? vertexConstants_.get()
               : stage == kNGLPixelStage ? pixelConstants_.get()
                                         : nullptr;
    }

protected:
    ~NGLDirectX11Program() override = default;

private:
    NResult write(const NGLUniformLocation& location, const void* bytes, uint64_t length);
    NResult makeConstantBuffer(MD3D11Device* device, int32_t stage, const char* sizeName,
                               NComPtr<MD3D11Buffer>* buffer, const char* failure);

    NComPtr<MD3D11VertexShader> vertexShader_;
    NComPtr<MD3D11PixelShader> pixelShader_;
    NComPtr<MD3D11Buffer> vertexConstants_;
    NComPtr<MD3D11Buffer> pixelConstants_;
    NGLConstantMirror mirror_;
    int32_t kind_ = kNGLProgramNone;
    NRef<NDictionary> uniforms_;
    NRef<NData> vertexByteCode_;
};
