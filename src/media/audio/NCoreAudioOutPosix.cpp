#include "media/audio/NCoreAudioOutPosix.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "media/audio/NCoreAudioDevicesPosix.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"
#include "platform/coreaudio/NCoreAudioSystem.h"

namespace {
constexpr char kNCoreAudioOutPosixTag[] = "AudioOut";
constexpr int64_t kOneSecond = 10000000;  // in 100-ns units
}  // namespace

// The endpoint and session notification sink. It calls its listener outside its own lock and counts
// the calls under way, so that an output about to go can wait until none of them still uses it.
class NCoreAudioOutPosix::Sink final : public NComObject<MAudioEndpointNotifications, MAudioSessionEvents> {
public:
    explicit Sink(const char* tag) : tag_(tag) { nlog(tag_, this, kNLogLevelDebug, "ctor."); }
    void setListener(NCoreAudioOutPosix* listener, const std::string& uid) {
        std::lock_guard<std::mutex> hold(lock_);
        listener_ = listener;
        uid_ = uid;
    }
    // No call reaches the listener afterwards; with `waitForCalls`, also none is under way when this
    // answers (never asked while holding the listener's lock, which the calls take).
    void clearListener(bool waitForCalls = false) {
        std::unique_lock<std::mutex> hold(lock_);
        listener_ = nullptr;
        if (waitForCalls) idle_.wait(hold, [this] { return calls_ == 0; });
    }
    NComResult onDeviceStateChanged(const char16_t* id, uint32_t state) override {
        std::string changed = id ? ncoreAudioUTF8(id) : std::string();
        callListener([&](NCoreAudioOutPosix* listener, const std::string& uid) {
            if (!changed.empty() && changed == uid) listener->deviceStateChanged(state);
        });
        return kNComOK;
    }
    NComResult onDeviceAdded(const char16_t*) override { return kNComOK; }
    NComResult onDeviceRemoved(const char16_t*) override { return kNComOK; }
    NComResult onDefaultDeviceChanged(int32_t flow, int32_t role, const char16_t*) override {
        callListener([&](NCoreAudioOutPosix* listener, const std::string&) {
            listener->defaultDeviceChanged(flow, role);
        });
        return kNComOK;
    }
    NComResult onPropertyValueChanged(const char16_t*, const NComPropertyKey&) override { return kNComOK; }
    NComResult onDisplayNameChanged(const char16_t*, const NComGUID*) override { return kNComOK; }
    NComResult onIconPathChanged(const char16_t*, const NComGUID*) override { return kNComOK; }
    NComResult onSimpleVolumeChanged(float, bool, const NComGUID*) override { return kNComOK; }
    NComResult onChannelVolumeChanged(uint32_t, const float*, uint32_t, const NComGUID*) override {
        return kNComOK;
    }
    NComResult onGroupingParamChanged(const NComGUID*, const NComGUID*) override { return kNComOK; }
    NComResult onStateChanged(int32_t) override { return kNComOK; }
    NComResult onSessionDisconnected(int32_t reason) override {
        callListener(
            [&](NCoreAudioOutPosix* listener, const std::string&) { listener->sessionDisconnected(reason); });
        return kNComOK;
    }

protected:
    ~Sink() override { nlog(tag_, this, kNLogLevelDebug, "dtor."); }
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MAudioEndpointNotifications::kIID)
            return static_cast<MAudioEndpointNotifications*>(this);
        if (iid == MAudioSessionEvents::kIID) return static_cast<MAudioSessionEvents*>(this);
        return nullptr;
    }

private:
    // Calls the listener, when there is one and a uid is set, outside the lock.
    template <class Call>
    void callListener(Call call) {
        std::unique_lock<std::mutex> hold(lock_);
        NCoreAudioOutPosix* listener = listener_;
        std::string uid = uid_;
        if (!listener || uid.empty()) return;
        ++calls_;
        hold.unlock();
        call(listener, uid);
        hold.lock();
        if (--calls_ == 0) idle_.notify_all();
    }

    const char* tag_;
    std::mutex lock_;
    std::condition_variable idle_;
    int calls_ = 0;
    NCoreAudioOutPosix* listener_ = nullptr;  // not retained: the output detaches itself before it goes
    std::string uid_;
};

NCoreAudioOutPosix::NCoreAudioOutPosix() {
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "ctor.");
}

