// The SOUND channel client: plays the remote computer's sound.
//
// It opens the channel "SOUND", answers the server's formats with the subset it can play (PCM always,
// Opus and AAC when an audio decoder accepts them; AAC never while recording its own formats or playing
// a recording), acknowledges every sample as it is taken for decoding, decodes and converts samples
// into a queue of PCM that a feeder thread ("QDPSoundClient") writes to the audio output. The amount
// kept buffered follows the arrival jitter of the last five seconds (20 ms to 2 s); audio beyond that
// target plus 60 ms is dropped. Two seconds without audio pause the output; it restarts once 60 ms of
// audio have gathered again. Training probes are answered, and at play rates other than 1/1 the client
// is muted. When the session records, every received message (and the client's own formats) goes into
// the recording; in playback the client is the handler of a recorded channel and sends nothing.
//
// Threads and locks: one lock, the base's, guards everything. Messages arrive on the thread that reads
// the transport (lock held by the base), the session calls volume, rate and stop from its threads, the
// feeder runs under the same lock and leaves it while it writes to the output, while it waits and while
// `stop` joins it. Log tag "QDPSoundClient".
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/core/NCondition.h"
#include "qdp/QDPClock.h"
#include "qdp/channels/QDPClientModule.h"

class NAudioOut;
class NMediaSample;
class NMediaSamplesBuffer;
class NMediaTransform;
class NMediaType;
class NPCMConverter;
class NThread;
class QDPRecording;
class QDPSoundMessage;

class QDPSoundClient : public QDPClientModule {
    N_OBJECT(QDPSoundClient)
public:
    static constexpr int64_t kInitialTarget = 100000;   // microseconds of buffering at creation
    static constexpr int64_t kMinimumTarget = 20000;    // the target's floor
    static constexpr int64_t kMaximumTarget = 2000000;  // and its ceiling
    static constexpr int64_t kJitterWindow = 5000000;   // arrival records kept
    static constexpr int64_t kDropMargin = 60000;       // audio beyond target + this is dropped
    static constexpr int64_t kSilencePause = 2000000;   // no audio this long pauses the output
    static constexpr int64_t kNoSilence = -1000000;     // the silence start while none is timed
    static constexpr double kKeepOutputAbove = 0.06;    // seconds the feeder keeps in the output
    static constexpr double kOutputRunningDry = 0.02;   // seconds below which a refill is awaited
    static constexpr double kRefillThreshold = 0.06;    // seconds of audio that restart playback
    static constexpr double kFeedStep = 0.01;           // seconds between feeds while audio flows

    struct SampleStats {
        int64_t value = 0;              // the last Sample's field 3
        int64_t bufferedAtArrival = 0;  // decoded audio buffered when it arrived, microseconds
    };

    // recordOwnFormats: a recorder existed when the client was made (its own formats are recorded and
    // AAC is not chosen). The clock gives the arrival times (the system clock by default).
    explicit QDPSoundClient(bool recordOwnFormats, QDPClock* clock = nullptr);
    void* cast(const char* token) override;

    // Opens the channel live; with a recorder the opening is recorded. NResultOK.
    NResult start(QDPTransportSrc* source, QDPTransportDest* destination, QDPRecording* recorder);
    // Plays a recorded channel: becomes its handler on the playback source. NResultOK.
    NResult startRecorded(QDPTransportSrc* source, int64_t channel);

    double volume();
    void setVolume(double volume);
    // Muted unless the rate is 1/1.
    void setPlaybackRate(int64_t numerator, int64_t denominator);
    // Stops the output and the feeder and empties the decoded audio; the channel stays.
    void stop();
    // Ends the client once: records the close, closes the channel (or, in playback, leaves the
    // recorded channel), then `stop`.
    void stopChannel();

    // Statistics.
    SampleStats lastSampleStats();
    double targetBuffering();
    NRef<NObject> statisticsObject() { return nullptr; }  // never set
    // "opus", "aac", or null for PCM.
    NRef<NString> codecName();

    // What tests and the statistics read.
    NRef<NArray> clientFormats();
    bool isMuted();
    bool isPlaying();
    bool isFeederRunning();
    // Samples received and not yet taken for decoding.
    uint64_t pendingSampleCount();
    int64_t writesSinceDrop();
    int32_t outputPlayState();

    void channelDidOpen(QDPTransportDest* destination, int64_t channel, int64_t status) override;
    void channelDidClose() override;

protected:
    ~QDPSoundClient() override;
    NResult handleMessage(const uint8_t* bytes, uint64_t length) override;

private:
    static void feederMain(QDPSoundClient* self);
    void feederLoop();
    bool feedOnce();
    NResult writeToOutput(NMediaSample* sample);
    NResult decodeNextReceived(bool* took);
    NResult adaptPipeline(NMediaType* type);
    NResult connectDecoderOutput(NArray* outputTypes);
    NResult connectThroughConverter(NMediaType* type);
    bool outputAccepts(NMediaType* type);
    void stopPlayback();
    NResult ensureOutput();
    NResult replaceOutput();
    void stopLocked();
    NResult sendMessage(QDPSoundMessage* message);
    NResult handleServerFormats(const uint8_t* bytes, uint64_t length);
    NResult handleSample(const uint8_t* bytes, uint64_t length);
    NResult handleTraining(const uint8_t* bytes, uint64_t length);
    NResult handleError(const uint8_t* bytes, uint64_t length);
    NRef<NMutableArray> chooseClientFormats(NArray* serverFormats);
    bool decoderAccepts(NMediaType* type);
    void noteArrival(double mediaSeconds);
    void reportError(int32_t status, const char* text);

    NRef<QDPClock> clock_;
    NConditionEvent wake_;
    bool stopped_ = false;
    bool recordedPlayback_ = false;
    bool muted_ = false;
    NRef<NMediaTransform> decoder_;
    NRef<NPCMConverter> converter_;
    NRef<NAudioOut> output_;
    double volume_ = 1.0;
    NRef<NArray> serverFormats_;
    NRef<NArray> clientFormats_;
    NRef<NMediaType> currentType_;
    std::deque<NRef<NMediaSample>> received_;
    NRef<NMediaSamplesBuffer> decoded_;
    bool playing_ = false;
    bool idle_ = false;
    struct Timing {
        int64_t arrival, media, jitter;
    };
    std::deque<Timing> timings_;
    SampleStats lastSample_;
    int64_t target_ = kInitialTarget;
    NRef<NMediaType> outputInputType_;
    int64_t writesSinceDrop_ = 0;
    int64_t silenceStart_ = kNoSilence;
    bool recordOwnFormats_;
    int64_t rateNumerator_ = 1;
    int64_t rateDenominator_ = 1;
    bool refillPending_ = false;
    NRef<NThread> feeder_;
    NRef<QDPRecording> recorder_;
    NRef<QDPTransportSrc> recordedSource_;  // the playback source whose channel the client handles
};
