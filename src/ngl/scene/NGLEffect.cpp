#include "ngl/scene/NGLEffect.h"

#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLStateManager.h"
#include "ngl/scene/NGLEffectCode.h"

namespace {

const char* const kStandardNames[kNGLStandardUniformCount] = {
    "u_mvpMatrix",      "u_mvMatrix",        "u_mMatrix",     "u_pMatrix",         "u_nMatrix",
    "u_mnMatrix",       "u_color",           "u_borderColor", "u_borderThickness", "u_colorTransition",
    "u_highlightColor", "u_shiftTransition", "u_shift",       "u_alpha",           "u_pixelSize",
    "u_time",           "u_index",           "u_width",       "u_polygonOffset",
};

const char* const kPrecisionLiterals[] = {" lowp ", " highp ", " mediump ", "precision int;",
                                          "precision float;"};

}  // namespace

const char* NGLEffect::standardUniformName(int32_t uniform) {
    return uniform >= 0 && uniform < kNGLStandardUniformCount ? kStandardNames[uniform] : nullptr;
}

NRef<NString> NGLEffect::stripPrecision(NString* source) {
    if (!source) return nullptr;
    NRef<NString> text(source);
    NRef<NString> space = NString::stringWithUTF8String(" ");
    for (const char* literal : kPrecisionLiterals) {
        NRef<NString> target = NString::stringWithUTF8String(literal);
        text = text->stringByReplacingOccurrencesOfString(target.get(), space.get());
    }
    return text;
}

NGLEffect::NGLEffect(uint32_t type, NGLEffectCode* code) : type_(type) {
    if (code) {
        code->retain();
        code_ = code;
    }
}

NGLEffect::~NGLEffect() {
    if (program_) program_->release();
    if (code_) code_->release();
}

NRef<NGLEffect> NGLEffect::effectWithCode(uint32_t type, NGLEffectCode* code) {
    return nadoptNew(new NGLEffect(type, code));
}

NRef<NGLEffect> NGLEffect::effectWithType(uint32_t type) {
    return nadoptNew(new NGLEffect(type, nullptr));
}

void* NGLEffect::cast(const char* token) {
    N_CAST_AS(NGLEffect)
    return NObject::cast(token);
}

void NGLEffect::setType(uint32_t type) {
    type_ = type;
}

void NGLEffect::destroy() {
    if (program_)
        if (NGLStateManager* manager = program_->stateManager()) manager->removeEffect(this);
    NObject::destroy();
}

// ---- program ----

void NGLEffect::setProgram(NGLProgram* program) {
    if (program) program->retain();
    NGLProgram* old = program_;
    program_ = program;
    if (old) old->release();
}

