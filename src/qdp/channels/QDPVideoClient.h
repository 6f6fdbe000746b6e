// The client of the VIDEO channel: one per shown remote display. It opens the channel, trades hello
// and capabilities with the server, asks for the display's video (StartVideo), and queues what the
// server sends for its pipeline thread ("QDPVideoClient"), which chooses a decoder for every new
// media type, decodes the frames into the renderer's layers, acknowledges them, keeps the frame
// statistics and the cursor cache, and turns display, cursor, lock, beep, state and error messages
// into the events below. During the playback of a recording it runs on the recorded channel and
// sends nothing.
//
// Decoders: every "NVideoDecoder" of the client's class factory is measured for the decoder
// information sent to the server; for a stream the renderer's video output is offered the type
// first, then the video decoders (hardware before software), then the client's own screen decoders
// ("QDPDecoder"), which draw straight into the display's frame buffer. When no decoder can be set up,
// HEVC is switched off (format 419) or H.264 is limited to 1920 x 1080 (format 410 wider than 1920)
// and StartVideo is sent again.
//
// Threads and locks: one lock (the channel base's) guards the client's own state. The receive path
// (the transport's reader) and every operation take it; the pipeline holds it except while a decoder
// works, while it waits and while it calls out. Nothing above the client is called with the lock
// held: the events, the renderer (a layer made, added or removed, its render device asked for) and
// the layers (their rectangles, `updateFinished`) are called with it left, so a listener, the
// renderer or a thread that holds a render manager's lock may call the client meanwhile and never
// waits for it. (The transport's streams and the recording, below the client, are written under it;
// the channel base calls its error listeners under it when the channel's bytes do not decode.) Events
// are called on the pipeline thread; the pipeline waits after the display information, a new media
// type, the first picture of a stream and a recorded StartVideo until the session answers with
// `setVideoDestination` or `resume`, and an answer a listener gives at once counts.
//
// Layers change while the pipeline has the lock left: a new layer is kept only when the client was
// neither stopped nor had its layers removed meanwhile (else it leaves the renderer again), and the
// last frame `setLayerFrame` was given is the one every shown layer ends with.
// Log tag "QDPVideoClient".
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NGeometry.h"
#include "foundation/core/NCondition.h"
#include "foundation/thread/NSelectorList.h"
#include "qdp/channels/QDPClientModule.h"
#include "qdp/messages/QDPVideoMessages.h"

class MQDPRenderer;
class NBitmap;
class NClassFactory;
class NMediaTransform;
class NMediaType;
class NThread;
class NVideoAdapterContext;
class QDPRecording;
class MQDPVideoLayer;
class QDPVideoOut;
class MQDPFrameBufferLayer;
class RFBFramebuffer;
class RFBServerSettings;

// The error code when no decoder can be set up for a stream.
constexpr NResult NResultQDPNoVideoDecoder = -10120;
// Media formats the fallbacks know: HEVC as the channel names it, and length-prefixed H.264.
constexpr int32_t kQDPVideoFormatHEVC = 419;
constexpr int32_t kQDPVideoFormatH264 = 410;
// The most frames the live queue holds; beyond it the oldest waiting frame is dropped.
constexpr size_t kQDPVideoMaxQueuedFrames = 64;

// The largest picture side the client sets up a stream, a layer or a desktop rectangle for.
constexpr int64_t kQDPVideoMaxSide = 16384;
// True for a picture size within 1 ... kQDPVideoMaxSide on both sides.
bool qdpVideoSizeAllowed(int64_t width, int64_t height);

// What a renderer's render device says of itself: hardware decoders run only on a Direct3D 11
// context, a render device that offers its Direct3D 11 device (MVideoRenderDevice) or a device that
// answers kind 2 here.
constexpr int32_t kQDPRenderContextDirect3D11 = 2;
class MQDPRenderContext : public virtual MObject {
    N_INTERFACE(MQDPRenderContext)
public:
    virtual int32_t contextType() = 0;
};