// Before the output goes, the sinks stop calling it and the calls under way end (they may be waiting
// for the output's lock, so it is not held here).
void NCoreAudioOutPosix::destroy() {
    NComPtr<Sink> sinks[2];
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        sinks[0] = NComPtr<Sink>::retain(deviceEvents_);
        sinks[1] = NComPtr<Sink>::retain(sessionEvents_);
    }
    for (NComPtr<Sink>& sink : sinks)
        if (sink) sink->clearListener(true);
    NAudioOut::destroy();
}

NCoreAudioOutPosix::~NCoreAudioOutPosix() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "dtor.");
    releaseAudioClient();
    enumerator_.reset();
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "cleaning empty buffer event...");
    bufferEvent_.set();
}

void* NCoreAudioOutPosix::cast(const char* token) {
    N_CAST_AS(NCoreAudioOutPosix)
    return NAudioOut::cast(token);
}

NResult NCoreAudioOutPosix::setDevice(NAudioDevice* device) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (initialized_ || playing_) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "you must set device just after constructor.");
        return NResultFail;
    }
    device_ = NRef<NAudioDevice>(device);
    return NResultOK;
}

NRef<NArray> NCoreAudioOutPosix::supportedTypes() {
    NRef<NAudioDevice> chosen;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        chosen = device_;
    }
    if (!chosen) {
        NRef<NAudioDevices> devices = NAudioDevices::create();
        chosen = devices ? devices->defaultOutputDevice() : NRef<NAudioDevice>();
    }
    NRef<NArray> types = chosen ? chosen->supportedOutputTypes() : NRef<NArray>();
    return types ? types : NArray::array();
}

NRef<NAudioDevice> NCoreAudioOutPosix::device() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return NRef<NAudioDevice>(currentDevice_.get());
}

NResult NCoreAudioOutPosix::setSourceType(NMediaType* type) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "setting source type.");
    if (playing_) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug,
             "can not change media type during audio rendering.");
        return NResultFail;
    }
    if (audioClient_) {  // a stream is set up once: a new source type needs a new output
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "cannot reinitialize audio client.");
        return NResultFail;
    }
    const char* where = "NCoreAudioOutWin::setSourceType";
    if (!type || type->format() != kNMediaFormatPCM) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo, "FAILED: %s -> unsupported NMedia format %d.",
             where, type ? type->format() : 0);
        return NResultFail;
    }
    if (!type->hasKey(kNMediaTypeChannels) || !type->hasKey(kNMediaTypeSampleRate) ||
        !type->hasKey(kNMediaTypeDepthBits)) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
             "FAILED: %s -> has no channels or has no rate or has no depth bits count.", where);
        return NResultFail;
    }
    int32_t depth = type->intForKey(kNMediaTypeDepthBits), channels = type->intForKey(kNMediaTypeChannels);
    if (depth != 8 && depth != 16 && depth != 32) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
             "FAILED: %s -> unsupported bitsPerSample value [%d].", where, depth);
        return NResultFail;
    }
    if (channels < 1 || type->intForKey(kNMediaTypeSampleRate) <= 0) return NResultFail;
    sourceType_ = NRef<NMediaType>(type);
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "source type: %N", static_cast<NObject*>(type));
    blockAlign_ = static_cast<uint32_t>(depth * channels / 8);
    rate_ = static_cast<uint32_t>(type->intForKey(kNMediaTypeSampleRate));
    NResult result = initAudioClient(kOneSecond);
    if (result.failed()) sourceType_ = NRef<NMediaType>();
    return result;
}

NResult NCoreAudioOutPosix::initAudioClient(int64_t duration) {
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "init audio client with requested buffer [%.3f] sec.",
         duration / 1e7);
    if (audioClient_ || !sourceType_ || duration == 0) return NResultFail;
    if (!enumerator_) {
        NComResult r = ncomCreateInstance(kNClassIdAudioDeviceEnumerator, MAudioDeviceEnumerator::kIID,
                                          enumerator_.putVoid());
        if (ncomFailed(r)) {
            nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
                 "FAILED: NCoreAudioOutWin::initAudioClient -> CoCreateInstance with code [0x%x].", r);
            return NResultFail;
        }
    }
    NResult result = openEndpoint();
    if (result.isOK()) result = chooseFormatAndInitialize(duration);
    if (result.isOK()) result = registerSinks();
    if (result.failed()) {
        releaseAudioClient();
        return NResultFail;
    }
    initialized_ = true;
    return NResultOK;
}

