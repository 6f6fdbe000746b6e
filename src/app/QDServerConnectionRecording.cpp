// The server connection's recording and playback: a running session recorded into a ".trec" file the
// user chooses, a recording file played back in place of a live computer with pause, resume, speeds
// and restart. GUI thread.
#include <QCoreApplication>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/QDPlatformHelper.h"
#include "app/QDServerConnectionRecording.h"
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
#include "renderer_api/MQDPRenderer.h"
#include "settings/QDGlobalPolicy.h"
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

QDServerConnectionRecording::QDServerConnectionRecording(const void* logObject)
    : logObject_(logObject), playbackSpeeds_(NMutableArray::array()) {
    struct Speed {
        const char* name;
        int32_t numer;
        int32_t denom;
    };
    static constexpr Speed kSpeeds[] = {{"1/4x", 1, 4}, {"1/2x", 1, 2}, {"1x", 1, 1}, {"2x", 2, 1},
                                        {"3x", 3, 1},   {"4x", 4, 1},   {"8x", 8, 1}, {"16x", 16, 1},
                                        {"32x", 32, 1}, {"64x", 64, 1}};
    for (const Speed& speed : kSpeeds) {
        NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
        entry->setObjectForKey(recText(speed.name).get(), NSTR("name"));
        entry->setObjectForKey(NNumber::numberWithInt(speed.numer).get(), NSTR("numer"));
        entry->setObjectForKey(NNumber::numberWithInt(speed.denom).get(), NSTR("denom"));
        playbackSpeeds_->addObject(entry.get());
    }
}

NRef<NString> QDServerConnectionRecording::sanitizedFileName(NString* name) {
    std::string out = name ? name->UTF8String() : "";
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7f) c = '-';
    }
    return recText(out);
}

