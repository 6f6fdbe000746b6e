// The device's two identifiers: the hardware UID ("DeviceUID") and the software UID ("DeviceUIDSW").
// This is the interface the device information asks; the class factory's "NDeviceUID" is an
// NDeviceUIDPosixGlobal (NDeviceUIDPosix.h), which keeps them in the registry.
#pragma once

#include <cstdint>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NString;

class NDeviceUID : public NObject {
    N_OBJECT(NDeviceUID)
public:
    void* cast(const char* token) override;

    // The class factory's shared store, retained; null when none is registered.
    static NRef<NDeviceUID> shared();

    virtual NRef<NString> hardwareUID();
    virtual NRef<NString> softwareUID();
    virtual void regenerateSoftwareUID() = 0;

protected:
    NDeviceUID() = default;
    ~NDeviceUID() override = default;

    NRecursiveLock lock_;
    NRef<NString> hardwareUID_;
    NRef<NString> softwareUID_;
};
