// The session's live settings (what changes, what is stored, what restarts), the remote scale, the
// quality levels, the statistics of the connection-information panel and the connection reports.
#include "connection/QDConnInfoGS.h"
#include "connection/QDRemoteConnector.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "net/NSocket.h"
#include "net/NSocketNUDP.h"
#include "qdp/QDPClientAsync.h"
#include "qdp/QDPClock.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/channels/QDPClipboardClient.h"
#include "settings/QDPSettings.h"

namespace {

constexpr char kQDRemoteConnectionQDPSettingsTag[] = "RemoteConnQDP";
// Session codes of refused logins that the reporter names apart.
constexpr int32_t kBruteforceBan = -10129;

bool sameValue(NObject* a, NObject* b) {
    if (!a || !b) return a == b;
    return a->isEqual(b);
}

// Copies the key's value when it differs: true when it did.
bool copyIfChanged(RFBServerSettings* mine, RFBServerSettings* incoming, NString* key) {
    NRef<NObject> old = mine->objectForKey(key);
    NRef<NObject> value = incoming->objectForKey(key);
    if (sameValue(old.get(), value.get())) return false;
    (void)mine->setObjectForKey(value.get(), key);  // always OK
    return true;
}

}  // namespace

// ---- live settings ----

NResult QDRemoteConnectionQDP::applyLiveSettings(RFBServerSettings* settings) {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (!settings || !qdpSettings_) return NResultOK;
    if (reconnecting_) {
        nlog(kQDRemoteConnectionQDPSettingsTag, this, kNLogLevelDebug,
             "postponing settings apply, we're in reconnect");
        postponedSettings_ = NRef<RFBServerSettings>(settings);
        return NResultOK;
    }
    applySettings(settings, false);
    return NResultOK;
}

// The first frame after a reconnect applies what waited during it.
void QDRemoteConnectionQDP::applyPostponedSettings() {
    NRef<RFBServerSettings> settings = postponedSettings_;
    postponedSettings_ = nullptr;
    if (settings) applySettings(settings.get(), false);
    NRef<NMutableDictionary> scales = postponedScales_;
    postponedScales_ = nullptr;
    if (!scales) return;
    bool restart = false;
    NRef<NArray> ids = scales->allKeys();
    NFOREACH(NNumber, id, ids) {
        NRef<NNumber> scale = scales->numberForKey(id.get());
        if (scale) restart = applyServerScale(scale->doubleValue(), id->intValue()) || restart;
    }
    if (restart) startVideo();
}

void QDRemoteConnectionQDP::applySettings(RFBServerSettings* incoming, bool restartVideo) {
    nlog(kQDRemoteConnectionQDPSettingsTag, this, kNLogLevelDebug, "applyLiveSettings.");
    LiveSettingsOutcome outcome;
    outcome.applications = liveSettingsOutcome_.applications + 1;
    outcome.restartVideo = restartVideo;
    outcome.changed = applyClipboardSettings(incoming);
    if (copyIfChanged(qdpSettings_.get(), incoming, kQDPKeyKeyboardMode)) outcome.changed = true;
    if (copyIfChanged(qdpSettings_.get(), incoming, kQDPKeyQualityLevel))
        outcome.changed = outcome.restartVideo = true;
    if (qdpSettings_->activeDisplayID() != incoming->activeDisplayID()) {
        qdpSettings_->setActiveDisplayID(incoming->activeDisplayID());
        outcome.changed = outcome.displayListChanged = outcome.restartVideo = true;
    }
    if (copyIfChanged(qdpSettings_.get(), incoming, kQDPKeyEnableScaling))
        outcome.changed = outcome.restartVideo = true;
    if (copyIfChanged(qdpSettings_.get(), incoming, kRFBKeyHideLocalCursor)) outcome.changed = true;
    if (copyIfChanged(qdpSettings_.get(), incoming, kRFBKeyAlwaysShowCursor)) outcome.changed = true;
    (void)copyIfChanged(qdpSettings_.get(), incoming, kRFBKeyGenericAppSpecificSettings);  // not a change
    liveSettingsOutcome_ = outcome;
    applyDisplayModes(incoming);
    applySoundSetting(incoming);
    if (outcome.changed) callbacks().settingsChanged.perform(Ref(this));
    if (outcome.displayListChanged) updateDisplayListIfKnown();
    if (outcome.restartVideo) startVideo();
}