bool NGLEffect::createProgram(NGLStateManager* stateManager) {
    if (!code_ || !stateManager || !code_->supportsStateManager(stateManager)) return false;
    int32_t backend = stateManager->backendType();
    // What the program loads, chosen before the program is made: a code the back end cannot load
    // makes no program at all.
    enum { kNone, kSources, kSource, kByteCode, kNames, kLibrary } load = kNone;
    switch (backend) {
        case kNGLBackendOpenGL:
            if (ncast<NGLEffectTypedSourceCode>(code_)) load = kSources;
            break;
        case kNGLBackendDirect3D9:
        case kNGLBackendDirect3D11:
            if (ncast<NGLEffectSourceCode>(code_))
                load = kSource;
            else if (ncast<NGLEffectTypedByteCode>(code_))
                load = kByteCode;
            break;
        case kNGLBackendMetal:
            if (ncast<NGLEffectTypedNames>(code_))
                load = kNames;
            else if (ncast<NGLEffectTypedLibraryNames>(code_))
                load = kLibrary;
            break;
        default:
            break;
    }
    if (load == kNone) return false;
    NRef<NGLProgram> program = stateManager->createProgram();
    if (!program) return false;
    program->setStateManager(stateManager);
    // A failed load leaves the program in place (the back end logs it); its lookups then find
    // nothing, so every setter answers false.
    switch (load) {
        case kSources: {
            auto* typed = ncast<NGLEffectTypedSourceCode>(code_);
            NRef<NString> vertex = stripPrecision(typed->sourceWithDefines(typed->vertexSource()).get());
            NRef<NString> fragment = stripPrecision(typed->sourceWithDefines(typed->fragmentSource()).get());
            (void)program->loadSources(vertex.get(), fragment.get());
            break;
        }
        case kSource: {
            auto* source = ncast<NGLEffectSourceCode>(code_);
            NRef<NString> text = source->sourceWithDefines(source->source());
            (void)program->loadSource(text.get());
            break;
        }
        case kByteCode: {
            auto* byteCode = ncast<NGLEffectTypedByteCode>(code_);
            (void)program->loadByteCode(byteCode->vertexByteCode(), byteCode->pixelByteCode(),
                                        byteCode->uniforms());
            break;
        }
        case kNames: {
            auto* names = ncast<NGLEffectTypedNames>(code_);
            (void)program->loadNames(names->vertexFunction(), names->fragmentFunction(), names->uniforms());
            break;
        }
        case kLibrary: {
            auto* library = ncast<NGLEffectTypedLibraryNames>(code_);
            NRef<NData> bytes =
                NData::dataWithBytesNoCopy(library->library(), library->libraryLength(), false);
            (void)program->loadLibrary(bytes.get(), library->vertexFunction(), library->fragmentFunction(),
                                       library->uniforms());
            break;
        }
        default:
            break;
    }
    setProgram(program.get());
    return true;
}

bool NGLEffect::prepareWithStateManager(NGLStateManager* stateManager) {
    if (program_) return true;
    if (!createProgram(stateManager)) return false;
    stateManager->addProgram(this);
    lookUpUniforms();
    return true;
}

void NGLEffect::lookUpUniforms() {
    for (int32_t i = 0; i < kNGLStandardUniformCount; ++i)
        locations_[i] = program_ ? program_->uniformLocation(kStandardNames[i]) : NGLUniformLocation();
    for (uint8_t unit = 0; unit < kNGLSamplerCount; ++unit) {
        if (!program_) {
            samplers_[unit] = NGLUniformLocation();
            continue;
        }
        NRef<NString> name = NString::stringWithCFormat("u_map_%d", static_cast<int>(unit));
        samplers_[unit] = program_->uniformLocation(name->UTF8String());
    }
}

NResult NGLEffect::recreateProgram() {
    if (!code_ || !code_->isComplete() || !program_) return NResultFail;
    NGLStateManager* stateManager = program_->stateManager();
    if (!stateManager) return NResultFail;
    NResult result = NResultFail;
    switch (stateManager->backendType()) {
        case kNGLBackendDirect3D9:
        case kNGLBackendDirect3D11:
            if (auto* source = ncast<NGLEffectSourceCode>(code_)) {
                NRef<NString> text = source->sourceWithDefines(source->source());
                result = program_->recreateFromSource(text.get());
            } else if (auto* byteCode = ncast<NGLEffectTypedByteCode>(code_)) {
                result = program_->recreateFromByteCode(byteCode->vertexByteCode(), byteCode->pixelByteCode(),
                                                        byteCode->uniforms());
            }
            break;
        case kNGLBackendMetal:
            if (auto* names = ncast<NGLEffectTypedNames>(code_))
                result = program_->recreateFromNames(names->vertexFunction(), names->fragmentFunction(),
                                                     names->uniforms());
            break;
        case kNGLBackendOpenGL:
            if (auto* typed = ncast<NGLEffectTypedSourceCode>(code_)) {
                NRef<NString> vertex = stripPrecision(typed->sourceWithDefines(typed->vertexSource()).get());
                NRef<NString> fragment =
                    stripPrecision(typed->sourceWithDefines(typed->fragmentSource()).get());
                result = program_->recreateFromSources(vertex.get(), fragment.get());
            }
            break;
        default:
            break;
    }
    if (result.isOK()) lookUpUniforms();
    return result;
}

