// The server connection's recording and playback: a running session recorded into a ".trec" file the
// user chooses, a recording file played back in place of a live computer with pause, resume, speeds
// and restart. GUI thread.
#include <QCoreApplication>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/QDPlatformHelper.h"
#include "app/QDServerConnection.h"
#include "app/QDSessionObjects.h"
#include "connection/MQDPlaybackControl.h"
#include "foundation/NClassFactory.h"
#include "foundation/NSavePanel.h"
#include "foundation/NStream.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileManager.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RFBServerSettings.h"

namespace {

constexpr char kRecTag[] = "ServerConnection";

NRef<NString> recTranslated(const char* source, const char* comment) {
    return NStringQt::stringWithQString(QCoreApplication::translate("QDServerConnection", source, comment));
}

NRef<NString> recText(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

// The path with ".<extension>" appended unless it already ends in exactly that extension.
NRef<NString> recCookedPath(NString* path, const char* extension) {
    std::string cooked = path->UTF8String();
    const std::string suffix = std::string(".") + extension;
    const size_t slash = cooked.rfind('/');
    const size_t dot = cooked.rfind('.');
    const bool hasIt = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                       cooked.compare(dot, std::string::npos, suffix) == 0;
    if (!hasIt) cooked += suffix;
    return recText(cooked);
}

}  // namespace

NRef<NString> QDServerConnection::sanitizedFileName(NString* name) {
    std::string out = name ? name->UTF8String() : "";
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7f) c = '-';
    }
    return recText(out);
}

NRef<NString> QDServerConnection::proposedScreenshotName(NString* name, int64_t now) {
    std::string proposed;
    if (name && name->length() > 0)
        proposed = name->UTF8String();
    else
        proposed = recTranslated("Screenshot", "[Desktop] Screenshot - default filename")->UTF8String();
    const time_t seconds = static_cast<time_t>(now);
    struct tm local {};
    localtime_r(&seconds, &local);
    char date[64];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    proposed += std::string(" ") + date;
    return sanitizedFileName(recText(proposed).get());
}

NRef<NString> QDServerConnection::proposedRecordingName(NString* name, NString* machineUID, int64_t now) {
    std::string proposed;
    if (name && name->length() > 0)
        proposed = name->UTF8String();
    else
        proposed = recTranslated("Record", "[Desktop] Recording save panel - default filename")->UTF8String();
    if (machineUID && machineUID->length() > 0)
        proposed += std::string(" (") + machineUID->UTF8String() + ")";
    const time_t seconds = static_cast<time_t>(now);
    struct tm local {};
    localtime_r(&seconds, &local);
    char date[64];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    proposed += std::string(" ") + date;
    return sanitizedFileName(recText(proposed).get());
}

// Where to save: the test's chooser, else the desktop's save panel; null when cancelled or none.
NRef<NString> QDServerConnection::saveDialogFolder(NString* preferred, NString* home) {
    bool folder = false;
    NRef<NFileManager> files = NFileManager::defaultManager();
    if (preferred && files && files->fileExistsAtPath(preferred, &folder) && folder)
        return NRef<NString>(preferred);
    return NRef<NString>(home);
}

NRef<NString> QDServerConnection::chooseSavePath(NString* title, NString* folder, NString* proposed,
                                                 NString* extension, NString* filter) {
    if (environment_.chooseSaveFile) return environment_.chooseSaveFile(title, folder, proposed, extension);
    NRef<NSavePanel> panel = NSavePanel::savePanel();
    if (!panel) {
        nlog(kRecTag, this, kNLogLevelWarn, "no save panel in this program.");
        return nullptr;
    }
    panel->setTitle(title);
    if (folder) panel->setDirectory(folder);
    panel->setFileName(proposed, extension);
    panel->setFileTypes(NArray::arrayWithObject(filter).get(), NArray::arrayWithObject(extension).get());
    NRef<NURL> url = panel->runModal();
    return url ? url->path() : nullptr;
}