// With automatic synchronisation on, the user's own send and request give way to it.
bool QDRemoteConnectionQDP::applyClipboardSettings(RFBServerSettings* incoming) {
    bool enabled = incoming->clipboardIsAutoSyncEnabled();
    if (enabled == qdpSettings_->clipboardIsAutoSyncEnabled()) return false;
    nlog(kQDRemoteConnectionQDPSettingsTag, this, kNLogLevelDebug, "clipboard settings changed.");
    qdpSettings_->setClipboardIsAutoSyncEnabled(enabled);
    // Automatic mode needs the server's offer as well.
    if (clipboardClient_)
        clipboardClient_->setAutoSyncAvailable(enabled && qdpSettings_->clipboardIsAutoSyncAvailable());
    if (enabled) {
        nlog(kQDRemoteConnectionQDPSettingsTag, this, kNLogLevelDebug,
             "autoSync enabled, forcing canUserSend/RequestClipboard to false.");
        qdpSettings_->setClipboardCanUserSend(false);
        qdpSettings_->setClipboardCanUserRequest(false);
    } else {
        qdpSettings_->setClipboardCanUserSend(lastGetSetAvailable_);
        qdpSettings_->setClipboardCanUserRequest(lastGetSetAvailable_);
    }
    return true;
}

void QDRemoteConnectionQDP::applyDisplayModes(RFBServerSettings* incoming) {
    QDPSettings* next = ncast<QDPSettings>(incoming);
    if (!next) return;
    std::vector<uint32_t> ids = videoDisplayIds();
    for (size_t index = 0; index < ids.size() && index < size_t(kQDPStatisticsMaxDisplays); ++index) {
        NRef<NNumber> old = qdpSettings_->displayModeIDForDisplay(int64_t(index));
        NRef<NNumber> mode = next->displayModeIDForDisplay(int64_t(index));
        if (!old || !mode || old->unsignedIntValue() == mode->unsignedIntValue()) continue;
        nlog(kQDRemoteConnectionQDPSettingsTag, this, kNLogLevelDebug, "Setting new display mode: %x -> %x",
             old->unsignedIntValue(), mode->unsignedIntValue());
        qdpSettings_->setDisplayModeIDForDisplay(int64_t(index), mode->unsignedIntValue());
        liveSettingsOutcome_.displayModes.emplace_back(ids[index], mode->unsignedIntValue());
        sendDisplayMode(ids[index], mode->unsignedIntValue());
    }
}

void QDRemoteConnectionQDP::applySoundSetting(RFBServerSettings* incoming) {
    if (!copyIfChanged(qdpSettings_.get(), incoming, kQDPKeyEnableSound)) return;
    bool on = qdpSettings_->boolForKey(kQDPKeyEnableSound);
    liveSettingsOutcome_.soundChange = on ? 1 : -1;
    if (on)
        startSound(-1);
    else
        stopSound();
}

QDRemoteConnectionQDP::LiveSettingsOutcome QDRemoteConnectionQDP::liveSettingsOutcome() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return liveSettingsOutcome_;
}

int32_t QDRemoteConnectionQDP::qualityLevel(NString* value) {
    if (!value) return 0;
    if (value->isEqual(kQDPQualityBalanced)) return 1;
    if (value->isEqual(kQDPQualitySharp)) return 2;
    return 0;  // smooth, and anything unknown
}

// ---- remote scale ----

NResult QDRemoteConnectionQDP::setServerScale(double scale, int32_t displayId) {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (reconnecting_) {
        nlog(kQDRemoteConnectionQDPSettingsTag, this, kNLogLevelDebug, "postponing set server scale %f",
             scale);
        if (!postponedScales_) postponedScales_ = NMutableDictionary::dictionary();
        postponedScales_->setObjectForKey(NNumber::numberWithDouble(scale).get(),
                                          NNumber::numberWithInt(displayId).get());
        return NResultOK;
    }
    if (applyServerScale(scale, displayId)) startVideo();
    return NResultOK;
}

// ---- statistics ----

NRef<NString> QDRemoteConnectionQDP::directTransportName() {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (!socket_) return nullptr;
    return NRef<NString>(ncast<NSocketNUDP>(socket_.get()) ? NSTR("Direct UDP") : NSTR("Direct TCP"));
}

