// The back-ends of the audio stand-in (NCoreAudioSystem.h) and what they share: a back-end lists the
// endpoints and opens streams; changes it reports reach the registered endpoint notification sinks on
// the notification thread, never on the caller's thread and never under a back-end's lock, so a sink
// may take its owner's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/coreaudio/NCoreAudioApi.h"

struct NAudioEndpointInfo {
    std::string id;
    std::string name;
    int32_t flow = kNAudioFlowRender;
    uint32_t state = kNAudioDeviceStateActive;
    NWaveFormatExtensible format{};  // the engine's format; extraSize 0 for a plain PCM header
};

// What a stream tells its audio client.
class NAudioStreamEvents {
public:
    virtual ~NAudioStreamEvents() = default;
    virtual void bufferFreed() = 0;
    virtual void disconnected(int32_t reason) = 0;
};

class NAudioBackendStream {
public:
    virtual ~NAudioBackendStream() = default;
    virtual uint32_t bufferFrames() = 0;
    // Frames written and not yet played.
    virtual uint32_t padding() = 0;
    virtual bool write(const uint8_t* bytes, uint32_t frames) = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual bool reset() = 0;
    // Frames played since the stream began or was reset; *reliable false when it is an estimate.
    virtual uint64_t playedFrames(bool* reliable) = 0;
    virtual bool setVolume(float level) = 0;
    virtual float volume() = 0;
};

class NAudioBackend {
public:
    virtual ~NAudioBackend() = default;
    virtual std::vector<NAudioEndpointInfo> endpoints() = 0;
    // The identifier of the default endpoint of the flow, or empty.
    virtual std::string defaultEndpoint(int32_t flow) = 0;
    // A stream of the format to the endpoint, with a buffer of about `bufferFrames`; null on failure.
    virtual std::unique_ptr<NAudioBackendStream> openStream(const std::string& endpointId,
                                                            const NWaveFormat& format, uint32_t bufferFrames,
                                                            std::shared_ptr<NAudioStreamEvents> events) = 0;
};

// ---- notifications ----
// The endpoint notification sinks (the enumerator's registrations).
void ncoreAudioAddEndpointSink(MAudioEndpointNotifications* sink);
NComResult ncoreAudioRemoveEndpointSink(MAudioEndpointNotifications* sink);
// Back-ends report changes here; the registered endpoint notification sinks hear of them on the
// notification thread.
void ncoreAudioPostDeviceStateChanged(const std::string& id, uint32_t state);
void ncoreAudioPostDefaultDeviceChanged(int32_t flow, const std::string& id);
// Runs the work on the notification thread.
void ncoreAudioPost(std::function<void()> work);
// Waits until the notification thread has done everything posted before (tests).
void ncoreAudioDrainNotifications();

// UTF-16 <-> UTF-8 for identifiers and names.
std::u16string ncoreAudioUTF16(const std::string& text);
std::string ncoreAudioUTF8(const char16_t* text);

// True when the endpoint takes the PCM format in shared mode (integer PCM of 8, 16 or 32 bits, 1 to 8
// channels, 8000 to 192000 Hz, consistent sizes).
bool ncoreAudioFormatIsPlayable(const NWaveFormat* format);
