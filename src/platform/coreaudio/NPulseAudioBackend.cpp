#include "platform/coreaudio/NPulseAudioBackend.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <map>

#include "foundation/core/NLibraryOnDemand.h"
#include "foundation/core/NLog.h"

namespace {

constexpr char kNPulseAudioBackendTag[] = "PulseAudio";
constexpr char kClientName[] = "Quendal";

// libpulse, loaded by the first connection to the sound server (NLibraryOnDemand.h).
NLibraryOnDemand& pulseLibrary() {
    static NLibraryOnDemand library("PulseAudio", {"libpulse.so.0"});
    return library;
}

#define NPULSE(name) NLIBRARY_CALL(pulseLibrary(), name)

// Holds the main loop's lock for a scope (callbacks run with it held, on the loop's thread).
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { NPULSE(pa_threaded_mainloop_lock)(loop_); }
    ~LoopLock() { NPULSE(pa_threaded_mainloop_unlock)(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// The engine format of a sink or source as a wave format; tag 0 when there is no such wave format.
NWaveFormatExtensible waveFormatOf(const pa_sample_spec& spec) {
    NWaveFormatExtensible wave{};
    uint16_t bits = 0;
    bool floating = false;
    switch (spec.format) {
        case PA_SAMPLE_U8:
            bits = 8;
            break;
        case PA_SAMPLE_S16LE:
            bits = 16;
            break;
        case PA_SAMPLE_S24LE:
            bits = 24;
            break;
        case PA_SAMPLE_S32LE:
            bits = 32;
            break;
        case PA_SAMPLE_FLOAT32LE:
            bits = 32, floating = true;
            break;
        default:
            return wave;
    }
    uint16_t align = static_cast<uint16_t>(spec.channels * bits / 8);
    wave.format = {kNWaveFormatPCM, spec.channels, spec.rate, spec.rate * align, align, bits, 0};
    if (floating || spec.channels > 2) {
        wave.format.formatTag = kNWaveFormatExtensible;
        wave.format.extraSize = kNWaveFormatExtensibleExtra;
        wave.validBitsPerSample = bits;
        wave.channelMask = spec.channels >= 32 ? 0xFFFFFFFFu : (1u << spec.channels) - 1;
        wave.subFormat = floating ? kNWaveSubFormatIEEEFloat : kNWaveSubFormatPCM;
    }
    return wave;
}

pa_sample_format_t sampleFormatOf(uint16_t bits) {
    switch (bits) {
        case 8:
            return PA_SAMPLE_U8;
        case 16:
            return PA_SAMPLE_S16LE;
        case 32:
            return PA_SAMPLE_S32LE;
        default:
            return PA_SAMPLE_INVALID;
    }
}

}  // namespace

// The main loop and the context; the maps and defaults are guarded by the main loop's lock.
class NPulseAudioBackend::Connection {
public:
    static std::shared_ptr<Connection> open(const std::string& server);
    ~Connection();

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }
    bool alive();
    // With the lock held: runs the loop until the operation is done (false when the context failed).
    bool finish(pa_operation* operation);
    std::vector<NAudioEndpointInfo> endpoints();
    std::string defaultEndpoint(int32_t flow);

private:
    Connection() = default;
    static void contextState(pa_context* context, void* self);
    static void succeeded(pa_context* context, int success, void* self);
    static void subscription(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                             void* self);
    static void serverInfo(pa_context* context, const pa_server_info* info, void* self);
    static void sinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void sourceInfo(pa_context* context, const pa_source_info* info, int eol, void* self);
    void refresh();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::map<uint32_t, NAudioEndpointInfo> sinks_, sources_;
    std::string defaultSink_, defaultSource_;
    bool knowsDefaults_ = false;
};

std::shared_ptr<NPulseAudioBackend::Connection> NPulseAudioBackend::Connection::open(
    const std::string& server) {
    // Without the library there is no sound server to reach (the load logs why).
    if (!pulseLibrary().load()) return nullptr;
    std::shared_ptr<Connection> made(new Connection);
    made->loop_ = NPULSE(pa_threaded_mainloop_new)();
    if (!made->loop_) return nullptr;
    made->context_ = NPULSE(pa_context_new)(NPULSE(pa_threaded_mainloop_get_api)(made->loop_), kClientName);
    if (!made->context_) return nullptr;
    NPULSE(pa_context_set_state_callback)(made->context_, &Connection::contextState, made.get());
    if (NPULSE(pa_context_connect)(made->context_, server.empty() ? nullptr : server.c_str(),
                                   PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        NPULSE(pa_threaded_mainloop_start)(made->loop_) < 0) {
        nlog(kNPulseAudioBackendTag, nullptr, kNLogLevelDebug, "cannot connect to the sound server: %s.",
             NPULSE(pa_strerror)(NPULSE(pa_context_errno)(made->context_)));
        return nullptr;
    }
    LoopLock hold(made->loop_);
    for (;;) {
        pa_context_state_t state = NPULSE(pa_context_get_state)(made->context_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            nlog(kNPulseAudioBackendTag, nullptr, kNLogLevelDebug, "cannot connect to the sound server: %s.",
                 NPULSE(pa_strerror)(NPULSE(pa_context_errno)(made->context_)));
            return nullptr;
        }
        NPULSE(pa_threaded_mainloop_wait)(made->loop_);
    }
    NPULSE(pa_context_set_subscribe_callback)(made->context_, &Connection::subscription, made.get());
    auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                    PA_SUBSCRIPTION_MASK_SERVER);
    if (!made->finish(NPULSE(pa_context_subscribe)(made->context_, mask, &Connection::succeeded, made.get())))
        return nullptr;
    made->refresh();
    return made;
}

NPulseAudioBackend::Connection::~Connection() {
    if (context_) {
        {
            LoopLock hold(loop_);
            NPULSE(pa_context_set_state_callback)(context_, nullptr, nullptr);
            NPULSE(pa_context_set_subscribe_callback)(context_, nullptr, nullptr);
            NPULSE(pa_context_disconnect)(context_);
            NPULSE(pa_context_unref)(context_);
        }
    }
    if (loop_) {
        NPULSE(pa_threaded_mainloop_stop)(loop_);
        NPULSE(pa_threaded_mainloop_free)(loop_);
    }
}

bool NPulseAudioBackend::Connection::alive() {
    LoopLock hold(loop_);
    return NPULSE(pa_context_get_state)(context_) == PA_CONTEXT_READY;
}

bool NPulseAudioBackend::Connection::finish(pa_operation* operation) {
    if (!operation) return false;
    while (NPULSE(pa_operation_get_state)(operation) == PA_OPERATION_RUNNING &&
           NPULSE(pa_context_get_state)(context_) == PA_CONTEXT_READY)
        NPULSE(pa_threaded_mainloop_wait)(loop_);
    bool done = NPULSE(pa_operation_get_state)(operation) == PA_OPERATION_DONE;
    NPULSE(pa_operation_unref)(operation);
    return done;
}

void NPulseAudioBackend::Connection::contextState(pa_context* context, void* self) {
    (void)context;
    NPULSE(pa_threaded_mainloop_signal)(static_cast<Connection*>(self)->loop_, 0);
}

void NPulseAudioBackend::Connection::succeeded(pa_context* context, int success, void* self) {
    (void)context, (void)success;
    NPULSE(pa_threaded_mainloop_signal)(static_cast<Connection*>(self)->loop_, 0);
}

// Reads the sinks, sources and defaults again (lock held).
void NPulseAudioBackend::Connection::refresh() {
    sinks_.clear();
    sources_.clear();
    (void)finish(
        NPULSE(pa_context_get_sink_info_list)(context_, &Connection::sinkInfo, this));  // empty on failure
    (void)finish(NPULSE(pa_context_get_source_info_list)(context_, &Connection::sourceInfo, this));
    (void)finish(NPULSE(pa_context_get_server_info)(context_, &Connection::serverInfo, this));
}

void NPulseAudioBackend::Connection::sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* connection = static_cast<Connection*>(self);
    if (eol || !info) return NPULSE(pa_threaded_mainloop_signal)(connection->loop_, 0);
    NAudioEndpointInfo endpoint;
    endpoint.id = info->name ? info->name : "";
    endpoint.name = info->description ? info->description : endpoint.id;
    endpoint.flow = kNAudioFlowRender;
    endpoint.format = waveFormatOf(info->sample_spec);
    connection->sinks_[info->index] = endpoint;
}

