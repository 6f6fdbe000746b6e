// The abstract program: the back-end object behind an effect (NGLEffect). It holds the compiled
// shaders, answers where a named uniform lives, stores uniform values and binds textures. The effect
// makes it through the state manager (createProgram) and loads it from its effect code: source texts
// for OpenGL, byte code with a uniform table for Direct3D, function names or a compiled library for
// Metal. The back ends derive from it (the Direct3D 11 and Direct3D 9 programs); operations a back end
// does not offer answer NResultNotImplemented.
//
// Also here: the uniform location record and NGLUniformValue, one entry of a byte-code effect's
// uniform table (uniform name -> value).
//
// Threading: the GUI thread (effects are prepared and drawn during the render pass).
//
// Lifetime: owned by its effect; holds its state manager.
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"
#include "ngl/NGLPlatformObject.h"

class NData;
class NDictionary;
class NGLTexture;
class NString;

// Where a uniform lives: `index` is −1 when the program has no uniform of that name (or is not
// loaded); the two words belong to the back end (for Direct3D 11 the index is the byte offset in the
// stage's constant buffer and `stage` the buffer: 0 vertex, 1 pixel).
struct NGLUniformLocation {
    int32_t index = -1;
    int64_t word = 0;
    int32_t stage = 0;

    bool isPresent() const { return index >= 0; }
};

// Shader stages of a uniform.
enum : int32_t {
    kNGLVertexStage = 0,
    kNGLPixelStage = 1,
};

// One entry of a uniform table. In the Direct3D 11 tables `value` is the byte offset in the stage's
// constant buffer (the texture unit for a texture; the buffer's size for "VS_CB0_TOTAL_BYTES" and
// "PS_CB0_TOTAL_BYTES") and `secondValue` is 0.
class NGLUniformValue : public NObject {
    N_OBJECT(NGLUniformValue)
public:
    NGLUniformValue(int64_t value, int64_t secondValue, int32_t stage)
        : value_(value), secondValue_(secondValue), stage_(stage) {}
    static NRef<NGLUniformValue> valueWith(int64_t value, int64_t secondValue, int32_t stage);
    void* cast(const char* token) override;

    int64_t value() const { return value_; }
    int64_t secondValue() const { return secondValue_; }
    int32_t stage() const { return stage_; }

private:
    const int64_t value_;
    const int64_t secondValue_;
    const int32_t stage_;
};

class NGLProgram : public NGLPlatformObject {
    N_OBJECT(NGLProgram)
public:
    void* cast(const char* token) override;

    // ---- virtual operations, in the back ends' order ----
    virtual NResult prepareForReset() = 0;
    virtual NResult restoreAfterReset() = 0;
    // Drops the GPU objects; the program object stays and can be loaded again.
    virtual void releaseDeviceObjects() = 0;
    virtual NResult initWithVertexAndFragmentCode(NString* vertexSource, NString* fragmentSource) = 0;
    virtual NResult initWithByteCode(NData* vertexByteCode, NData* pixelByteCode, NDictionary* uniforms) = 0;
    // One source text for both stages.
    virtual NResult initWithEffectCode(NString* source) = 0;
    // Function names (Metal); base: NResultNotImplemented.
    virtual NResult initWithNames(NString* vertexFunction, NString* fragmentFunction, NDictionary* uniforms);
    // A compiled library and function names (Metal); base: NResultNotImplemented.
    virtual NResult initWithLibrary(NData* library, NString* vertexFunction, NString* fragmentFunction,
                                    NDictionary* uniforms);
    // Base: NResultNotImplemented.
    virtual NResult recreateWithNames(NString* vertexFunction, NString* fragmentFunction,
                                      NDictionary* uniforms);
    // Base: releaseDeviceObjects, then the matching initialisation with the same pieces.
    virtual NResult recreateWithEffectCode(NString* source);
    virtual NResult recreateWithByteCode(NData* vertexByteCode, NData* pixelByteCode, NDictionary* uniforms);
    virtual NResult recreateWithVertexAndFragmentCode(NString* vertexSource, NString* fragmentSource);
    // Draw order: begin, beginPass, draw, endPass, end. Base of the pass operations: 0.
    virtual NResult begin() = 0;
    virtual NResult end() = 0;
    virtual NResult beginPass();
    virtual NResult endPass();
    virtual NResult commitChanges();
    virtual NGLUniformLocation uniformLocation(const char* name) = 0;
    virtual NResult setMatrix4(const NGLUniformLocation& location, const float matrix[16]) = 0;
    virtual NResult setMatrix3(const NGLUniformLocation& location, const float matrix[9]) = 0;
    virtual NResult setVector4Array(const NGLUniformLocation& location, const float* values,
                                    uint64_t count) = 0;
    // Base: setVector4Array with one vector.
    virtual NResult setVector4(const NGLUniformLocation& location, const float values[4]);
    virtual NResult setVector2Array(const NGLUniformLocation& location, const float* values,
                                    uint64_t count) = 0;
    // Base: setVector2Array with one vector.
    virtual NResult setVector2(const NGLUniformLocation& location, const float values[2]);
    virtual NResult setInt(const NGLUniformLocation& location, int32_t value) = 0;
    virtual NResult setFloatArray(const NGLUniformLocation& location, const float* values,
                                  uint64_t count) = 0;
    // Base: setFloatArray with one float.
    virtual NResult setFloat(const NGLUniformLocation& location, float value);
    virtual NResult setTexture(const NGLUniformLocation& location, NGLTexture* texture, uint8_t unit) = 0;

    // ---- the names the scene graph uses ----
    void releaseResources() { releaseDeviceObjects(); }
    NResult loadSources(NString* vertexSource, NString* fragmentSource) {
        return initWithVertexAndFragmentCode(vertexSource, fragmentSource);
    }
    NResult loadByteCode(NData* vertexByteCode, NData* pixelByteCode, NDictionary* uniforms) {
        return initWithByteCode(vertexByteCode, pixelByteCode, uniforms);
    }
    NResult loadSource(NString* source) { return initWithEffectCode(source); }
    NResult loadNames(NString* vertexFunction, NString* fragmentFunction, NDictionary* uniforms) {
        return initWithNames(vertexFunction, fragmentFunction, uniforms);
    }
    NResult loadLibrary(NData* library, NString* vertexFunction, NString* fragmentFunction,
                        NDictionary* uniforms) {
        return initWithLibrary(library, vertexFunction, fragmentFunction, uniforms);
    }
    NResult recreateFromNames(NString* vertexFunction, NString* fragmentFunction, NDictionary* uniforms) {
        return recreateWithNames(vertexFunction, fragmentFunction, uniforms);
    }
    NResult recreateFromSource(NString* source) { return recreateWithEffectCode(source); }
    NResult recreateFromByteCode(NData* vertexByteCode, NData* pixelByteCode, NDictionary* uniforms) {
        return recreateWithByteCode(vertexByteCode, pixelByteCode, uniforms);
    }
    NResult recreateFromSources(NString* vertexSource, NString* fragmentSource) {
        return recreateWithVertexAndFragmentCode(vertexSource, fragmentSource);
    }

protected:
    NGLProgram() = default;
    ~NGLProgram() override = default;
};
