#include "qdp/channels/QDPSoundClient.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/NLogger.h"
#include "foundation/io/NBinaryDecoder.h"
#include "foundation/io/NBinaryEncoder.h"
#include "foundation/thread/NThread.h"
#include "media/audio/NAudioOut.h"
#include "media/audio/NPCMConverter.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/samples/NMediaSamplesBuffer.h"
#include "media/transforms/NMediaDecoderChoice.h"
#include "media/transforms/NMediaTransform.h"
#include "platform/audio/NDeviceAudioSession.h"
#include "qdp/QDPClock.h"
#include "qdp/QDPRecording.h"
#include "qdp/messages/QDPSoundMessages.h"

namespace {

constexpr char kQDPSoundClientTag[] = "QDPSoundClient";
constexpr char kAudioSessionFail[] = "audio session fail";
constexpr char kChannelClosed[] = "channel closed";
constexpr int32_t kChannelClosedStatus = -103;

// Times and durations come from the server's samples: anything not finite counts as 0 and the rest is
// held within ±1e15 microseconds (about 31 years), so that differences of two stay in range.
constexpr double kMaxMicroseconds = 1e15;

int64_t microsecondsFrom(double seconds) {
    double value = seconds * kQDPMicrosecondsPerSecond;
    if (!std::isfinite(value)) return 0;
    return int64_t(std::clamp(value, -kMaxMicroseconds, kMaxMicroseconds));
}

NRef<NData> soundDescriptor() {
    return NData::dataWithBytes(kQDPChannelNameSound, sizeof kQDPChannelNameSound - 1);
}

}  // namespace

QDPSoundClient::QDPSoundClient(bool recordOwnFormats, QDPClock* clock)
    : clock_(clock ? NRef<QDPClock>(clock) : QDPClock::systemClock()),
      decoded_(NMediaSamplesBuffer::buffer()),
      recordOwnFormats_(recordOwnFormats) {}

QDPSoundClient::~QDPSoundClient() {
    stop();
    nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "destroyed.");
}

void* QDPSoundClient::cast(const char* token) {
    N_CAST_AS(QDPSoundClient)
    return QDPClientModule::cast(token);
}

// ---- start and stop ----

NResult QDPSoundClient::start(QDPTransportSrc* source, QDPTransportDest* destination,
                              QDPRecording* recorder) {
    NLockGuard guard(lock_);
    recorder_ = NRef<QDPRecording>(recorder);
    NRef<NData> name = soundDescriptor();
    int64_t channel = -1;
    (void)openChannel(source, destination, name.get(), &channel);            // always NResultOK
    if (recorder_) (void)recorder_->recordChannelOpen(channel, name.get());  // a failed write ends the file
    return NResultOK;
}

NResult QDPSoundClient::startRecorded(QDPTransportSrc* source, int64_t channel) {
    NLockGuard guard(lock_);
    nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "starting recorded audio");
    setChannelId(channel);
    recordedPlayback_ = true;
    recordedSource_ = NRef<QDPTransportSrc>(source);
    NRef<NData> name = soundDescriptor();
    source->addChannelHandler(channel, this, name.get());
    return NResultOK;
}

void QDPSoundClient::stopChannel() {
    NLockGuard guard(lock_);
    if (stopped_) return;
    int64_t channel = channelId();
    if (recorder_) (void)recorder_->recordChannelClose(channel);  // as above
    if (destination()) {
        (void)closeChannel(channel);  // always NResultOK
    } else if (recordedPlayback_ && recordedSource_) {
        recordedSource_->removeChannelHandler(channel);
        recordedSource_ = nullptr;
    }
    stopped_ = true;
    stopLocked();
}

void QDPSoundClient::stop() {
    NLockGuard guard(lock_);
    stopLocked();
}