NResult NGLEffect::prepareForReset() {
    if (!program_ || !program_->stateManager()) return NResultFail;
    switch (program_->stateManager()->backendType()) {
        case kNGLBackendOpenGL:
        case kNGLBackendMetal:
            program_->releaseResources();
            return NResultOK;
        case kNGLBackendDirect3D9:
        case kNGLBackendDirect3D11:
            return program_->prepareForReset();
        default:
            return NResultFail;
    }
}

NResult NGLEffect::restoreAfterReset() {
    if (!program_ || !program_->stateManager()) return NResultFail;
    NGLStateManager* stateManager = program_->stateManager();
    switch (stateManager->backendType()) {
        case kNGLBackendOpenGL:
        case kNGLBackendMetal: {
            NRef<NGLStateManager> keep(stateManager);  // the old program holds it until it is replaced
            if (!createProgram(stateManager)) return NResultFail;
            lookUpUniforms();
            return NResultOK;
        }
        case kNGLBackendDirect3D9:
        case kNGLBackendDirect3D11:
            return program_->restoreAfterReset();
        default:
            return NResultFail;
    }
}

void NGLEffect::releaseProgram() {
    if (program_) program_->releaseResources();
}

NRef<NGLEffect> NGLEffect::effectWithDefines(NDictionary* defines) {
    NRef<NGLEffect> variant = effectWithType(type_);
    if (!code_) return variant;
    NRef<NObject> copied = code_->copy();
    NGLEffectCode* code = ncast<NGLEffectCode>(copied.get());
    if (!code) return variant;
    if (auto* stringCode = ncast<NGLEffectStringBasedCode>(copied.get())) {
        if (NDictionary* own = stringCode->defines()) {
            NRef<NMutableDictionary> merged = NMutableDictionary::dictionaryWithDictionary(own);
            if (defines) merged->addEntriesFromDictionary(defines);
            stringCode->setDefines(merged.get());
        } else {
            stringCode->setDefines(defines);
        }
    }
    code->retain();
    variant->code_ = code;
    return variant;
}

// ---- setters ----

bool NGLEffect::setMatrix4At(int32_t uniform, const NGLMatrix4& matrix) {
    const NGLUniformLocation& location = locations_[uniform];
    if (!location.isPresent() || !program_) return false;
    (void)program_->setMatrix4(location, matrix.m);  // the answer is true whatever the program says
    return true;
}

bool NGLEffect::setMatrix3At(int32_t uniform, const float matrix[9]) {
    const NGLUniformLocation& location = locations_[uniform];
    if (!location.isPresent() || !program_) return false;
    (void)program_->setMatrix3(location, matrix);
    return true;
}

bool NGLEffect::setVector4At(int32_t uniform, const NGLVector4& vector) {
    const NGLUniformLocation& location = locations_[uniform];
    if (!location.isPresent() || !program_) return false;
    const float values[4] = {vector.x, vector.y, vector.z, vector.w};
    (void)program_->setVector4(location, values);
    return true;
}

bool NGLEffect::setFloatAtUniform(int32_t uniform, float value) {
    const NGLUniformLocation& location = locations_[uniform];
    if (!location.isPresent() || !program_) return false;
    (void)program_->setFloat(location, value);
    return true;
}

bool NGLEffect::setMVPMatrix(const NGLMatrix4& matrix) {
    return setMatrix4At(kNGLUniformMVPMatrix, matrix);
}

bool NGLEffect::setMVMatrix(const NGLMatrix4& matrix) {
    return setMatrix4At(kNGLUniformMVMatrix, matrix);
}

