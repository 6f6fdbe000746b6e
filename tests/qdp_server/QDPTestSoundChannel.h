// The server side of the SOUND channel for the QDP tests: the sound it offers (Opus packets from
// libopus's encoder, plain PCM, AAC-LC frames made by ffmpeg), the messages it sends (formats,
// samples, training probes, errors; each framed [varint length][message] as on the channel) and the
// reading of what the client answers (hello, chosen formats, sample and training acks).
//
// Used two ways: a test on its own thread sends `message` bytes and hands the client's channel bytes
// to `receive`; or the serving thread of QDPTestControlServer does both on a session's connection,
// sending what the test queued with `queue` once the client has opened the channel. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/core/NObject.h"
#include "media/types/NMediaType.h"

class QDPTestSoundChannel {
public:
    using Bytes = std::vector<uint8_t>;
    static constexpr int32_t kOpusFrameMilliseconds = 20;

    struct Ack {
        double time = 0.0;   // seconds
        int64_t queued = 0;  // microseconds
    };
    struct TrainingAck {
        int64_t value = 0, length = 0;
    };
    // What the client sent, in order of arrival.
    struct Received {
        std::vector<int64_t> helloVersions;
        std::vector<std::vector<int32_t>> clientFormats;  // the format codes of each ClientFormats
        std::vector<Ack> acks;
        std::vector<TrainingAck> trainingAcks;
        int32_t undecodable = 0;
    };

    // ---- sound ----
    static NRef<NMediaType> pcmType(int32_t rate, int32_t channels);
    static NRef<NMediaType> opusType(int32_t rate, int32_t channels);
    static NRef<NMediaType> aacType(int32_t rate, int32_t channels);
    // `count` 20 ms packets of a 440 Hz tone from libopus's encoder; empty when it refuses the format.
    static std::vector<Bytes> opusPackets(int32_t rate, int32_t channels, int32_t count);
    // `milliseconds` of a 440 Hz tone as 16-bit interleaved PCM.
    static Bytes pcmBlock(int32_t rate, int32_t channels, int32_t milliseconds);
    // Raw AAC-LC frames (1024 frames of sound each) made by ffmpeg, and ffmpeg's own decoding of them
    // (16-bit interleaved); empty with `error` when it fails.
    static std::vector<Bytes> aacFrames(int32_t rate, int32_t channels, double seconds,
                                        std::vector<int16_t>* reference, std::string* error);

    // ---- messages, framed for the channel ----
    static Bytes serverFormats(const std::vector<NRef<NMediaType>>& formats);
    // A sample at `seconds`; with a type it carries it, else the client takes its formats entry.
    static Bytes sample(int64_t formatIndex, const Bytes& payload, double seconds, NMediaType* type = nullptr,
                        int64_t value = 0);
    static Bytes training(int64_t value, int64_t dataLength);
    static Bytes error(int64_t code, const std::string& text);

    // ---- what the client sends ----
    // Channel bytes however split.
    void receive(const uint8_t* bytes, uint64_t length);
    Received received();

    // ---- session mode ----
    void queue(const Bytes& framed);
    // The queued bytes (emptied), once the channel is open.
    Bytes takeQueued();
    void setChannel(int64_t channel);
    int64_t channel();

private:
    void handle(const uint8_t* bytes, uint64_t length);

    std::mutex mutex_;
    Bytes buffer_;
    Received received_;
    Bytes queued_;
    int64_t channel_ = -1;
};