NResult NCoreAudioOutPosix::openEndpoint() {
    NRef<NString> uid = device_ ? device_->uid() : NRef<NString>();
    NComResult r;
    if (device_) {
        r = uid ? enumerator_->getDevice(uid->characters(), mmDevice_.put()) : kNComPointer;
        if (ncomFailed(r) || !mmDevice_) {
            nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
                 "FAILED: NCoreAudioOutWin::initAudioClient -> GetDevice with code [0x%x].", r);
            return NResultFail;
        }
        usingDefaultDevice_ = false;
    } else {
        r = enumerator_->getDefaultAudioEndpoint(kNAudioFlowRender, kNAudioRoleConsole, mmDevice_.put());
        if (ncomFailed(r)) {
            nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
                 "FAILED: NCoreAudioOutWin::initAudioClient -> GetDefaultAudioEndpoint with code [0x%x].", r);
            return NResultFail;
        }
        usingDefaultDevice_ = true;
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "using default audio device.");
    }
    NRef<NString> opened = deviceUID();
    currentDevice_ = opened ? nnew<NCoreAudioDevicePosix>(opened.get()) : NRef<NCoreAudioDevicePosix>();
    r = mmDevice_->activate(MAudioClient::kIID, audioClient_.putVoid());
    if (r != kNComOK) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
             "FAILED: NCoreAudioOutWin::initAudioClient -> Activate with code [0x%x].", r);
        return NResultFail;
    }
    return NResultOK;
}

namespace {

void logFormat(const void* object, const char* title, const NWaveFormat& format) {
    nlog(kNCoreAudioOutPosixTag, object, kNLogLevelDebug, "%s", title);
    nlog(kNCoreAudioOutPosixTag, object, kNLogLevelDebug,
         "tag %d, channels %d, samples %d, bits %d, align %d, avg bytes %d.", format.formatTag,
         format.channels, static_cast<int>(format.samplesPerSec), format.bitsPerSample, format.blockAlign,
         static_cast<int>(format.avgBytesPerSec));
}

bool sameOutputFormat(const NWaveFormat& a, const NWaveFormat& b) {
    return a.formatTag == b.formatTag && a.bitsPerSample == b.bitsPerSample &&
           a.samplesPerSec == b.samplesPerSec && a.channels == b.channels && a.blockAlign == b.blockAlign;
}

}  // namespace

// The wave formats to try: the endpoint's own descriptions of the source type, else one built from it.
std::vector<std::vector<uint8_t>> NCoreAudioOutPosix::candidateFormats() {
    std::vector<std::vector<uint8_t>> candidates;
    NRef<NMutableArray> matching =
        currentDevice_ ? currentDevice_->osDescriptionsMatching(sourceType_.get()) : NRef<NMutableArray>();
    for (uint64_t i = 0; matching && i < matching->count(); ++i) {
        NData* data = ncast<NData>(matching->objectAtIndexNoRetain(i));
        if (data && data->length() >= sizeof(NWaveFormat))
            candidates.emplace_back(data->bytes(), data->bytes() + data->length());
    }
    if (!candidates.empty()) return candidates;
    NWaveFormat format{kNWaveFormatPCM,
                       static_cast<uint16_t>(sourceType_->intForKey(kNMediaTypeChannels)),
                       rate_,
                       blockAlign_ * rate_,
                       static_cast<uint16_t>(blockAlign_),
                       static_cast<uint16_t>(sourceType_->intForKey(kNMediaTypeDepthBits)),
                       0};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&format);
    candidates.emplace_back(bytes, bytes + sizeof format);
    return candidates;
}

// True when the endpoint takes the candidate as it is.
bool NCoreAudioOutPosix::acceptsFormat(const std::vector<uint8_t>& candidate) {
    NWaveFormat format;
    std::memcpy(&format, candidate.data(), sizeof format);
    logFormat(this, "trying audio format:", format);
    if (format.avgBytesPerSec != format.samplesPerSec * format.blockAlign) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug,
             "nAvgBytesPerSec != nSamplesPerSec * nBlockAlign, skipping.");
        return false;
    }
    if (format.formatTag == kNWaveFormatExtensible && candidate.size() >= sizeof(NWaveFormatExtensible)) {
        NWaveFormatExtensible extensible;
        std::memcpy(static_cast<void*>(&extensible), candidate.data(), sizeof extensible);
        if (!(extensible.channelMask & (kNSpeakerFrontLeft | kNSpeakerFrontRight))) {
            nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "audio format has no front speakers.");
            return false;
        }
    }
    NWaveFormat* closest = nullptr;
    NComResult r = audioClient_->isFormatSupported(
        kNAudioShareModeShared, reinterpret_cast<const NWaveFormat*>(candidate.data()), &closest);
    bool accepted = r == kNComOK;
    if (ncomFailed(r)) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
             "FAILED: NCoreAudioOutWin::initAudioClient -> IsFormatSupported with code [0x%x].", r);
    } else if (r == kNComFalse && closest) {
        accepted = sameOutputFormat(*closest, format);
        if (!accepted) logFormat(this, "endpoint suggests format:", *closest);
    }
    ncomTaskMemFree(closest);
    return accepted;
}