// With the lock held once: the join leaves it.
void QDPSoundClient::stopLocked() {
    if (output_) {
        nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "stopping audio out");
        (void)output_->setPlayState(NAudioOut::kStopped);  // also ends a write waiting for space
    }
    if (feeder_) {
        nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "stopping thread");
        NRef<NThread> feeder = feeder_;
        feeder->cancel();
        wake_.signal();
        lock_.unlock();
        feeder->join();
        lock_.lock();
        if (feeder_ == feeder) feeder_ = nullptr;
    }
    currentType_ = nullptr;
    output_ = nullptr;
    outputInputType_ = nullptr;
    decoder_ = nullptr;
    converter_ = nullptr;
    playing_ = false;
    decoded_->removeAllSamples();
}

// ---- the session's controls ----

double QDPSoundClient::volume() {
    NLockGuard guard(lock_);
    if (output_) {
        float level = output_->volume();
        if (level >= 0.0f) volume_ = level;
    }
    return volume_;
}

void QDPSoundClient::setVolume(double volume) {
    NLockGuard guard(lock_);
    volume_ = volume;
    if (output_) (void)output_->setVolume(float(volume));  // an output without volume control plays on
}

void QDPSoundClient::setPlaybackRate(int64_t numerator, int64_t denominator) {
    NLockGuard guard(lock_);
    rateNumerator_ = numerator;
    rateDenominator_ = denominator;
    muted_ = !(numerator == 1 && denominator == 1);
}

QDPSoundClient::SampleStats QDPSoundClient::lastSampleStats() {
    NLockGuard guard(lock_);
    return lastSample_;
}

double QDPSoundClient::targetBuffering() {
    NLockGuard guard(lock_);
    return double(target_) / kQDPMicrosecondsPerSecond;
}

NRef<NString> QDPSoundClient::codecName() {
    NLockGuard guard(lock_);
    return decoder_ ? decoder_->codecName() : nullptr;
}

NRef<NArray> QDPSoundClient::clientFormats() {
    NLockGuard guard(lock_);
    return clientFormats_;
}

bool QDPSoundClient::isMuted() {
    NLockGuard guard(lock_);
    return muted_;
}

bool QDPSoundClient::isPlaying() {
    NLockGuard guard(lock_);
    return playing_;
}

bool QDPSoundClient::isFeederRunning() {
    NLockGuard guard(lock_);
    return feeder_ != nullptr;
}

uint64_t QDPSoundClient::pendingSampleCount() {
    NLockGuard guard(lock_);
    return received_.size();
}

int64_t QDPSoundClient::writesSinceDrop() {
    NLockGuard guard(lock_);
    return writesSinceDrop_;
}

int32_t QDPSoundClient::outputPlayState() {
    NLockGuard guard(lock_);
    return output_ ? output_->playState() : -1;
}

// ---- the channel ----

void QDPSoundClient::channelDidOpen(QDPTransportDest* destination, int64_t channel, int64_t status) {
    NLockGuard guard(lock_);
    if (status < 0) return errorCallbacks.perform(this, int32_t(status), NRef<NString>());
    if (takeOutputStream(destination, channel) != NResultOK) return;
    QDPSoundMessageClientHello hello;
    hello.version = kQDPSoundProtocolVersion;
    (void)sendMessage(&hello);  // a broken stream is the transport's to report
}

void QDPSoundClient::channelDidClose() {
    NLockGuard guard(lock_);
    reportError(kChannelClosedStatus, kChannelClosed);
}

void QDPSoundClient::reportError(int32_t status, const char* text) {
    errorCallbacks.perform(this, status, NString::stringWithUTF8String(text));
}

NResult QDPSoundClient::sendMessage(QDPSoundMessage* message) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    QDP_TRY(message->encode(encoder.get()));
    return sendMessageData(encoder->bytes(), encoder->length());
}

