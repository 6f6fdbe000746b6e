// The platform audio interfaces the audio output and the audio devices use: an enumerator of sound
// endpoints with change notifications, endpoints with their property store, and per stream an audio
// client (shared-mode, event-driven buffer), its render buffer, clock, master volume and session
// notifications. Our own declarations of what that code calls, over the COM-style base.
//
// They are implemented by NCoreAudioSystem.h over a back-end: PulseAudio (the sound server the user
// runs) or the in-process null device (tests, and machines without a sound server).
#pragma once

#include <cstdint>

#include "platform/com/NCom.h"

// ---- constants ----
enum NAudioDataFlow : int32_t { kNAudioFlowRender = 0, kNAudioFlowCapture = 1, kNAudioFlowAll = 2 };
enum NAudioRole : int32_t {
    kNAudioRoleConsole = 0,
    kNAudioRoleMultimedia = 1,
    kNAudioRoleCommunications = 2
};
enum : uint32_t {
    kNAudioDeviceStateActive = 1,
    kNAudioDeviceStateDisabled = 2,
    kNAudioDeviceStateNotPresent = 4,
    kNAudioDeviceStateUnplugged = 8,
    kNAudioDeviceStateAll = 15,
};
enum NAudioShareMode : int32_t { kNAudioShareModeShared = 0, kNAudioShareModeExclusive = 1 };
enum : uint32_t {
    kNAudioStreamFlagEventCallback = 0x40000,
    kNAudioStreamFlagNoPersist = 0x80000,
    kNAudioStreamFlagRateAdjust = 0x100000,
};
// Why a session ended.
enum : int32_t {
    kNAudioDisconnectDeviceRemoval = 0,
    kNAudioDisconnectServerShutdown = 1,
    kNAudioDisconnectFormatChanged = 2,
};
constexpr uint32_t kNAudioStorageRead = 0;
// Results of the audio client.
constexpr NComResult kNAudioNotInitialized = static_cast<int32_t>(0x88890001u);
constexpr NComResult kNAudioAlreadyInitialized = static_cast<int32_t>(0x88890002u);
constexpr NComResult kNAudioUnsupportedFormat = static_cast<int32_t>(0x88890008u);
constexpr NComResult kNAudioBufferTooLarge = static_cast<int32_t>(0x88890006u);
constexpr NComResult kNAudioDeviceInvalidated = static_cast<int32_t>(0x88890004u);
constexpr NComResult kNAudioServiceNotRunning = static_cast<int32_t>(0x88890010u);

// ---- wave formats: the 18-byte header, and the extensible form (22 extra bytes) ----
enum : uint16_t { kNWaveFormatPCM = 1, kNWaveFormatIEEEFloat = 3, kNWaveFormatExtensible = 0xFFFE };
enum : uint32_t { kNSpeakerFrontLeft = 0x1, kNSpeakerFrontRight = 0x2 };
#pragma pack(push, 1)
struct NWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
struct NWaveFormatExtensible {
    NWaveFormat format;
    uint16_t validBitsPerSample;
    uint32_t channelMask;
    NComGUID subFormat;
};
#pragma pack(pop)
static_assert(sizeof(NWaveFormat) == 18, "the header of a wave format");
static_assert(sizeof(NWaveFormatExtensible) == 40, "an extensible wave format");
constexpr uint16_t kNWaveFormatExtensibleExtra = 22;
extern const NComGUID kNWaveSubFormatPCM;
extern const NComGUID kNWaveSubFormatIEEEFloat;

// ---- property keys ----
extern const NComPropertyKey kNPropertyKeyDeviceFriendlyName;
extern const NComPropertyKey kNPropertyKeyAudioEngineDeviceFormat;

// ---- class ids ----
extern const NComGUID kNClassIdAudioDeviceEnumerator;

// ---- interfaces ----
class MPropertyStore : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult getValue(const NComPropertyKey& key, NComPropVariant* value) = 0;
};

class MAudioDevice : public MComUnknown {
public:
    static const NComGUID kIID;
    // An interface of the endpoint (the audio client), in *out.
    virtual NComResult activate(const NComGUID& iid, void** out) = 0;
    virtual NComResult openPropertyStore(uint32_t access, MPropertyStore** out) = 0;
    // The endpoint's identifier in task memory (the caller frees it with ncomTaskMemFree).
    virtual NComResult getId(char16_t** out) = 0;
    virtual NComResult getState(uint32_t* out) = 0;
};

