// The session's remote displays and their video: the VIDEO clients of the main and the additional
// displays, the display information, the layout of the shown displays, the requested video size,
// the first frame, the desktop and view sizes, the remote screen lock and the cursor.
#include <cmath>

#include "connection/QDConnectionOptions.h"
#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "keyboard/QDDisplayInfo.h"
#include "media/screencodecs/QDPNVSDecoder.h"
#include "media/transforms/NMediaTransform.h"
#include "media/types/NMediaType.h"
#include "qdp/QDPCursorImages.h"
#include "qdp/QDPTransportSrc.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/QDRemoteDisplay.h"
#include "renderer_api/MQDPRenderer.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "settings/QDPSettings.h"

namespace {

constexpr char kQDRemoteConnectionQDPVideoTag[] = "RemoteConnQDP";
constexpr NResult NResultQDPBadDisplayInfo = -10139;
constexpr double kScaleHeadroom = 1.2;
constexpr double kLittleScaleChange = 0.2;
constexpr double kScaleEpsilon = 0.00001;
constexpr int64_t kCombinedDisplay = -1;
constexpr int64_t kSplitDisplay = -2;
#define kQDPKeyIsViewResizeable NSTR("isViewResizeable")

int64_t displayIdFromSetting(uint32_t value) {
    if (value == kQDPCombinedDisplayID) return kCombinedDisplay;
    if (value == kQDPSplitDisplayID) return kSplitDisplay;
    return int64_t(value);
}

NIntRect intRect(NRect rect) {
    return NIntRect{{int64_t(rect.origin.x), int64_t(rect.origin.y)},
                    {int64_t(rect.size.width), int64_t(rect.size.height)}};
}

}  // namespace

void* QDRemoteDisplay::cast(const char* token) {
    N_CAST_AS(QDRemoteDisplay)
    return NObject::cast(token);
}

QDRemoteDisplay::QDRemoteDisplay(bool isMain) : main(isMain), frameBuffer(nnew<RFBFramebuffer>()) {
    frameBuffer->setInternalFormat(NBitmapFormatBGRA32);
}

// The video clients' reports: each goes to the session thread with what it carries.
struct QDRemoteConnectionQDP::VideoEvents {
    using Self = QDRemoteConnectionQDP;
    using Client = QDPVideoClient;
    static void post(Self* self, Client* client, std::function<void(Self*, Client*)> body) {
        NRef<Self> keep(self);
        NRef<Client> from(client);
        self->post([keep, from, body] { body(keep.get(), from.get()); });
    }
    static void displayInfo(Self* self, Client* client, uint32_t id, NIntRect physical, NIntRect logical,
                            NRef<NArray> displays, bool hasCustom) {
        post(self, client, [=](Self* s, Client* c) {
            s->didReceiveDisplayInfo(c, physical, logical, displays.get(), hasCustom, id);
        });
    }
    static void displayInfoOther(Self* self, Client* client, uint32_t, NIntRect, NIntRect, NRef<NArray>,
                                 bool) {
        post(self, client, [](Self* s, Client* c) { s->didReceiveDisplayInfoOther(c); });
    }
    static void mediaType(Self* self, Client* client, NRef<NMediaType> type) {
        post(self, client, [type](Self* s, Client* c) { s->didReceiveMediaType(c, type.get()); });
    }
    static void newFrame(Self* self, Client* client) {
        post(self, client, [](Self* s, Client* c) { s->didReceiveNewFrame(c); });
    }
    static void newFrameOther(Self* self, Client* client) {
        post(self, client, [](Self* s, Client* c) { s->didReceiveNewFrameOther(c); });
    }
    static void recordedStart(Self* self, Client* client, uint32_t id) {
        post(self, client, [id](Self* s, Client* c) { s->didReceiveRecordedStartVideo(c, id); });
    }
    static void resizeable(Self* self, bool flag) {
        NRef<Self> keep(self);
        self->post([keep, flag] { keep->viewResizeableChanged(flag); });
    }
    static void lockStatus(Self* self, Client* client, bool locked, bool available) {
        post(self, client, [=](Self* s, Client* c) {
            if (s->mainDisplay_->videoClient.get() == c) s->lockScreenStatusChanged(locked, available);
        });
    }
    static void failed(Self* self, QDPClientModule* module, int32_t code, NRef<NString> text) {
        post(self, ncast<Client>(module), [=](Self* s, Client* c) { s->videoDidFail(c, code, text.get()); });
    }
    static void cursorImage(Self* self, Client* client, NRef<NBitmap> image, NIntPoint hotSpot,
                            double scale) {
        post(self, client, [=](Self* s, Client* c) {
            if (s->mainDisplay_->videoClient.get() != c) return;
            s->reportCursorImage(image.get(), int32_t(hotSpot.x), int32_t(hotSpot.y), scale);
        });
    }
    static void cursorLocation(Self* self, Client* client, NPoint point) {
        post(self, client, [=](Self* s, Client* c) {
            if (s->mainDisplay_->videoClient.get() != c) return;
            s->pointer_ = point;
            s->callbacks().cursorMoved.perform(Ref(s), int32_t(point.x), int32_t(point.y));
        });
    }
    static void cursorVisibility(Self* self, Client* client, bool visible) {
        post(self, client, [=](Self* s, Client* c) {
            if (s->mainDisplay_->videoClient.get() == c)
                s->callbacks().cursorVisible.perform(Ref(s), visible);
        });
    }
};

