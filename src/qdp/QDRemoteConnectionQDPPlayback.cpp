// The session as a player of recording files: the playback source replaces the network path, the
// transport source reads the recorded packets on its play clock (sharing the session's lock, so the
// recorded-channel callbacks run under it), and recorded channel opens and closes create and remove
// the video and sound clients. Rate, pause, position, duration, restart and the end of the file.
#include <cstring>

#include "foundation/NLogger.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NLocalize.h"
#include "foundation/text/NString.h"
#include "qdp/QDPClock.h"
#include "qdp/QDPTransportSrc.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/channels/QDPClientModule.h"
#include "qdp/channels/QDPSoundClient.h"
#include "settings/QDPSettings.h"

namespace {

constexpr char kQDRemoteConnectionQDPPlaybackTag[] = "RemoteConnQDP";
constexpr double kMilliseconds = 1000.0;
constexpr size_t kChannelNamePrefix = 5;  // "VIDEO", "SOUND"

bool descriptorStartsWith(NData* descriptor, const char* name) {
    return descriptor && descriptor->length() >= kChannelNamePrefix &&
           std::memcmp(descriptor->bytes(), name, kChannelNamePrefix) == 0;
}

}  // namespace

// ---- MQDPlaybackControl ----

bool QDRemoteConnectionQDP::isPlayback() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return playbackSource_ || pendingRestartSource_;
}

NResult QDRemoteConnectionQDP::restartPlayback(NInputStream* stream) {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (!stream) return NResultInvalidArguments;
    if (state_ < kStateStarted) {
        playbackSource_ = NRef<NInputStream>(stream);
        return NResultOK;
    }
    nlog(kQDRemoteConnectionQDPPlaybackTag, this, kNLogLevelDebug, "restarting playback");
    pendingRestartSource_ = NRef<NInputStream>(stream);
    if (source_) source_->cancel();
    wake_.signal();
    return NResultOK;
}

// On the session thread: a pending restart becomes the playback and the session reconnects onto it.
void QDRemoteConnectionQDP::applyPendingPlaybackRestart(NResult* status) {
    if (!pendingRestartSource_ || cancelled_) return;
    playbackSource_ = pendingRestartSource_;
    pendingRestartSource_ = nullptr;
    NRef<NString> message = nlocalize("Restarting playback...", nullptr);
    *status = reconnect(true, message.get());
    if (status->failed() && *status != NResultCancelled) failCompletely(*status);
}

NResult QDRemoteConnectionQDP::setPlaybackRate(int64_t numerator, int64_t denominator) {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (!playbackSource_ || !source_ || numerator <= 0 || denominator <= 0 || numerator > INT32_MAX ||
        denominator > INT32_MAX)
        return NResultFail;
    rateNumerator_ = numerator;
    rateDenominator_ = denominator;
    (void)source_->setPlaybackRate(int32_t(numerator), int32_t(denominator));  // checked above
    if (soundClient_) soundClient_->setPlaybackRate(numerator, denominator);
    return NResultOK;
}

double QDRemoteConnectionQDP::playbackPosition() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return source_ ? double(source_->playClock()) / kQDPMicrosecondsPerSecond : 0.0;
}

double QDRemoteConnectionQDP::playbackDuration() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return playbackDuration_;
}

bool QDRemoteConnectionQDP::isPlaying() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return source_ && !source_->isPaused();
}

void QDRemoteConnectionQDP::pausePlayback() {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (source_) source_->pause();
}

void QDRemoteConnectionQDP::resumePlayback() {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (source_) source_->resume();
    wake_.signal();
}

// ---- opening the playback ----

NResult QDRemoteConnectionQDP::connectPlayback() {
    source_ = nnew<QDPTransportSrc>(nullptr, sessionLock_.get(), nullptr, clock_.get());
    destination_ = nullptr;
    recordedVideoChannels_.clear();
    registerRecordedCallbacks(source_.get());
    int32_t version[3] = {};
    NRef<NDictionary> info;
    NResult r = source_->openPlayback(playbackSource_.get(), version, &info);
    if (r.failed()) {
        nlog(kQDRemoteConnectionQDPPlaybackTag, this, kNLogLevelDebug, "qdpclient connect fail %d", r.code());
        return r;
    }
    NRef<NNumber> duration = info ? ncast<NNumber>(info->objectForKey(NSTR("duration"))) : nullptr;
    playbackDuration_ = duration ? duration->doubleValue() / kMilliseconds : 0.0;
    NRef<NString> machine = info ? ncast<NString>(info->objectForKey(NSTR("machineuid"))) : nullptr;
    if (machine) qdpSettings_->setAgentMachineUID(machine.get());
    setState(kStateStarted);
    (void)source_->setPlaybackRate(int32_t(rateNumerator_), int32_t(rateDenominator_));  // kept positive
    return NResultOK;
}

