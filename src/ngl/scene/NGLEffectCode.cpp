#include "ngl/scene/NGLEffectCode.h"

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "ngl/NGLProgram.h"

// ---- string-based code ----

NGLEffectStringBasedCode::NGLEffectStringBasedCode(NDictionary* defines) : defines_(defines) {}

NGLEffectStringBasedCode::~NGLEffectStringBasedCode() = default;

void* NGLEffectStringBasedCode::cast(const char* token) {
    N_CAST_AS(NGLEffectStringBasedCode)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(NGLEffectCode)
    return nullptr;
}

bool NGLEffectStringBasedCode::supportsStateManager(NGLStateManager* /*stateManager*/) {
    return true;
}

void NGLEffectStringBasedCode::setDefines(NDictionary* defines) {
    defines_ = NRef<NDictionary>(defines);
}

NRef<NString> NGLEffectStringBasedCode::sourceWithDefines(NString* source) {
    if (!defines_) return NRef<NString>(source);
    NRef<NMutableString> text = NMutableString::string();
    NRef<NMutableArray> keys = defines_->allKeys();
    for (uint64_t i = 0; i < keys->count(); ++i) {
        NObject* key = keys->objectAtIndexNoRetain(i);
        NRef<NString> value = defines_->objectOfClassForKey<NString>(key);
        text->appendFormat(NSTR("#define %N %N\n"), key, value.get());
    }
    text->appendString(source);
    return text;
}

// ---- one source text ----

NGLEffectSourceCode::NGLEffectSourceCode(NString* source, NDictionary* defines)
    : NGLEffectStringBasedCode(defines), source_(source) {}

NGLEffectSourceCode::~NGLEffectSourceCode() = default;

NRef<NGLEffectSourceCode> NGLEffectSourceCode::codeWithSource(NString* source, NDictionary* defines) {
    return nnew<NGLEffectSourceCode>(source, defines);
}

void* NGLEffectSourceCode::cast(const char* token) {
    N_CAST_AS(NGLEffectSourceCode)
    return NGLEffectStringBasedCode::cast(token);
}

NRef<NObject> NGLEffectSourceCode::copy() {
    return nnew<NGLEffectSourceCode>(source_.get(), defines());
}

bool NGLEffectSourceCode::isComplete() {
    return source_ != nullptr;
}

// ---- vertex and fragment texts ----

NGLEffectTypedSourceCode::NGLEffectTypedSourceCode(NString* vertexSource, NString* fragmentSource,
                                                   NDictionary* defines, NDictionary* uniforms)
    : NGLEffectStringBasedCode(defines),
      vertexSource_(vertexSource),
      fragmentSource_(fragmentSource),
      uniforms_(uniforms) {}

NGLEffectTypedSourceCode::~NGLEffectTypedSourceCode() = default;

NRef<NGLEffectTypedSourceCode> NGLEffectTypedSourceCode::codeWithSources(NString* vertexSource,
                                                                         NString* fragmentSource,
                                                                         NDictionary* defines,
                                                                         NDictionary* uniforms) {
    return nnew<NGLEffectTypedSourceCode>(vertexSource, fragmentSource, defines, uniforms);
}

void* NGLEffectTypedSourceCode::cast(const char* token) {
    N_CAST_AS(NGLEffectTypedSourceCode)
    return NGLEffectStringBasedCode::cast(token);
}

NRef<NObject> NGLEffectTypedSourceCode::copy() {
    return nnew<NGLEffectTypedSourceCode>(vertexSource_.get(), fragmentSource_.get(), defines(),
                                          uniforms_.get());
}

bool NGLEffectTypedSourceCode::isComplete() {
    return vertexSource_ && fragmentSource_;
}

// ---- byte code ----

NGLEffectTypedByteCode::NGLEffectTypedByteCode(NData* vertexByteCode, NData* pixelByteCode,
                                               NDictionary* uniforms)
    : uniforms_(uniforms), vertexByteCode_(vertexByteCode), pixelByteCode_(pixelByteCode) {}

NGLEffectTypedByteCode::~NGLEffectTypedByteCode() = default;

NRef<NGLEffectTypedByteCode> NGLEffectTypedByteCode::effectCodeWithShaders(NData* vertexByteCode,
                                                                           NData* pixelByteCode,
                                                                           NDictionary* uniforms) {
    return nnew<NGLEffectTypedByteCode>(vertexByteCode, pixelByteCode, uniforms);
}