void NPulseAudioBackend::Connection::sourceInfo(pa_context*, const pa_source_info* info, int eol,
                                                void* self) {
    auto* connection = static_cast<Connection*>(self);
    if (eol || !info) return NPULSE(pa_threaded_mainloop_signal)(connection->loop_, 0);
    if (info->monitor_of_sink != PA_INVALID_INDEX) return;  // what a sink plays, not an input
    NAudioEndpointInfo endpoint;
    endpoint.id = info->name ? info->name : "";
    endpoint.name = info->description ? info->description : endpoint.id;
    endpoint.flow = kNAudioFlowCapture;
    endpoint.format = waveFormatOf(info->sample_spec);
    connection->sources_[info->index] = endpoint;
}

void NPulseAudioBackend::Connection::serverInfo(pa_context*, const pa_server_info* info, void* self) {
    auto* connection = static_cast<Connection*>(self);
    NPULSE(pa_threaded_mainloop_signal)(connection->loop_, 0);
    if (!info) return;
    std::string sink = info->default_sink_name ? info->default_sink_name : "";
    std::string source = info->default_source_name ? info->default_source_name : "";
    if (connection->knowsDefaults_ && sink != connection->defaultSink_)
        ncoreAudioPostDefaultDeviceChanged(kNAudioFlowRender, sink);
    if (connection->knowsDefaults_ && source != connection->defaultSource_)
        ncoreAudioPostDefaultDeviceChanged(kNAudioFlowCapture, source);
    connection->defaultSink_ = sink;
    connection->defaultSource_ = source;
    connection->knowsDefaults_ = true;
}

