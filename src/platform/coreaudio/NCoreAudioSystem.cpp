#include "platform/coreaudio/NCoreAudioSystem.h"

#include <cstring>
#include <mutex>

#include "platform/coreaudio/NPulseAudioBackend.h"

namespace {

struct System {
    std::mutex lock;
    std::shared_ptr<NAudioBackend> backend;
};

System& systemState() {
    static System state;
    return state;
}

template <class T>
NComResult answer(T* object, void** out) {
    *out = object;
    return kNComOK;
}

// ---- property store ----
class PropertyStore final : public NComObject<MPropertyStore> {
public:
    explicit PropertyStore(NAudioEndpointInfo info) : info_(std::move(info)) {}
    NComResult getValue(const NComPropertyKey& key, NComPropVariant* value) override {
        if (!value) return kNComPointer;
        value->clear();
        if (key == kNPropertyKeyDeviceFriendlyName) {
            value->type = NComPropVariant::kString;
            value->text = ncoreAudioUTF16(info_.name);
        } else if (key == kNPropertyKeyAudioEngineDeviceFormat && info_.format.format.formatTag != 0) {
            value->type = NComPropVariant::kBlob;
            value->blob.assign(reinterpret_cast<const char*>(&info_.format),
                               sizeof(NWaveFormat) + info_.format.format.extraSize);
        }
        return kNComOK;
    }

protected:
    void* interfaceFor(const NComGUID& iid) override {
        return iid == MComUnknown::kIID || iid == MPropertyStore::kIID ? static_cast<MPropertyStore*>(this)
                                                                       : nullptr;
    }

private:
    NAudioEndpointInfo info_;
};

// ---- the stream side: client, render buffer, clock, volume, session ----
class StreamEvents final : public NAudioStreamEvents {
public:
    void setEvent(NComEvent* event) {
        std::lock_guard<std::mutex> hold(lock_);
        event_ = event;
    }
    void bufferFreed() override {
        std::lock_guard<std::mutex> hold(lock_);
        if (event_) event_->set();
    }
    void disconnected(int32_t reason) override {
        std::vector<NComPtr<MAudioSessionEvents>> sessions;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (gone_) return;
            gone_ = true;
            sessions = sessions_;
            if (event_) event_->set();
        }
        ncoreAudioPost([sessions, reason] {
            for (const NComPtr<MAudioSessionEvents>& s : sessions) (void)s->onSessionDisconnected(reason);
        });
    }
    void addSession(MAudioSessionEvents* events) {
        std::lock_guard<std::mutex> hold(lock_);
        sessions_.push_back(NComPtr<MAudioSessionEvents>::retain(events));
    }
    bool removeSession(MAudioSessionEvents* events) {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
            if (it->get() == events) return sessions_.erase(it), true;
        return false;
    }

private:
    std::mutex lock_;
    NComEvent* event_ = nullptr;  // the client's owner keeps it alive while set
    std::vector<NComPtr<MAudioSessionEvents>> sessions_;
    bool gone_ = false;
};

class Client;

class ClientPart
    : public NComObject<MAudioRenderClient, MAudioClock, MSimpleAudioVolume, MAudioSessionControl> {
public:
    explicit ClientPart(Client* client);
    NComResult getBuffer(uint32_t frames, uint8_t** data) override;
    NComResult releaseBuffer(uint32_t frames, uint32_t flags) override;
    NComResult getFrequency(uint64_t* frequency) override;
    NComResult getPosition(uint64_t* position, uint64_t* counter) override;
    NComResult setMasterVolume(float level, const NComGUID* context) override;
    NComResult getMasterVolume(float* level) override;
    NComResult registerAudioSessionNotification(MAudioSessionEvents* events) override;
    NComResult unregisterAudioSessionNotification(MAudioSessionEvents* events) override;

protected:
    ~ClientPart() override;
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MAudioRenderClient::kIID)
            return static_cast<MAudioRenderClient*>(this);
        if (iid == MAudioClock::kIID) return static_cast<MAudioClock*>(this);
        if (iid == MSimpleAudioVolume::kIID) return static_cast<MSimpleAudioVolume*>(this);
        if (iid == MAudioSessionControl::kIID) return static_cast<MAudioSessionControl*>(this);
        return nullptr;
    }

