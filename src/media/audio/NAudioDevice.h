// Sound endpoints. `NAudioDevice` is one endpoint: its name, its system identifier, whether it plays or
// records, and the PCM types it plays. `NAudioDevices` lists them; `create` makes the implementation
// registered under "NAudioDevices" (NCoreAudioDevicesPosix), a new object on every call.
#pragma once

#include "foundation/core/NObject.h"

class NArray;
class NMutableArray;
class NString;

class NAudioDevice : public NObject {
    N_OBJECT(NAudioDevice)
public:
    void* cast(const char* token) override;
    // "NAudioDevice: name: " and the name.
    NRef<NString> description() override;

    // "NAudioDevice" unless the endpoint knows better.
    virtual NRef<NString> name();
    // The endpoint's system identifier, or null.
    virtual NRef<NString> uid();
    virtual bool haveInputs() { return false; }
    virtual bool haveOutputs() { return false; }
    // The PCM media types the endpoint plays (possibly none).
    virtual NRef<NArray> supportedOutputTypes() = 0;

protected:
    ~NAudioDevice() override = default;
};

class NAudioDevices : public NObject {
    N_OBJECT(NAudioDevices)
public:
    static NRef<NAudioDevices> create();
    void* cast(const char* token) override;

    // Every endpoint, or null when they cannot be listed.
    virtual NRef<NArray> allDevices();
    // The endpoints of allDevices that record, or play (elements that are no devices are skipped).
    NRef<NMutableArray> inputDevices();
    NRef<NMutableArray> outputDevices();
    virtual NRef<NAudioDevice> defaultInputDevice();
    virtual NRef<NAudioDevice> defaultOutputDevice();

protected:
    ~NAudioDevices() override = default;

private:
    NRef<NMutableArray> devicesWhere(bool inputs);
};
