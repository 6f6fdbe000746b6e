// The pipeline thread of the VIDEO client: decoder information, decoder choice, the fallbacks, the
// layers, and the handling of every queued message.
#include <algorithm>

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/core/NClock.h"
#include "foundation/thread/NThread.h"
#include "media/gpu/MVideoRenderDevice.h"
#include "media/gpu/NMediaSampleBufferD3D11.h"
#include "media/screencodecs/QDPNVSDecoder.h"
#include "media/transforms/NMediaTransform.h"
#include "qdp/QDPClock.h"
#include "qdp/channels/QDPVideoClient.h"
#include "qdp/channels/QDPVideoOut.h"
#include "renderer_api/MQDPRenderer.h"
#include "renderer_api/MQDPVideoLayerSource.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "settings/QDPSettings.h"

namespace {

constexpr char kQDPVideoClientPipelineTag[] = "QDPVideoClient";
constexpr int64_t kRatePeriod = 1000000;  // microseconds between frame-rate figures
constexpr int64_t kLimitedWidth = 1920, kLimitedHeight = 1080;

int32_t clampTo32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

bool qdpVideoSizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kQDPVideoMaxSide && height <= kQDPVideoMaxSide;
}

// ---- decoder information ----

QDPVideoDecoderInfo QDPVideoClient::calculateDecoderInfo() {
    nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "calculating decoder info");
    QDPVideoDecoderInfo info;
    int64_t bestH264 = 0, bestHEVC = 0;
    int32_t count = factory_->implementationCount(NVideoDecoder::kClass);
    for (int32_t i = 0; i < count; ++i) {
        NRef<NObject> decoder = factory_->createObject(NVideoDecoder::kClass, i);
        int32_t profile = 0, level = 0;
        int64_t width = 0, height = 0, capacity = 0;
        if (MH264DecoderParams* h264 = ncast<MH264DecoderParams>(decoder.get())) {
            if (h264->profileLevel(&profile, &level).failed()) profile = level = 0;
            (void)h264->maxResolution(&width, &height);  // 0 x 0 when it does not say
            (void)h264->maxMacroblocks(&capacity);       // 0 when it does not say
            if (capacity > bestH264) {
                bestH264 = capacity;
                info.h264Profile = profile, info.h264Level = level;
                info.h264MaxWidth = clampTo32(width), info.h264MaxHeight = clampTo32(height);
                info.h264Capacity = clampTo32(capacity);
            }
        } else if (MHEVCDecoderParams* hevc = ncast<MHEVCDecoderParams>(decoder.get())) {
            if (hevcOff_ || !hevc->isHEVCAvailable() || recorder_) continue;
            if (hevc->profileLevel(&profile, &level).failed()) profile = level = 0;
            (void)hevc->maxResolution(&width, &height);  // 0 x 0 when it does not say
            (void)hevc->maxMacroblocks(&capacity);       // 0 when it does not say
            if (capacity > bestHEVC) {
                bestHEVC = capacity;
                info.hevcProfile = profile, info.hevcLevel = level;
                info.hevcMaxWidth = clampTo32(width), info.hevcMaxHeight = clampTo32(height);
                info.hevcCapacity = clampTo32(capacity);
            }
        }
    }
    if (h264Limited_ && info.h264MaxWidth > kLimitedWidth) {
        nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "forcing max H.264 width to 1920");
        info.h264MaxWidth = kLimitedWidth;
    }
    if (h264Limited_ && info.h264MaxHeight > kLimitedHeight) {
        nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "forcing max H.264 height to 1080");
        info.h264MaxHeight = kLimitedHeight;
    }
    return info;
}

// ---- the loop ----

void QDPVideoClient::pipelineMain(QDPVideoClient* self, NRef<QDPVideoClient> keep) {
    (void)keep;  // keeps the client alive while its pipeline runs
    self->pipelineLoop();
}

