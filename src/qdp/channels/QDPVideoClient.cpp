#include "qdp/channels/QDPVideoClient.h"

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/core/NClock.h"
#include "foundation/io/NBinaryEncoder.h"
#include "foundation/thread/NThread.h"
#include "media/screencodecs/QDPNVSDecoder.h"
#include "media/transforms/NMediaTransform.h"
#include "qdp/QDPRecording.h"
#include "qdp/channels/QDPVideoOut.h"
#include "renderer_api/MQDPRenderer.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "settings/QDPSettings.h"

namespace {

constexpr char kQDPVideoClientTag[] = "QDPVideoClient";

}  // namespace

void* QDPVideoClientStreamInfo::cast(const char* token) {
    N_CAST_AS(QDPVideoClientStreamInfo)
    return NObject::cast(token);
}

QDPVideoClient::QDPVideoClient(bool hardwareDecodingOff, bool hevcOff, bool additionalDisplay,
                               QDPRecording* recorder)
    : factory_(NClassFactory::shared()),
      hardwareOff_(hardwareDecodingOff),
      additionalDisplay_(additionalDisplay),
      hevcOff_(hevcOff),
      recorder_(recorder) {}

QDPVideoClient::~QDPVideoClient() {
    nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "dtor.");
}

void* QDPVideoClient::cast(const char* token) {
    N_CAST_AS(QDPVideoClient)
    return QDPClientModule::cast(token);
}

void QDPVideoClient::setDecoderFactory(NClassFactory* factory) {
    NLockGuard guard(lock_);
    factory_ = factory ? NRef<NClassFactory>(factory) : NClassFactory::shared();
}

bool QDPVideoClient::settingFlag(NString* key, bool fallback) {
    return settings_ ? settings_->boolForKey(key) : fallback;
}

// ---- starting and stopping ----

NResult QDPVideoClient::start(QDPTransportSrc* source, QDPTransportDest* destination,
                              RFBServerSettings* settings) {
    NLockGuard guard(lock_);
    nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "starting video client");
    settings_ = NRef<RFBServerSettings>(settings);
    NRef<NData> name = NData::dataWithBytes(kQDPChannelNameVideo, sizeof(kQDPChannelNameVideo) - 1);
    int64_t channel = -1;
    NResult r = openChannel(source, destination, name.get(), &channel);
    if (r.failed()) return r;
    if (recorder_) return recorder_->recordChannelOpen(channel, name.get());
    return NResultOK;
}

NResult QDPVideoClient::startRecorded(QDPTransportSrc* source, int64_t channel, bool answeredByReader) {
    NLockGuard guard(lock_);
    nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "starting recorded video chan %d", int32_t(channel));
    recorded_ = true;
    answeredByReader_ = answeredByReader;
    setChannelId(channel);
    NRef<NData> name = NData::dataWithBytes(kQDPChannelNameVideo, sizeof(kQDPChannelNameVideo) - 1);
    if (!source) return NResultInvalidArguments;
    recordedSource_ = NRef<QDPTransportSrc>(source);
    source->addChannelHandler(channel, this, name.get());
    return NResultOK;
}

void QDPVideoClient::channelDidOpen(QDPTransportDest* destination, int64_t channel, int64_t status) {
    NLockGuard guard(lock_);
    nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "video dest %p", destination);
    if (status < 0) {
        nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "video open failed");
        callUnlocked([&] { errorCallbacks.perform(this, int32_t(status), nullptr); });
        return;
    }
    (void)takeOutputStream(destination, channel);  // without one the sends below answer "not ready"
    nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "video opened");
    QDPVideoMessageClientHello hello(kQDPVideoProtocolVersion);
    (void)sendMessage(&hello);  // send failures are not detected here
}

void QDPVideoClient::channelDidClose() {
    errorCallbacks.perform(this, NResultEOF.code(), nullptr);
}