// What the hardware decoders are handed: the Direct3D 11 device and immediate context of the
// renderer's render device when that offers them (MVideoRenderDevice) with a device (a new adapter
// context per stream); null for any other render device.
NRef<NVideoAdapterContext> qdpVideoAdapterContext(NObject* renderDevice);

// The statistics of one frame.
struct QDPVideoFrameRecord {
    int64_t captureDelay = 0;
    int64_t encodingDelay = 0;
    int64_t frameStatistic = 0;
    int64_t bufferDelay = 0;    // microseconds from arrival to the pipeline taking the frame
    int64_t decodingDelay = 0;  // microseconds the pipeline spent on it
    bool hasQuality = false;
    double quality = 0.0;
    bool hasRate = false;
    int64_t rate = 0;
    NRef<NString> encoderName;
    int64_t encoderFrameDelay = 0;
    NRef<NString> inputName;
    NRef<NObject> debugInfo;
    int64_t arrivalTime = 0;  // monotonic microseconds
    int32_t orientation = 1;
    double framesPerSecond = 0.0;
};

// The state of the current stream: from one MediaType to the next.
class QDPVideoClientStreamInfo : public NObject {
    N_OBJECT(QDPVideoClientStreamInfo)
public:
    void* cast(const char* token) override;
    bool newStream = false;
    NRef<NMediaType> mediaType;
    NRef<NMediaTransform> videoDecoder;
    NRef<NObject> ownDecoder;  // a "QDPDecoder" (MMediaDest)

protected:
    ~QDPVideoClientStreamInfo() override = default;
};

class QDPVideoClient : public QDPClientModule {
    N_OBJECT(QDPVideoClient)
public:
    using DisplayInfoCallbacks =
        NSelectorList<QDPVideoClient*, uint32_t, NIntRect, NIntRect, NRef<NArray>, bool>;
    using DisplayCallbacks = NSelectorList<QDPVideoClient*, uint32_t>;
    using FlagCallbacks = NSelectorList<bool>;
    using MediaTypeCallbacks = NSelectorList<QDPVideoClient*, NRef<NMediaType>>;
    using ClientCallbacks = NSelectorList<QDPVideoClient*>;
    using PointCallbacks = NSelectorList<QDPVideoClient*, NPoint>;
    using CursorImageCallbacks = NSelectorList<QDPVideoClient*, NRef<NBitmap>, NIntPoint, double>;
    using VisibilityCallbacks = NSelectorList<QDPVideoClient*, bool>;
    using LockCallbacks = NSelectorList<QDPVideoClient*, bool, bool>;

    QDPVideoClient(bool hardwareDecodingOff, bool hevcOff, bool additionalDisplay, QDPRecording* recorder);
    void* cast(const char* token) override;

    // Where decoders come from (default: the shared class factory). Before `start`.
    void setDecoderFactory(NClassFactory* factory);

    // ---- the session's operations ----
    NResult start(QDPTransportSrc* source, QDPTransportDest* destination, RFBServerSettings* settings);
    // A recorded channel: `answeredByReader` when the thread that delivers the recorded messages is the
    // one that answers the pipeline (the session's), so a delivery never waits while an answer is due.
    NResult startRecorded(QDPTransportSrc* source, int64_t channel, bool answeredByReader = false);
    virtual void stop();
    // Playback, before a recorded close stops the client: the pipeline works off the messages received
    // so far without waiting for the session's answers (the session drops the client) and this waits
    // until it has (or ended), so the close loses no frame received before it.
    void finishRecordedMessages();
    virtual NResult sendStartVideo(RFBFramebuffer* frameBuffer, uint32_t displayId, int64_t displayIndex,
                                   NIntRect logicalRect, NIntSize physicalSize, int64_t qualityLevel,
                                   MQDPRenderer* renderer);
    virtual NResult setVideoDestination(RFBFramebuffer* frameBuffer, MQDPRenderer* renderer);
    virtual void resume();
    virtual void setLayerFrame(NIntRect frame);
    virtual void recordPointerPosition(NPoint point);
    virtual void sendScreenSize(int64_t width, int64_t height);
    virtual std::vector<int64_t> serverCodecs();
    virtual std::vector<int64_t> serverFeatures();
    virtual QDPVideoFrameRecord frameStatistics();
    virtual NRef<NString> decoderName();
    virtual double framesPerSecond();
    // Frames the pipeline has handled since the client was made.
    uint64_t framesHandled();
    virtual NResult sendLockScreen(bool lock, NString* message);
    virtual NResult setDisplayMode(uint32_t displayId, uint32_t modeId);
    virtual NIntSize layerSize();
    // The shown layer (video layer first), handed over: the client forgets it.
    NRef<NObject> takeLayer();
    void removeLayers();

