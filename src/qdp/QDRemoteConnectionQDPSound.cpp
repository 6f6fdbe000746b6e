// The session's sound and recording: the SOUND channel client started live or on a recorded channel
// and stopped, its failures logged, and recording into a stream (the header when the channels start,
// the recorder's clock paused and a marker written at a reconnect, the trailer at the end).
#include "connection/QDConnectionOptions.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NLocalize.h"
#include "foundation/text/NString.h"
#include "qdp/QDPClientAsync.h"
#include "qdp/QDPClock.h"
#include "qdp/QDPRecording.h"
#include "qdp/QDPTransportSrc.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/channels/QDPSoundClient.h"
#include "settings/QDPSettings.h"

namespace {

constexpr char kQDRemoteConnectionQDPSoundTag[] = "RemoteConnQDP";
constexpr size_t kVersionParts = 3;

}  // namespace

void* QDRemoteConnectionQDP::castPlayback(const char* token) {
    N_CAST_AS(MQDPlaybackControl)
    N_CAST_AS(MQDRecordingControl)
    return nullptr;
}

void QDRemoteConnectionQDP::removePlaybackObservers() {
    endOfRecording_.removeAll();
    recordingState_.removeAll();
}

// ---- sound ----

NRef<QDPSoundClient> QDRemoteConnectionQDP::soundClient() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return soundClient_;
}

void QDRemoteConnectionQDP::startSound(int64_t recordedChannel) {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (soundClient_ || cancelled_ || !qdpSettings_ || !source_) return;
    if (!qdpSettings_->boolForKey(kQDPKeyEnableSound) || (options() & kQDConnectionOptionNoSound)) return;
    nlog(kQDRemoteConnectionQDPSoundTag, this, kNLogLevelDebug, "Starting sound");
    soundClient_ = nnew<QDPSoundClient>(recorder_ != nullptr, clock_.get());
    soundClient_->setPlaybackRate(rateNumerator_, rateDenominator_);
    soundClient_->errorCallbacks.addFunction(this, &QDRemoteConnectionQDP::onSoundFailed);
    if (recordedChannel < 0) {
        (void)soundClient_->start(source_.get(), destination_.get(), recorder_.get());  // always NResultOK
    } else {
        soundClient_->setVolume(volume_);
        (void)soundClient_->startRecorded(source_.get(), recordedChannel);  // always NResultOK
    }
}

void QDRemoteConnectionQDP::stopSound() {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (!soundClient_) return;
    nlog(kQDRemoteConnectionQDPSoundTag, this, kNLogLevelDebug, "stopping sound channel");
    NRef<QDPSoundClient> client = soundClient_;
    soundClient_ = nullptr;
    client->errorCallbacks.removeSelectorsForTarget(this);
    client->stopChannel();
}

// Live sessions start sound once the displays are ready; playback starts it on the recorded channel.
void QDRemoteConnectionQDP::startLiveSound() {
    if (!playbackSource_) startSound(-1);
}

void QDRemoteConnectionQDP::stopSoundClient() {
    if (!soundClient_) return;
    nlog(kQDRemoteConnectionQDPSoundTag, this, kNLogLevelDebug, "stopping sound client");
    stopSound();
}

// On the thread that reads the transport, with the sound client's lock held: only logged.
void QDRemoteConnectionQDP::onSoundFailed(QDRemoteConnectionQDP* self, QDPClientModule*, int32_t code,
                                          NRef<NString> text) {
    if (text)
        nlog(kQDRemoteConnectionQDPSoundTag, self, kNLogLevelDebug, "sound failed: %d, %N", code, text.get());
    else
        nlog(kQDRemoteConnectionQDPSoundTag, self, kNLogLevelDebug, "sound failed: %d (no description)",
             code);
}

double QDRemoteConnectionQDP::volume() {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (soundClient_) volume_ = soundClient_->volume();
    return volume_;
}

void QDRemoteConnectionQDP::setVolume(double volume) {
    NLockGuard guard(sessionLock_->recursiveLock());
    volume_ = volume;
    if (soundClient_) soundClient_->setVolume(volume);
}