void QDServerConnection::takeScreenshot() {
    nlog(kRecTag, this, kNLogLevelInfo, "taking screenshot.");
    if (!remoteConnection_) {
        nlog(kRecTag, this, kNLogLevelInfo, "screenshot: no session.");
        return;
    }
    NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared(classFactory().get());
    if (policy && !policy->isSessionRecordingAllowed()) {
        nlog(kRecTag, this, kNLogLevelInfo, "screenshot: not allowed by the policy.");
        return;
    }
    NRef<RFBServerSettings> current = remoteConnection_->serverSettings();
    NRef<NString> name = current ? current->stringForKey(NSTR("name")) : nullptr;
    NRef<NString> proposed = proposedScreenshotName(name.get(), int64_t(std::time(nullptr)));
    NRef<NSystemDirectories> directories = NSystemDirectories::create();
    NRef<NString> folder = directories ? saveDialogFolder(directories->desktopDirectory().get(),
                                                          directories->homeDirectory().get())
                                       : nullptr;
    NRef<NString> chosen = chooseSavePath(
        recTranslated("Save screenshot", "[Desktop] Viewer Toolbar - screenshot save dialog").get(),
        folder.get(), proposed.get(), NSTR("png"),
        recTranslated("PNG images", "[Desktop] Screenshot - PNG filter").get());
    (void)screenshotPanelDidEnd(chosen.get());
}

bool QDServerConnection::screenshotPanelDidEnd(NString* path) {
    if (!path || path->length() == 0) {
        nlog(kRecTag, this, kNLogLevelInfo, "screenshot: canceled.");
        return false;
    }
    nlog(kRecTag, this, kNLogLevelInfo, "screenshot: selected path: [%N].", path);
    NRef<NString> cooked = recCookedPath(path, "png");
    nlog(kRecTag, this, kNLogLevelInfo, "screenshot: cookedPath: %N.", cooked.get());
    QDSessionViewer* viewer = viewer_ ? ncast<QDSessionViewer>(viewer_) : nullptr;
    // The full size of the remote screen: the picture is fitted into it exactly.
    const NIntSize full = renderer_ ? renderer_->contentRect().size : NIntSize{0, 0};
    NRef<NData> data =
        viewer ? viewer->captureScreenshot(int32_t(full.width), int32_t(full.height)) : nullptr;
    if (!data) {
        nlog(kRecTag, this, kNLogLevelInfo, "screenshot: screenshotData() == NULL.");
        return false;
    }
    NRef<NOutputStream> stream;
    NResult r = NOutputStream::streamToFileAtPath(cooked.get(), &stream);
    if (!r.failed() && stream) r = stream->write(data->bytes(), data->length());
    stream = nullptr;  // closes the file
    if (r.failed()) {
        nlog(kRecTag, this, kNLogLevelInfo, "screenshot: %s (%d).", nresultName(r), r.code());
        return false;
    }
    nlog(kRecTag, this, kNLogLevelInfo, "screenshot: done.");
    return true;
}

void QDServerConnection::startRecording() {
    nlog(kRecTag, this, kNLogLevelInfo, "starting recording.");
    if (!remoteConnection_) {
        nlog(kRecTag, this, kNLogLevelInfo, "recording: no session.");
        return;
    }
    NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared(classFactory().get());
    if (policy && !policy->isSessionRecordingAllowed()) {
        nlog(kRecTag, this, kNLogLevelInfo, "recording: not allowed by the policy.");
        return;
    }
    NRef<RFBServerSettings> current = remoteConnection_->serverSettings();
    NRef<NString> name = current ? current->stringForKey(NSTR("name")) : nullptr;
    NRef<NString> proposed = proposedRecordingName(name.get(), nullptr, int64_t(std::time(nullptr)));
    NRef<NString> title = recTranslated("Save recording", "[Desktop] Recording save panel - title");
    NRef<NSystemDirectories> directories = NSystemDirectories::create();
    NRef<NString> folder = directories ? saveDialogFolder(directories->documentsDirectory().get(),
                                                          directories->homeDirectory().get())
                                       : nullptr;
    NRef<NString> filter = NString::stringWithFormat(
        recTranslated("%N recording", "[Desktop] Recording save panel - file filter; product name").get(),
        QDPlatformHelper::productName().get());
    NRef<NString> chosen =
        chooseSavePath(title.get(), folder.get(), proposed.get(), NSTR("trec"), filter.get());
    (void)recordingPanelDidEnd(chosen.get());
}