void QDPVideoClient::pipelineLoop() {
    NLockGuard guard(lock_);
    lastRateTime_ = NClock::monotonicMicroseconds();
    for (;;) {
        while (queue_.empty() && !stopped_ && !NThread::isCurrentThreadCancelled()) {
            wakePending_ = false;
            (void)wakeEvent_.waitWithTimeout(lock_, -1.0);  // without limit
        }
        if (stopped_ || NThread::isCurrentThreadCancelled()) break;
        // Kept here too: the message stays alive while a listener runs with the lock left.
        NRef<QDPVideoMessage> current = queue_.front();
        handling_ = current;
        bool endAfter = false;
        NResult status = handleQueued(current.get(), &endAfter);
        if (status.failed()) {
            callUnlocked([&] { errorCallbacks.perform(this, status.code(), nullptr); });
            break;
        }
        if (endAfter) break;
        auto it = std::find(queue_.begin(), queue_.end(), current);
        if (it != queue_.end()) queue_.erase(it);
        handling_ = nullptr;
        frameConsumedEvent_.signal();
        if (stopped_) break;
    }
    handling_ = nullptr;
    pipelineEnded_ = true;
    frameConsumedEvent_.signal();
}

// The destination-ready flag is lowered before the listeners hear the event (with the lock left: the
// session's listener may answer at once, or call the client); then the pipeline waits for the answer
// with the lock left, unless a recorded close drains the client.
template <class Event>
bool QDPVideoClient::askSession(Event&& event) {
    destinationReady_ = false;
    // In the session's playback the answer comes from the thread whose receive of a recorded frame
    // waits for this pipeline: that receive goes on meanwhile, or neither would ever move.
    awaitingSession_ = true;
    frameConsumedEvent_.signal();
    callUnlocked(event);
    while (!destinationReady_ && !draining_ && !stopped_ && !NThread::isCurrentThreadCancelled())
        (void)destinationEvent_.waitWithTimeout(lock_, -1.0);  // without limit
    awaitingSession_ = false;
    return !stopped_ && !NThread::isCurrentThreadCancelled();
}

NResult QDPVideoClient::handleQueued(QDPVideoMessage* message, bool* endAfter) {
    if (QDPVideoMessageFrameData* frame = ncast<QDPVideoMessageFrameData>(message))
        return handleFrame(frame, endAfter);
    if (QDPVideoMessageMediaType* type = ncast<QDPVideoMessageMediaType>(message))
        return handleMediaType(type, endAfter);
    if (QDPVideoMessageDisplayInfo* info = ncast<QDPVideoMessageDisplayInfo>(message)) {
        nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "di message");
        *endAfter = !askSession([&] {
            displayInfoCallbacks.perform(this, info->displayId, info->physicalRect, info->logicalRect,
                                         info->displays, info->hasCustom);
        });
        return NResultOK;
    }
    if (QDPVideoMessageStartVideo* start = ncast<QDPVideoMessageStartVideo>(message)) {
        *endAfter = !askSession([&] { startVideoCallbacks.perform(this, start->displayId); });
        return NResultOK;
    }
    handleOther(message, message->messageType());
    return NResultOK;
}

// ---- frames ----

