// An effect: one shader program of the current back end and the cached locations of a fixed set of
// standard uniforms. It is made from an effect type (the built-in effect it stands for, the key under
// which the render manager's shader repository files it) and an effect code (NGLEffectCode.h). The
// program is made lazily, the first time a user prepares the effect with a state manager; the effect
// then joins that manager's registry of live resources, which releases, re-creates and resets its
// program with the others.
//
// How the program is built, by the state manager's back end:
//   0 OpenGL       a typed source code; both texts get the definitions in front and lose their
//                  precision qualifiers (below), then loadSources
//   1, 2 Direct3D  a source code (definitions in front, loadSource), else a byte code (loadByteCode)
//   3 Metal        function names (loadNames), else a compiled library (loadLibrary)
// A code of another kind makes no program, and every setter then answers false. A load that fails
// still leaves its program in place: its uniform lookups find nothing, so every setter answers false.
//
// Precision stripping (OpenGL): each of " lowp ", " highp ", " mediump ", "precision int;" and
// "precision float;", in this order, is replaced everywhere by one space. A qualifier without a space
// on both sides (at the very start, or after a line break or tab) stays.
//
// Setters: each reads its cached location only. An absent uniform answers false and passes nothing;
// a present one passes the value to the program and answers true whatever the program answers.
//
// Threading: the GUI thread (effects are prepared and drawn during the render pass); shared read-only
// between the objects that draw with it. Lifetime: reference counted; owns its program and code. The
// last release takes the effect out of its state manager's registry before any destructor runs.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "ngl/NGLMath.h"
#include "ngl/NGLProgram.h"

class NDictionary;
class NGLEffectCode;
class NGLStateManager;
class NGLTexture;
class NString;

// The standard uniforms, in the order of their cached locations.
enum NGLStandardUniform : int32_t {
    kNGLUniformMVPMatrix = 0,    // "u_mvpMatrix", 4×4
    kNGLUniformMVMatrix,         // "u_mvMatrix", 4×4
    kNGLUniformMMatrix,          // "u_mMatrix", 4×4
    kNGLUniformPMatrix,          // "u_pMatrix", 4×4
    kNGLUniformNMatrix,          // "u_nMatrix", 3×3
    kNGLUniformMNMatrix,         // "u_mnMatrix", 3×3
    kNGLUniformColor,            // "u_color", 4 floats
    kNGLUniformBorderColor,      // "u_borderColor", 4 floats
    kNGLUniformBorderThickness,  // "u_borderThickness", 1 float
    kNGLUniformColorTransition,  // "u_colorTransition", 1 float
    kNGLUniformHighlightColor,   // "u_highlightColor", 4 floats
    kNGLUniformShiftTransition,  // "u_shiftTransition", 1 float
    kNGLUniformShift,            // "u_shift", 4 floats
    kNGLUniformAlpha,            // "u_alpha", 1 float
    kNGLUniformPixelSize,        // "u_pixelSize", 2 floats
    kNGLUniformTime,             // "u_time", 1 float
    kNGLUniformIndex,            // "u_index", 1 float
    kNGLUniformWidth,            // "u_width", 4 floats
    kNGLUniformPolygonOffset,    // "u_polygonOffset", 4 floats
    kNGLStandardUniformCount,
};

// Texture units with a sampler slot ("u_map_0" to "u_map_3").
constexpr uint8_t kNGLSamplerCount = 4;

class NGLEffect : public NObject {
    N_OBJECT(NGLEffect)
public:
    // The uniform name of a standard uniform.
    static const char* standardUniformName(int32_t uniform);
    // Removes every occurrence of the precision qualifiers (see above).
    static NRef<NString> stripPrecision(NString* source);

    // Type and code (retained); no program yet.
    static NRef<NGLEffect> effectWithCode(uint32_t type, NGLEffectCode* code);
    // Type only: no code, so no program can be made.
    static NRef<NGLEffect> effectWithType(uint32_t type);

    void* cast(const char* token) override;

    // ---- virtual operations, in this order ----
    virtual void setType(uint32_t type);
    // Looks up the 19 standard uniforms and the 4 samplers in the program (all absent without one).
    virtual void lookUpUniforms();
    // A new effect of the same type without a program, over a copy of the code. For a string-based
    // code the copy's definitions become the given ones added over the code's own (a given name
    // replaces an equal one); without definitions of its own the copy keeps the given dictionary
    // itself. Other code kinds ignore the definitions. This effect and its code do not change.
    virtual NRef<NGLEffect> effectWithDefines(NDictionary* defines);