void NPulseAudioBackend::Connection::subscription(pa_context* context, pa_subscription_event_type_t type,
                                                  uint32_t index, void* self) {
    auto* connection = static_cast<Connection*>(self);
    unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    pa_operation* operation = nullptr;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        operation = NPULSE(pa_context_get_server_info)(context, &Connection::serverInfo, connection);
    } else if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        auto& table = facility == PA_SUBSCRIPTION_EVENT_SINK ? connection->sinks_ : connection->sources_;
        auto found = table.find(index);
        if (found == table.end()) return;
        ncoreAudioPostDeviceStateChanged(found->second.id, kNAudioDeviceStateNotPresent);
        table.erase(found);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        operation =
            NPULSE(pa_context_get_sink_info_by_index)(context, index, &Connection::sinkInfo, connection);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        operation =
            NPULSE(pa_context_get_source_info_by_index)(context, index, &Connection::sourceInfo, connection);
    }
    if (operation) NPULSE(pa_operation_unref)(operation);  // its callback updates the tables
}

std::vector<NAudioEndpointInfo> NPulseAudioBackend::Connection::endpoints() {
    LoopLock hold(loop_);
    refresh();
    std::vector<NAudioEndpointInfo> all;
    for (const auto& entry : sinks_) all.push_back(entry.second);
    for (const auto& entry : sources_) all.push_back(entry.second);
    return all;
}

std::string NPulseAudioBackend::Connection::defaultEndpoint(int32_t flow) {
    LoopLock hold(loop_);
    (void)finish(NPULSE(pa_context_get_server_info)(context_, &Connection::serverInfo,
                                                    this));  // the last known on failure
    return flow == kNAudioFlowRender    ? defaultSink_
           : flow == kNAudioFlowCapture ? defaultSource_
                                        : std::string();
}

