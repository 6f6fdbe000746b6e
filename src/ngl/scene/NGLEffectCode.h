// The effect code objects: the shader of an effect in one of the forms the back ends accept. An effect
// (NGLEffect) reads them when it builds its program:
//
//   NGLEffectSourceCode         one source text for both stages            Direct3D 9 and 11
//   NGLEffectTypedSourceCode    vertex and fragment texts, uniform table   OpenGL
//   NGLEffectTypedByteCode      vertex and pixel byte code, uniform table  Direct3D 9 and 11
//   NGLEffectTypedNames         function names, uniform table              Metal
//   NGLEffectTypedLibraryNames  a compiled library and function names      Metal
//
// The two source kinds derive from NGLEffectStringBasedCode, which carries preprocessor definitions
// (name -> value, both strings) put in front of the source text. A copy (MObject::copy) is a new code
// object sharing the pieces of the original (texts, byte code, definitions, uniform table); the
// effect variants replace the copy's definitions before anyone else sees the copy.
//
// Threading: immutable once shared. Lifetime: reference counted; effects keep their code retained.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/NObject.h"

class NData;
class NDictionary;
class NGLStateManager;
class NString;

class NGLEffectCode : public virtual MObject {
    N_INTERFACE(NGLEffectCode)
public:
    // Every piece is present.
    virtual bool isComplete() = 0;
    // The code classes of this system answer true for every state manager.
    virtual bool supportsStateManager(NGLStateManager* stateManager) = 0;

protected:
    ~NGLEffectCode() override = default;
};

class NGLEffectStringBasedCode : public NObject, public NGLEffectCode {
    N_OBJECT(NGLEffectStringBasedCode)
public:
    void* cast(const char* token) override;
    bool supportsStateManager(NGLStateManager* stateManager) override;

    NDictionary* defines() const { return defines_.get(); }  // borrowed, may be null
    // Keeps the dictionary (retained, not copied). Only while the code is not yet shared.
    void setDefines(NDictionary* defines);
    // Without definitions the source itself; otherwise a new string of one line "#define name value\n"
    // per definition, in the order of the dictionary's key list, followed by the source.
    NRef<NString> sourceWithDefines(NString* source);

protected:
    explicit NGLEffectStringBasedCode(NDictionary* defines);
    ~NGLEffectStringBasedCode() override;

private:
    NRef<NDictionary> defines_;
};

class NGLEffectSourceCode : public NGLEffectStringBasedCode {
    N_OBJECT(NGLEffectSourceCode)
public:
    NGLEffectSourceCode(NString* source, NDictionary* defines);
    static NRef<NGLEffectSourceCode> codeWithSource(NString* source, NDictionary* defines);
    void* cast(const char* token) override;
    NRef<NObject> copy() override;
    bool isComplete() override;

    NString* source() const { return source_.get(); }  // borrowed

protected:
    ~NGLEffectSourceCode() override;

private:
    NRef<NString> source_;
};

class NGLEffectTypedSourceCode : public NGLEffectStringBasedCode {
    N_OBJECT(NGLEffectTypedSourceCode)
public:
    NGLEffectTypedSourceCode(NString* vertexSource, NString* fragmentSource, NDictionary* defines,
                             NDictionary* uniforms);
    static NRef<NGLEffectTypedSourceCode> codeWithSources(NString* vertexSource, NString* fragmentSource,
                                                          NDictionary* defines, NDictionary* uniforms);
    void* cast(const char* token) override;
    NRef<NObject> copy() override;
    // Both texts are present.
    bool isComplete() override;

    NString* vertexSource() const { return vertexSource_.get(); }      // borrowed
    NString* fragmentSource() const { return fragmentSource_.get(); }  // borrowed
    NDictionary* uniforms() const { return uniforms_.get(); }          // borrowed

protected:
    ~NGLEffectTypedSourceCode() override;

private:
    NRef<NString> vertexSource_;
    NRef<NString> fragmentSource_;
    NRef<NDictionary> uniforms_;
};

// One row of a byte-code effect's uniform table: the uniform's name, its byte offset or first register
// (a sampler: its stage), and the shader stage it belongs to.
struct NGLEffectUniform {
    const char* name;
    int64_t value;
    int32_t stage;
};