NResult NCoreAudioOutPosix::chooseFormatAndInitialize(int64_t duration) {
    std::vector<uint8_t> chosen;
    for (const std::vector<uint8_t>& candidate : candidateFormats())
        if (acceptsFormat(candidate)) {
            chosen = candidate;
            break;
        }
    if (chosen.empty()) return NResultFail;
    uint32_t flags =
        kNAudioStreamFlagEventCallback | kNAudioStreamFlagNoPersist | kNAudioStreamFlagRateAdjust;
    NComResult r = audioClient_->initialize(kNAudioShareModeShared, flags, duration, 0,
                                            reinterpret_cast<const NWaveFormat*>(chosen.data()), nullptr);
    if (ncomFailed(r)) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
             "FAILED: NCoreAudioOutWin::initAudioClient -> Initialize with code [0x%x].", r);
        return NResultFail;
    }
    r = audioClient_->getService(MAudioRenderClient::kIID, renderClient_.putVoid());
    if (ncomFailed(r)) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
             "FAILED: NCoreAudioOutWin::initAudioClient -> GetService(IAudioRenderClient) with code [0x%x].",
             r);
        return NResultFail;
    }
    r = audioClient_->setEventHandle(&bufferEvent_);
    if (ncomFailed(r)) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
             "FAILED: NCoreAudioOutWin::initAudioClient -> SetEventHandle with code [0x%x].", r);
        return NResultFail;
    }
    r = audioClient_->getBufferSize(&bufferFrames_);
    if (ncomFailed(r)) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
             "FAILED: NCoreAudioOutWin::initAudioClient -> GetBufferSize with code [0x%x].", r);
        return NResultFail;
    }
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "audio client buffer size is [%u] frames, [%f] sec.",
         bufferFrames_, static_cast<double>(bufferFrames_) / rate_);
    return NResultOK;
}

NRef<NString> NCoreAudioOutPosix::deviceUID() {
    char16_t* id = nullptr;
    NComResult r = mmDevice_ ? mmDevice_->getId(&id) : kNComPointer;
    if (ncomFailed(r) || !id) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
             "FAILED: NCoreAudioOutWin::deviceUID -> GetId with code [0x%x].", r);
        return NRef<NString>();
    }
    NRef<NString> uid = NString::stringWithWideString(id);
    ncomTaskMemFree(id);
    return uid;
}

NResult NCoreAudioOutPosix::registerSinks() {
    NRef<NString> opened = currentDevice_ ? currentDevice_->uid() : NRef<NString>();
    std::string uid = opened ? opened->UTF8String() : "";
    if (!deviceEvents_) {
        deviceEvents_ = new Sink("MMDeviceEvents");
        NComResult r = enumerator_->registerEndpointNotificationCallback(deviceEvents_);
        if (ncomFailed(r)) {
            nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
                 "FAILED: NCoreAudioOutWin::initAudioClient -> RegisterEndpointNotificationCallback with "
                 "code [0x%x].",
                 r);
            return NResultFail;
        }
    }
    deviceEvents_->setListener(this, uid);
    if (!sessionEvents_) sessionEvents_ = new Sink("AudioSessionEvents");
    sessionEvents_->setListener(this, uid);
    NComResult r = audioClient_->getService(MAudioSessionControl::kIID, sessionControl_.putVoid());
    if (ncomSucceeded(r)) r = sessionControl_->registerAudioSessionNotification(sessionEvents_);
    if (ncomFailed(r)) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
             "FAILED: NCoreAudioOutWin::initAudioClient -> RegisterAudioSessionNotification with code "
             "[0x%x].",
             r);
        return NResultFail;
    }
    r = audioClient_->getService(MSimpleAudioVolume::kIID, simpleVolume_.putVoid());
    if (ncomFailed(r))
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
             "FAILED: NCoreAudioOutWin::initAudioClient -> GetService(ISimpleAudioVolume) with code [0x%x].",
             r);
    return NResultOK;
}