void QDRemoteConnectionQDP::registerRecordedCallbacks(QDPTransportSrc* source) {
    source->recordedChannelOpenListeners.addFunction(this, &QDRemoteConnectionQDP::onRecordedOpen);
    source->recordedChannelCloseListeners.addFunction(this, &QDRemoteConnectionQDP::onRecordedClose);
    source->recordedReconnectListeners.addFunction(this, &QDRemoteConnectionQDP::onRecordedReconnect);
    source->recordedEndListeners.addFunction(this, &QDRemoteConnectionQDP::onRecordedEnd);
    source->pacingListeners.addFunction(this, &QDRemoteConnectionQDP::onPacingWait);
}

// ---- recorded-channel callbacks (session thread, lock held by the transport's read) ----

void QDRemoteConnectionQDP::onRecordedOpen(QDRemoteConnectionQDP* self, int64_t channel,
                                           NRef<NData> descriptor) {
    NLockGuard guard(self->sessionLock_->recursiveLock());
    if (self->cancelled_) return;
    if (descriptorStartsWith(descriptor.get(), kQDPChannelNameVideo)) {
        if (self->hasRecordedMainVideo()) {
            nlog(kQDRemoteConnectionQDPPlaybackTag, self, kNLogLevelDebug,
                 "recorded open chan %d, adding other display", int32_t(channel));
            self->addRecordedDisplay(channel);
        } else {
            self->startRecordedVideo(channel);
        }
    } else if (descriptorStartsWith(descriptor.get(), kQDPChannelNameSound)) {
        self->startSound(channel);
    }
}

void QDRemoteConnectionQDP::onRecordedClose(QDRemoteConnectionQDP* self, int64_t channel) {
    NLockGuard guard(self->sessionLock_->recursiveLock());
    if (self->cancelled_) return;
    nlog(kQDRemoteConnectionQDPPlaybackTag, self, kNLogLevelDebug, "recorded close of channel %d",
         int32_t(channel));
    bool found = self->removeRecordedVideo(channel);
    if (self->soundClient_ && self->soundClient_->channelId() == channel) {
        nlog(kQDRemoteConnectionQDPPlaybackTag, self, kNLogLevelDebug, "closing main sound channel");
        self->stopSound();
        found = true;
    }
    if (!found)
        nlog(kQDRemoteConnectionQDPPlaybackTag, self, kNLogLevelDebug, "channel %d for close is not found",
             int32_t(channel));
}

void QDRemoteConnectionQDP::onRecordedReconnect(QDRemoteConnectionQDP* self) {
    NLockGuard guard(self->sessionLock_->recursiveLock());
    if (self->cancelled_) return;
    nlog(kQDRemoteConnectionQDPPlaybackTag, self, kNLogLevelDebug, "recorded reconnect");
    (void)self->failWithError(NResultQDPPlaybackReconnect);  // a fast reconnect: the file plays on
}

void QDRemoteConnectionQDP::onRecordedEnd(QDRemoteConnectionQDP* self) {
    NLockGuard guard(self->sessionLock_->recursiveLock());
    if (self->cancelled_) return;
    nlog(kQDRemoteConnectionQDPPlaybackTag, self, kNLogLevelDebug, "recorded EOF");
    self->endOfRecording_.perform(NRef<MQDPlaybackControl>(self));
}

// While the next packet of the recording is not due: what the channel clients reported is handled now
// (the video clients wait for the answers), not only once the packet's time comes, which in a
// recording of a still screen may be long.
void QDRemoteConnectionQDP::onPacingWait(QDRemoteConnectionQDP* self) {
    NLockGuard guard(self->sessionLock_->recursiveLock());
    self->runPostedEvents();
}