NRef<NDictionary> QDRemoteConnectionQDP::connectionStatistics() {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (state_ < kStateValidating) return nullptr;
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    if (socket_) {
        d->setObjectForKey(NNumber::numberWithUnsignedLongLong(socket_->totalBytesRead()).get(),
                           NSTR("kRemoteConnectionTotalBytesIn"));
        d->setObjectForKey(NNumber::numberWithUnsignedLongLong(socket_->totalBytesWritten()).get(),
                           NSTR("kRemoteConnectionTotalBytesOut"));
    }
    NRef<NObject> kind = qdpSettings_->objectForKey(kRFBKeyAgentUseAgentKind);
    bool cloud = kind && kind->isEqual(kRFBAgentUseCloud);
    NRef<NString> transport = cloud ? transportName() : directTransportName();
    if (transport) d->setObjectForKey(transport.get(), NSTR("kRemoteConnectionTransport"));
    if (client_)
        d->setObjectForKey(
            NNumber::numberWithLongLong(client_->lastRoundTripTime() / kQDPMicrosecondsPerMillisecond).get(),
            NSTR("kRemoteConnectionQDPRTT"));
    std::vector<QDPDisplayStatistics> displays = videoStatistics();
    for (size_t i = 0; i < displays.size() && i < size_t(kQDPStatisticsMaxDisplays); ++i)
        d->setObjectForKey(qdpDisplayStatisticsDictionary(displays[i]).get(),
                           qdpDisplayStatisticsKey(int32_t(i)).get());
    QDPSoundStatistics sound;
    if (soundStatistics(&sound)) qdpAddSoundStatistics(d.get(), sound);
    return NRef<NDictionary>(d.get());
}

// ---- connection reports ----

void QDRemoteConnectionQDP::setConnectionReporter(QDConnInfoGS* reporter) {
    NLockGuard guard(sessionLock_->recursiveLock());
    reporter_ = NRef<NObject>(ncast<NObject>(reporter));
}

QDConnInfoGS* QDRemoteConnectionQDP::connectionReporter() {
    if (reporter_) return ncast<QDConnInfoGS>(reporter_.get());
    NRef<NObject> service = reportService();  // kept by the base for the connection's life
    return service ? ncast<QDConnInfoGS>(service.get()) : nullptr;
}

void QDRemoteConnectionQDP::reportConnectionStarted(NString* reason) {
    QDConnInfoGS* reporter = connectionReporter();
    if (!reporter) return;
    NRef<QDRemoteConnector> path = connector();
    NRef<NDictionary> info = path ? path->transportDescription() : nullptr;
    reporter->connectionStarted(settings().get(), options(), info.get(), reason);
}

void QDRemoteConnectionQDP::reportLoginFailure(int32_t code) {
    NString* reason = kQDConnInfoReasonLoginFailed;
    if (code == kBruteforceBan) reason = kQDConnInfoReasonBruteforceBan;
    if (code == kQDPSessionDeclinedInFileTransfer || code == kQDPSessionDeclinedByUser)
        reason = kQDConnInfoReasonDeclinedByRemoteUser;
    reportConnectionStarted(reason);
}

void QDRemoteConnectionQDP::reportConnectionOngoing() {
    QDConnInfoGS* reporter = cancelled_ ? nullptr : connectionReporter();
    if (reporter) reporter->connectionOngoing();
}

// The file counters and the recording flag belong to the file and recording work; none here.
// The end of the connection, with the file client's transfer counters and whether it was recorded.
void QDRemoteConnectionQDP::reportConnectionFinished() {
    QDConnInfoGS* reporter = connectionReporter();
    if (!reporter) return;
    QDConnInfoSummary summary;
    if (fileClient_) {
        summary.first = fileClient_->bytesSent();
        summary.second = fileClient_->bytesReceived();
    }
    summary.recorded = recordingRequested_;
    reporter->connectionFinished(summary);
}

// ---- the video and sound sides of settings and statistics ----

void QDRemoteConnectionQDP::updateDisplayListIfKnown() {
    if (mainDisplay_ && mainDisplay_->informationReceived) updateDisplayList();
}

bool QDRemoteConnectionQDP::applyServerScale(double scale, int32_t displayId) {
    serverScale_ = scale;
    return setServerScaleForDisplay(scale, displayId);
}

void QDRemoteConnectionQDP::sendDisplayMode(uint32_t displayId, uint32_t mode) {
    if (mainDisplay_ && mainDisplay_->videoClient)
        (void)mainDisplay_->videoClient->setDisplayMode(displayId, mode);
}

// The sound client's figures: the last Sample's encoding delay and the audio decoded when it came,
// its decoder ("opus", "aac"; none for PCM) and the buffering target its arrival jitter sets.
bool QDRemoteConnectionQDP::soundStatistics(QDPSoundStatistics* statistics) {
    if (!soundClient_) return false;
    QDPSoundClient::SampleStats last = soundClient_->lastSampleStats();
    statistics->encodingDelay = last.value;
    statistics->bufferedTime = last.bufferedAtArrival;
    statistics->decoderName = soundClient_->codecName();
    statistics->jitter = soundClient_->targetBuffering();
    return true;
}