NResult QDPSoundClient::handleMessage(const uint8_t* bytes, uint64_t length) {
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
    uint8_t type = 0;
    QDP_TRY(qdpReadMessageType(bytes, length, decoder.get(), &type));
    if (recorder_) (void)recorder_->recordChannelData(channelId(), bytes, length);  // as above
    switch (type) {
        case kQDPSoundServerFormats:
            return handleServerFormats(bytes, length);
        case kQDPSoundClientFormats:
            nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "Got client formats");
            return NResultOK;
        case kQDPSoundSample:
            return handleSample(bytes, length);
        case kQDPSoundTraining:
            return handleTraining(bytes, length);
        case kQDPSoundError:
            return handleError(bytes, length);
        default:
            return NResultFail;
    }
}

NResult QDPSoundClient::handleServerFormats(const uint8_t* bytes, uint64_t length) {
    stopLocked();
    uint8_t type = 0;
    NRef<QDPSoundMessage> decoded;
    QDP_TRY(qdpDecodeSoundMessage(bytes, length, &type, &decoded));
    auto* formats = ncast<QDPSoundMessageServerFormats>(decoded.get());
    serverFormats_ = formats->formats;
    NResult r = ensureOutput();
    if (r != NResultOK) {
        nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "audio session fail");
        reportError(r.code(), kAudioSessionFail);
        return NResultOK;
    }
    NRef<NMutableArray> chosen = chooseClientFormats(serverFormats_.get());
    clientFormats_ = NRef<NArray>(chosen.get());
    if (recordedPlayback_) return NResultOK;
    QDPSoundMessageClientFormats answer;
    answer.value = 0;
    answer.formats = clientFormats_;
    r = sendMessage(&answer);
    if (recordOwnFormats_ && recorder_) {
        NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
        if (answer.encode(encoder.get()) == NResultOK)
            (void)recorder_->recordChannelData(channelId(), encoder->bytes(), encoder->length());  // as above
    }
    return r == NResultNotReady ? NResultOK : r;  // before the open is confirmed nothing can go out
}

NRef<NMutableArray> QDPSoundClient::chooseClientFormats(NArray* serverFormats) {
    NRef<NMutableArray> chosen = NMutableArray::array();
    uint64_t count = serverFormats ? serverFormats->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NMediaType> type = ncast<NMediaType>(serverFormats->objectAtIndex(i));
        if (!type) continue;
        bool take = type->format() == kNMediaFormatPCM ||
                    (type->format() == kNMediaFormatOpus && decoderAccepts(type.get())) ||
                    (type->format() == kNMediaFormatMP4A && !recordOwnFormats_ && !recordedPlayback_ &&
                     decoderAccepts(type.get()));
        if (take) chosen->addObject(type.get());
    }
    return chosen;
}

bool QDPSoundClient::decoderAccepts(NMediaType* type) {
    return nmediaChooseAudioDecoder(type, nmediaFactoryCreator(NAudioDecoder::kClass)) != nullptr;
}

NResult QDPSoundClient::ensureOutput() {
    NRef<NDeviceAudioSession> session = NDeviceAudioSession::shared();
    NResult r = session ? session->configure(NDeviceAudioSession::kModePlayback, 0) : NResultFail;
    if (r.failed()) return r;
    if (output_) return NResultOK;
    output_ = NAudioOut::create();
    // Without any output the client reports it as the audio session's failure: nothing could play.
    if (!output_) return NResultNotFound;
    (void)output_->setVolume(float(volume_));  // an output without volume control plays on
    return NResultOK;
}

NResult QDPSoundClient::replaceOutput() {
    output_ = nullptr;
    outputInputType_ = nullptr;
    return ensureOutput();
}