private:
    Client* client_;  // retained
};

class Client final : public NComObject<MAudioClient> {
public:
    Client(std::shared_ptr<NAudioBackend> backend, NAudioEndpointInfo info)
        : backend_(std::move(backend)), info_(std::move(info)) {}

    NComResult initialize(int32_t shareMode, uint32_t streamFlags, int64_t bufferDuration,
                          int64_t periodicity, const NWaveFormat* format,
                          const NComGUID* sessionId) override {
        (void)streamFlags, (void)periodicity, (void)sessionId;
        std::lock_guard<std::mutex> hold(lock_);
        if (!format) return kNComPointer;
        if (stream_) return kNAudioAlreadyInitialized;
        if (shareMode != kNAudioShareModeShared || !ncoreAudioFormatIsPlayable(format))
            return kNAudioUnsupportedFormat;
        if (bufferDuration <= 0) return kNComInvalidArgument;
        uint64_t frames = static_cast<uint64_t>(bufferDuration) * format->samplesPerSec / 10000000u;
        if (frames == 0 || frames > 10u * format->samplesPerSec) return kNAudioBufferTooLarge;
        stream_ = backend_->openStream(info_.id, *format, static_cast<uint32_t>(frames), events_);
        if (!stream_) return kNAudioServiceNotRunning;
        format_ = *format;
        return kNComOK;
    }
    NComResult getBufferSize(uint32_t* frames) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (!frames) return kNComPointer;
        if (!stream_) return kNAudioNotInitialized;
        *frames = stream_->bufferFrames();
        return kNComOK;
    }
    NComResult getCurrentPadding(uint32_t* frames) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (!frames) return kNComPointer;
        if (!stream_) return kNAudioNotInitialized;
        *frames = stream_->padding();
        return kNComOK;
    }
    NComResult isFormatSupported(int32_t shareMode, const NWaveFormat* format,
                                 NWaveFormat** closest) override {
        if (closest) *closest = nullptr;
        if (!format) return kNComPointer;
        return shareMode == kNAudioShareModeShared && ncoreAudioFormatIsPlayable(format)
                   ? kNComOK
                   : kNAudioUnsupportedFormat;
    }
    NComResult getMixFormat(NWaveFormat** format) override {
        if (!format) return kNComPointer;
        size_t size = sizeof(NWaveFormat) + info_.format.format.extraSize;
        *format = static_cast<NWaveFormat*>(ncomTaskMemAlloc(size));
        if (!*format) return kNComOutOfMemory;
        std::memcpy(*format, &info_.format, size);
        return kNComOK;
    }
    NComResult start() override {
        return streamCall([](NAudioBackendStream* s) { return s->start(); });
    }
    NComResult stop() override {
        return streamCall([](NAudioBackendStream* s) { return s->stop(); });
    }
    NComResult reset() override {
        return streamCall([](NAudioBackendStream* s) { return s->reset(); });
    }
    NComResult setEventHandle(NComEvent* event) override {
        events_->setEvent(event);
        return kNComOK;
    }
    NComResult getService(const NComGUID& iid, void** out) override {
        if (!out) return kNComPointer;
        *out = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!stream_) return kNAudioNotInitialized;
        }
        auto* part = new ClientPart(this);
        NComResult result = part->queryInterface(iid, out);
        part->release();
        return result;
    }

    // For the parts.
    std::mutex lock_;
    std::unique_ptr<NAudioBackendStream> stream_;
    NWaveFormat format_{};
    std::vector<uint8_t> scratch_;
    std::shared_ptr<StreamEvents> events_ = std::make_shared<StreamEvents>();

protected:
    ~Client() override {
        events_->setEvent(nullptr);
        stream_.reset();
    }
    void* interfaceFor(const NComGUID& iid) override {
        return iid == MComUnknown::kIID || iid == MAudioClient::kIID ? static_cast<MAudioClient*>(this)
                                                                     : nullptr;
    }

private:
    template <class Call>
    NComResult streamCall(Call call) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!stream_) return kNAudioNotInitialized;
        return call(stream_.get()) ? kNComOK : kNAudioDeviceInvalidated;
    }
    std::shared_ptr<NAudioBackend> backend_;
    NAudioEndpointInfo info_;
};