namespace {

// A playback stream; its callbacks run on the loop's thread with the loop's lock held.
class PulseStream final : public NAudioBackendStream {
public:
    using Connection = NPulseAudioBackend::Connection;
    PulseStream(std::shared_ptr<Connection> connection, std::shared_ptr<NAudioStreamEvents> events)
        : connection_(std::move(connection)), events_(std::move(events)) {}
    ~PulseStream() override;
    bool open(const std::string& sink, const NWaveFormat& format, uint32_t bufferFrames);

    uint32_t bufferFrames() override { return bufferFrames_; }
    uint32_t padding() override;
    bool write(const uint8_t* bytes, uint32_t frames) override;
    bool start() override { return cork(false); }
    bool stop() override { return cork(true); }
    bool reset() override;
    uint64_t playedFrames(bool* reliable) override;
    bool setVolume(float level) override;
    float volume() override;

private:
    static void stateChanged(pa_stream* stream, void* self);
    static void writable(pa_stream* stream, size_t bytes, void* self);
    static void timingUpdated(pa_stream* stream, void* self);
    static void succeeded(pa_stream* stream, int success, void* self);
    static void contextSucceeded(pa_context* context, int success, void* self);
    bool cork(bool corked);
    bool usable() { return stream_ && NPULSE(pa_stream_get_state)(stream_) == PA_STREAM_READY; }
    uint64_t timeLocked(bool* reliable);
    uint64_t playedLocked(bool* reliable);

