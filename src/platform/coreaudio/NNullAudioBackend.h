// The in-process null device: endpoints that exist only in this process. A render stream's buffer
// fills as it is written and empties only when `consume` says frames were played, so tests decide when
// space frees up; endpoints can be removed, the default changed and sessions disconnected, which
// reaches the notification sinks as the platform's changes would.
#pragma once

#include <mutex>
#include <vector>

#include "platform/coreaudio/NAudioBackend.h"

class NNullAudioBackend : public NAudioBackend {
public:
    // One render endpoint "null-output" ("Null Output") and one capture endpoint "null-input", both
    // 48000 Hz, 2 channels, 16 bits; the render one is the default.
    NNullAudioBackend();

    std::vector<NAudioEndpointInfo> endpoints() override;
    std::string defaultEndpoint(int32_t flow) override;
    std::unique_ptr<NAudioBackendStream> openStream(const std::string& endpointId, const NWaveFormat& format,
                                                    uint32_t bufferFrames,
                                                    std::shared_ptr<NAudioStreamEvents> events) override;

    // ---- what tests do to the device ----
    void addEndpoint(const NAudioEndpointInfo& info);
    // The endpoint is gone (state "not present"), its streams disconnected.
    void removeEndpoint(const std::string& id);
    void setDefaultEndpoint(int32_t flow, const std::string& id);
    void disconnectStreams(int32_t reason);
    // Plays up to `frames` queued frames of every started stream, freeing buffer space.
    void consume(uint32_t frames);
    // All bytes written to streams so far, in order.
    std::vector<uint8_t> written();
    uint64_t streamCount();

    struct Stream;
    // A stream's written bytes, recorded in order.
    void record(const uint8_t* bytes, size_t length);

private:
    std::mutex lock_;
    std::vector<NAudioEndpointInfo> endpoints_;
    std::string defaults_[2];
    std::vector<std::weak_ptr<Stream>> streams_;
    std::vector<uint8_t> written_;
};