ClientPart::ClientPart(Client* client) : client_(client) {
    client_->addRef();
}
ClientPart::~ClientPart() {
    client_->release();
}
NComResult ClientPart::getBuffer(uint32_t frames, uint8_t** data) {
    if (!data) return kNComPointer;
    std::lock_guard<std::mutex> hold(client_->lock_);
    if (frames > client_->stream_->bufferFrames() - client_->stream_->padding()) return kNAudioBufferTooLarge;
    client_->scratch_.resize(static_cast<size_t>(frames) * client_->format_.blockAlign + 1);
    *data = client_->scratch_.data();
    return kNComOK;
}
NComResult ClientPart::releaseBuffer(uint32_t frames, uint32_t flags) {
    (void)flags;
    std::lock_guard<std::mutex> hold(client_->lock_);
    if (static_cast<size_t>(frames) * client_->format_.blockAlign > client_->scratch_.size())
        return kNComInvalidArgument;
    return client_->stream_->write(client_->scratch_.data(), frames) ? kNComOK : kNAudioDeviceInvalidated;
}
NComResult ClientPart::getFrequency(uint64_t* frequency) {
    if (!frequency) return kNComPointer;
    *frequency = client_->format_.samplesPerSec;
    return kNComOK;
}
NComResult ClientPart::getPosition(uint64_t* position, uint64_t* counter) {
    if (!position) return kNComPointer;
    std::lock_guard<std::mutex> hold(client_->lock_);
    bool reliable = true;
    *position = client_->stream_->playedFrames(&reliable);
    if (counter) *counter = 0;
    return reliable ? kNComOK : kNComFalse;
}
NComResult ClientPart::setMasterVolume(float level, const NComGUID* context) {
    (void)context;
    if (level < 0.0f || level > 1.0f) return kNComInvalidArgument;
    std::lock_guard<std::mutex> hold(client_->lock_);
    return client_->stream_->setVolume(level) ? kNComOK : kNComFail;
}
NComResult ClientPart::getMasterVolume(float* level) {
    if (!level) return kNComPointer;
    std::lock_guard<std::mutex> hold(client_->lock_);
    *level = client_->stream_->volume();
    return kNComOK;
}
NComResult ClientPart::registerAudioSessionNotification(MAudioSessionEvents* events) {
    if (!events) return kNComPointer;
    client_->events_->addSession(events);
    return kNComOK;
}
NComResult ClientPart::unregisterAudioSessionNotification(MAudioSessionEvents* events) {
    return client_->events_->removeSession(events) ? kNComOK : kNComNotFound;
}

// ---- endpoints ----
class Device final : public NComObject<MAudioDevice, MAudioEndpoint> {
public:
    Device(std::shared_ptr<NAudioBackend> backend, NAudioEndpointInfo info)
        : backend_(std::move(backend)), info_(std::move(info)) {}
    NComResult activate(const NComGUID& iid, void** out) override {
        if (!out) return kNComPointer;
        *out = nullptr;
        if (iid != MAudioClient::kIID && iid != MComUnknown::kIID) return kNComNoInterface;
        if (info_.flow != kNAudioFlowRender) return kNAudioUnsupportedFormat;  // capture is not provided
        return answer(static_cast<MAudioClient*>(new Client(backend_, info_)), out);
    }
    NComResult openPropertyStore(uint32_t access, MPropertyStore** out) override {
        (void)access;
        if (!out) return kNComPointer;
        *out = new PropertyStore(info_);
        return kNComOK;
    }
    NComResult getId(char16_t** out) override {
        if (!out) return kNComPointer;
        *out = ncomTaskStringCopy(ncoreAudioUTF16(info_.id));
        return *out ? kNComOK : kNComOutOfMemory;
    }
    NComResult getState(uint32_t* out) override {
        if (!out) return kNComPointer;
        *out = kNAudioDeviceStateNotPresent;
        for (const NAudioEndpointInfo& e : backend_->endpoints())
            if (e.id == info_.id) *out = e.state;
        return kNComOK;
    }
    NComResult getDataFlow(int32_t* out) override {
        if (!out) return kNComPointer;
        *out = info_.flow;
        return kNComOK;
    }

protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MAudioDevice::kIID) return static_cast<MAudioDevice*>(this);
        if (iid == MAudioEndpoint::kIID) return static_cast<MAudioEndpoint*>(this);
        return nullptr;
    }