NRef<NGLEffectTypedByteCode> NGLEffectTypedByteCode::effectCodeWithShaders(
    const std::vector<uint8_t>& vertexByteCode, const std::vector<uint8_t>& pixelByteCode,
    const std::vector<NGLEffectUniform>& uniforms) {
    NRef<NMutableDictionary> table = NMutableDictionary::dictionary();
    for (const NGLEffectUniform& uniform : uniforms) {
        NRef<NString> key = NString::stringWithUTF8String(uniform.name);
        NRef<NGLUniformValue> value = NGLUniformValue::valueWith(uniform.value, 0, uniform.stage);
        table->setObjectForKey(value.get(), key.get());
    }
    NRef<NData> vertex = NData::dataWithBytes(vertexByteCode.data(), vertexByteCode.size());
    NRef<NData> pixel = NData::dataWithBytes(pixelByteCode.data(), pixelByteCode.size());
    return nnew<NGLEffectTypedByteCode>(vertex.get(), pixel.get(), table.get());
}

void* NGLEffectTypedByteCode::cast(const char* token) {
    N_CAST_AS(NGLEffectTypedByteCode)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(NGLEffectCode)
    return nullptr;
}

NRef<NObject> NGLEffectTypedByteCode::copy() {
    return nnew<NGLEffectTypedByteCode>(vertexByteCode_.get(), pixelByteCode_.get(), uniforms_.get());
}

bool NGLEffectTypedByteCode::isComplete() {
    return uniforms_ && vertexByteCode_ && pixelByteCode_;
}

bool NGLEffectTypedByteCode::supportsStateManager(NGLStateManager* /*stateManager*/) {
    return true;
}

// ---- function names ----

NGLEffectTypedNames::NGLEffectTypedNames(NString* vertexFunction, NString* fragmentFunction,
                                         NDictionary* uniforms)
    : vertexFunction_(vertexFunction), fragmentFunction_(fragmentFunction), uniforms_(uniforms) {}

NGLEffectTypedNames::~NGLEffectTypedNames() = default;

NRef<NGLEffectTypedNames> NGLEffectTypedNames::codeWithNames(NString* vertexFunction,
                                                             NString* fragmentFunction,
                                                             NDictionary* uniforms) {
    return nnew<NGLEffectTypedNames>(vertexFunction, fragmentFunction, uniforms);
}

void* NGLEffectTypedNames::cast(const char* token) {
    N_CAST_AS(NGLEffectTypedNames)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(NGLEffectCode)
    return nullptr;
}

NRef<NObject> NGLEffectTypedNames::copy() {
    return nnew<NGLEffectTypedNames>(vertexFunction_.get(), fragmentFunction_.get(), uniforms_.get());
}

bool NGLEffectTypedNames::isComplete() {
    return vertexFunction_ && fragmentFunction_ && uniforms_;
}

bool NGLEffectTypedNames::supportsStateManager(NGLStateManager* /*stateManager*/) {
    return true;
}

// ---- a compiled library ----

NGLEffectTypedLibraryNames::NGLEffectTypedLibraryNames(const void* library, uint64_t length,
                                                       NString* vertexFunction, NString* fragmentFunction,
                                                       NDictionary* uniforms)
    : library_(library),
      libraryLength_(length),
      vertexFunction_(vertexFunction),
      fragmentFunction_(fragmentFunction),
      uniforms_(uniforms) {}

NGLEffectTypedLibraryNames::~NGLEffectTypedLibraryNames() = default;

NRef<NGLEffectTypedLibraryNames> NGLEffectTypedLibraryNames::codeWithLibrary(const void* library,
                                                                             uint64_t length,
                                                                             NString* vertexFunction,
                                                                             NString* fragmentFunction,
                                                                             NDictionary* uniforms) {
    return nnew<NGLEffectTypedLibraryNames>(library, length, vertexFunction, fragmentFunction, uniforms);
}

void* NGLEffectTypedLibraryNames::cast(const char* token) {
    N_CAST_AS(NGLEffectTypedLibraryNames)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(NGLEffectCode)
    return nullptr;
}

NRef<NObject> NGLEffectTypedLibraryNames::copy() {
    return nnew<NGLEffectTypedLibraryNames>(library_, libraryLength_, vertexFunction_.get(),
                                            fragmentFunction_.get(), uniforms_.get());
}

bool NGLEffectTypedLibraryNames::isComplete() {
    return library_ && libraryLength_ > 0 && vertexFunction_ && fragmentFunction_ && uniforms_;
}

bool NGLEffectTypedLibraryNames::supportsStateManager(NGLStateManager* /*stateManager*/) {
    return true;
}