// ---- starting and stopping ----

bool QDRemoteConnectionQDP::videoInUse() const {
    return mainDisplay_ && mainDisplay_->videoClient;
}

// From startChannels: the built-in cursor for the remote's platform, and the main display's video, when the
// session's class factory offers a decoder for it (a session without any decoder runs without video).
void QDRemoteConnectionQDP::startVideoChannel(NString* platform) {
    if (options() & kQDConnectionOptionFileTransferOnly) return;
    selectBuiltInCursor(platform);
    startMainVideoIfOffered(-1);
}

void QDRemoteConnectionQDP::startMainVideoIfOffered(int64_t recordedChannel) {
    int32_t decoders = factory_->implementationCount(NVideoDecoder::kClass) +
                       factory_->implementationCount(kQDPDecoderInterface);
    if (decoders == 0) return;
    NResult r = startMainVideo(recordedChannel);
    if (r.failed()) reportError(r);
}

std::vector<uint32_t> QDRemoteConnectionQDP::videoDisplayIds() {
    std::vector<uint32_t> ids;
    uint64_t count = displayInfos_ ? displayInfos_->count() : 0;
    for (uint64_t i = 0; i < count; ++i)
        if (NRef<QDDisplayInfo> info = ncast<QDDisplayInfo>(displayInfos_->objectAtIndex(i)))
            ids.push_back(info->displayId());
    return ids;
}

// The figures of the shown displays, main display first.
std::vector<QDPDisplayStatistics> QDRemoteConnectionQDP::videoStatistics() {
    std::vector<QDPDisplayStatistics> figures;
    std::vector<NRef<QDPVideoClient>> clients;
    if (mainDisplay_ && mainDisplay_->videoClient) clients.push_back(mainDisplay_->videoClient);
    for (const NRef<QDRemoteDisplay>& display : otherDisplays_)
        if (display->videoClient) clients.push_back(display->videoClient);
    for (const NRef<QDPVideoClient>& client : clients) {
        QDPVideoFrameRecord frame = client->frameStatistics();
        QDPDisplayStatistics d;
        d.captureDelay = frame.captureDelay, d.encodingDelay = frame.encodingDelay;
        d.bufferDelay = frame.bufferDelay, d.decodingDelay = frame.decodingDelay;
        d.hasQuality = frame.hasQuality, d.quality = frame.quality;
        d.hasRate = frame.hasRate, d.rate = uint64_t(frame.rate > 0 ? frame.rate : 0);
        d.encoderName = frame.encoderName, d.inName = frame.inputName;
        d.encoderDebugInfo = NRef<NString>(ncast<NString>(frame.debugInfo.get()));
        d.encoderFrameDelay = uint64_t(frame.encoderFrameDelay > 0 ? frame.encoderFrameDelay : 0);
        d.decoderName = client->decoderName();
        NIntSize size = client->layerSize();
        d.layerWidth = uint64_t(size.width > 0 ? size.width : 0);
        d.layerHeight = uint64_t(size.height > 0 ? size.height : 0);
        d.fps = frame.framesPerSecond;
        figures.push_back(d);
    }
    return figures;
}

void QDRemoteConnectionQDP::resetVideoState() {
    if (!mainDisplay_) mainDisplay_ = nnew<QDRemoteDisplay>(true);
    mainDisplay_->frameBuffer->setUpdatePending(false);
    desktopSizeAsked_ = false;
    customSizeMode_ = false;
    displayInfoReceived_ = false;
}

NResult QDRemoteConnectionQDP::startMainVideo(int64_t recordedChannel) {
    if (videoInUse()) return NResultOK;  // already started for this connection
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "Starting video");
    NRef<QDPVideoClient> client =
        nnew<QDPVideoClient>((options() & kQDConnectionOptionNoHardwareDecoders) != 0,
                             (options() & kQDConnectionOptionNoHEVC) != 0, false, recorder_.get());
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "created video client %p", client.get());
    client->setDecoderFactory(factory_.get());
    mainDisplay_->videoClient = client;
    client->displayInfoCallbacks.addFunction(this, &VideoEvents::displayInfo);
    client->stateChangeCallbacks.addFunction(this, &VideoEvents::resizeable);
    client->mediaTypeCallbacks.addFunction(this, &VideoEvents::mediaType);
    client->newStreamCallbacks.addFunction(this, &VideoEvents::newFrame);
    client->cursorImageCallbacks.addFunction(this, &VideoEvents::cursorImage);
    client->cursorLocationCallbacks.addFunction(this, &VideoEvents::cursorLocation);
    client->cursorVisibilityCallbacks.addFunction(this, &VideoEvents::cursorVisibility);
    client->lockScreenCallbacks.addFunction(this, &VideoEvents::lockStatus);
    client->errorCallbacks.addFunction(this, &VideoEvents::failed);
    client->startVideoCallbacks.addFunction(this, &VideoEvents::recordedStart);
    // A recording is read on this thread, which also answers the client.
    if (recordedChannel >= 0) return client->startRecorded(source_.get(), recordedChannel, true);
    return client->start(source_.get(), destination_.get(), qdpSettings_.get());
}