class MAudioEndpoint : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult getDataFlow(int32_t* out) = 0;
};

class MAudioDeviceCollection : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult getCount(uint32_t* out) = 0;
    virtual NComResult item(uint32_t index, MAudioDevice** out) = 0;
};

class MAudioEndpointNotifications : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult onDeviceStateChanged(const char16_t* id, uint32_t state) = 0;
    virtual NComResult onDeviceAdded(const char16_t* id) = 0;
    virtual NComResult onDeviceRemoved(const char16_t* id) = 0;
    virtual NComResult onDefaultDeviceChanged(int32_t flow, int32_t role, const char16_t* id) = 0;
    virtual NComResult onPropertyValueChanged(const char16_t* id, const NComPropertyKey& key) = 0;
};

class MAudioDeviceEnumerator : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult enumAudioEndpoints(int32_t flow, uint32_t stateMask, MAudioDeviceCollection** out) = 0;
    virtual NComResult getDefaultAudioEndpoint(int32_t flow, int32_t role, MAudioDevice** out) = 0;
    // kNComNotFound for an identifier that names no endpoint.
    virtual NComResult getDevice(const char16_t* id, MAudioDevice** out) = 0;
    virtual NComResult registerEndpointNotificationCallback(MAudioEndpointNotifications* client) = 0;
    virtual NComResult unregisterEndpointNotificationCallback(MAudioEndpointNotifications* client) = 0;
};

class MAudioClient : public MComUnknown {
public:
    static const NComGUID kIID;
    // Duration and periodicity in 100-ns units.
    virtual NComResult initialize(int32_t shareMode, uint32_t streamFlags, int64_t bufferDuration,
                                  int64_t periodicity, const NWaveFormat* format,
                                  const NComGUID* sessionId) = 0;
    virtual NComResult getBufferSize(uint32_t* frames) = 0;
    // Frames written and not yet played.
    virtual NComResult getCurrentPadding(uint32_t* frames) = 0;
    // kNComOK, or kNComFalse with the closest format the endpoint takes (task memory) in *closest, or
    // kNAudioUnsupportedFormat.
    virtual NComResult isFormatSupported(int32_t shareMode, const NWaveFormat* format,
                                         NWaveFormat** closest) = 0;
    virtual NComResult getMixFormat(NWaveFormat** format) = 0;
    virtual NComResult start() = 0;
    virtual NComResult stop() = 0;
    virtual NComResult reset() = 0;
    virtual NComResult setEventHandle(NComEvent* event) = 0;
    virtual NComResult getService(const NComGUID& iid, void** out) = 0;
};

class MAudioRenderClient : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult getBuffer(uint32_t frames, uint8_t** data) = 0;
    virtual NComResult releaseBuffer(uint32_t frames, uint32_t flags) = 0;
};

class MAudioClock : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult getFrequency(uint64_t* frequency) = 0;
    // kNComFalse when the position is not reliable.
    virtual NComResult getPosition(uint64_t* position, uint64_t* counter) = 0;
};

class MSimpleAudioVolume : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult setMasterVolume(float level, const NComGUID* context) = 0;
    virtual NComResult getMasterVolume(float* level) = 0;
};

class MAudioSessionEvents : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult onDisplayNameChanged(const char16_t* name, const NComGUID* context) = 0;
    virtual NComResult onIconPathChanged(const char16_t* path, const NComGUID* context) = 0;
    virtual NComResult onSimpleVolumeChanged(float level, bool muted, const NComGUID* context) = 0;
    virtual NComResult onChannelVolumeChanged(uint32_t channels, const float* levels, uint32_t changed,
                                              const NComGUID* context) = 0;
    virtual NComResult onGroupingParamChanged(const NComGUID* grouping, const NComGUID* context) = 0;
    virtual NComResult onStateChanged(int32_t state) = 0;
    virtual NComResult onSessionDisconnected(int32_t reason) = 0;
};

class MAudioSessionControl : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult registerAudioSessionNotification(MAudioSessionEvents* events) = 0;
    virtual NComResult unregisterAudioSessionNotification(MAudioSessionEvents* events) = 0;
};