    // The name the render core's shader repository uses.
    NRef<NGLEffect> effectWithOptions(NDictionary* options) { return effectWithDefines(options); }

    // ---- program ----
    // True when the effect has a program. Otherwise makes one for the state manager's back end, and
    // when one results joins the manager's registry, looks up the uniforms and answers true. Without a
    // state manager nothing is made (a later prepare with one makes the program).
    bool prepareWithStateManager(NGLStateManager* stateManager);
    // Rebuilds the program's device objects from the code and looks the uniforms up again on success.
    // −1 without a complete code, without a program or its state manager, or for a code the back end
    // cannot reload; else the program's result.
    NResult recreateProgram();
    // −1 without a program or its state manager. OpenGL and Metal release the program's device objects
    // (0); Direct3D passes the program's own answer on.
    NResult prepareForReset();
    // −1 without a program or its state manager. OpenGL and Metal make a new program and look the
    // uniforms up (0, or −1 when none results); Direct3D passes the program's own answer on.
    NResult restoreAfterReset();
    // The program releases its device objects; the program object stays.
    void releaseProgram();

    // ---- setters (true when the uniform exists and was passed on) ----
    bool setMVPMatrix(const NGLMatrix4& matrix);
    bool setMVMatrix(const NGLMatrix4& matrix);
    bool setMMatrix(const NGLMatrix4& matrix);
    bool setPMatrix(const NGLMatrix4& matrix);
    bool setNMatrix(const float matrix[9]);
    bool setMNMatrix(const float matrix[9]);
    // "u_mvMatrix", and "u_nMatrix" with its normal matrix; false only when both are absent.
    bool setModelViewMatrix(const NGLMatrix4& matrix);
    // "u_mMatrix", and "u_mnMatrix" with its normal matrix; false only when both are absent.
    bool setModelMatrix(const NGLMatrix4& matrix);
    bool setColor(const NGLVector4& color);
    bool setBorderColor(const NGLVector4& color);
    bool setBorderThickness(float thickness);
    bool setColorTransition(float transition);
    bool setHighlightColor(const NGLVector4& color);
    bool setFloatUniform2(float value);  // "u_shiftTransition"
    bool setShift(const NGLVector4& shift);
    bool setAlpha(float alpha);
    bool setPixelSize(float width, float height);
    bool setFloatUniform(float value);   // "u_time"
    bool setFloatUniform3(float value);  // "u_index"
    bool setWidth(const NGLVector4& width);
    bool setPolygonOffset(const NGLVector4& offset);
    // Binds the texture to the sampler of the unit; true when the sampler exists and the program
    // answered 0. Units above 3 have no sampler.
    bool setTexture(NGLTexture* texture, uint8_t unit);
    // Sets the float at a location the caller looked up, when its index is 0 or more.
    void setFloatAt(const NGLUniformLocation& location, float value);

    uint32_t type() const { return type_; }
    NGLProgram* program() const { return program_; }  // borrowed, may be null
    NGLEffectCode* code() const { return code_; }     // borrowed, may be null
    const NGLUniformLocation& standardLocation(int32_t uniform) const { return locations_[uniform]; }
    const NGLUniformLocation& samplerLocation(uint8_t unit) const { return samplers_[unit]; }

    // Leaves the state manager's registry, then destroys the effect.
    void destroy() override;

protected:
    NGLEffect(uint32_t type, NGLEffectCode* code);
    // Releases the code and the program.
    ~NGLEffect() override;

private:
    // Makes and loads a program for the back end when the code has a kind it can load; replaces the
    // effect's program. False when no program was made.
    bool createProgram(NGLStateManager* stateManager);
    void setProgram(NGLProgram* program);
    bool setMatrix4At(int32_t uniform, const NGLMatrix4& matrix);
    bool setMatrix3At(int32_t uniform, const float matrix[9]);
    bool setVector4At(int32_t uniform, const NGLVector4& vector);
    bool setFloatAtUniform(int32_t uniform, float value);

    NGLProgram* program_ = nullptr;  // retained
    uint32_t type_ = 0;
    NGLUniformLocation locations_[kNGLStandardUniformCount];
    NGLUniformLocation samplers_[kNGLSamplerCount];
    NGLEffectCode* code_ = nullptr;  // retained
};