void QDRemoteConnectionQDP::addDisplayClient(QDDisplayInfo* info, int64_t recordedChannel) {
    NRef<QDPVideoClient> client =
        nnew<QDPVideoClient>((options() & kQDConnectionOptionNoHardwareDecoders) != 0,
                             (options() & kQDConnectionOptionNoHEVC) != 0, true, recorder_.get());
    client->setDecoderFactory(factory_.get());
    client->displayInfoCallbacks.addFunction(this, &VideoEvents::displayInfoOther);
    client->mediaTypeCallbacks.addFunction(this, &VideoEvents::mediaType);
    client->newStreamCallbacks.addFunction(this, &VideoEvents::newFrameOther);
    client->startVideoCallbacks.addFunction(this, &VideoEvents::recordedStart);
    client->errorCallbacks.addFunction(this, &VideoEvents::failed);
    NRef<QDRemoteDisplay> display = nnew<QDRemoteDisplay>(false);
    display->videoClient = client;
    if (info) {
        display->displayId = info->displayId();
        client->setLayerFrame(info->logicalFrame());
    }
    otherDisplays_.push_back(display);
    NResult r = recordedChannel >= 0 ? client->startRecorded(source_.get(), recordedChannel, true)
                                     : client->start(source_.get(), destination_.get(), qdpSettings_.get());
    if (r.failed()) reportError(r);
}

void QDRemoteConnectionQDP::stopVideoClients() {
    if (!mainDisplay_) return;
    if (reconnecting_) saveLayers();
    if (mainDisplay_->videoClient) mainDisplay_->videoClient->stop();
    mainDisplay_->videoClient = nullptr;
    std::vector<NRef<QDRemoteDisplay>> others;
    others.swap(otherDisplays_);
    for (const NRef<QDRemoteDisplay>& display : others)
        if (display->videoClient) display->videoClient->stop();
}

void QDRemoteConnectionQDP::videoDidFail(QDPVideoClient* client, int32_t code, NString* text) {
    if (!displayOfClient(client)) return;  // a client of an earlier connection
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "video failed");
    lastServerMessage_ = NRef<NString>(text);
    pendingError_ = true;
    pendingErrorCode_ = NResult(code);
    wake_.signal();
}

void QDRemoteConnectionQDP::selectBuiltInCursor(NString* platform) {
    if (!platform) return;
    bool windows = platform->isEqual(NSTR("windows"));
    if (!windows && !platform->isEqual(NSTR("macOS"))) return;
    builtInCursor_ = qdpBuiltInCursorImage(windows, &builtInHotSpot_);
    if (builtInCursor_)
        reportCursorImage(builtInCursor_.get(), int32_t(builtInHotSpot_.x), int32_t(builtInHotSpot_.y),
                          kQDPBuiltInCursorScale);
}

// ---- lookups ----

NRef<QDRemoteDisplay> QDRemoteConnectionQDP::displayOfClient(QDPVideoClient* client) {
    if (!client) return nullptr;
    if (mainDisplay_ && mainDisplay_->videoClient.get() == client) return mainDisplay_;
    for (const NRef<QDRemoteDisplay>& display : otherDisplays_)
        if (display->videoClient.get() == client) return display;
    return nullptr;
}

NRef<QDDisplayInfo> QDRemoteConnectionQDP::displayInfoWithId(int64_t id) {
    uint64_t count = displayInfos_ ? displayInfos_->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NRef<QDDisplayInfo> info = ncast<QDDisplayInfo>(displayInfos_->objectAtIndex(i));
        if (info && int64_t(info->displayId()) == id) return NRef<QDDisplayInfo>(info);
    }
    return nullptr;
}

int64_t QDRemoteConnectionQDP::indexOfDisplayId(int64_t id) {
    uint64_t count = displayInfos_ ? displayInfos_->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NRef<QDDisplayInfo> info = ncast<QDDisplayInfo>(displayInfos_->objectAtIndex(i));
        if (info && int64_t(info->displayId()) == id) return int64_t(i);
    }
    return -1;
}

NRef<QDRemoteDisplay> QDRemoteConnectionQDP::mainDisplay() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return mainDisplay_;
}

std::vector<NRef<QDRemoteDisplay>> QDRemoteConnectionQDP::additionalDisplays() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return otherDisplays_;
}

NRef<NBitmap> QDRemoteConnectionQDP::builtInCursorImage() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return builtInCursor_;
}

NIntPoint QDRemoteConnectionQDP::builtInCursorHotSpot() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return builtInHotSpot_;
}

// ---- display information ----