void QDPVideoClient::stop() {
    NLockGuard guard(lock_);
    if (stopped_) return;
    nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "stop");
    stopped_ = true;
    dropLayers();
    if (recorder_) (void)recorder_->recordChannelClose(channelId());  // the recording's own failure
    if (destination()) {
        (void)closeChannel(channelId());  // always 0
    } else if (recordedSource_) {
        recordedSource_->removeChannelHandler(channelId());
    }
    NRef<NThread> pipeline = pipeline_;
    if (pipeline) {
        pipeline->cancel();
        wakePending_ = true;
        destinationReady_ = true;
        wakeEvent_.signal();
        destinationEvent_.signal();
        frameConsumedEvent_.signal();
        if (pipeline.get() != NThread::currentThreadNoRetain()) {
            lock_.unlock();
            pipeline->join();
            lock_.lock();
        }
        pipeline_ = nullptr;
    }
    queue_.clear();
    nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "stopped");
}

void QDPVideoClient::finishRecordedMessages() {
    NLockGuard guard(lock_);
    if (!recorded_ || !pipeline_ || pipeline_.get() == NThread::currentThreadNoRetain()) return;
    draining_ = true;
    destinationEvent_.signal();
    while (!queue_.empty() && !stopped_ && !pipelineEnded_)
        (void)frameConsumedEvent_.waitWithTimeout(lock_, -1.0);
}

bool QDPVideoClient::isStopped() {
    NLockGuard guard(lock_);
    return stopped_;
}

// ---- sending ----

NResult QDPVideoClient::sendMessage(QDPVideoMessage* message) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    NResult r = message->encode(encoder.get());
    if (r.failed()) return r;
    return sendMessageData(encoder->bytes(), encoder->length());
}

void QDPVideoClient::recordMessage(QDPVideoMessage* message) {
    if (!recorder_) return;
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    if (message->encode(encoder.get()).failed()) return;
    (void)recorder_->recordChannelData(channelId(), encoder->bytes(), encoder->length());  // best effort
}

std::vector<int64_t> QDPVideoClient::codecList(const QDPVideoDecoderInfo& info) {
    std::vector<int64_t> codecs;
    if (info.h264MaxWidth > 0 && settingFlag(kQDPKeyEnableH264, true)) codecs.push_back(kQDPVideoCodecH264);
    if (info.hevcMaxWidth > 0 && settingFlag(kQDPKeyEnableHEVC, true)) codecs.push_back(kQDPVideoCodecHEVC);
    codecs.push_back(kQDPVideoCodecNVS);
    return codecs;
}

NResult QDPVideoClient::sendClientInfo() {
    QDPVideoDecoderInfo info = calculateDecoderInfo();
    std::vector<int64_t> restrictions;
    if (settingFlag(kQDPKeyDisableH264HWEnc, false))
        restrictions.push_back(kQDPVideoRestrictionNoHardwareH264);
    if (settingFlag(kQDPKeyDisableHEVCHWEnc, false))
        restrictions.push_back(kQDPVideoRestrictionNoHardwareHEVC);
    if (additionalDisplay_) restrictions.push_back(kQDPVideoRestrictionAdditionalDisplay);
    nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "max h264 res %d:%d", info.h264MaxWidth,
         info.h264MaxHeight);
    nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "max HEVC res %d:%d", info.hevcMaxWidth,
         info.hevcMaxHeight);
    QDPVideoMessageClientInfo message(codecList(info), info, restrictions, kQDPVideoCursorCacheSize);
    return sendMessage(&message);
}

NResult QDPVideoClient::sendStartVideo(RFBFramebuffer* frameBuffer, uint32_t displayId, int64_t displayIndex,
                                       NIntRect logicalRect, NIntSize physicalSize, int64_t qualityLevel,
                                       MQDPRenderer* renderer) {
    NLockGuard guard(lock_);
    nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "sending startvideo lgl %d:%d phys %d:%d display %x",
         int32_t(logicalRect.size.width), int32_t(logicalRect.size.height), int32_t(physicalSize.width),
         int32_t(physicalSize.height), displayId);
    if (!renderer_ && renderer) {
        renderer_ = NRef<MQDPRenderer>(renderer);
        videoOut_ = nnew<QDPVideoOut>();
    }
    frameBuffer_ = NRef<RFBFramebuffer>(frameBuffer);
    displayIndex_ = displayIndex;
    displayId_ = displayId;
    QDPVideoDecoderInfo info = calculateDecoderInfo();
    startVideo_ = nnew<QDPVideoMessageStartVideo>(displayId, logicalRect, physicalSize, qualityLevel,
                                                  codecList(info), info);
    (void)sendMessage(startVideo_.get());  // send failures are not detected here
    recordMessage(startVideo_.get());
    destinationReady_ = true;
    destinationEvent_.signal();
    return NResultOK;
}