    // ---- what tests and the statistics look at ----
    bool isStopped();
    NRef<QDPVideoMessageStartVideo> currentStartVideo();
    NRef<NObject> currentLayer();
    bool hevcOff();
    bool h264LimitedTo1080p();
    NRef<NMediaTransform> currentVideoDecoder();
    NRef<NObject> currentOwnDecoder();

    // ---- transport and channel callbacks ----
    void channelDidOpen(QDPTransportDest* destination, int64_t channel, int64_t status) override;
    void channelDidClose() override;

    // ---- events (listeners are added before `start`) ----
    DisplayInfoCallbacks displayInfoCallbacks;
    DisplayCallbacks startVideoCallbacks;
    FlagCallbacks stateChangeCallbacks;
    MediaTypeCallbacks mediaTypeCallbacks;
    ClientCallbacks newStreamCallbacks;
    PointCallbacks cursorLocationCallbacks;
    CursorImageCallbacks cursorImageCallbacks;
    VisibilityCallbacks cursorVisibilityCallbacks;
    LockCallbacks lockScreenCallbacks;
    ClientCallbacks beepCallbacks;

    // The decoder information of the factory's decoders (sent in ClientInfo and StartVideo).
    QDPVideoDecoderInfo calculateDecoderInfo();

protected:
    ~QDPVideoClient() override;
    NResult handleMessage(const uint8_t* bytes, uint64_t length) override;

private:
    struct CursorSlot {
        NRef<NBitmap> image;
        NIntPoint hotSpot{-1, -1};
        double scale = 1.0;
    };

    // Receiving and sending (QDPVideoClient.cpp).
    NResult sendMessage(QDPVideoMessage* message);
    void recordMessage(QDPVideoMessage* message);
    NResult sendClientInfo();
    std::vector<int64_t> codecList(const QDPVideoDecoderInfo& info);
    NResult queueMessage(uint8_t type, const uint8_t* bytes, uint64_t length);
    void enqueue(QDPVideoMessage* message);
    void dropOldestFrame();
    size_t pendingFrames();
    void startPipeline();
    bool settingFlag(NString* key, bool fallback);

    // Runs `call` with the lock left and takes it again; the caller holds it once (the pipeline, or an
    // operation's own guard).
    template <class Call>
    void callUnlocked(Call&& call) {
        lock_.unlock();
        call();
        lock_.lock();
    }
    // Forgets the layers and takes them out of the renderer (called with the lock left).
    void dropLayers();
    // Brings every shown layer to layerFrame_ (called with the lock left), again while the frame or the
    // layers change meanwhile.
    void applyLayerFrame();

