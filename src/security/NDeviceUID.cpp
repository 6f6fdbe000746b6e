#include "security/NDeviceUID.h"

#include "foundation/NClassFactory.h"
#include "foundation/text/NString.h"

// ---- NDeviceUID ----

void* NDeviceUID::cast(const char* token) {
    N_CAST_AS(NDeviceUID)
    return NObject::cast(token);
}

NRef<NDeviceUID> NDeviceUID::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->singletonAs<NDeviceUID>(NDeviceUID::kClass) : nullptr;
}

NRef<NString> NDeviceUID::hardwareUID() {
    NLockGuard hold(lock_);
    return hardwareUID_;
}

NRef<NString> NDeviceUID::softwareUID() {
    NLockGuard hold(lock_);
    return softwareUID_;
}
