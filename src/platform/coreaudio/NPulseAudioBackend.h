// The audio stand-in's back-end over PulseAudio (libpulse with its threaded main loop): the server's
// sinks are the render endpoints and its sources (monitors left out) the capture endpoints, named by
// their PulseAudio names; the server's defaults are the default endpoints. A stream is a playback
// stream on its sink that never moves to another sink: when the sink goes, the stream fails and its
// session reports the disconnection. Sinks and sources that go, and changes of the default sink,
// reach the notification sinks.
//
// The connection is made on first use and made again after it failed. The server is the one named
// at construction, else the user's ($PULSE_SERVER, or the server of the user's session). Log tag:
// "PulseAudio".
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/coreaudio/NAudioBackend.h"

class NPulseAudioBackend : public NAudioBackend {
public:
    explicit NPulseAudioBackend(std::string server = std::string());
    ~NPulseAudioBackend() override;

    std::vector<NAudioEndpointInfo> endpoints() override;
    std::string defaultEndpoint(int32_t flow) override;
    std::unique_ptr<NAudioBackendStream> openStream(const std::string& endpointId, const NWaveFormat& format,
                                                    uint32_t bufferFrames,
                                                    std::shared_ptr<NAudioStreamEvents> events) override;

    class Connection;

private:
    // The connection, made when there is none or the last one failed; null when the server cannot be
    // reached.
    std::shared_ptr<Connection> connection();

    std::mutex lock_;
    std::string server_;
    std::shared_ptr<Connection> connection_;
};