NRef<NString> QDServerConnectionRecording::proposedScreenshotName(NString* name, int64_t now) {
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

NRef<NString> QDServerConnectionRecording::proposedRecordingName(NString* name, NString* machineUID,
                                                                 int64_t now) {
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
NRef<NString> QDServerConnectionRecording::saveDialogFolder(NString* preferred, NString* home) {
    bool folder = false;
    NRef<NFileManager> files = NFileManager::defaultManager();
    if (preferred && files && files->fileExistsAtPath(preferred, &folder) && folder)
        return NRef<NString>(preferred);
    return NRef<NString>(home);
}

NRef<NString> QDServerConnectionRecording::chooseSavePath(NString* title, NString* folder, NString* proposed,
                                                          NString* extension, NString* filter) {
    if (chooseSaveFile_) return chooseSaveFile_(title, folder, proposed, extension);
    NRef<NSavePanel> panel = NSavePanel::savePanel();
    if (!panel) {
        nlog(kRecTag, logObject_, kNLogLevelWarn, "no save panel in this program.");
        return nullptr;
    }
    panel->setTitle(title);
    if (folder) panel->setDirectory(folder);
    panel->setFileName(proposed, extension);
    panel->setFileTypes(NArray::arrayWithObject(filter).get(), NArray::arrayWithObject(extension).get());
    NRef<NURL> url = panel->runModal();
    return url ? url->path() : nullptr;
}

void QDServerConnectionRecording::takeScreenshot(const Session& s) {
    nlog(kRecTag, logObject_, kNLogLevelInfo, "taking screenshot.");
    if (!s.hasSession) {
        nlog(kRecTag, logObject_, kNLogLevelInfo, "screenshot: no session.");
        return;
    }
    NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared(s.classFactory);
    if (policy && !policy->isSessionRecordingAllowed()) {
        nlog(kRecTag, logObject_, kNLogLevelInfo, "screenshot: not allowed by the policy.");
        return;
    }
    NRef<RFBServerSettings> current = s.settings();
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
    (void)screenshotPanelDidEnd(s, chosen.get());
}

bool QDServerConnectionRecording::screenshotPanelDidEnd(const Session& s, NString* path) {
    if (!path || path->length() == 0) {
        nlog(kRecTag, logObject_, kNLogLevelInfo, "screenshot: canceled.");
        return false;
    }
    nlog(kRecTag, logObject_, kNLogLevelInfo, "screenshot: selected path: [%N].", path);
    NRef<NString> cooked = recCookedPath(path, "png");
    nlog(kRecTag, logObject_, kNLogLevelInfo, "screenshot: cookedPath: %N.", cooked.get());
    // The full size of the remote screen: the picture is fitted into it exactly.
    const NIntSize full = s.renderer ? s.renderer->contentRect().size : NIntSize{0, 0};
    NRef<NData> data =
        s.captureScreenshot ? s.captureScreenshot(int32_t(full.width), int32_t(full.height)) : nullptr;
    if (!data) {
        nlog(kRecTag, logObject_, kNLogLevelInfo, "screenshot: screenshotData() == NULL.");
        return false;
    }
    NRef<NOutputStream> stream;
    NResult r = NOutputStream::streamToFileAtPath(cooked.get(), &stream);
    if (!r.failed() && stream) r = stream->write(data->bytes(), data->length());
    stream = nullptr;  // closes the file
    if (r.failed()) {
        nlog(kRecTag, logObject_, kNLogLevelInfo, "screenshot: %s (%d).", nresultName(r), r.code());
        return false;
    }
    nlog(kRecTag, logObject_, kNLogLevelInfo, "screenshot: done.");
    return true;
}

void QDServerConnectionRecording::startRecording(const Session& s) {
    nlog(kRecTag, logObject_, kNLogLevelInfo, "starting recording.");
    if (!s.hasSession) {
        nlog(kRecTag, logObject_, kNLogLevelInfo, "recording: no session.");
        return;
    }
    NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared(s.classFactory);
    if (policy && !policy->isSessionRecordingAllowed()) {
        nlog(kRecTag, logObject_, kNLogLevelInfo, "recording: not allowed by the policy.");
        return;
    }
    NRef<RFBServerSettings> current = s.settings();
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
    (void)recordingPanelDidEnd(s, chosen.get());
}

bool QDServerConnectionRecording::recordingPanelDidEnd(const Session& s, NString* path) {
    if (!path || path->length() == 0) {
        nlog(kRecTag, logObject_, kNLogLevelInfo, "recording: canceled.");
        return false;
    }
    nlog(kRecTag, logObject_, kNLogLevelInfo, "recording: selected path: [%N].", path);
    NRef<NString> cooked = recCookedPath(path, "trec");
    nlog(kRecTag, logObject_, kNLogLevelInfo, "recording: cookedPath: %N.", cooked.get());
    NRef<NString> message;
    if (MQDRecordingControl* recording = s.recordingControl) {
        NRef<NOutputStream> stream;
        NResult opened = NOutputStream::streamToFileAtPath(cooked.get(), &stream);
        if (!opened.failed() && stream) {
            NResult started = recording->startRecording(stream.get());
            if (!started.failed()) {
                recordingStartTime_ = double(std::time(nullptr)) - kNTimeIntervalSince1970To2001;
                return true;
            }
            nlog(kRecTag, logObject_, kNLogLevelWarn, "recording could not start: %s.", nresultName(started));
            message = recTranslated("Failed to open the output file", "[Desktop] Recording error -  message");
        } else {
            nlog(kRecTag, logObject_, kNLogLevelWarn, "can't open output stream: [%N], %s.", cooked.get(),
                 nresultName(opened));
            message = recTranslated("Failed to open the output file", "[Desktop] Recording error -  message");
        }
    } else {
        nlog(kRecTag, logObject_, kNLogLevelWarn, "no recording control.");
        message = NRef<NString>(NSTR("Internal error"));
    }
    if (NRef<QDPlatformHelper> platform = QDPlatformHelper::shared())
        (void)platform->showAlert(
            recTranslated("Save recording", "[Desktop] Recording error - panel title").get(), message.get(),
            recTranslated("OK", "").get(), nullptr, nullptr, kQDAlertStyleWarning);
    return false;
}

void QDServerConnectionRecording::stopRecording(const Session& s) {
    if (MQDRecordingControl* recording = s.recordingControl) {
        NResult r = recording->finishRecording();
        if (r.failed())
            nlog(kRecTag, logObject_, kNLogLevelWarn, "finishing the recording: %s.", nresultName(r));
    }
}

void QDServerConnectionRecording::decreasePlaybackSpeed(const Session& s) {
    if (playbackSpeedIndex_ > 0) --playbackSpeedIndex_;
    setPlaybackSpeed(s);
}

void QDServerConnectionRecording::increasePlaybackSpeed(const Session& s) {
    if (playbackSpeeds_ && playbackSpeedIndex_ < int64_t(playbackSpeeds_->count()) - 1) ++playbackSpeedIndex_;
    setPlaybackSpeed(s);
}

void QDServerConnectionRecording::setPlaybackSpeed(const Session& s) {
    if (!playbackSpeeds_ || playbackSpeedIndex_ < 0 ||
        playbackSpeedIndex_ >= int64_t(playbackSpeeds_->count()))
        return;
    NDictionary* entry =
        ncast<NDictionary>(playbackSpeeds_->objectAtIndex(uint64_t(playbackSpeedIndex_)).get());
    if (!entry) return;
    NNumber* numer = ncast<NNumber>(entry->objectForKey(NSTR("numer")).get());
    NNumber* denom = ncast<NNumber>(entry->objectForKey(NSTR("denom")).get());
    MQDPlaybackControl* playback = s.playbackControl;
    if (!numer || !denom || !playback) return;
    nlog(kRecTag, logObject_, kNLogLevelInfo, "setting playback speed: %d/%d.", numer->intValue(),
         denom->intValue());
    NResult r = playback->setPlaybackRate(numer->longLongValue(), denom->longLongValue());
    if (r.failed()) nlog(kRecTag, logObject_, kNLogLevelWarn, "playback rate: %s.", nresultName(r));
}

NRef<NString> QDServerConnectionRecording::playbackSpeedName() const {
    NDictionary* entry = nullptr;
    if (playbackSpeeds_ && playbackSpeedIndex_ >= 0 &&
        playbackSpeedIndex_ < int64_t(playbackSpeeds_->count()))
        entry = ncast<NDictionary>(playbackSpeeds_->objectAtIndex(uint64_t(playbackSpeedIndex_)).get());
    NRef<NString> name = entry ? entry->stringForKey(NSTR("name")) : nullptr;
    return name ? name : NRef<NString>(NSTR("N/A"));
}