void QDRemoteConnectionQDP::didReceiveDisplayInfo(QDPVideoClient* client, NIntRect physical, NIntRect logical,
                                                  NArray* displays, bool hasCustom, uint32_t displayId) {
    if (!mainDisplay_ || mainDisplay_->videoClient.get() != client) {
        nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "msg from old %p video client, ignoring",
             client);
        return;
    }
    if (!renderer()) {
        NRef<MQDPRenderer> made = NClassFactory::shared()->createObjectAs<MQDPRenderer>(MQDPRenderer::kClass);
        if (!made)
            made = NRef<MQDPRenderer>(nnew<RFBFrameBufferHolder>().get());  // headless: the plain holder
        setRenderer(made.get());
        attachClipboardToRenderer();
    }
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug,
         "Got display info phys %d:%d %d:%d log %d:%d %d:%d hasCustom %d", int32_t(physical.origin.x),
         int32_t(physical.origin.y), int32_t(physical.size.width), int32_t(physical.size.height),
         int32_t(logical.origin.x), int32_t(logical.origin.y), int32_t(logical.size.width),
         int32_t(logical.size.height), hasCustom ? 1 : 0);
    if (physical.size.width == 0 || physical.size.height == 0) {
        nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "bad display info, failing");
        return reportError(NResultQDPBadDisplayInfo);
    }
    mainDisplayId_ = displayId;
    physicalRect_ = physical;
    logicalRect_ = logical;
    displayInfos_ = NRef<NArray>(displays);
    hasCustomSize_ = hasCustom;
    mainDisplay_->displayId = displayId;
    mainDisplay_->informationReceived = true;
    mainDisplay_->videoStarted = false;
    mainDisplay_->frameReceived = false;
    if (state_ == kStateStarted) {
        nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "di in clientstarted");
        displayInfoReceived_ = true;
        checkReady();
    } else if (state_ == kStateWaitFirstFrame) {
        nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "di in waitfirstframe");
        updateDisplayList();
        callbacks().settingsChanged.perform(Ref(this));
        startVideo();
    } else if (state_ == kStatePlaying || state_ == kStateRunning) {
        nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "di in playing or waitnextframe");
        updateDisplayList();
        callbacks().settingsChanged.perform(Ref(this));
        setState(kStatePlaying);
        startVideo();
    }
}

bool QDRemoteConnectionQDP::videoReadyToContinue() {
    return !videoInUse() || displayInfoReceived_;
}

// From readiness (state 5): the desktop size the user chooses, or the display list; then the prompt.
void QDRemoteConnectionQDP::prepareDisplays() {
    if (!videoInUse()) {
        preAuthNotify();
        if (!isPlayback()) startLiveSound();
        return;
    }
    if (cancelled_) return;
    if (!isPlayback() && (!client_ || client_->isCancelled())) return;  // playback has no handshake
    if (hasCustomSize_) {
        customSizeMode_ = true;
        if (!desktopSizeAsked_) {
            desktopSizeAsked_ = true;
            setState(kStateWaitDesktopSize);
            if (source_) source_->pause();
            desktopSizeRequestCallbacks().perform(NRef<MQDDesktopSize>(this));
        } else {
            preAuthNotify();
        }
    } else {
        updateDisplayList();
        preAuthNotify();
    }
    if (!isPlayback()) startLiveSound();
}

void QDRemoteConnectionQDP::setDesktopSize(int64_t width, int64_t height, double normalScale,
                                           double deviceScale) {
    NLockGuard guard(sessionLock_->recursiveLock());
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug,
         "desktop size %d:%d, normscale %f devscale %f", int32_t(width), int32_t(height), normalScale,
         deviceScale);
    if (cancelled_) return;
    if (source_) source_->resume();
    if (NRef<MQDPRenderer> shown = renderer()) shown->setDesktopRect(NIntRect{{0, 0}, {width, height}});
    preAuthNotify();
    wake_.signal();
}

// After continueWithInit: the video starts when the prompt was answered, and goes on after the
// first frame was validated.
void QDRemoteConnectionQDP::continueVideo(int32_t previousState) {
    if (!videoInUse()) return;
    if (previousState == kStateWaitAuth && state_ == kStateWaitFirstFrame &&
        mainDisplay_->informationReceived)
        startVideo();
    if (previousState == kStateValidating && state_ == kStateRunning) mainDisplay_->videoClient->resume();
}