NResult QDPVideoClient::handleFrame(QDPVideoMessageFrameData* frame, bool* endAfter) {
    NMutableMediaSample* sample = ncast<NMutableMediaSample>(frame->sample.get());
    if (sample && stream_) sample->setType(stream_->mediaType.get());
    int64_t now = NClock::monotonicMicroseconds();
    QDPVideoFrameRecord record;
    if (!frameRecords_.empty()) {
        record = frameRecords_.front();
        frameRecords_.pop_front();
    }
    record.bufferDelay = now - record.arrivalTime;
    int64_t start = now;
    NResult status = NResultOK;
    NRef<NMediaTransform> videoDecoder = stream_ ? stream_->videoDecoder : nullptr;
    NRef<NObject> ownDecoder = stream_ ? stream_->ownDecoder : nullptr;
    bool stopped = false;
    if (videoDecoder && sample) {
        bool decodeFailed = false;
        status = decodeWithVideoDecoder(videoDecoder.get(), sample, &stopped, &decodeFailed);
        if (stopped) return *endAfter = true, NResultOK;
        record.decodingDelay = NClock::monotonicMicroseconds() - start;
        if (!decodeFailed) acknowledge(frame, record);
    } else if (ownDecoder && sample) {
        status = decodeWithOwnDecoder(ownDecoder.get(), sample, &stopped);
        if (stopped) return *endAfter = true, NResultOK;
        record.decodingDelay = NClock::monotonicMicroseconds() - start;
        acknowledge(frame, record);
        if (status.isOK() && frameBufferLayer_ && frameBuffer_) {
            frameBuffer_->setUpdatePending(true);
            // The layer asks its view's render manager for a frame: with the lock left, since a thread
            // holding that manager's lock (the render pass) may be asking this client something.
            NRef<MQDPFrameBufferLayer> shown = frameBufferLayer_;
            callUnlocked([&] { shown->updateFinished(); });
            if (stopped_) return *endAfter = true, NResultOK;
        }
    } else {
        nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug,
             "skipping old frame, waiting for new media type");
        acknowledge(frame, record);
    }
    if (status.failed()) return status;
    if (stream_ && stream_->newStream) {
        stream_->newStream = false;
        if (!askSession([&] { newStreamCallbacks.perform(this); })) return *endAfter = true, NResultOK;
    }
    countFrame(&record);
    lastFrame_ = record;
    return NResultOK;
}

// The decoder and the video output work with the lock left (the receive path and the session go on
// meanwhile); only this thread calls them. Answers the decoder's failure (with `decodeFailed` set) or
// the output's status.
NResult QDPVideoClient::decodeWithVideoDecoder(NMediaTransform* decoder, NMediaSample* sample, bool* stopped,
                                               bool* decodeFailed) {
    NRef<NMediaTransform> held(decoder);
    NRef<QDPVideoOut> output = videoOut_;
    lock_.unlock();
    NResult result = held->writeSample(sample, 0);
    NResult written = NResultOK;
    if (result.isOK()) {
        while (NRef<NMediaSample> picture = held->readSample()) {
            written = output ? output->writeSample(picture.get(), 0) : NResultOK;
            if (written.failed()) break;
        }
    }
    lock_.lock();
    if (stopped_) return *stopped = true, NResultOK;
    if (result.failed()) {
        nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "video dec fail %d", result.code());
        *decodeFailed = true;
        return result;
    }
    if (written.failed())
        nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "video out write sample fail");
    return written;
}

NResult QDPVideoClient::decodeWithOwnDecoder(NObject* decoder, NMediaSample* sample, bool* stopped) {
    NRef<NObject> held(decoder);
    MMediaDest* input = ncast<MMediaDest>(decoder);
    if (!input) return NResultFail;
    lock_.unlock();
    NResult result = input->writeSample(sample, 0);
    lock_.lock();
    if (stopped_) return *stopped = true, NResultOK;
    if (result.failed()) nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "qdp dec fail");
    return result;
}

void QDPVideoClient::acknowledge(QDPVideoMessageFrameData* frame, const QDPVideoFrameRecord& record) {
    if (!frame->ackRequested || recorded_) return;
    double sampleTime = frame->sample ? frame->sample->time() : kNMediaSampleNoTime;
    int64_t now = NClock::monotonicMicroseconds();
    QDPVideoMessageFrameAck ack(sampleTime, double(record.arrivalTime) / kQDPMicrosecondsPerSecond,
                                double(now - record.arrivalTime) / kQDPMicrosecondsPerSecond);
    (void)sendMessage(&ack);  // send failures are not detected here
}

void QDPVideoClient::countFrame(QDPVideoFrameRecord* record) {
    ++frameCounter_;
    ++framesHandled_;
    int64_t now = NClock::monotonicMicroseconds();
    if (now - lastRateTime_ > kRatePeriod) {
        framesPerSecond_ = double(frameCounter_) / (double(now - lastRateTime_) / kQDPMicrosecondsPerSecond);
        frameCounter_ = 0;
        lastRateTime_ = now;
    }
    record->framesPerSecond = framesPerSecond_;
}