NResult QDPVideoClient::setVideoDestination(RFBFramebuffer* frameBuffer, MQDPRenderer* renderer) {
    NLockGuard guard(lock_);
    if (!renderer_ && renderer) {
        renderer_ = NRef<MQDPRenderer>(renderer);
        videoOut_ = nnew<QDPVideoOut>();
    }
    frameBuffer_ = NRef<RFBFramebuffer>(frameBuffer);
    destinationReady_ = true;
    destinationEvent_.signal();
    return NResultOK;
}

void QDPVideoClient::resume() {
    NLockGuard guard(lock_);
    destinationReady_ = true;
    destinationEvent_.signal();
}

void QDPVideoClient::setLayerFrame(NIntRect frame) {
    NLockGuard guard(lock_);
    layerFrame_ = frame;
    ++layerFrameChanges_;
    applyLayerFrame();
}

void QDPVideoClient::applyLayerFrame() {
    for (;;) {
        const NIntRect frame = layerFrame_;
        const uint64_t changes = layerFrameChanges_;
        NRef<MQDPVideoLayer> video = videoLayer_;
        NRef<MQDPFrameBufferLayer> buffer = frameBufferLayer_;
        if (!video && !buffer) return;
        callUnlocked([&] {
            if (video) video->setDisplayRect(frame);
            if (buffer) buffer->setDisplayRect(frame);
        });
        // Another thread's frame, or a layer that came meanwhile, may have been set before this one.
        if (changes == layerFrameChanges_ && video == videoLayer_ && buffer == frameBufferLayer_) return;
    }
}

void QDPVideoClient::recordPointerPosition(NPoint point) {
    NLockGuard guard(lock_);
    if (!recorder_) return;
    QDPVideoMessageCursorLocation location(point);
    recordMessage(&location);
}

void QDPVideoClient::sendScreenSize(int64_t width, int64_t height) {
    NLockGuard guard(lock_);
    QDPVideoSetScreenSize message(NIntSize{width, height});
    (void)sendMessage(&message);  // send failures are not detected here
}

std::vector<int64_t> QDPVideoClient::serverCodecs() {
    NLockGuard guard(lock_);
    return serverInfoReceived_ ? serverInfo_.codecs : std::vector<int64_t>{};
}

std::vector<int64_t> QDPVideoClient::serverFeatures() {
    NLockGuard guard(lock_);
    return serverInfoReceived_ ? serverInfo_.serverFeatures : std::vector<int64_t>{};
}

QDPVideoFrameRecord QDPVideoClient::frameStatistics() {
    NLockGuard guard(lock_);
    return lastFrame_;
}

NRef<NString> QDPVideoClient::decoderName() {
    NLockGuard guard(lock_);
    if (stream_ && stream_->videoDecoder) return stream_->videoDecoder->codecName();
    QDPNVSDecoder* own = stream_ ? ncast<QDPNVSDecoder>(stream_->ownDecoder.get()) : nullptr;
    return own ? own->codecName() : nullptr;
}

double QDPVideoClient::framesPerSecond() {
    NLockGuard guard(lock_);
    return framesPerSecond_;
}

uint64_t QDPVideoClient::framesHandled() {
    NLockGuard guard(lock_);
    return framesHandled_;
}

NResult QDPVideoClient::sendLockScreen(bool lock, NString* message) {
    NLockGuard guard(lock_);
    nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "Sending lock %d screen message", lock ? 1 : 0);
    QDPVideoLockScreen request(lock, message);
    (void)sendMessage(&request);  // send failures are not detected here
    return NResultOK;
}

NResult QDPVideoClient::setDisplayMode(uint32_t displayId, uint32_t modeId) {
    NLockGuard guard(lock_);
    nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "setDisplayMode %x", modeId);
    QDPVideoMessageSetDisplayMode request(displayId, modeId);
    (void)sendMessage(&request);  // send failures are not detected here
    return NResultOK;
}