void QDRemoteConnectionQDP::updateDisplayList() {
    NRef<NMutableArray> list = NMutableArray::array();
    NRef<NNumber> width = NNumber::numberWithLongLong(physicalRect_.size.width);
    NRef<NNumber> height = NNumber::numberWithLongLong(physicalRect_.size.height);
    for (int64_t whole : {kCombinedDisplay, kSplitDisplay}) {
        NRef<NNumber> id = NNumber::numberWithLongLong(whole);
        list->addObject(NDictionary::dictionaryWithObjectsAndKeys3(id.get(), NSTR("displayId"), width.get(),
                                                                   NSTR("width"), height.get(),
                                                                   NSTR("height"))
                            .get());
    }
    uint64_t count = displayInfos_ ? displayInfos_->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NRef<QDDisplayInfo> info = ncast<QDDisplayInfo>(displayInfos_->objectAtIndex(i));
        if (!info) continue;
        NRef<NMutableArray> modes = NMutableArray::array();
        NRef<NArray> infoModes = info->modes();
        for (uint64_t m = 0, n = infoModes ? infoModes->count() : 0; m < n; ++m) {
            NRef<QDDisplayMode> mode = ncast<QDDisplayMode>(infoModes->objectAtIndex(m));
            if (!mode) continue;
            const QDDisplayMode::Values& v = mode->values();
            modes->addObject(NDictionary::dictionaryWithObjectsAndKeys(
                                 NNumber::numberWithUnsignedInt(v.modeId).get(), NSTR("modeId"),
                                 NNumber::numberWithLongLong(v.physicalWidth).get(), NSTR("physicalWidth"),
                                 NNumber::numberWithLongLong(v.physicalHeight).get(), NSTR("physicalHeight"),
                                 NNumber::numberWithLongLong(v.logicalWidth).get(), NSTR("logicalWidth"),
                                 NNumber::numberWithLongLong(v.logicalHeight).get(), NSTR("logicalHeight"),
                                 NNumber::numberWithDouble(v.scale).get(), NSTR("scale"),
                                 NNumber::numberWithDouble(v.refreshRate).get(), NSTR("refreshRate"),
                                 NNumber::numberWithBool(v.interlaced).get(), NSTR("interlaced"))
                                 .get());
        }
        list->addObject(NDictionary::dictionaryWithObjectsAndKeys(
                            NNumber::numberWithUnsignedInt(info->displayId()).get(), NSTR("displayId"),
                            NNumber::numberWithLongLong(info->physicalFrame().size.width).get(),
                            NSTR("width"),
                            NNumber::numberWithLongLong(info->physicalFrame().size.height).get(),
                            NSTR("height"), modes.get(), NSTR("modes"))
                            .get());
    }
    qdpSettings_->setDisplayList(list.get());
    for (int64_t i = 0; i < kQDPDisplayModeKeyCount; ++i) {
        NRef<QDDisplayInfo> info =
            i < int64_t(count) ? ncast<QDDisplayInfo>(displayInfos_->objectAtIndex(uint64_t(i))) : nullptr;
        uint32_t mode = info && info->currentMode() ? info->currentModeId() : kQDPCombinedDisplayID;
        qdpSettings_->setDisplayModeIDForDisplay(i, mode);
    }
    int64_t configured = displayIdFromSetting(qdpSettings_->activeDisplayID());
    if (configured != kSplitDisplay && !displayInfoWithId(configured))
        qdpSettings_->setActiveDisplayID(kQDPCombinedDisplayID);
    reconfigureDisplays(isPlayback());
}

int64_t QDRemoteConnectionQDP::configuredMainDisplayId() {
    int64_t id = displayIdFromSetting(qdpSettings_ ? qdpSettings_->activeDisplayID() : kQDPCombinedDisplayID);
    if (id == kCombinedDisplay || id == kSplitDisplay) return id;
    return displayInfoWithId(id) ? id : kCombinedDisplay;
}

// One display fills the renderer: the one with the id, else the first.
void QDRemoteConnectionQDP::showSingleDisplay(int64_t id) {
    NRef<MQDPRenderer> shown = renderer();
    NRef<QDDisplayInfo> info = id >= 0 ? displayInfoWithId(id) : nullptr;
    if (id >= 0 && !info)
        nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug,
             "didn't find display %x, using first display", uint32_t(id));
    if (!info && displayInfos_ && displayInfos_->count() > 0)
        info = NRef<QDDisplayInfo>(ncast<QDDisplayInfo>(displayInfos_->objectAtIndex(0)));
    if (!info) return reportDesktopSize(logicalRect_.size);
    NIntRect rect{{0, 0}, info->logicalFrame().size};
    if (shown) shown->setDesktopRect(rect);
    mainDisplayId_ = info->displayId();
    mainDisplay_->displayId = mainDisplayId_;
    if (mainDisplay_->videoClient) mainDisplay_->videoClient->setLayerFrame(rect);
    reportDesktopSize(rect.size);
}

void QDRemoteConnectionQDP::reconfigureDisplays(bool playback) {
    if (playback) return reconfigurePlayback();
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "Reconfiguring displays");
    if (mainDisplay_->videoClient) mainDisplay_->videoClient->removeLayers();
    std::vector<NRef<QDRemoteDisplay>> others;
    others.swap(otherDisplays_);
    for (const NRef<QDRemoteDisplay>& display : others)
        if (display->videoClient) display->videoClient->stop();
    NRef<MQDPRenderer> shown = renderer();
    int64_t id = configuredMainDisplayId();
    uint64_t count = displayInfos_ ? displayInfos_->count() : 0;
    if (id >= 0 || count < 2) {
        if (shown) shown->setSingleSurface(true);
        return showSingleDisplay(id);
    }
    if (shown) shown->setSingleSurface(id == kCombinedDisplay);
    if (shown) shown->setDesktopRect(logicalRect_);
    NRef<QDDisplayInfo> own = displayInfoWithId(mainDisplayId_);
    if (own && mainDisplay_->videoClient) mainDisplay_->videoClient->setLayerFrame(own->logicalFrame());
    for (uint64_t i = 0; i < count; ++i) {
        NRef<QDDisplayInfo> info = ncast<QDDisplayInfo>(displayInfos_->objectAtIndex(i));
        if (info && int64_t(info->displayId()) != mainDisplayId_) addDisplayClient(info.get(), -1);
    }
    reportDesktopSize(logicalRect_.size);
}