void NCoreAudioOutPosix::releaseAudioClient() {
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "cleaning.");
    NComResult r = audioClient_ ? audioClient_->stop() : kNComOK;
    if (ncomFailed(r))
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
             "FAILED: NCoreAudioOutWin::releaseAudioClient -> m_audioClient->Stop with code [0x%x].", r);
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "cleaning IMMNotificationClient events handler...");
    if (deviceEvents_) {
        deviceEvents_->clearListener();
        r = enumerator_ ? enumerator_->unregisterEndpointNotificationCallback(deviceEvents_) : kNComOK;
        if (ncomFailed(r))
            nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
                 "FAILED: NCoreAudioOutWin::releaseAudioClient -> UnregisterEndpointNotificationCallback "
                 "with code "
                 "[0x%x].",
                 r);
        deviceEvents_->release();
        deviceEvents_ = nullptr;
    }
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug,
         "unregistering IAudioSessionEvents events handler...");
    if (sessionEvents_) {
        sessionEvents_->clearListener();
        r = sessionControl_ ? sessionControl_->unregisterAudioSessionNotification(sessionEvents_) : kNComOK;
        if (ncomFailed(r))
            nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
                 "FAILED: NCoreAudioOutWin::releaseAudioClient -> UnregisterAudioSessionNotification with "
                 "code "
                 "[0x%x].",
                 r);
    }
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "releasing audio session control...");
    sessionControl_.reset();
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "cleaning render client...");
    renderClient_.reset();
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "releasing simple audio volume...");
    simpleVolume_.reset();
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "cleaning audio client...");
    if (audioClient_) (void)audioClient_->setEventHandle(nullptr);  // only detaches the event; cannot fail
    audioClient_.reset();
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "cleaning multimedia device...");
    mmDevice_.reset();
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "cleaning IAudioSessionEvents events handler...");
    if (sessionEvents_) sessionEvents_->release();
    sessionEvents_ = nullptr;
    initialized_ = false;
    usingDefaultDevice_ = false;
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "cleaning: finished.");
}

NResult NCoreAudioOutPosix::writeSample(NMediaSample* sample, uint32_t options) {
    (void)options;
    std::unique_lock<std::recursive_mutex> hold(lock_);
    if (reinitNeeded_) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "reinit needed, failing.");
        return NResultFail;
    }
    if (!sample || sample->buffer()->length() == 0) return NResultOK;
    if (!initialized_) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "audio client is not initialized.");
        return NResultFail;
    }
    NRef<NMediaSampleBuffer> buffer(sample->buffer());
    return writeFrames(buffer->bytes(), buffer->length() / blockAlign_, hold);
}

NResult NCoreAudioOutPosix::writeFrames(const uint8_t* bytes, uint64_t frames,
                                        std::unique_lock<std::recursive_mutex>& hold) {
    while (frames > 0) {
        uint32_t padding = 0;
        NComResult r = audioClient_->getCurrentPadding(&padding);
        if (ncomFailed(r)) {
            nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug,
                 "failed to get buffer padding with error [0x%x].", r);
            return NResultFail;
        }
        while (padding >= bufferFrames_) {
            hold.unlock();
            NComEvent::Wait waited = bufferEvent_.wait(bufferWaitMs_);
            hold.lock();
            if (waited != NComEvent::kSignalled) {
                nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug,
                     "error [%lu] while waiting for available buffer, failing.",
                     static_cast<unsigned long>(waited));
                return NResultFail;
            }
            if (reinitNeeded_) {
                nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug,
                     "got buffer event, but reinit needed, failing.");
                return NResultFail;
            }
            if (playState_ == kStopped) {
                nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "playback was stopped, failing.");
                return NResultFail;
            }
            if (!audioClient_ || ncomFailed(audioClient_->getCurrentPadding(&padding))) return NResultFail;
        }
        uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(frames, bufferFrames_ - padding));
        uint8_t* target = nullptr;
        r = renderClient_->getBuffer(count, &target);
        if (ncomFailed(r)) {
            nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "failed to get buffer with error [0x%x].", r);
            return NResultFail;
        }
        std::copy(bytes, bytes + static_cast<uint64_t>(count) * blockAlign_, target);
        secondsWritten_ += static_cast<double>(count) / rate_;
        r = renderClient_->releaseBuffer(count, 0);
        if (ncomFailed(r)) {
            nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "failed to release buffer with error [0x%x].",
                 r);
            return NResultFail;
        }
        bytes += static_cast<uint64_t>(count) * blockAlign_;
        frames -= count;
    }
    return NResultOK;
}

