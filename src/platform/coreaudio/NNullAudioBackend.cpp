#include "platform/coreaudio/NNullAudioBackend.h"

#include <algorithm>

struct NNullAudioBackend::Stream {
    std::mutex lock;
    std::string endpoint;
    uint32_t bufferFrames = 0, blockAlign = 0, queued = 0;
    uint64_t played = 0;
    bool started = false, gone = false;
    float level = 1.0f;
    std::shared_ptr<NAudioStreamEvents> events;
};

namespace {

class NullStream final : public NAudioBackendStream {
public:
    NullStream(std::shared_ptr<NNullAudioBackend::Stream> state, NNullAudioBackend* owner)
        : state_(std::move(state)), owner_(owner) {}
    uint32_t bufferFrames() override { return state_->bufferFrames; }
    uint32_t padding() override {
        std::lock_guard<std::mutex> hold(state_->lock);
        return state_->queued;
    }
    bool write(const uint8_t* bytes, uint32_t frames) override;
    bool start() override {
        return set([](NNullAudioBackend::Stream& s) { s.started = true; });
    }
    bool stop() override {
        return set([](NNullAudioBackend::Stream& s) { s.started = false; });
    }
    bool reset() override {
        return set([](NNullAudioBackend::Stream& s) { s.queued = 0, s.played = 0; });
    }
    uint64_t playedFrames(bool* reliable) override {
        std::lock_guard<std::mutex> hold(state_->lock);
        if (reliable) *reliable = true;
        return state_->played;
    }
    bool setVolume(float level) override {
        return set([level](NNullAudioBackend::Stream& s) { s.level = level; });
    }
    float volume() override {
        std::lock_guard<std::mutex> hold(state_->lock);
        return state_->level;
    }

private:
    template <class Change>
    bool set(Change change) {
        std::lock_guard<std::mutex> hold(state_->lock);
        if (state_->gone) return false;
        change(*state_);
        return true;
    }
    std::shared_ptr<NNullAudioBackend::Stream> state_;
    NNullAudioBackend* owner_;
};

}  // namespace

NNullAudioBackend::NNullAudioBackend() {
    NAudioEndpointInfo output;
    output.id = "null-output";
    output.name = "Null Output";
    output.format.format = {kNWaveFormatPCM, 2, 48000, 48000 * 4, 4, 16, 0};
    NAudioEndpointInfo input = output;
    input.id = "null-input";
    input.name = "Null Input";
    input.flow = kNAudioFlowCapture;
    endpoints_ = {output, input};
    defaults_[kNAudioFlowRender] = output.id;
    defaults_[kNAudioFlowCapture] = input.id;
}

std::vector<NAudioEndpointInfo> NNullAudioBackend::endpoints() {
    std::lock_guard<std::mutex> hold(lock_);
    return endpoints_;
}

std::string NNullAudioBackend::defaultEndpoint(int32_t flow) {
    std::lock_guard<std::mutex> hold(lock_);
    return flow == kNAudioFlowRender || flow == kNAudioFlowCapture ? defaults_[flow] : std::string();
}

std::unique_ptr<NAudioBackendStream> NNullAudioBackend::openStream(
    const std::string& endpointId, const NWaveFormat& format, uint32_t bufferFrames,
    std::shared_ptr<NAudioStreamEvents> events) {
    auto state = std::make_shared<Stream>();
    state->endpoint = endpointId;
    state->bufferFrames = bufferFrames;
    state->blockAlign = format.blockAlign;
    state->events = std::move(events);
    std::lock_guard<std::mutex> hold(lock_);
    streams_.push_back(state);
    return std::make_unique<NullStream>(state, this);
}

bool NullStream::write(const uint8_t* bytes, uint32_t frames) {
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        if (state_->gone || state_->queued + frames > state_->bufferFrames) return false;
        state_->queued += frames;
    }
    owner_->record(bytes, static_cast<size_t>(frames) * state_->blockAlign);
    return true;
}

void NNullAudioBackend::addEndpoint(const NAudioEndpointInfo& info) {
    std::lock_guard<std::mutex> hold(lock_);
    endpoints_.push_back(info);
}

void NNullAudioBackend::removeEndpoint(const std::string& id) {
    std::vector<std::shared_ptr<Stream>> affected;
    {
        std::lock_guard<std::mutex> hold(lock_);
        endpoints_.erase(std::remove_if(endpoints_.begin(), endpoints_.end(),
                                        [&](const NAudioEndpointInfo& e) { return e.id == id; }),
                         endpoints_.end());
        for (auto& weak : streams_)
            if (auto stream = weak.lock())
                if (stream->endpoint == id) affected.push_back(stream);
    }
    ncoreAudioPostDeviceStateChanged(id, kNAudioDeviceStateNotPresent);
    for (auto& stream : affected) {
        {
            std::lock_guard<std::mutex> hold(stream->lock);
            stream->gone = true;
        }
        stream->events->disconnected(kNAudioDisconnectDeviceRemoval);
    }
}

void NNullAudioBackend::setDefaultEndpoint(int32_t flow, const std::string& id) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (flow == kNAudioFlowRender || flow == kNAudioFlowCapture) defaults_[flow] = id;
    }
    ncoreAudioPostDefaultDeviceChanged(flow, id);
}

void NNullAudioBackend::disconnectStreams(int32_t reason) {
    std::vector<std::shared_ptr<Stream>> all;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto& weak : streams_)
            if (auto stream = weak.lock()) all.push_back(stream);
    }
    for (auto& stream : all) {
        {
            std::lock_guard<std::mutex> hold(stream->lock);
            stream->gone = true;
        }
        stream->events->disconnected(reason);
    }
}

void NNullAudioBackend::consume(uint32_t frames) {
    std::vector<std::shared_ptr<Stream>> freed;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto& weak : streams_)
            if (auto stream = weak.lock()) {
                std::lock_guard<std::mutex> holdStream(stream->lock);
                if (!stream->started || stream->queued == 0) continue;
                uint32_t played = std::min(frames, stream->queued);
                stream->queued -= played;
                stream->played += played;
                freed.push_back(stream);
            }
    }
    for (auto& stream : freed) stream->events->bufferFreed();
}

void NNullAudioBackend::record(const uint8_t* bytes, size_t length) {
    std::lock_guard<std::mutex> hold(lock_);
    written_.insert(written_.end(), bytes, bytes + length);
}

std::vector<uint8_t> NNullAudioBackend::written() {
    std::lock_guard<std::mutex> hold(lock_);
    return written_;
}

uint64_t NNullAudioBackend::streamCount() {
    std::lock_guard<std::mutex> hold(lock_);
    uint64_t count = 0;
    for (auto& weak : streams_) count += weak.expired() ? 0 : 1;
    return count;
}