// ---- format changes ----

NResult QDPVideoClient::handleMediaType(QDPVideoMessageMediaType* message, bool* endAfter) {
    NRef<NMediaType> type = message->mediaType;
    nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "handling format change");
    if (type) nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "%N", type.get());
    if (!askSession([&] { mediaTypeCallbacks.perform(this, type); })) return *endAfter = true, NResultOK;
    NResult r = createDecoderForStream(type.get());
    // The renderer was asked with the lock left: the client may have been stopped meanwhile.
    if (stopped_) return *endAfter = true, NResultOK;
    if (r.isOK()) {
        nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "pipe was reinitialized");
        return NResultOK;
    }
    nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "reinit pipe failed");
    return retryWithLowerLimits(type.get()) ? NResultOK : r;
}

NRef<NVideoAdapterContext> qdpVideoAdapterContext(NObject* renderDevice) {
    MVideoRenderDevice* direct3D = ncast<MVideoRenderDevice>(renderDevice);
    if (!direct3D) return nullptr;
    MD3D11Device* device = direct3D->device();
    if (!device) return nullptr;
    return NRef<NVideoAdapterContext>(
        NVideoAdapterContextDX11::contextWithDevice(device, direct3D->deviceContext()).get());
}

bool QDPVideoClient::hardwareOffForStream(NObject* renderDevice) {
    if (hardwareOff_) return true;
    MQDPRenderContext* kind = ncast<MQDPRenderContext>(renderDevice);
    const bool direct3D11 = ncast<MVideoRenderDevice>(renderDevice) ||
                            (kind && kind->contextType() == kQDPRenderContextDirect3D11);
    if (!direct3D11) {
        nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug,
             "Renderer is not using DX11, disabling hw codecs");
        return true;
    }
    return false;
}

NResult QDPVideoClient::createDecoderForStream(NMediaType* type) {
    nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "new stream");
    NRef<NObject> reuse;
    if (stream_ && stream_->ownDecoder) {
        QDPNVSDecoder* own = ncast<QDPNVSDecoder>(stream_->ownDecoder.get());
        if (own && own->keepsDecoderForNextStream()) reuse = stream_->ownDecoder;
    }
    stream_ = nnew<QDPVideoClientStreamInfo>();
    stream_->mediaType = NRef<NMediaType>(type);
    if (!type ||
        !qdpVideoSizeAllowed(type->integerForKey(kNMediaTypeWidth), type->integerForKey(kNMediaTypeHeight))) {
        nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "cannot find video decoder for format %d",
             type ? type->format() : 0);
        return NResultQDPNoVideoDecoder;
    }
    // The renderer's render device, asked for with the lock left (the holder takes its own lock and its
    // view's render manager's).
    NRef<MQDPRenderer> renderer = renderer_;
    NRef<NObject> renderDevice;
    if (renderer) callUnlocked([&] { renderDevice = renderer->renderContext(); });
    if (stopped_) return NResultOK;
    bool hardwareOff = hardwareOffForStream(renderDevice.get());
    if (videoOut_ && videoOut_->setSourceType(type).isOK()) {
        nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "video renderer accepted direct type");
        return NResultOK;
    }
    if (NRef<NMediaTransform> decoder = chooseVideoDecoder(type, hardwareOff, renderDevice.get())) {
        createLayer(true);
        stream_->videoDecoder = decoder;
        NRef<NMediaType> planar = NMediaType::videoTypeWithFormat(kNMediaFormatYV12);
        (void)decoder->setOutputType(planar.get());  // the answer is not relied on
        stream_->newStream = true;
        return NResultOK;
    }
    if (setUpOwnDecoder(type, reuse.get())) return NResultOK;
    nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "cannot find video decoder for format %d",
         type->format());
    return NResultQDPNoVideoDecoder;
}