void QDRemoteConnectionQDP::reconfigurePlayback() {
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "Reconfiguring displays (playback)");
    NRef<MQDPRenderer> shown = renderer();
    if (shown) shown->setSingleSurface(true);
    bool realOther = false;
    for (const NRef<QDRemoteDisplay>& display : otherDisplays_)
        realOther = realOther || display->displayId >= 0;
    if (!realOther) {
        nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "main display id %x",
             uint32_t(mainDisplayId_));
        return showSingleDisplay(configuredMainDisplayId());
    }
    if (shown) shown->setDesktopRect(logicalRect_);
    uint64_t count = displayInfos_ ? displayInfos_->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NRef<QDDisplayInfo> info = ncast<QDDisplayInfo>(displayInfos_->objectAtIndex(i));
        if (!info) continue;
        if (mainDisplay_->displayId == int64_t(info->displayId()) && mainDisplay_->videoClient)
            mainDisplay_->videoClient->setLayerFrame(info->logicalFrame());
        for (const NRef<QDRemoteDisplay>& display : otherDisplays_)
            if (display->displayId == int64_t(info->displayId()) && display->videoClient)
                display->videoClient->setLayerFrame(info->logicalFrame());
    }
    reportDesktopSize(logicalRect_.size);
}

// The first configuration is only recorded; later changes of the shown size are reported.
void QDRemoteConnectionQDP::reportDesktopSize(NIntSize shown) {
    bool recorded = lastDesktopSize_.width != 0 || lastDesktopSize_.height != 0;
    bool changed = shown.width != lastDesktopSize_.width || shown.height != lastDesktopSize_.height;
    if (recorded && (shown.width != 0 || shown.height != 0) && changed)
        callbacks().sizeChanged.perform(Ref(this), int32_t(shown.width), int32_t(shown.height));
    lastDesktopSize_ = shown;
}

// ---- starting the video ----

int64_t QDRemoteConnectionQDP::qualityLevel() {
    NRef<NObject> value = qdpSettings_->objectForKey(kQDPKeyQualityLevel);
    NString* level = ncast<NString>(value.get());
    if (level && level->isEqual(kQDPQualitySmooth)) return 0;
    if (level && level->isEqual(kQDPQualitySharp)) return 2;
    return 1;
}

// The physical size asked of the server: the display's own, or less when scaling is on and the view
// shows the display smaller than its pixels (with some headroom).
NIntSize QDRemoteConnectionQDP::requestedSize(QDDisplayInfo* info, bool main) {
    NIntSize physical = info->physicalFrame().size;
    if (!qdpSettings_->boolForKey(kQDPKeyEnableScaling) || physical.width <= 0 || physical.height <= 0)
        return physical;
    auto stored = serverScales_.find(int64_t(info->displayId()));
    double scale = stored == serverScales_.end() ? 1.0 : stored->second;
    float t =
        float(double(info->logicalFrame().size.width) * scale * kScaleHeadroom / double(physical.width));
    if (t >= 1.0f) return physical;
    int64_t width = int64_t(double(physical.width) * double(t));
    if (!main) return NIntSize{width, int64_t(double(physical.height) * double(t))};
    width += width & 1;
    return NIntSize{width, width * physical.height / physical.width};
}

void QDRemoteConnectionQDP::startVideo() {
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "starting video");
    QDPVideoClient* client = mainDisplay_->videoClient.get();
    if (!client) return;
    int64_t quality = qualityLevel();
    mainDisplay_->videoStarted = true;
    NRef<MQDPRenderer> shown = renderer();
    RFBFramebuffer* frameBuffer = mainDisplay_->frameBuffer.get();
    if (isPlayback()) (void)client->setVideoDestination(frameBuffer, shown.get());  // always 0
    int64_t index = indexOfDisplayId(mainDisplayId_);
    if (customSizeMode_) {
        NIntRect desktop = shown ? intRect(shown->desktopRect()) : logicalRect_;
        (void)client->sendStartVideo(frameBuffer, uint32_t(mainDisplayId_), index, desktop, desktop.size,
                                     quality,
                                     shown.get());  // always 0
    } else if (NRef<QDDisplayInfo> info = displayInfoWithId(mainDisplayId_)) {
        NIntSize size = requestedSize(info.get(), true);
        nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug,
             "resulting physical %d:%d for main display", int32_t(size.width), int32_t(size.height));
        (void)client->sendStartVideo(frameBuffer, uint32_t(mainDisplayId_), index, info->logicalFrame(), size,
                                     quality, shown.get());  // always 0
    } else {
        (void)client->sendStartVideo(frameBuffer, uint32_t(mainDisplayId_), index, logicalRect_,
                                     physicalRect_.size, quality, shown.get());  // always 0
    }
    for (const NRef<QDRemoteDisplay>& display : otherDisplays_)
        display->videoStarted = display->frameReceived = false;
    startOtherVideo();
    if (inputClient_)
        (void)inputClient_->sendSetDisplay(uint32_t(mainDisplayId_));  // the input's own failure
}