class NGLEffectTypedByteCode : public NObject, public NGLEffectCode {
    N_OBJECT(NGLEffectTypedByteCode)
public:
    NGLEffectTypedByteCode(NData* vertexByteCode, NData* pixelByteCode, NDictionary* uniforms);
    static NRef<NGLEffectTypedByteCode> effectCodeWithShaders(NData* vertexByteCode, NData* pixelByteCode,
                                                              NDictionary* uniforms);
    // The same from the two stages' byte code and the rows of the uniform table.
    static NRef<NGLEffectTypedByteCode> effectCodeWithShaders(const std::vector<uint8_t>& vertexByteCode,
                                                              const std::vector<uint8_t>& pixelByteCode,
                                                              const std::vector<NGLEffectUniform>& uniforms);
    void* cast(const char* token) override;
    NRef<NObject> copy() override;
    // All three pieces are present.
    bool isComplete() override;
    bool isValid() { return isComplete(); }
    bool supportsStateManager(NGLStateManager* stateManager) override;

    NData* vertexByteCode() const { return vertexByteCode_.get(); }  // borrowed
    NData* pixelByteCode() const { return pixelByteCode_.get(); }    // borrowed
    NDictionary* uniforms() const { return uniforms_.get(); }        // borrowed

protected:
    ~NGLEffectTypedByteCode() override;

private:
    NRef<NDictionary> uniforms_;
    NRef<NData> vertexByteCode_;
    NRef<NData> pixelByteCode_;
};

class NGLEffectTypedNames : public NObject, public NGLEffectCode {
    N_OBJECT(NGLEffectTypedNames)
public:
    NGLEffectTypedNames(NString* vertexFunction, NString* fragmentFunction, NDictionary* uniforms);
    static NRef<NGLEffectTypedNames> codeWithNames(NString* vertexFunction, NString* fragmentFunction,
                                                   NDictionary* uniforms);
    void* cast(const char* token) override;
    NRef<NObject> copy() override;
    bool isComplete() override;
    bool supportsStateManager(NGLStateManager* stateManager) override;

    NString* vertexFunction() const { return vertexFunction_.get(); }      // borrowed
    NString* fragmentFunction() const { return fragmentFunction_.get(); }  // borrowed
    NDictionary* uniforms() const { return uniforms_.get(); }              // borrowed

protected:
    ~NGLEffectTypedNames() override;

private:
    NRef<NString> vertexFunction_;
    NRef<NString> fragmentFunction_;
    NRef<NDictionary> uniforms_;
};

// The library bytes are not owned: they belong to the code's creator and must outlive the code and
// every program loaded from it (built-in libraries live in the program's constant data).
class NGLEffectTypedLibraryNames : public NObject, public NGLEffectCode {
    N_OBJECT(NGLEffectTypedLibraryNames)
public:
    NGLEffectTypedLibraryNames(const void* library, uint64_t length, NString* vertexFunction,
                               NString* fragmentFunction, NDictionary* uniforms);
    static NRef<NGLEffectTypedLibraryNames> codeWithLibrary(const void* library, uint64_t length,
                                                            NString* vertexFunction,
                                                            NString* fragmentFunction, NDictionary* uniforms);
    void* cast(const char* token) override;
    NRef<NObject> copy() override;
    bool isComplete() override;
    bool supportsStateManager(NGLStateManager* stateManager) override;

    const void* library() const { return library_; }
    uint64_t libraryLength() const { return libraryLength_; }
    NString* vertexFunction() const { return vertexFunction_.get(); }      // borrowed
    NString* fragmentFunction() const { return fragmentFunction_.get(); }  // borrowed
    NDictionary* uniforms() const { return uniforms_.get(); }              // borrowed

protected:
    ~NGLEffectTypedLibraryNames() override;

private:
    const void* library_ = nullptr;
    uint64_t libraryLength_ = 0;
    NRef<NString> vertexFunction_;
    NRef<NString> fragmentFunction_;
    NRef<NDictionary> uniforms_;
};