// The hardware candidate, else the software one, when the video output takes its output type.
NRef<NMediaTransform> QDPVideoClient::chooseVideoDecoder(NMediaType* type, bool hardwareOff,
                                                         NObject* renderDevice) {
    bool noH264Hardware = hardwareOff || settingFlag(kQDPKeyDisableH264HWDec, false);
    bool noHEVCHardware = hardwareOff || settingFlag(kQDPKeyDisableHEVCHWDec, false);
    nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "disableHWH264 %d, disableHWHEVC %d",
         noH264Hardware ? 1 : 0, noHEVCHardware ? 1 : 0);
    NRef<NVideoAdapterContext> context = qdpVideoAdapterContext(renderDevice);
    NRef<NMediaTransform> hardware, software;
    int32_t count = factory_->implementationCount(NVideoDecoder::kClass);
    for (int32_t i = 0; i < count; ++i) {
        NRef<NMediaTransform> decoder(
            ncast<NMediaTransform>(factory_->createObject(NVideoDecoder::kClass, i).get()));
        if (!decoder) continue;
        MHardwareCodecParams* params = ncast<MHardwareCodecParams>(decoder.get());
        bool isHardware = params && params->isHardware();
        bool excluded = (ncast<MH264DecoderParams>(decoder.get()) && noH264Hardware) ||
                        (ncast<MHEVCDecoderParams>(decoder.get()) && noHEVCHardware);
        if (isHardware && excluded) {
            nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug,
                 "Skipping hw decoder %s, explicitly disabled", decoder->className());
            continue;
        }
        if (MVideoAdapter* adapter = ncast<MVideoAdapter>(decoder.get())) {
            if (!context)
                nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug,
                     "NGLContext is null. return null AdapterContext");
            if (adapter->setVideoAdapterContext(context.get()).failed()) continue;
        }
        if (decoder->setSourceType(type).failed()) continue;
        (isHardware ? hardware : software) = decoder;
    }
    NRef<NMediaTransform> chosen = hardware ? hardware : software;
    if (!chosen) return nullptr;
    nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "video decoder found %N", chosen.get());
    NRef<NMediaType> output = chosen->outputType();
    if (!videoOut_ || !output || videoOut_->setSourceType(output.get()).failed()) {
        nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "but renderer does not support %N",
             output.get());
        return nullptr;
    }
    return chosen;
}

// The screen decoders of the system's own formats: the kept one when it takes the type, else every
// "QDPDecoder" in order, the last accepting one staying.
bool QDPVideoClient::setUpOwnDecoder(NMediaType* type, NObject* reuse) {
    MMediaDest* kept = ncast<MMediaDest>(reuse);
    if (kept && kept->setSourceType(type).isOK()) {
        createLayer(false);
        stream_->ownDecoder = NRef<NObject>(reuse);
        if (QDPNVSDecoder* own = ncast<QDPNVSDecoder>(reuse))
            own->setFrameBufferLayer(frameBufferLayer_.get());
        stream_->newStream = true;
        return true;
    }
    bool found = false;
    int32_t count = factory_->implementationCount(kQDPDecoderInterface);
    for (int32_t i = 0; i < count; ++i) {
        NRef<NObject> decoder = factory_->createObject(kQDPDecoderInterface, i);
        MMediaDest* input = ncast<MMediaDest>(decoder.get());
        if (!input || input->setSourceType(type).failed()) continue;
        stream_->ownDecoder = decoder;
        createLayer(false);
        if (QDPNVSDecoder* own = ncast<QDPNVSDecoder>(decoder.get()))
            own->setFrameBufferLayer(frameBufferLayer_.get());
        stream_->newStream = true;
        found = true;
    }
    return found;
}

bool QDPVideoClient::retryWithLowerLimits(NMediaType* type) {
    if (!startVideo_ || !type) return false;
    if (type->format() == kQDPVideoFormatHEVC) {
        nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "disabling HEVC, resending start video");
        hevcOff_ = true;
        std::vector<int64_t>& codecs = startVideo_->codecs;
        codecs.erase(std::remove(codecs.begin(), codecs.end(), int64_t(kQDPVideoCodecHEVC)), codecs.end());
        (void)sendMessage(startVideo_.get());  // send failures are not detected here
        return true;
    }
    if (type->format() == kQDPVideoFormatH264 && type->integerForKey(kNMediaTypeWidth) > kLimitedWidth) {
        h264Limited_ = true;
        startVideo_->decoderInfo = calculateDecoderInfo();
        (void)sendMessage(startVideo_.get());  // send failures are not detected here
        return true;
    }
    return false;
}