    // The pipeline (QDPVideoClientPipeline.cpp).
    static void pipelineMain(QDPVideoClient* self, NRef<QDPVideoClient> keep);
    void pipelineLoop();
    NResult handleQueued(QDPVideoMessage* message, bool* endAfter);
    // Tells the listeners (`event`, called with the lock left) and waits for the session's answer:
    // false when the client was stopped or the pipeline cancelled meanwhile.
    template <class Event>
    bool askSession(Event&& event);
    // The pipeline waits for an answer the reading thread gives, which has not come yet.
    bool waitsForReaderAnswer() const { return answeredByReader_ && awaitingSession_ && !destinationReady_; }
    NResult handleFrame(QDPVideoMessageFrameData* frame, bool* endAfter);
    NResult decodeWithVideoDecoder(NMediaTransform* decoder, NMediaSample* sample, bool* stopped,
                                   bool* decodeFailed);
    NResult decodeWithOwnDecoder(NObject* decoder, NMediaSample* sample, bool* stopped);
    void acknowledge(QDPVideoMessageFrameData* frame, const QDPVideoFrameRecord& record);
    void countFrame(QDPVideoFrameRecord* record);
    NResult handleMediaType(QDPVideoMessageMediaType* message, bool* endAfter);
    NResult createDecoderForStream(NMediaType* type);
    NRef<NMediaTransform> chooseVideoDecoder(NMediaType* type, bool hardwareOff, NObject* renderDevice);
    bool hardwareOffForStream(NObject* renderDevice);
    bool setUpOwnDecoder(NMediaType* type, NObject* reuse);
    bool retryWithLowerLimits(NMediaType* type);
    void createLayer(bool hardware);
    NRef<MQDPVideoLayer> makeVideoLayer(MQDPRenderer* renderer, RFBFramebuffer* frameBuffer);
    NRef<MQDPFrameBufferLayer> makeFrameBufferLayer(MQDPRenderer* renderer, RFBFramebuffer* frameBuffer);
    void handleOther(QDPVideoMessage* message, uint8_t type);
    void handleCursorImage(QDPVideoMessageNewCursorImage* message);
    void handleCachedCursor(int32_t index);

    NRef<NClassFactory> factory_;
    bool destinationReady_ = false;
    // The pipeline waits for the session's answer: a recorded frame's receive is not held back then.
    bool awaitingSession_ = false;
    bool pipelineEnded_ = false;  // the pipeline left its loop (stopped, or a failure): nothing drains
    bool draining_ = false;       // a recorded close: the pipeline no longer waits for the session
    NConditionEvent destinationEvent_;
    bool stopped_ = false;
    NRef<RFBServerSettings> settings_;
    bool recorded_ = false;
    bool answeredByReader_ = false;
    bool hardwareOff_;
    bool additionalDisplay_;
    bool serverInfoReceived_ = false;
    QDPVideoMessageServerInfo serverInfo_;
    NRef<RFBFramebuffer> frameBuffer_;
    NRef<QDPVideoOut> videoOut_;
    // The renderer's own layers when it offers them (MQDPVideoLayerSource, MQDPFrameBufferLayerSource),
    // else the processor-side video layer and a plain frame-buffer layer.
    NRef<MQDPVideoLayer> videoLayer_;
    NRef<MQDPFrameBufferLayer> frameBufferLayer_;
    NIntRect layerFrame_{{0, 0}, {0, 0}};
    uint64_t layerFrameChanges_ = 0;  // setLayerFrame calls
    uint64_t layerRemovals_ = 0;      // dropLayers calls
    NRef<QDPVideoClientStreamInfo> stream_;
    NRef<MQDPRenderer> renderer_;
    int64_t frameCounter_ = 0;
    int64_t lastRateTime_ = 0;
    bool hevcOff_;
    bool h264Limited_ = false;
    std::deque<NRef<QDPVideoMessage>> queue_;
    std::deque<QDPVideoFrameRecord> frameRecords_;
    QDPVideoFrameRecord lastFrame_;
    NRef<NThread> pipeline_;
    bool wakePending_ = false;
    NConditionEvent wakeEvent_;
    NConditionEvent frameConsumedEvent_;
    double framesPerSecond_ = 0.0;
    uint64_t framesHandled_ = 0;
    CursorSlot cursorCache_[kQDPVideoCursorCacheSize];
    NRef<QDPVideoMessageStartVideo> startVideo_;
    NRef<QDPRecording> recorder_;
    NRef<QDPTransportSrc> recordedSource_;
    NRef<QDPVideoMessage> handling_;  // the message the pipeline works on (it stays queued meanwhile)
    uint32_t displayId_ = 0;
    int64_t displayIndex_ = 0;
};