bool QDServerConnection::recordingPanelDidEnd(NString* path) {
    if (!path || path->length() == 0) {
        nlog(kRecTag, this, kNLogLevelInfo, "recording: canceled.");
        return false;
    }
    nlog(kRecTag, this, kNLogLevelInfo, "recording: selected path: [%N].", path);
    NRef<NString> cooked = recCookedPath(path, "trec");
    nlog(kRecTag, this, kNLogLevelInfo, "recording: cookedPath: %N.", cooked.get());
    NRef<NString> message;
    if (MQDRecordingControl* recording = interfaces_.recordingControl.get()) {
        NRef<NOutputStream> stream;
        NResult opened = NOutputStream::streamToFileAtPath(cooked.get(), &stream);
        if (!opened.failed() && stream) {
            NResult started = recording->startRecording(stream.get());
            if (!started.failed()) {
                recordingStartTime_ = double(std::time(nullptr)) - kNTimeIntervalSince1970To2001;
                return true;
            }
            nlog(kRecTag, this, kNLogLevelWarn, "recording could not start: %s.", nresultName(started));
            message = recTranslated("Failed to open the output file", "[Desktop] Recording error -  message");
        } else {
            nlog(kRecTag, this, kNLogLevelWarn, "can't open output stream: [%N], %s.", cooked.get(),
                 nresultName(opened));
            message = recTranslated("Failed to open the output file", "[Desktop] Recording error -  message");
        }
    } else {
        nlog(kRecTag, this, kNLogLevelWarn, "no recording control.");
        message = NRef<NString>(NSTR("Internal error"));
    }
    if (NRef<QDPlatformHelper> platform = QDPlatformHelper::shared())
        (void)platform->showAlert(
            recTranslated("Save recording", "[Desktop] Recording error - panel title").get(), message.get(),
            recTranslated("OK", "").get(), nullptr, nullptr, kQDAlertStyleWarning);
    return false;
}

void QDServerConnection::stopRecording() {
    if (MQDRecordingControl* recording = interfaces_.recordingControl.get()) {
        NResult r = recording->finishRecording();
        if (r.failed()) nlog(kRecTag, this, kNLogLevelWarn, "finishing the recording: %s.", nresultName(r));
    }
}

void QDServerConnection::playRecording(NString* path) {
    nlog(kRecTag, this, kNLogLevelInfo, "******** PLAY RECORDING ********");
    isPlayingRecording_ = true;
    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = settings_;
    initArgs_ = args;
    if (remoteConnection_) {
        NRef<QDRemoteConnection> previous = remoteConnection_;
        remoteConnection_ = nullptr;
        detachFromRemoteConnection(previous.get());
        interfaces_.clear(true);
    }
    remoteConnection_ =
        settings_ ? QDRemoteConnection::connectionWithSettings(args.get(), classFactory().get()) : nullptr;
    if (remoteConnection_) {
        connectionInfo_ = QDRemoteConnectionInfo::infoWithConnection(remoteConnection_.get());
        attachToRemoteConnection();
    }
    MQDPlaybackControl* playback = interfaces_.playbackControl.get();
    if (!playback) {
        nlog(kRecTag, this, kNLogLevelWarn, "no playback control.");
        state_ = kQDServerConnectionFailed;
        if (delegate_) delegate_->connectionDidFail(this, NResultNotImplemented.code());
        return;
    }
    NRef<NInputStream> stream;
    NResult opened = path ? NInputStream::streamFromFileAtPath(path, &stream) : NResultInvalidArguments;
    if (opened.failed() || !stream) {
        nlog(kRecTag, this, kNLogLevelWarn, "can't open input stream: [%s], %s.",
             path ? path->UTF8String() : "", nresultName(opened.failed() ? opened : NResultFail));
        state_ = kQDServerConnectionFailed;
        if (delegate_)
            delegate_->connectionDidFail(this, opened.failed() ? opened.code() : NResultFail.code());
        return;
    }
    (void)playback->setPlaybackStream(stream.get());
    playbackFile_ = NRef<NString>(path);
    NResult started = startSessionWithRenderer();
    if (started.failed()) nlog(kRecTag, this, kNLogLevelWarn, "playback start: %s.", nresultName(started));
}

