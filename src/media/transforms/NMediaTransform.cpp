#include "media/transforms/NMediaTransform.h"

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"

NRef<NMediaSample> MMediaSourcePull::pullSample() {
    return readSample();
}

NRef<NMediaType> MMediaSourcePull::currentOutputType() {
    return outputType();
}

NRef<NString> NMediaTransform::name() {
    return codecName();
}

void* NMediaTransform::cast(const char* token) {
    N_CAST_AS(NMediaTransform)
    N_CAST_AS(MMediaDest)
    N_CAST_AS(MMediaSourcePull)
    if (token == MObject::kClass) return static_cast<MObject*>(static_cast<MMediaDest*>(this));
    return NObject::cast(token);
}

NResult NMediaTransform::status() {
    return NResultNotImplemented;
}

NRef<NString> NMediaTransform::codecName() {
    return nullptr;
}

NResult NMediaTransform::setSourceType(NMediaType*) {
    return NResultFail;
}

NResult NMediaTransform::writeSample(NMediaSample*, uint32_t) {
    return NResultNotImplemented;
}

NRef<NMediaSample> NMediaTransform::readSample() {
    return nullptr;
}

NRef<NArray> NMediaTransform::outputTypes() {
    return NArray::array();
}

NRef<NMediaType> NMediaTransform::outputType() {
    return nullptr;
}

NResult NMediaTransform::setOutputType(NMediaType*) {
    return NResultNotImplemented;
}

void* NVideoDecoder::cast(const char* token) {
    N_CAST_AS(NVideoDecoder)
    return NMediaTransform::cast(token);
}

bool NVideoDecoder::isSoftwareDecoder() {
    return false;
}

void* NAudioDecoder::cast(const char* token) {
    N_CAST_AS(NAudioDecoder)
    return NMediaTransform::cast(token);
}