// The layer of the stream's kind takes the place of the other kind's. The renderer and the layers are
// called with the lock left: the old layer leaves the renderer, the new one is made, placed and added,
// and then kept; when the client was stopped or its layers removed meanwhile it leaves the renderer
// again, and a frame set meanwhile is applied to it.
void QDPVideoClient::createLayer(bool hardware) {
    if (hardware ? (videoLayer_ && !frameBufferLayer_) : (frameBufferLayer_ && !videoLayer_)) return;
    if (!frameBuffer_) frameBuffer_ = nnew<RFBFramebuffer>();
    NRef<MQDPRenderer> renderer = renderer_;
    NRef<RFBFramebuffer> frameBuffer = frameBuffer_;
    NRef<NObject> old;
    if (hardware) {
        if (frameBufferLayer_) old = NRef<NObject>(frameBufferLayer_->self());
        frameBufferLayer_ = nullptr;
    } else {
        if (videoLayer_) old = NRef<NObject>(videoLayer_->self());
        if (videoOut_) videoOut_->setLayer(nullptr);
        videoLayer_ = nullptr;
        frameBuffer_->setUpdatePending(false);
    }
    const NIntRect frame = layerFrame_;
    const uint64_t frameChanges = layerFrameChanges_, removals = layerRemovals_;
    const uint32_t displayId = displayId_;
    const uint64_t order = uint64_t(displayIndex_);
    NRef<MQDPVideoLayer> video;
    NRef<MQDPFrameBufferLayer> buffer;
    NRef<NObject> made;
    callUnlocked([&] {
        if (renderer && old) renderer->removeLayer(old.get());
        const int32_t shownId = renderer && renderer->singleSurface() ? -1 : int32_t(displayId);
        if (hardware) {
            video = makeVideoLayer(renderer.get(), frameBuffer.get());
            video->setDisplayRect(frame);
            video->setDisplayIdAndOrder(shownId, order);
            made = NRef<NObject>(video->self());
        } else {
            buffer = makeFrameBufferLayer(renderer.get(), frameBuffer.get());
            NIntSize size = frameBuffer->size();
            buffer->setContentRect(0, 0, size.width, size.height);
            buffer->setDisplayRect(frame);
            buffer->setDisplayIdAndOrder(shownId, order);
            made = NRef<NObject>(buffer->self());
        }
        if (renderer) renderer->addLayer(made.get());
    });
    if (stopped_ || layerRemovals_ != removals) {
        if (renderer) callUnlocked([&] { renderer->removeLayer(made.get()); });
        return;
    }
    if (hardware) {
        videoLayer_ = video;
        if (videoOut_) videoOut_->setLayer(video.get());
    } else {
        frameBufferLayer_ = buffer;
    }
    if (layerFrameChanges_ != frameChanges) applyLayerFrame();
}

// The renderer's video layer when it draws video itself, else the one that draws into the frame buffer.
NRef<MQDPVideoLayer> QDPVideoClient::makeVideoLayer(MQDPRenderer* renderer, RFBFramebuffer* frameBuffer) {
    if (MQDPVideoLayerSource* source = ncast<MQDPVideoLayerSource>(renderer)) {
        NRef<NObject> made = source->newVideoLayer();
        if (MQDPVideoLayer* layer = ncast<MQDPVideoLayer>(made.get())) return NRef<MQDPVideoLayer>(layer);
        nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug,
             "renderer made no video layer, drawing into the frame buffer");
    }
    return NRef<MQDPVideoLayer>(nnew<QDPVideoLayer>(frameBuffer).get());
}