void QDRemoteConnectionQDP::startOtherVideo() {
    NRef<MQDPRenderer> shown = renderer();
    int64_t quality = qualityLevel();
    for (const NRef<QDRemoteDisplay>& display : otherDisplays_) {
        if (!display->informationReceived || display->videoStarted || !display->videoClient) continue;
        display->videoStarted = true;
        if (isPlayback()) {
            (void)display->videoClient->setVideoDestination(display->frameBuffer.get(),
                                                            shown.get());  // always 0
            continue;
        }
        NRef<QDDisplayInfo> info = displayInfoWithId(display->displayId);
        if (!info) continue;
        NIntSize size = customSizeMode_ ? info->physicalFrame().size : requestedSize(info.get(), false);
        nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "resulting physical %d:%d for display %d",
             int32_t(size.width), int32_t(size.height), int32_t(display->displayId));
        (void)display->videoClient->sendStartVideo(display->frameBuffer.get(), uint32_t(display->displayId),
                                                   indexOfDisplayId(display->displayId), info->logicalFrame(),
                                                   size, quality, shown.get());  // always 0
    }
}

void QDRemoteConnectionQDP::didReceiveDisplayInfoOther(QDPVideoClient* client) {
    NRef<QDRemoteDisplay> display = displayOfClient(client);
    if (!display || display->main) return;
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "didReceiveDisplayInfoOther for display %x",
         uint32_t(display->displayId));
    display->informationReceived = true;
    display->frameReceived = false;
    startOtherVideo();
}

// A new stream format: the layout for a custom size, the frame buffer's scale, then the client goes on.
void QDRemoteConnectionQDP::didReceiveMediaType(QDPVideoClient* client, NMediaType* type) {
    NRef<QDRemoteDisplay> display = displayOfClient(client);
    if (!display || !display->videoClient) return;
    int64_t width = type ? type->integerForKey(kNMediaTypeWidth) : 0;
    int64_t height = type ? type->integerForKey(kNMediaTypeHeight) : 0;
    NRef<MQDPRenderer> shown = renderer();
    if (qdpVideoSizeAllowed(width, height) && shown) {
        if (hasCustomSize_) {
            NIntRect rect{{0, 0}, {width, height}};
            shown->setDesktopRect(rect);
            if (mainDisplay_->videoClient) mainDisplay_->videoClient->setLayerFrame(rect);
        }
        double desktopWidth = shown->desktopRect().size.width;
        double scale = desktopWidth > 0 ? double(width) / desktopWidth : 1.0;
        display->frameBuffer->setScale(scale > 1.0 ? 1.0 : scale);
        (void)shown->prepareLayer();  // a view that cannot be made shows nothing; the stream goes on
    } else if (!qdpVideoSizeAllowed(width, height)) {
        nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "media type size %lld:%lld refused",
             (long long)width, (long long)height);
    }
    display->videoClient->resume();
}

void QDRemoteConnectionQDP::didReceiveNewFrame(QDPVideoClient* client) {
    NRef<QDRemoteDisplay> display = displayOfClient(client);
    if (!display || !display->main) return;
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "didReceiveNewFrame for main display %x",
         uint32_t(display->displayId));
    if (lockPending_) {
        nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "we have pending screen lock, applying");
        lockPending_ = false;
        if (lockAvailable_)
            (void)setScreenLocked(lockRequested_, lockMessage_.get());  // its status is the lock's
    }
    display->frameReceived = true;
    dropSavedLayers();
    firstFrameEver_ = true;
    if (state_ == kStateWaitFirstFrame) {
        if (reconnecting_) {
            nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "did finish reconnect cb");
            // A recording's clock, paused at the reconnect, runs again with the first frame.
            resumeRecorderClock();
            callbacks().reconnectFinished.perform(Ref(this));
            reconnecting_ = false;
            reconnectCount_ = 0;
        }
        if (postponedSettings_ || postponedScales_) {
            nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "we have pending settings, applying");
            applyPostponedSettings();  // the scales among them restart the video when they must
        }
        if (source_) source_->pause();
        setState(kStateValidating);
        callbacks().validated.perform(Ref(this));
    } else if (state_ == kStatePlaying || state_ == kStateRunning) {
        nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "didReceiveNewFrame");
        client->resume();
    }
}