private:
    std::shared_ptr<NAudioBackend> backend_;
    NAudioEndpointInfo info_;
};

class Collection final : public NComObject<MAudioDeviceCollection> {
public:
    Collection(std::shared_ptr<NAudioBackend> backend, std::vector<NAudioEndpointInfo> items)
        : backend_(std::move(backend)), items_(std::move(items)) {}
    NComResult getCount(uint32_t* out) override {
        if (!out) return kNComPointer;
        *out = static_cast<uint32_t>(items_.size());
        return kNComOK;
    }
    NComResult item(uint32_t index, MAudioDevice** out) override {
        if (!out) return kNComPointer;
        *out = nullptr;
        if (index >= items_.size()) return kNComInvalidArgument;
        *out = new Device(backend_, items_[index]);
        return kNComOK;
    }

protected:
    void* interfaceFor(const NComGUID& iid) override {
        return iid == MComUnknown::kIID || iid == MAudioDeviceCollection::kIID
                   ? static_cast<MAudioDeviceCollection*>(this)
                   : nullptr;
    }

private:
    std::shared_ptr<NAudioBackend> backend_;
    std::vector<NAudioEndpointInfo> items_;
};

class Enumerator final : public NComObject<MAudioDeviceEnumerator> {
public:
    Enumerator() : backend_(ncoreAudioBackend()) {}
    NComResult enumAudioEndpoints(int32_t flow, uint32_t stateMask, MAudioDeviceCollection** out) override {
        if (!out) return kNComPointer;
        std::vector<NAudioEndpointInfo> items;
        for (const NAudioEndpointInfo& e : backend_->endpoints())
            if ((flow == kNAudioFlowAll || e.flow == flow) && (e.state & stateMask)) items.push_back(e);
        *out = new Collection(backend_, std::move(items));
        return kNComOK;
    }
    NComResult getDefaultAudioEndpoint(int32_t flow, int32_t role, MAudioDevice** out) override {
        (void)role;
        if (!out) return kNComPointer;
        *out = nullptr;
        std::string id = backend_->defaultEndpoint(flow);
        return id.empty() ? kNComNotFound : getDevice(ncoreAudioUTF16(id).c_str(), out);
    }
    NComResult getDevice(const char16_t* id, MAudioDevice** out) override {
        if (!out || !id) return kNComPointer;
        *out = nullptr;
        std::string wanted = ncoreAudioUTF8(id);
        for (const NAudioEndpointInfo& e : backend_->endpoints())
            if (e.id == wanted) {
                *out = new Device(backend_, e);
                return kNComOK;
            }
        return kNComNotFound;
    }
    NComResult registerEndpointNotificationCallback(MAudioEndpointNotifications* client) override {
        if (!client) return kNComPointer;
        ncoreAudioAddEndpointSink(client);
        return kNComOK;
    }
    NComResult unregisterEndpointNotificationCallback(MAudioEndpointNotifications* client) override {
        return ncoreAudioRemoveEndpointSink(client);
    }

protected:
    void* interfaceFor(const NComGUID& iid) override {
        return iid == MComUnknown::kIID || iid == MAudioDeviceEnumerator::kIID
                   ? static_cast<MAudioDeviceEnumerator*>(this)
                   : nullptr;
    }

private:
    std::shared_ptr<NAudioBackend> backend_;
};

NComResult createEnumerator(const NComGUID& iid, void** out) {
    auto* made = new Enumerator;
    NComResult result = made->queryInterface(iid, out);
    made->release();
    return result;
}

}  // namespace

void ncoreAudioUseBackend(std::shared_ptr<NAudioBackend> backend) {
    System& state = systemState();
    std::lock_guard<std::mutex> hold(state.lock);
    state.backend = std::move(backend);
}

std::shared_ptr<NAudioBackend> ncoreAudioBackend() {
    System& state = systemState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.backend) state.backend = std::make_shared<NPulseAudioBackend>();
    return state.backend;
}

void ncoreAudioRegisterClasses() {
    ncomRegisterClass(kNClassIdAudioDeviceEnumerator, &createEnumerator);
}