// The renderer's frame-buffer layer over the display's frame buffer when it offers one, else a plain one.
NRef<MQDPFrameBufferLayer> QDPVideoClient::makeFrameBufferLayer(MQDPRenderer* renderer,
                                                                RFBFramebuffer* frameBuffer) {
    if (MQDPFrameBufferLayerSource* source = ncast<MQDPFrameBufferLayerSource>(renderer)) {
        NRef<NObject> made = source->newFrameBufferLayer(frameBuffer);
        if (MQDPFrameBufferLayer* layer = ncast<MQDPFrameBufferLayer>(made.get()))
            return NRef<MQDPFrameBufferLayer>(layer);
        nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "renderer made no frame buffer layer");
    }
    return NRef<MQDPFrameBufferLayer>(nnew<RFBFrameBufferLayer>(frameBuffer).get());
}

// ---- the other messages ----

void QDPVideoClient::handleOther(QDPVideoMessage* message, uint8_t type) {
    switch (type) {
        case kQDPVideoError: {
            QDPVideoMessageError* error = ncast<QDPVideoMessageError>(message);
            nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "error from server %d (%N)",
                 int32_t(error->code), error->text.get());
            callUnlocked([&] { errorCallbacks.perform(this, int32_t(error->code), error->text); });
            return;
        }
        case kQDPVideoCursorLocation: {
            QDPVideoMessageCursorLocation* location = ncast<QDPVideoMessageCursorLocation>(message);
            callUnlocked([&] { cursorLocationCallbacks.perform(this, NPoint{location->x, location->y}); });
            return;
        }
        case kQDPVideoNewCursorImage:
            return handleCursorImage(ncast<QDPVideoMessageNewCursorImage>(message));
        case kQDPVideoUseCachedCursor:
            return handleCachedCursor(ncast<QDPVideoMessageUseCachedCursor>(message)->cacheIndex);
        case kQDPVideoCursorVisibility: {
            bool visible = ncast<QDPVideoMessageCursorVisibility>(message)->visible != 0;
            nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "didUpdateCursorVisibility %d",
                 visible ? 1 : 0);
            callUnlocked([&] { cursorVisibilityCallbacks.perform(this, visible); });
            return;
        }
        case kQDPVideoBeep:
            callUnlocked([&] { beepCallbacks.perform(this); });
            return;
        case kQDPVideoLockScreenStatus: {
            QDPVideoLockScreenStatus* status = ncast<QDPVideoLockScreenStatus>(message);
            bool locked = status->state == 1;
            nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug,
                 "got lock screen status: locked %d avail %d", locked ? 1 : 0, status->available ? 1 : 0);
            const bool available = status->available;
            callUnlocked([&] { lockScreenCallbacks.perform(this, locked, available); });
            return;
        }
        case kQDPVideoStateChange: {
            const bool state = ncast<QDPVideoStateChange>(message)->state;
            callUnlocked([&] { stateChangeCallbacks.perform(state); });
            return;
        }
        default:
            nlog(kQDPVideoClientPipelineTag, this, kNLogLevelDebug, "Unknown message");
            return;
    }
}

void QDPVideoClient::handleCursorImage(QDPVideoMessageNewCursorImage* message) {
    NIntPoint hotSpot{message->hotspotX, message->hotspotY};
    if (message->cacheIndex >= 0 && message->cacheIndex < kQDPVideoCursorCacheSize) {
        CursorSlot& slot = cursorCache_[message->cacheIndex];
        slot.image = message->image;
        slot.hotSpot = hotSpot;
        slot.scale = message->scale;
    }
    NRef<NBitmap> image = message->image;
    const double scale = message->scale;
    callUnlocked([&] { cursorImageCallbacks.perform(this, image, hotSpot, scale); });
}

void QDPVideoClient::handleCachedCursor(int32_t index) {
    if (index < 0 || index >= kQDPVideoCursorCacheSize) return;
    const CursorSlot slot = cursorCache_[index];  // a copy: the cache may change while the listeners run
    callUnlocked([&] { cursorImageCallbacks.perform(this, slot.image, slot.hotSpot, slot.scale); });
}