bool QDServerConnection::openPlaybackStream() {
    MQDPlaybackControl* playback = interfaces_.playbackControl.get();
    if (playback && playbackFile_) {
        NRef<NInputStream> stream;
        NResult opened = NInputStream::streamFromFileAtPath(playbackFile_.get(), &stream);
        if (opened.failed() || !stream) {
            nlog(kRecTag, this, kNLogLevelWarn, "can't open input stream: [%s], %s.",
                 playbackFile_->UTF8String(), nresultName(opened.failed() ? opened : NResultFail));
            pause();
            state_ = kQDServerConnectionFailed;
            if (delegate_)
                delegate_->connectionDidFail(this, opened.failed() ? opened.code() : NResultFail.code());
            return false;
        }
        (void)playback->setPlaybackStream(stream.get());
    }
    recordingEnded_ = false;
    return true;
}

void QDServerConnection::pause() {
    nlog(kRecTag, this, kNLogLevelInfo, "******** PAUSE ********");
    if (state_ != kQDServerConnectionFramebufferFetched || !remoteConnection_) return;
    remoteConnection_->pause();
    state_ = kQDServerConnectionPaused;
}

void QDServerConnection::resume() {
    nlog(kRecTag, this, kNLogLevelInfo, "******** RESUME ********");
    if (state_ != kQDServerConnectionPaused || !remoteConnection_) return;
    NResult r = remoteConnection_->resume();
    if (r.failed()) nlog(kRecTag, this, kNLogLevelWarn, "resume: %s.", nresultName(r));
    state_ = kQDServerConnectionFramebufferFetched;
}

void QDServerConnection::decreasePlaybackSpeed() {
    if (playbackSpeedIndex_ > 0) --playbackSpeedIndex_;
    setPlaybackSpeed();
}

void QDServerConnection::increasePlaybackSpeed() {
    if (playbackSpeeds_ && playbackSpeedIndex_ < int64_t(playbackSpeeds_->count()) - 1) ++playbackSpeedIndex_;
    setPlaybackSpeed();
}

void QDServerConnection::setPlaybackSpeed() {
    if (!playbackSpeeds_ || playbackSpeedIndex_ < 0 ||
        playbackSpeedIndex_ >= int64_t(playbackSpeeds_->count()))
        return;
    NDictionary* entry =
        ncast<NDictionary>(playbackSpeeds_->objectAtIndex(uint64_t(playbackSpeedIndex_)).get());
    if (!entry) return;
    NNumber* numer = ncast<NNumber>(entry->objectForKey(NSTR("numer")).get());
    NNumber* denom = ncast<NNumber>(entry->objectForKey(NSTR("denom")).get());
    MQDPlaybackControl* playback = interfaces_.playbackControl.get();
    if (!numer || !denom || !playback) return;
    nlog(kRecTag, this, kNLogLevelInfo, "setting playback speed: %d/%d.", numer->intValue(),
         denom->intValue());
    NResult r = playback->setPlaybackRate(numer->longLongValue(), denom->longLongValue());
    if (r.failed()) nlog(kRecTag, this, kNLogLevelWarn, "playback rate: %s.", nresultName(r));
}

NRef<NString> QDServerConnection::playbackSpeedName() {
    NDictionary* entry = nullptr;
    if (playbackSpeeds_ && playbackSpeedIndex_ >= 0 &&
        playbackSpeedIndex_ < int64_t(playbackSpeeds_->count()))
        entry = ncast<NDictionary>(playbackSpeeds_->objectAtIndex(uint64_t(playbackSpeedIndex_)).get());
    NRef<NString> name = entry ? entry->stringForKey(NSTR("name")) : nullptr;
    return name ? name : NRef<NString>(NSTR("N/A"));
}