double NCoreAudioOutPosix::pendingDuration() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!sourceType_ || !audioClient_) return 0.0;
    NComPtr<MAudioClock> clock;
    uint64_t frequency = 0, position = 0;
    if (ncomFailed(audioClient_->getService(MAudioClock::kIID, clock.putVoid())) ||
        ncomFailed(clock->getFrequency(&frequency)) || frequency == 0)
        return 0.0;
    NComResult r = clock->getPosition(&position, nullptr);
    if (ncomFailed(r)) return 0.0;
    if (r == kNComFalse)
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "received unreliable current stream position.");
    return std::max(0.0, secondsWritten_ - static_cast<double>(position) / static_cast<double>(frequency));
}

int32_t NCoreAudioOutPosix::playState() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return playState_;
}

NResult NCoreAudioOutPosix::setPlayState(int32_t state) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (state == playState_) return NResultOK;
    if (!initialized_) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug,
             "can't change play state to [%d], because audio client is not initialized.", state);
        return NResultFail;
    }
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "changing play state to [%d].", state);
    playState_ = state;
    NComResult r = kNComOK;
    if (state == kStopped || state == kPaused) {
        r = audioClient_->stop();
        if (ncomFailed(r))
            nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "failed to pause playback with error [0x%x].",
                 r);
        playing_ = false;
        if (state == kStopped) {
            secondsWritten_ = 0.0;
            NComResult reset = audioClient_->reset();
            if (ncomFailed(reset))
                nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug,
                     "failed to stop playback with error [0x%x].", reset);
            r = ncomFailed(r) ? r : reset;
            bufferEvent_.set();  // a writer waiting for space learns of the stop
        }
    } else if (state == kPlaying) {
        r = audioClient_->start();
        if (ncomFailed(r))
            nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "failed to start playback with error [0x%x].",
                 r);
        else
            playing_ = true;
    }
    return ncomFailed(r) ? NResultFail : NResultOK;
}

float NCoreAudioOutPosix::volume() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    float level = -1.0f;
    if (!simpleVolume_) return level;
    NComResult r = simpleVolume_->getMasterVolume(&level);
    if (ncomFailed(r))
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
             "FAILED: NCoreAudioOutWin::volume -> GetMasterVolume with code [0x%x].", r);
    return ncomFailed(r) ? -1.0f : level;
}

NResult NCoreAudioOutPosix::setVolume(float volume) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!simpleVolume_) return NResultFail;
    NComResult r = simpleVolume_->setMasterVolume(volume, nullptr);
    if (r != kNComOK) {
        nlog(kNCoreAudioOutPosixTag, this, kNLogLevelInfo,
             "FAILED: NCoreAudioOutWin::setVolume -> SetMasterVolume with code [0x%x].", r);
        return NResultFail;
    }
    return NResultOK;
}

void NCoreAudioOutPosix::detachSinks(bool deviceSink, bool sessionSink) {
    if (deviceSink && deviceEvents_) deviceEvents_->clearListener();
    if (sessionSink && sessionEvents_) sessionEvents_->clearListener();
    reinitNeeded_ = true;
    bufferEvent_.set();  // a writer waiting for space learns of it
}

void NCoreAudioOutPosix::defaultDeviceChanged(int32_t flow, int32_t role) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!usingDefaultDevice_ || flow != kNAudioFlowRender || role != kNAudioRoleConsole) return;
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "default device changed.");
    detachSinks(true, true);
}

void NCoreAudioOutPosix::deviceStateChanged(uint32_t state) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (usingDefaultDevice_) return;
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "current playback device state changed to [%u].",
         state);
    if (state != kNAudioDeviceStateActive) detachSinks(true, true);
}

void NCoreAudioOutPosix::sessionDisconnected(int32_t reason) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    nlog(kNCoreAudioOutPosixTag, this, kNLogLevelDebug, "session disconnected, reason [%d].", reason);
    detachSinks(false, true);
}