NResult QDPSoundClient::handleSample(const uint8_t* bytes, uint64_t length) {
    uint8_t type = 0;
    NRef<QDPSoundMessage> decoded;
    NResult r = qdpDecodeSoundMessage(bytes, length, &type, &decoded);
    auto* message = ncast<QDPSoundMessageSample>(decoded.get());
    if (r.failed() || !message || !message->sample) {
        nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "failed to decode");
        return r.failed() ? r : NResultFail;
    }
    lastSample_.value = message->value;
    lastSample_.bufferedAtArrival = microsecondsFrom(decoded_->queuedDuration());
    NRef<NMediaSample> sample = message->sample;
    if (!sample->type()) {
        auto* mutableSample = ncast<NMutableMediaSample>(sample.get());
        int64_t index = message->formatIndex;
        bool known = clientFormats_ && index >= 0 && uint64_t(index) < clientFormats_->count();
        if (mutableSample && known)
            mutableSample->setType(ncast<NMediaType>(clientFormats_->objectAtIndex(uint64_t(index))).get());
    }
    noteArrival(sample->time());
    if (muted_) {
        nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "muted, skipping");
        return NResultOK;
    }
    received_.push_back(sample);
    if (!feeder_) {
        feeder_ = NThread::threadWithSelector(
            NSelectorBase::selectorWithFunction(this, &QDPSoundClient::feederMain).get(), kQDPSoundClientTag,
            true);
        if (feeder_) feeder_->start();
    }
    idle_ = false;
    wake_.signal();
    return NResultOK;
}

// The target follows the largest arrival jitter of the last five seconds, within its bounds.
void QDPSoundClient::noteArrival(double mediaSeconds) {
    int64_t now = clock_->now();
    int64_t media = microsecondsFrom(mediaSeconds);
    int64_t jitter = 0;
    if (!timings_.empty()) {
        const Timing& previous = timings_.back();
        jitter = std::llabs((now - previous.arrival) - (media - previous.media));
    }
    timings_.push_back({now, media, jitter});
    while (!timings_.empty() && now - timings_.front().arrival > kJitterWindow) timings_.pop_front();
    int64_t largest = 0;
    for (const Timing& timing : timings_) largest = std::max(largest, timing.jitter);
    target_ = std::clamp(largest, kMinimumTarget, kMaximumTarget);
}

NResult QDPSoundClient::handleTraining(const uint8_t* bytes, uint64_t length) {
    uint8_t type = 0;
    NRef<QDPSoundMessage> decoded;
    QDP_TRY(qdpDecodeSoundMessage(bytes, length, &type, &decoded));
    auto* training = ncast<QDPSoundMessageTraining>(decoded.get());
    QDPSoundMessageTrainingAck answer;
    answer.value = training->value;
    answer.length = training->data ? int64_t(training->data->length()) : 0;
    NResult r = sendMessage(&answer);
    return r == NResultNotReady ? NResultOK : r;
}

NResult QDPSoundClient::handleError(const uint8_t* bytes, uint64_t length) {
    uint8_t type = 0;
    NRef<QDPSoundMessage> decoded;
    QDP_TRY(qdpDecodeSoundMessage(bytes, length, &type, &decoded));
    auto* error = ncast<QDPSoundMessageError>(decoded.get());
    errorCallbacks.perform(this, int32_t(uint32_t(error->code)), error->message);
    return NResultOK;
}

// ---- the feeder ----

void QDPSoundClient::feederMain(QDPSoundClient* self) {
    self->feederLoop();
}

void QDPSoundClient::feederLoop() {
    NLockGuard guard(lock_);
    while (!NThread::isCurrentThreadCancelled()) {
        while (!NThread::isCurrentThreadCancelled() && feedOnce()) {
        }
        bool took = false;
        if (decodeNextReceived(&took).failed())
            nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "decode sample fail");
        if (NThread::isCurrentThreadCancelled()) break;
        // Samples that arrived while this thread was busy signalled nobody: they are taken before any
        // wait (an idle feeder waited for the next arrival with them still queued, unacked and unheard).
        if (took || !received_.empty()) continue;
        if (idle_)
            (void)wake_.waitWithTimeout(lock_, -1.0);  // a Sample or the stop wakes it
        else
            (void)wake_.waitWithTimeout(lock_, kFeedStep);
    }
}