NIntSize QDPVideoClient::layerSize() {
    NRef<MQDPVideoLayer> video;
    NRef<MQDPFrameBufferLayer> buffer;
    {
        NLockGuard guard(lock_);
        video = videoLayer_;
        buffer = frameBufferLayer_;
    }
    if (video) return video->displayRect().size;
    if (buffer) return buffer->displayRect().size;
    return NIntSize{0, 0};
}

NRef<NObject> QDPVideoClient::takeLayer() {
    NLockGuard guard(lock_);
    NRef<NObject> layer;
    if (videoLayer_) {
        layer = NRef<NObject>(videoLayer_->self());
        if (videoOut_) videoOut_->setLayer(nullptr);
        videoLayer_ = nullptr;
    } else if (frameBufferLayer_) {
        layer = NRef<NObject>(frameBufferLayer_->self());
        frameBufferLayer_ = nullptr;
    }
    return layer;
}

void QDPVideoClient::removeLayers() {
    NLockGuard guard(lock_);
    dropLayers();
}

void QDPVideoClient::dropLayers() {
    NRef<MQDPRenderer> renderer = renderer_;
    NRef<NObject> video = videoLayer_ ? NRef<NObject>(videoLayer_->self()) : nullptr;
    NRef<NObject> buffer = frameBufferLayer_ ? NRef<NObject>(frameBufferLayer_->self()) : nullptr;
    if (videoOut_) videoOut_->setLayer(nullptr);
    videoLayer_ = nullptr;
    frameBufferLayer_ = nullptr;
    ++layerRemovals_;
    if (!renderer || (!video && !buffer)) return;
    callUnlocked([&] {
        if (video) renderer->removeLayer(video.get());
        if (buffer) renderer->removeLayer(buffer.get());
    });
}

NRef<QDPVideoMessageStartVideo> QDPVideoClient::currentStartVideo() {
    NLockGuard guard(lock_);
    return startVideo_;
}

NRef<NObject> QDPVideoClient::currentLayer() {
    NLockGuard guard(lock_);
    if (videoLayer_) return NRef<NObject>(videoLayer_->self());
    return frameBufferLayer_ ? NRef<NObject>(frameBufferLayer_->self()) : nullptr;
}

bool QDPVideoClient::hevcOff() {
    NLockGuard guard(lock_);
    return hevcOff_;
}

bool QDPVideoClient::h264LimitedTo1080p() {
    NLockGuard guard(lock_);
    return h264Limited_;
}

NRef<NMediaTransform> QDPVideoClient::currentVideoDecoder() {
    NLockGuard guard(lock_);
    return stream_ ? stream_->videoDecoder : nullptr;
}

NRef<NObject> QDPVideoClient::currentOwnDecoder() {
    NLockGuard guard(lock_);
    return stream_ ? stream_->ownDecoder : nullptr;
}

// ---- receiving ----

NResult QDPVideoClient::handleMessage(const uint8_t* bytes, uint64_t length) {
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
    uint8_t type = 0;
    NResult r = qdpReadMessageType(bytes, length, decoder.get(), &type);
    if (r.failed()) return r;
    if (recorder_) (void)recorder_->recordChannelData(channelId(), bytes, length);  // best effort
    if (stopped_) return NResultOK;
    switch (type) {
        case kQDPVideoServerInfo: {
            nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "QDPVideo_ServerInfo");
            NRef<QDPVideoMessage> message;
            r = qdpDecodeVideoMessage(bytes, length, &type, &message);
            if (r.failed()) return r;
            QDPVideoMessageServerInfo* info = ncast<QDPVideoMessageServerInfo>(message.get());
            serverInfo_.serverParameter = info->serverParameter;
            serverInfo_.codecs = info->codecs;
            serverInfo_.serverFeatures = info->serverFeatures;
            serverInfo_.additionalServerList = info->additionalServerList;
            serverInfoReceived_ = true;
            if (!recorded_) (void)sendClientInfo();  // send failures are not detected here
            return NResultOK;
        }
        case kQDPVideoIgnored:
            return NResultOK;
        case kQDPVideoDisplayInfo:
        case kQDPVideoStartVideo:
        case kQDPVideoMediaType:
        case kQDPVideoFrameData:
        case kQDPVideoError:
        case kQDPVideoLockScreenStatus:
        case kQDPVideoCursorLocation:
        case kQDPVideoNewCursorImage:
        case kQDPVideoUseCachedCursor:
        case kQDPVideoCursorVisibility:
        case kQDPVideoBeep:
        case kQDPVideoStateChange:
            return queueMessage(type, bytes, length);
        default:
            nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "unknown message %d, ignoring", type);
            return NResultOK;
    }
}