    std::shared_ptr<Connection> connection_;
    std::shared_ptr<NAudioStreamEvents> events_;
    pa_stream* stream_ = nullptr;
    uint32_t blockAlign_ = 0, bufferFrames_ = 0, rate_ = 0, channels_ = 0;
    uint64_t baseMicroseconds_ = 0, lastMicroseconds_ = 0;
    pa_usec_t lastTimingRequest_ = 0;
    uint64_t writtenFrames_ = 0;  // since the stream began or was reset
    float level_ = 1.0f;
    bool reported_ = false;
};

bool PulseStream::open(const std::string& sink, const NWaveFormat& format, uint32_t bufferFrames) {
    pa_sample_spec spec{sampleFormatOf(format.bitsPerSample), format.samplesPerSec,
                        static_cast<uint8_t>(format.channels)};
    pa_channel_map map;
    if (!NPULSE(pa_sample_spec_valid)(&spec) ||
        !NPULSE(pa_channel_map_init_auto)(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX))
        return false;
    blockAlign_ = format.blockAlign;
    rate_ = format.samplesPerSec;
    channels_ = format.channels;
    LoopLock hold(connection_->loop());
    stream_ = NPULSE(pa_stream_new)(connection_->context(), "Playback", &spec, &map);
    if (!stream_) return false;
    NPULSE(pa_stream_set_state_callback)(stream_, &PulseStream::stateChanged, this);
    NPULSE(pa_stream_set_write_callback)(stream_, &PulseStream::writable, this);
    // The clock moves on with every timing update: a writer waiting for space looks again.
    NPULSE(pa_stream_set_latency_update_callback)(stream_, &PulseStream::timingUpdated, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = bufferFrames * blockAlign_;
    // A starved stream stops and goes on when 10 ms are there again, so sound written late is played
    // late rather than skipped.
    attributes.prebuf = blockAlign_ * std::max<uint32_t>(1, format.samplesPerSec / 100);
    attributes.minreq = attributes.tlength / 8;  // the server asks for more every eighth of the buffer
    attributes.fragsize = static_cast<uint32_t>(-1);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                                PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (NPULSE(pa_stream_connect_playback)(stream_, sink.c_str(), &attributes, flags, nullptr, nullptr) < 0)
        return false;
    pa_stream_state_t state;
    while ((state = NPULSE(pa_stream_get_state)(stream_)) == PA_STREAM_CREATING)
        NPULSE(pa_threaded_mainloop_wait)(connection_->loop());
    if (state != PA_STREAM_READY) return false;
    const pa_buffer_attr* granted = NPULSE(pa_stream_get_buffer_attr)(stream_);
    bufferFrames_ = granted ? granted->tlength / blockAlign_ : bufferFrames;
    return bufferFrames_ > 0;
}

PulseStream::~PulseStream() {
    if (!stream_) return;
    LoopLock hold(connection_->loop());
    NPULSE(pa_stream_set_state_callback)(stream_, nullptr, nullptr);
    NPULSE(pa_stream_set_write_callback)(stream_, nullptr, nullptr);
    NPULSE(pa_stream_set_latency_update_callback)(stream_, nullptr, nullptr);
    if (NPULSE(pa_stream_get_state)(stream_) == PA_STREAM_READY)
        (void)NPULSE(pa_stream_disconnect)(stream_);  // it goes anyway
    NPULSE(pa_stream_unref)(stream_);
}

void PulseStream::stateChanged(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    pa_stream_state_t state = NPULSE(pa_stream_get_state)(stream);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !me->reported_) {
        me->reported_ = true;
        bool serverGone = NPULSE(pa_context_get_state)(me->connection_->context()) != PA_CONTEXT_READY;
        me->events_->disconnected(serverGone ? kNAudioDisconnectServerShutdown
                                             : kNAudioDisconnectDeviceRemoval);
    }
    NPULSE(pa_threaded_mainloop_signal)(me->connection_->loop(), 0);
}

void PulseStream::writable(pa_stream*, size_t, void* self) {
    static_cast<PulseStream*>(self)->events_->bufferFreed();
}

void PulseStream::timingUpdated(pa_stream*, void* self) {
    static_cast<PulseStream*>(self)->events_->bufferFreed();
}

void PulseStream::succeeded(pa_stream*, int, void* self) {
    NPULSE(pa_threaded_mainloop_signal)(static_cast<PulseStream*>(self)->connection_->loop(), 0);
}

void PulseStream::contextSucceeded(pa_context*, int, void* self) {
    NPULSE(pa_threaded_mainloop_signal)(static_cast<PulseStream*>(self)->connection_->loop(), 0);
}

// The target length less what the server asks for now: written and not yet taken by the server.
uint32_t PulseStream::padding() {
    LoopLock hold(connection_->loop());
    if (!usable()) return bufferFrames_;
    size_t free = NPULSE(pa_stream_writable_size)(stream_);
    if (free == static_cast<size_t>(-1)) return bufferFrames_;
    uint64_t freeFrames = std::min<uint64_t>(free / blockAlign_, bufferFrames_);
    return bufferFrames_ - static_cast<uint32_t>(freeFrames);
}

bool PulseStream::write(const uint8_t* bytes, uint32_t frames) {
    LoopLock hold(connection_->loop());
    if (!usable() || NPULSE(pa_stream_write)(stream_, bytes, static_cast<size_t>(frames) * blockAlign_,
                                             nullptr, 0, PA_SEEK_RELATIVE) != 0)
        return false;
    writtenFrames_ += frames;
    return true;
}

bool PulseStream::cork(bool corked) {
    LoopLock hold(connection_->loop());
    return usable() && connection_->finish(
                           NPULSE(pa_stream_cork)(stream_, corked ? 1 : 0, &PulseStream::succeeded, this));
}

bool PulseStream::reset() {
    LoopLock hold(connection_->loop());
    if (!usable() || !connection_->finish(NPULSE(pa_stream_flush)(stream_, &PulseStream::succeeded, this)))
        return false;
    bool reliable = true;
    baseMicroseconds_ = 0;
    baseMicroseconds_ = timeLocked(&reliable);
    writtenFrames_ = 0;
    return true;
}

uint64_t PulseStream::timeLocked(bool* reliable) {
    pa_usec_t now = 0;
    if (!usable() || NPULSE(pa_stream_get_time)(stream_, &now) < 0) {
        *reliable = false;
        now = lastMicroseconds_;
    }
    lastMicroseconds_ = now;
    return now;
}

// Asks the server for fresh timing now and then, so a clock that the automatic updates left behind
// (they thin out over time) catches up while someone watches it.
uint64_t PulseStream::playedFrames(bool* reliable) {
    LoopLock hold(connection_->loop());
    pa_usec_t now = NPULSE(pa_rtclock_now)();
    if (usable() && now - lastTimingRequest_ >= 100000) {
        lastTimingRequest_ = now;
        if (pa_operation* update = NPULSE(pa_stream_update_timing_info)(stream_, nullptr, nullptr))
            NPULSE(pa_operation_unref)(update);  // the stream's latency callback reports it
    }
    return playedLocked(reliable);
}

uint64_t PulseStream::playedLocked(bool* reliable) {
    bool known = true;
    uint64_t now = timeLocked(&known);
    if (reliable) *reliable = known;
    uint64_t since = now > baseMicroseconds_ ? now - baseMicroseconds_ : 0;
    uint64_t played = since * rate_ / 1000000u;
    // Once the server has taken everything, the clock stops short by the sink's latency (the stream no
    // longer plays, so it is not moved on): all that was written counts as played then.
    const pa_timing_info* timing = usable() ? NPULSE(pa_stream_get_timing_info)(stream_) : nullptr;
    if (timing && !timing->read_index_corrupt && !timing->write_index_corrupt && !timing->playing &&
        timing->read_index >= timing->write_index)
        played = std::max(played, writtenFrames_);
    return played;
}

bool PulseStream::setVolume(float level) {
    LoopLock hold(connection_->loop());
    if (!usable()) return false;
    pa_cvolume volume;
    NPULSE(pa_cvolume_set)(&volume, channels_, NPULSE(pa_sw_volume_from_linear)(level));
    bool done = connection_->finish(
        NPULSE(pa_context_set_sink_input_volume)(connection_->context(), NPULSE(pa_stream_get_index)(stream_),
                                                 &volume, &PulseStream::contextSucceeded, this));
    if (done) level_ = level;
    return done;
}

float PulseStream::volume() {
    LoopLock hold(connection_->loop());
    return level_;
}

}  // namespace