// One round of the feed loop: false leaves it.
bool QDPSoundClient::feedOnce() {
    if (!output_) return false;
    double held = output_->pendingDuration();
    if (held >= kKeepOutputAbove && decoded_->count() == 0) return false;
    if (decoded_->count() == 0) {
        if (held < kOutputRunningDry) {
            refillPending_ = true;
            if (converter_) converter_->reset();
        }
        int64_t now = clock_->now();
        if (silenceStart_ == kNoSilence) {
            silenceStart_ = now;
        } else if (now - silenceStart_ > kSilencePause) {
            nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "silence for 2 sec, pausing");
            (void)output_->setPlayState(
                NAudioOut::kPaused);  // a failing output is replaced on the next write
            if (converter_) converter_->reset();
            playing_ = false;
            idle_ = true;
            silenceStart_ = kNoSilence;  // the next silence is timed afresh
        }
        return false;
    }
    if (refillPending_) {
        // Compared in whole microseconds, the wire's unit: the span of three 20 ms samples timed at
        // 10.0, 10.02 and 10.04 s comes to a hair under 60 ms in binary fractions, and playback would
        // wait for a fourth.
        double gathered = decoded_->queuedDuration();
        if (std::llround(gathered * kQDPMicrosecondsPerSecond) <
            std::llround(kRefillThreshold * kQDPMicrosecondsPerSecond))
            return false;
        nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "has enough samples %f, restarting playback",
             gathered);
        refillPending_ = false;
    }
    silenceStart_ = kNoSilence;
    NRef<NMediaSample> sample = decoded_->takeSample();
    if (writeToOutput(sample.get()).isOK()) return true;
    if (NThread::isCurrentThreadCancelled()) return false;  // `stop` ended the write; it drops the output
    nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "process sample fail, scheduling pipe reinit");
    playing_ = false;
    // A fresh output (the device went or changed) takes the same PCM when it can, so the queued audio
    // plays on; otherwise the pipeline is rebuilt for it with the next sample.
    NRef<NMediaType> previous = outputInputType_;
    if (replaceOutput().failed()) {
        nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "audio session fail");
    } else if (previous && output_->setSourceType(previous.get()).isOK()) {
        outputInputType_ = previous;
        return false;
    }
    currentType_ = nullptr;
    decoded_->removeAllSamples();
    return false;
}

NResult QDPSoundClient::writeToOutput(NMediaSample* sample) {
    NRef<NAudioOut> output = output_;
    int64_t held = microsecondsFrom(output->pendingDuration());
    int64_t queued = microsecondsFrom(decoded_->queuedDuration());
    if (held > kDropMargin && held + queued > target_ + kDropMargin) {
        writesSinceDrop_ = 0;
    } else {
        lock_.unlock();
        NResult r = output->writeSample(sample, 0);
        lock_.lock();
        if (r.failed()) return r;
        ++writesSinceDrop_;
    }
    if (!playing_ && output_ == output) {
        (void)output->setPlayState(NAudioOut::kPlaying);  // a failing output fails the next write
        playing_ = true;
    }
    return NResultOK;
}

NResult QDPSoundClient::decodeNextReceived(bool* took) {
    if (received_.empty()) return NResultOK;
    *took = true;
    NRef<NMediaSample> sample = received_.front();
    received_.pop_front();
    if (!recordedPlayback_) {
        QDPSoundMessageSampleAck ack;
        ack.time = sample->time();
        ack.queued = output_ ? microsecondsFrom(output_->pendingDuration()) : 0;
        (void)sendMessage(&ack);  // a broken stream is the transport's to report
    }
    NResult r = adaptPipeline(sample->type());
    if (r.failed()) {
        nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "Failed to reinit pipe");
        return r;
    }
    if (!decoder_) {
        NRef<NMediaSample> converted = converter_ ? converter_->convert(sample.get()) : sample;
        if (converted) decoded_->addSample(converted.get());
        return NResultOK;
    }
    QDP_TRY(decoder_->writeSample(sample.get(), 0));
    while (NRef<NMediaSample> out = decoder_->readSample()) {
        NRef<NMediaSample> converted = converter_ ? converter_->convert(out.get()) : out;
        if (converted) decoded_->addSample(converted.get());
    }
    return NResultOK;
}