void QDRemoteConnectionQDP::didReceiveNewFrameOther(QDPVideoClient* client) {
    NRef<QDRemoteDisplay> display = displayOfClient(client);
    if (!display || display->main) return;
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "didReceiveNewFrame for display %x",
         uint32_t(display->displayId));
    display->frameReceived = true;
    client->resume();
}

void QDRemoteConnectionQDP::didReceiveRecordedStartVideo(QDPVideoClient* client, uint32_t displayId) {
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "got recorded startvideo for display %x",
         displayId);
    NRef<QDRemoteDisplay> display = displayOfClient(client);
    if (!display) {
        nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug,
             "display with video client not found, ignoring start video");
        return;
    }
    display->displayId = displayId;
    if (NRef<QDDisplayInfo> info = displayInfoWithId(displayId)) client->setLayerFrame(info->logicalFrame());
    client->resume();
    reconfigureDisplays(true);
}

// ---- view and scale ----

void QDRemoteConnectionQDP::viewResizeableChanged(bool resizeable) {
    viewResizeable_ = resizeable;
    if (resizeable) (void)qdpSettings_->setBoolForKey(true, kQDPKeyIsViewResizeable);  // kept in memory
    callbacks().settingsChanged.perform(Ref(this));
}

bool QDRemoteConnectionQDP::isViewResizeable() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return viewResizeable_;
}

NIntSize QDRemoteConnectionQDP::adjustedViewSize(NIntSize proposed) {
    return proposed;
}

void QDRemoteConnectionQDP::setViewSize(int64_t width, int64_t height) {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (!viewResizeable_) return;
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "setSize %d:%d", int32_t(width),
         int32_t(height));
    if (state_ == kStateRunning && mainDisplay_->videoClient)
        mainDisplay_->videoClient->sendScreenSize(width, height);
}

bool QDRemoteConnectionQDP::setServerScaleForDisplay(double scale, int64_t displayId) {
    NLockGuard guard(sessionLock_->recursiveLock());
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "set server scale %f for display %d", scale,
         int32_t(displayId));
    auto stored = serverScales_.find(displayId);
    double before = stored == serverScales_.end() ? 1.0 : stored->second;
    if (scale < before && before - scale < kLittleScaleChange) {
        nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug,
             "little scale change %f for display %d, ignoring", scale, int32_t(displayId));
        return false;
    }
    if (std::fabs(scale - before) <= kScaleEpsilon) return false;
    serverScales_[displayId] = scale;
    return qdpSettings_ && qdpSettings_->boolForKey(kQDPKeyEnableScaling) && state_ > kStateWaitFirstFrame &&
           !cancelled_ && !reconnecting_;
}

void QDRemoteConnectionQDP::saveLayers() {
    if (savedLayers_) return;
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "saving layers");
    savedLayers_ = NMutableArray::array();
    if (mainDisplay_->videoClient)
        if (NRef<NObject> layer = mainDisplay_->videoClient->takeLayer())
            savedLayers_->addObject(layer.get());
    for (const NRef<QDRemoteDisplay>& display : otherDisplays_)
        if (display->videoClient)
            if (NRef<NObject> layer = display->videoClient->takeLayer()) savedLayers_->addObject(layer.get());
}

void QDRemoteConnectionQDP::dropSavedLayers() {
    NRef<MQDPRenderer> shown = renderer();
    if (shown && savedLayers_) {
        nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug, "dropping saved layers");
        for (uint64_t i = 0; i < savedLayers_->count(); ++i)
            shown->removeLayer(ncast<NObject>(savedLayers_->objectAtIndex(i)).get());
    }
    savedLayers_ = nullptr;
}

// ---- the remote screen lock ----

bool QDRemoteConnectionQDP::lockScreenSupported() {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (state_ < kStateReady || !mainDisplay_->videoClient) return false;
    for (int64_t feature : mainDisplay_->videoClient->serverFeatures())
        if (feature == kQDPVideoFeatureLockScreen) return true;
    return false;
}

bool QDRemoteConnectionQDP::isLockScreenAvailable() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return lockAvailable_;
}

bool QDRemoteConnectionQDP::isScreenLocked() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return locked_;
}

NResult QDRemoteConnectionQDP::setScreenLocked(bool locked, NObject* message) {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (state_ >= kStateReady && mainDisplay_->videoClient) {
        lockMessage_ = NRef<NObject>(message);
        lockAvailable_ = false;
        return mainDisplay_->videoClient->sendLockScreen(locked, ncast<NString>(message));
    }
    lockRequested_ = locked;
    lockMessage_ = NRef<NObject>(message);
    lockPending_ = true;
    lockAvailable_ = false;
    return NResultFail;
}

void QDRemoteConnectionQDP::lockScreenStatusChanged(bool locked, bool available) {
    lockAvailable_ = available;
    if (lockPending_) return;
    nlog(kQDRemoteConnectionQDPVideoTag, this, kNLogLevelDebug,
         "update lock screen status: locked %d, avail %d.", locked ? 1 : 0, available ? 1 : 0);
    locked_ = locked;
    lockStateCallbacks().perform(Ref(this), locked);
}

#undef kQDPKeyIsViewResizeable