// The reconnect marker of a recording: the channel clients stop and the file plays on, their
// recorded opens starting them again.
bool QDRemoteConnectionQDP::playbackReconnect() {
    nlog(kQDRemoteConnectionQDPPlaybackTag, this, kNLogLevelDebug, "fail with error %d",
         NResultQDPPlaybackReconnect.code());
    nlog(kQDRemoteConnectionQDPPlaybackTag, this, kNLogLevelDebug, "Reconnect marker in playback file");
    nlog(kQDRemoteConnectionQDPPlaybackTag, this, kNLogLevelDebug, "reconnecting: force %d", 1);
    noteReconnectInRecording();
    ++reconnectCount_;
    if (!reconnecting_) {
        reconnecting_ = true;
        reconnectStart_ = clock_->now();
    }
    nlog(kQDRemoteConnectionQDPPlaybackTag, this, kNLogLevelDebug,
         "server supports channel closing, fast reconnect");
    stopChannelClients();
    while (!recordedVideoChannels_.empty()) (void)removeRecordedVideo(recordedVideoChannels_.back());
    resetConnectionState();
    nlog(kQDRemoteConnectionQDPPlaybackTag, this, kNLogLevelDebug, "will start reconnect CB");
    callbacks().reconnectStarted.perform(Ref(this), NRef<NString>());
    nlog(kQDRemoteConnectionQDPPlaybackTag, this, kNLogLevelDebug, "continuing playback stream");
    setState(kStateStarted);
    if (source_) source_->resume();
    return true;
}

// ---- recorded VIDEO channels ----
//
// A recorded VIDEO open starts the main display's video client or adds a display, and a recorded
// close removes it. A handler given by the owner takes the channels' bytes instead (tests of the
// playback path without decoders).

void QDRemoteConnectionQDP::setRecordedVideoHandler(MQDPTransportCallback* handler) {
    NLockGuard guard(sessionLock_->recursiveLock());
    recordedVideoHandler_ = NRef<MQDPTransportCallback>(handler);
}

bool QDRemoteConnectionQDP::hasRecordedMainVideo() {
    if (recordedVideoHandler_) return !recordedVideoChannels_.empty();
    return mainDisplay_ && mainDisplay_->videoClient;
}

void QDRemoteConnectionQDP::startRecordedVideo(int64_t channel) {
    if (!recordedVideoHandler_) return startMainVideoIfOffered(channel);
    recordedVideoChannels_.push_back(channel);
    NRef<NData> name = NData::dataWithBytes(kQDPChannelNameVideo, kChannelNamePrefix);
    if (source_) source_->addChannelHandler(channel, recordedVideoHandler_.get(), name.get());
}

void QDRemoteConnectionQDP::addRecordedDisplay(int64_t channel) {
    if (!recordedVideoHandler_) return addDisplayClient(nullptr, channel);
    startRecordedVideo(channel);
}

bool QDRemoteConnectionQDP::removeRecordedVideo(int64_t channel) {
    if (!recordedVideoHandler_) return removeRecordedVideoClient(channel);
    for (size_t i = 0; i < recordedVideoChannels_.size(); ++i) {
        if (recordedVideoChannels_[i] != channel) continue;
        nlog(kQDRemoteConnectionQDPPlaybackTag, this, kNLogLevelDebug,
             i == 0 ? "closing main video channel" : "closing disp %x", int32_t(channel));
        recordedVideoChannels_.erase(recordedVideoChannels_.begin() + int64_t(i));
        if (source_) source_->removeChannelHandler(channel);
        return true;
    }
    return false;
}

// A recorded close of a display's channel: the display goes; of the main display's, its client. What
// the channel received before its close is drawn first.
bool QDRemoteConnectionQDP::removeRecordedVideoClient(int64_t channel) {
    for (auto it = otherDisplays_.begin(); it != otherDisplays_.end(); ++it) {
        NRef<QDRemoteDisplay> display = *it;
        if (!display->videoClient || display->videoClient->channelId() != channel) continue;
        nlog(kQDRemoteConnectionQDPPlaybackTag, this, kNLogLevelDebug, "closing disp %x",
             int32_t(display->displayId));
        display->videoClient->finishRecordedMessages();
        display->videoClient->stop();
        otherDisplays_.erase(it);
        return true;
    }
    if (mainDisplay_ && mainDisplay_->videoClient && mainDisplay_->videoClient->channelId() == channel) {
        nlog(kQDRemoteConnectionQDPPlaybackTag, this, kNLogLevelDebug, "closing main video channel");
        mainDisplay_->videoClient->finishRecordedMessages();
        mainDisplay_->videoClient->stop();
        mainDisplay_->videoClient = nullptr;
        return true;
    }
    return false;
}