// ---- recording ----

NRef<QDPRecording> QDRemoteConnectionQDP::recorder() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return recorder_;
}

NResult QDRemoteConnectionQDP::startRecording(NOutputStream* stream) {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (!stream || cancelled_) return NResultInvalidArguments;
    recordingRequested_ = true;
    recorder_ = nnew<QDPRecording>(stream, clock_.get());
    if (state_ > kStateReset) {
        // The channels restart on the session thread, which does every connect and reconnect.
        NRef<QDRemoteConnectionQDP> keep(this);
        post([keep] { keep->restartForRecording(); });
    }
    return NResultOK;
}

void QDRemoteConnectionQDP::restartForRecording() {
    NRef<NString> message = nlocalize("Starting recording...", "[common] start record message in viewer");
    NResult r = reconnect(false, message.get());
    if (r.failed()) failCompletely(r);
}

NResult QDRemoteConnectionQDP::finishRecording() {
    NLockGuard guard(sessionLock_->recursiveLock());
    stopRecordingClock();
    if (!recorder_ || !source_) return NResultOK;
    nlog(kQDRemoteConnectionQDPSoundTag, this, kNLogLevelDebug, "finishing recording with duration %f",
         double(recordedTime_) / kQDPMicrosecondsPerSecond);
    NRef<NDictionary> trailer = recordingTrailer();
    NResult r = recorder_->finish(trailer.get());
    if (r.failed())
        nlog(kQDRemoteConnectionQDPSoundTag, this, kNLogLevelDebug, "failed to finish recording!");
    recorder_ = nullptr;
    recordingState_.perform(false, 0);
    return r;
}

void QDRemoteConnectionQDP::finishRecordingOnCancel() {
    stopRecordingClock();
    if (!recorder_ || !source_) return;
    nlog(kQDRemoteConnectionQDPSoundTag, this, kNLogLevelDebug, "finishing recording with duration %f",
         double(recordedTime_) / kQDPMicrosecondsPerSecond);
    NRef<NDictionary> trailer = recordingTrailer();
    if (recorder_->finish(trailer.get()).failed())
        nlog(kQDRemoteConnectionQDPSoundTag, this, kNLogLevelDebug, "failed to finish recording!");
    recorder_ = nullptr;
}

NRef<NDictionary> QDRemoteConnectionQDP::recordingTrailer() {
    NRef<NString> machine = qdpSettings_ ? qdpSettings_->agentMachineUID() : nullptr;
    if (!machine) return nullptr;
    NRef<NMutableDictionary> trailer = NMutableDictionary::dictionary();
    trailer->setObjectForKey(machine.get(), NSTR("machineuid"));
    return NRef<NDictionary>(trailer.get());
}

// When the channels start: the recording clock runs again; a recording gets its header with the
// server's version, and its listeners hear that it is on.
void QDRemoteConnectionQDP::startChannelsRecording() {
    startRecordingClock();
    if (!recorder_ || !client_) return;
    recordingState_.perform(true, 0);
    std::vector<int32_t> version = client_->serverVersion();
    version.resize(kVersionParts, 0);
    if (recorder_->writeHeader(version[0], version[1], version[2]).failed())
        nlog(kQDRemoteConnectionQDPSoundTag, this, kNLogLevelDebug, "failed to write recording header");
}

void QDRemoteConnectionQDP::startRecordingClock() {
    recordingClockStart_ = clock_->now();
}

void QDRemoteConnectionQDP::stopRecordingClock() {
    if (recordingClockStart_ == 0) return;
    recordedTime_ += clock_->now() - recordingClockStart_;
    recordingClockStart_ = 0;
}

void QDRemoteConnectionQDP::noteReconnectInRecording() {
    stopRecordingClock();
    if (!recorder_) return;
    recorder_->pauseClock();
    if (recorder_->recordReconnect().failed())
        nlog(kQDRemoteConnectionQDPSoundTag, this, kNLogLevelDebug, "failed to record reconnect");
}

void QDRemoteConnectionQDP::resumeRecorderClock() {
    if (recorder_) recorder_->resumeClock();
}