// ---- the pipeline ----

NResult QDPSoundClient::adaptPipeline(NMediaType* type) {
    if (!type || !output_) return NResultFail;
    if (currentType_ && currentType_->isEqual(type)) return NResultOK;
    NRef<NString> description = type->description();
    nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "new or changing media type %N", description.get());
    stopPlayback();
    converter_ = nullptr;
    decoder_ = nullptr;
    currentType_ = nullptr;
    // The output takes one source type for its life: a new type needs a fresh output.
    if (outputInputType_) QDP_TRY(replaceOutput());
    NResult r = NResultFail;
    if (type->format() == kNMediaFormatPCM) {
        if (!outputAccepts(type)) {
            r = connectThroughConverter(type);
        } else if ((r = output_->setSourceType(type)).isOK()) {
            outputInputType_ = NRef<NMediaType>(type);
        }
    } else if (type->format() == kNMediaFormatOpus || type->format() == kNMediaFormatMP4A) {
        decoder_ = nmediaChooseAudioDecoder(type, nmediaFactoryCreator(NAudioDecoder::kClass));
        NRef<NArray> outputs = decoder_ ? decoder_->outputTypes() : nullptr;
        r = outputs ? connectDecoderOutput(outputs.get()) : NResultFail;
    }
    if (r.failed()) {
        decoder_ = nullptr;
        converter_ = nullptr;
        return NResultFail;
    }
    currentType_ = NRef<NMediaType>(type);
    (void)output_->setPlayState(NAudioOut::kPaused);  // the next written sample starts it
    return NResultOK;
}

NResult QDPSoundClient::connectDecoderOutput(NArray* outputTypes) {
    for (uint64_t i = 0; i < outputTypes->count(); ++i) {
        NRef<NMediaType> candidate = ncast<NMediaType>(outputTypes->objectAtIndex(i));
        if (!candidate) continue;
        // A decoder with a single output type may leave choosing it unimplemented.
        NResult chosen = decoder_->setOutputType(candidate.get());
        if (chosen.failed() && chosen != NResultNotImplemented) continue;
        if (outputAccepts(candidate.get())) {
            if (output_->setSourceType(candidate.get()).isOK()) {
                outputInputType_ = candidate;
                return NResultOK;
            }
            continue;
        }
        if (connectThroughConverter(candidate.get()).isOK()) return NResultOK;
    }
    return NResultFail;
}

// A converter from the type to the first of its outputs that the output takes.
NResult QDPSoundClient::connectThroughConverter(NMediaType* type) {
    NRef<NPCMConverter> converter = nnew<NPCMConverter>();
    if (converter->setSourceType(type).failed()) return NResultFail;
    NRef<NMutableArray> outputs = converter->outputTypes();
    uint64_t count = outputs ? outputs->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NMediaType> candidate = ncast<NMediaType>(outputs->objectAtIndex(i));
        if (!candidate || !outputAccepts(candidate.get())) continue;
        if (converter->setOutputType(candidate.get()).failed() ||
            output_->setSourceType(candidate.get()).failed())
            continue;
        converter_ = converter;
        outputInputType_ = candidate;
        return NResultOK;
    }
    return NResultFail;
}

bool QDPSoundClient::outputAccepts(NMediaType* type) {
    NRef<NArray> accepted = output_->supportedTypes();
    uint64_t count = accepted ? accepted->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NMediaType> candidate = ncast<NMediaType>(accepted->objectAtIndex(i));
        if (candidate && candidate->isSameFormat(type)) return true;
    }
    return false;
}

void QDPSoundClient::stopPlayback() {
    if (!playing_) return;
    nlog(kQDPSoundClientTag, this, kNLogLevelDebug, "stopping playback");
    (void)output_->setPlayState(NAudioOut::kStopped);  // the output is replaced with the new type
    playing_ = false;
}