NResult QDPVideoClient::queueMessage(uint8_t type, const uint8_t* bytes, uint64_t length) {
    if (type == kQDPVideoDisplayInfo) nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "QDPVideo_DisplayInfo");
    if (type == kQDPVideoStartVideo) nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "start video");
    if (type == kQDPVideoMediaType) nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "QDPVideo_MediaType");
    if (type == kQDPVideoBeep) nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "beep");
    if (type == kQDPVideoStateChange) nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "state change");
    int64_t arrival = NClock::monotonicMicroseconds();
    NRef<QDPVideoMessage> message;
    uint8_t decodedType = 0;
    NResult r = qdpDecodeVideoMessage(bytes, length, &decodedType, &message);
    if (r.failed()) return r;
    if (QDPVideoMessageFrameData* frame = ncast<QDPVideoMessageFrameData>(message.get())) {
        QDPVideoFrameRecord record;
        record.captureDelay = frame->captureDelay;
        record.encodingDelay = frame->encodingDelay;
        record.frameStatistic = frame->frameStatistic;
        record.hasQuality = frame->hasQuality;
        record.quality = frame->quality;
        record.hasRate = frame->hasRate;
        record.rate = frame->rate;
        record.encoderName = frame->encoderName;
        record.encoderFrameDelay = frame->encoderFrameDelay;
        record.inputName = frame->inName;
        record.debugInfo = frame->debugInfo();
        record.arrivalTime = arrival;
        record.orientation = int32_t(frame->orientation());
        if (!recorded_ && pendingFrames() >= kQDPVideoMaxQueuedFrames) dropOldestFrame();
        frameRecords_.push_back(record);
    }
    enqueue(message.get());
    if (type == kQDPVideoDisplayInfo && !pipeline_) startPipeline();
    // A recorded frame waits until the pipeline took the one before (playback is paced by its clock,
    // never by dropping), unless the pipeline itself waits for an answer this thread gives, or there is
    // no pipeline taking frames (none yet, or it ended).
    if (type == kQDPVideoFrameData && recorded_) {
        while (pipeline_ && frameRecords_.size() > 1 && !stopped_ && !waitsForReaderAnswer() &&
               !pipelineEnded_)
            (void)frameConsumedEvent_.waitWithTimeout(lock_, -1.0);
    }
    return NResultOK;
}

void QDPVideoClient::enqueue(QDPVideoMessage* message) {
    queue_.push_back(NRef<QDPVideoMessage>(message));
    wakePending_ = true;
    wakeEvent_.signal();
}

size_t QDPVideoClient::pendingFrames() {
    return frameRecords_.size();
}

// The live queue is bounded: the oldest frame still waiting (not the one the pipeline handles) goes,
// acknowledged when it asked for it so the server's pacing goes on.
void QDPVideoClient::dropOldestFrame() {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        QDPVideoMessageFrameData* frame = ncast<QDPVideoMessageFrameData>(it->get());
        if (!frame || it->get() == handling_.get() || frameRecords_.empty()) continue;
        nlog(kQDPVideoClientTag, this, kNLogLevelDebug, "queue full, dropping oldest frame");
        QDPVideoFrameRecord record = frameRecords_.front();
        frameRecords_.pop_front();
        acknowledge(frame, record);
        queue_.erase(it);
        return;
    }
}

void QDPVideoClient::startPipeline() {
    NRef<NVoidSelector> body = NSelectorWithTarget::initWithFunctionAndArguments(
        this, &QDPVideoClient::pipelineMain, NRef<QDPVideoClient>(this));
    pipeline_ = NThread::threadWithSelector(body.get(), "QDPVideoClient", true);
    if (pipeline_) pipeline_->start();
}