bool NGLEffect::setMMatrix(const NGLMatrix4& matrix) {
    return setMatrix4At(kNGLUniformMMatrix, matrix);
}

bool NGLEffect::setPMatrix(const NGLMatrix4& matrix) {
    return setMatrix4At(kNGLUniformPMatrix, matrix);
}

bool NGLEffect::setNMatrix(const float matrix[9]) {
    return setMatrix3At(kNGLUniformNMatrix, matrix);
}

bool NGLEffect::setMNMatrix(const float matrix[9]) {
    return setMatrix3At(kNGLUniformMNMatrix, matrix);
}

bool NGLEffect::setModelViewMatrix(const NGLMatrix4& matrix) {
    bool matrixSet = setMatrix4At(kNGLUniformMVMatrix, matrix);
    bool normalSet = false;
    if (locations_[kNGLUniformNMatrix].isPresent()) {
        float normal[9];
        matrix.normalMatrix(normal);
        normalSet = setMatrix3At(kNGLUniformNMatrix, normal);
    }
    return matrixSet || normalSet;
}

bool NGLEffect::setModelMatrix(const NGLMatrix4& matrix) {
    bool matrixSet = setMatrix4At(kNGLUniformMMatrix, matrix);
    bool normalSet = false;
    if (locations_[kNGLUniformMNMatrix].isPresent()) {
        float normal[9];
        matrix.normalMatrix(normal);
        normalSet = setMatrix3At(kNGLUniformMNMatrix, normal);
    }
    return matrixSet || normalSet;
}

bool NGLEffect::setColor(const NGLVector4& color) {
    return setVector4At(kNGLUniformColor, color);
}

bool NGLEffect::setBorderColor(const NGLVector4& color) {
    return setVector4At(kNGLUniformBorderColor, color);
}

bool NGLEffect::setBorderThickness(float thickness) {
    return setFloatAtUniform(kNGLUniformBorderThickness, thickness);
}

bool NGLEffect::setColorTransition(float transition) {
    return setFloatAtUniform(kNGLUniformColorTransition, transition);
}

bool NGLEffect::setHighlightColor(const NGLVector4& color) {
    return setVector4At(kNGLUniformHighlightColor, color);
}

bool NGLEffect::setFloatUniform2(float value) {
    return setFloatAtUniform(kNGLUniformShiftTransition, value);
}

bool NGLEffect::setShift(const NGLVector4& shift) {
    return setVector4At(kNGLUniformShift, shift);
}

bool NGLEffect::setAlpha(float alpha) {
    return setFloatAtUniform(kNGLUniformAlpha, alpha);
}

bool NGLEffect::setPixelSize(float width, float height) {
    const NGLUniformLocation& location = locations_[kNGLUniformPixelSize];
    if (!location.isPresent() || !program_) return false;
    const float values[2] = {width, height};
    (void)program_->setVector2(location, values);
    return true;
}

bool NGLEffect::setFloatUniform(float value) {
    return setFloatAtUniform(kNGLUniformTime, value);
}

bool NGLEffect::setFloatUniform3(float value) {
    return setFloatAtUniform(kNGLUniformIndex, value);
}

bool NGLEffect::setWidth(const NGLVector4& width) {
    return setVector4At(kNGLUniformWidth, width);
}

bool NGLEffect::setPolygonOffset(const NGLVector4& offset) {
    return setVector4At(kNGLUniformPolygonOffset, offset);
}

bool NGLEffect::setTexture(NGLTexture* texture, uint8_t unit) {
    if (unit >= kNGLSamplerCount || !program_) return false;
    const NGLUniformLocation& location = samplers_[unit];
    if (!location.isPresent()) return false;
    return program_->setTexture(location, texture, unit).isOK();
}

void NGLEffect::setFloatAt(const NGLUniformLocation& location, float value) {
    if (location.isPresent() && program_) (void)program_->setFloat(location, value);
}
