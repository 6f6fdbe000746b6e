// The sound endpoints of the platform's audio stand-in (platform/coreaudio: PulseAudio or the null
// device). No object of the stand-in is held between queries: each query opens what it needs and lets
// it go. Device objects hold only strings and may be shared between threads.
// Log tags: "NCoreAudioWinDevices" for the list, "NCoreAudioDevice" for a device.
#pragma once

#include "foundation/core/NResult.h"
#include "media/audio/NAudioDevice.h"
#include "platform/coreaudio/NCoreAudioApi.h"

class NData;
class NMediaType;
class NMutableMediaType;

class NCoreAudioDevicePosix : public NAudioDevice {
    N_OBJECT(NCoreAudioDevicePosix)
public:
    // Keeps the identifier and reads the endpoint's friendly name ("<UNKNOWN>" when it cannot).
    explicit NCoreAudioDevicePosix(NString* uid);
    void* cast(const char* token) override;
    // "NCoreAudioDevice: name: <name>, UID: <uid>", then whether it has inputs and outputs, one a line.
    NRef<NString> description() override;

    NRef<NString> name() override;
    NRef<NString> uid() override;
    bool haveInputs() override;
    bool haveOutputs() override;
    NRef<NArray> supportedOutputTypes() override;

    // The endpoint, its endpoint interface and its property store, or empty.
    NComPtr<MAudioDevice> mmDevice();
    NComPtr<MAudioEndpoint> mmEndpoint();
    NComPtr<MPropertyStore> propertyStore();
    // 0 with *flow 0 for a render endpoint, 1 for any other; NResultFail when it cannot be told.
    NResult dataFlow(int32_t* flow);
    // The endpoint's formats: NData elements, each a wave format with its extra bytes.
    NRef<NArray> supportedOutputTypesInternalDescription();
    // Those descriptions whose media type equals the type, in their order.
    NRef<NMutableArray> osDescriptionsMatching(NMediaType* type);
    // The PCM media type of a wave format (of `length` bytes), or null for other formats.
    static NRef<NMutableMediaType> mediaTypeFromDeviceFormat(const NWaveFormat* format, uint64_t length);
    // True when the endpoint plays the PCM type in shared mode.
    bool isFormatSupported(NMediaType* type);
    // Both exist, with equal extra sizes and equal first 18 + extra-size bytes.
    static bool isSameDescription(NData* a, NData* b);

protected:
    ~NCoreAudioDevicePosix() override = default;

private:
    NRef<NString> uid_;
    NRef<NString> name_;
};

class NCoreAudioDevicesPosix : public NAudioDevices {
    N_OBJECT(NCoreAudioDevicesPosix)
public:
    NCoreAudioDevicesPosix() = default;
    void* cast(const char* token) override;

    NRef<NArray> allDevices() override;
    NRef<NAudioDevice> defaultInputDevice() override;
    NRef<NAudioDevice> defaultOutputDevice() override;

    // The endpoint's identifier, or null.
    static NRef<NString> deviceSystemUid(MAudioDevice* device);

protected:
    ~NCoreAudioDevicesPosix() override = default;

private:
    NRef<NAudioDevice> defaultDevice(int32_t flow, const char* operation);
};
