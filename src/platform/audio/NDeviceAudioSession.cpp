#include "platform/audio/NDeviceAudioSession.h"

#include "foundation/NClassFactory.h"

void* NDeviceAudioSession::cast(const char* token) {
    N_CAST_AS(NDeviceAudioSession)
    return NObject::cast(token);
}

NRef<NDeviceAudioSession> NDeviceAudioSession::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    NRef<NObject> made = factory ? factory->createObject(NDeviceAudioSession::kClass) : nullptr;
    NRef<NDeviceAudioSession> session = ncast<NDeviceAudioSession>(made);
    if (session) return session;
    return nnew<NDeviceAudioSession>();
}

NResult NDeviceAudioSession::configure(int32_t mode, int32_t options) {
    (void)mode;
    (void)options;
    return NResultOK;
}
