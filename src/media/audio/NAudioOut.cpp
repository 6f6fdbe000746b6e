#include "media/audio/NAudioOut.h"

#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "media/types/NMediaType.h"

NRef<NAudioOut> NAudioOut::create() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? ncast<NAudioOut>(factory->createObject(NAudioOut::kClass)) : NRef<NAudioOut>();
}

void* NAudioOut::cast(const char* token) {
    N_CAST_AS(NAudioOut)
    N_CAST_AS(MMediaDest)
    return NObject::cast(token);
}

NResult NAudioOut::setDevice(NAudioDevice* device) {
    (void)device;
    return NResultNotImplemented;
}

NRef<NAudioDevice> NAudioOut::device() {
    return NRef<NAudioDevice>();
}

NRef<NArray> NAudioOut::supportedTypes() {
    return NArray::arrayWithObject(NMediaType::pcmTypeWithChannels(2, 44100, 16).get());
}

NResult NAudioOut::setVolume(float volume) {
    (void)volume;
    return NResultFail;
}
