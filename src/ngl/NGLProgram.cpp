#include "ngl/NGLProgram.h"

NRef<NGLUniformValue> NGLUniformValue::valueWith(int64_t value, int64_t secondValue, int32_t stage) {
    return nnew<NGLUniformValue>(value, secondValue, stage);
}

void* NGLUniformValue::cast(const char* token) {
    N_CAST_AS(NGLUniformValue)
    return NObject::cast(token);
}

void* NGLProgram::cast(const char* token) {
    N_CAST_AS(NGLProgram)
    return NGLPlatformObject::cast(token);
}

NResult NGLProgram::initWithNames(NString* /*vertexFunction*/, NString* /*fragmentFunction*/,
                                  NDictionary* /*uniforms*/) {
    return NResultNotImplemented;
}

NResult NGLProgram::initWithLibrary(NData* /*library*/, NString* /*vertexFunction*/,
                                    NString* /*fragmentFunction*/, NDictionary* /*uniforms*/) {
    return NResultNotImplemented;
}

NResult NGLProgram::recreateWithNames(NString* /*vertexFunction*/, NString* /*fragmentFunction*/,
                                      NDictionary* /*uniforms*/) {
    return NResultNotImplemented;
}

NResult NGLProgram::recreateWithEffectCode(NString* source) {
    releaseDeviceObjects();
    return initWithEffectCode(source);
}

NResult NGLProgram::recreateWithByteCode(NData* vertexByteCode, NData* pixelByteCode, NDictionary* uniforms) {
    releaseDeviceObjects();
    return initWithByteCode(vertexByteCode, pixelByteCode, uniforms);
}

NResult NGLProgram::recreateWithVertexAndFragmentCode(NString* vertexSource, NString* fragmentSource) {
    releaseDeviceObjects();
    return initWithVertexAndFragmentCode(vertexSource, fragmentSource);
}

NResult NGLProgram::beginPass() {
    return NResultOK;
}

NResult NGLProgram::endPass() {
    return NResultOK;
}

NResult NGLProgram::commitChanges() {
    return NResultOK;
}

NResult NGLProgram::setVector4(const NGLUniformLocation& location, const float values[4]) {
    return setVector4Array(location, values, 1);
}

NResult NGLProgram::setVector2(const NGLUniformLocation& location, const float values[2]) {
    return setVector2Array(location, values, 1);
}

NResult NGLProgram::setFloat(const NGLUniformLocation& location, float value) {
    return setFloatArray(location, &value, 1);
}
