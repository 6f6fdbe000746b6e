// The audio output over the platform's audio endpoints (platform/coreaudio: PulseAudio or the null
// device): opens the chosen or the default render endpoint, runs a shared-mode stream with a
// one-second event-driven buffer, and watches the endpoint and the session. When the endpoint goes,
// the default endpoint changes (while it is used) or the session is disconnected, further writes fail
// and the caller makes a new output. All state is guarded by one lock, which writeSample leaves only
// while it waits for buffer space. Log tag: "AudioOut".
#pragma once

#include <mutex>
#include <vector>

#include "media/audio/NAudioOut.h"
#include "platform/coreaudio/NCoreAudioApi.h"

class NCoreAudioDevicePosix;
class NMediaType;

class NCoreAudioOutPosix : public NAudioOut {
    N_OBJECT(NCoreAudioOutPosix)
public:
    NCoreAudioOutPosix();
    void* cast(const char* token) override;
    void destroy() override;

    NResult setDevice(NAudioDevice* device) override;
    // The device opened (null before set-up).
    NRef<NAudioDevice> device() override;
    // What the chosen device, or else the default output device, plays.
    NRef<NArray> supportedTypes() override;
    NResult setSourceType(NMediaType* type) override;
    NResult writeSample(NMediaSample* sample, uint32_t options) override;
    double pendingDuration() override;
    int32_t playState() override;
    NResult setPlayState(int32_t state) override;
    float volume() override;
    NResult setVolume(float volume) override;

    // What the endpoint and session sinks report (on the audio system's thread).
    void defaultDeviceChanged(int32_t flow, int32_t role);
    void deviceStateChanged(uint32_t state);
    void sessionDisconnected(int32_t reason);

    // The buffer wait, in milliseconds (tests shorten it).
    void setBufferWaitMilliseconds(uint32_t milliseconds) { bufferWaitMs_ = milliseconds; }

    class Sink;

protected:
    ~NCoreAudioOutPosix() override;

private:
    NResult initAudioClient(int64_t duration);
    NResult openEndpoint();
    NResult chooseFormatAndInitialize(int64_t duration);
    NResult registerSinks();
    NRef<NString> deviceUID();
    std::vector<std::vector<uint8_t>> candidateFormats();
    bool acceptsFormat(const std::vector<uint8_t>& candidate);
    void releaseAudioClient();
    void detachSinks(bool deviceSink, bool sessionSink);
    NResult writeFrames(const uint8_t* bytes, uint64_t frames, std::unique_lock<std::recursive_mutex>& hold);

    std::recursive_mutex lock_;
    bool playing_ = false, initialized_ = false, usingDefaultDevice_ = false, reinitNeeded_ = false;
    NRef<NMediaType> sourceType_;
    NRef<NAudioDevice> device_;
    NRef<NCoreAudioDevicePosix> currentDevice_;
    int32_t playState_ = kStopped;
    double secondsWritten_ = 0.0;
    NComPtr<MAudioDeviceEnumerator> enumerator_;
    NComPtr<MAudioDevice> mmDevice_;
    NComPtr<MAudioClient> audioClient_;
    NComPtr<MAudioRenderClient> renderClient_;
    NComPtr<MAudioSessionControl> sessionControl_;
    NComPtr<MSimpleAudioVolume> simpleVolume_;
    uint32_t blockAlign_ = 0;
    uint32_t bufferFrames_ = 0;
    uint32_t rate_ = 0;
    NComEvent bufferEvent_;
    uint32_t bufferWaitMs_ = 1000;
    Sink* deviceEvents_ = nullptr;   // one reference
    Sink* sessionEvents_ = nullptr;  // one reference
};