NPulseAudioBackend::NPulseAudioBackend(std::string server) : server_(std::move(server)) {}

NPulseAudioBackend::~NPulseAudioBackend() = default;

std::shared_ptr<NPulseAudioBackend::Connection> NPulseAudioBackend::connection() {
    std::lock_guard<std::mutex> hold(lock_);
    if (connection_ && connection_->alive()) return connection_;
    connection_ = Connection::open(server_);
    return connection_;
}

std::vector<NAudioEndpointInfo> NPulseAudioBackend::endpoints() {
    std::shared_ptr<Connection> current = connection();
    return current ? current->endpoints() : std::vector<NAudioEndpointInfo>();
}

std::string NPulseAudioBackend::defaultEndpoint(int32_t flow) {
    std::shared_ptr<Connection> current = connection();
    return current ? current->defaultEndpoint(flow) : std::string();
}

std::unique_ptr<NAudioBackendStream> NPulseAudioBackend::openStream(
    const std::string& endpointId, const NWaveFormat& format, uint32_t bufferFrames,
    std::shared_ptr<NAudioStreamEvents> events) {
    std::shared_ptr<Connection> current = connection();
    if (!current) return nullptr;
    auto stream = std::make_unique<PulseStream>(current, std::move(events));
    if (!stream->open(endpointId, format, bufferFrames)) {
        nlog(kNPulseAudioBackendTag, nullptr, kNLogLevelDebug, "cannot open a playback stream on [%s].",
             endpointId.c_str());
        return nullptr;
    }
    return stream;
}
