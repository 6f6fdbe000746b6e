// A VIDEO client driven without a session, for the client's own tests and the benchmark: the channel's
// bytes are handed to it as the transport would, and a thread of the rig's own gives the answers the
// session gives its pipeline (StartVideo after the display information, `resume` after a new media
// type and a stream's first picture), as the session thread does, after the listener has returned.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/NClassFactory.h"
#include "qdp/channels/QDPVideoClient.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"

class QDPTestVideoRig;

// The listener the client calls (a foundation object, as every listener's target is).
class QDPTestVideoRigListener : public NObject {
    N_OBJECT(QDPTestVideoRigListener)
public:
    explicit QDPTestVideoRigListener(QDPTestVideoRig* owner) : rig(owner) {}
    QDPTestVideoRig* rig;
};

class QDPTestVideoRig {
public:
    // A client whose decoders come from `factory`, for a display of the size, shown by `shownBy` (the
    // plain holder `renderer` when null).
    QDPTestVideoRig(NClassFactory* factory, NIntSize display, MQDPRenderer* shownBy = nullptr);
    ~QDPTestVideoRig();
    QDPTestVideoRig(const QDPTestVideoRig&) = delete;
    QDPTestVideoRig& operator=(const QDPTestVideoRig&) = delete;

    // The transport's delivery of channel bytes (its status).
    NResult deliver(const std::vector<uint8_t>& bytes);
    // Waits until the pipeline has handled `count` frames: false when it did not within a minute.
    bool waitForFrames(uint64_t count);

    // A channel message framed as the channel carries it ([varint length][message]).
    static std::vector<uint8_t> framed(QDPVideoMessage* message);
    static std::vector<uint8_t> displayInfo(NIntSize size);
    static std::vector<uint8_t> mediaType(NMediaType* type);
    static std::vector<uint8_t> frame(NMediaType* type, const std::vector<uint8_t>& bytes, int32_t index);

    NRef<QDPTestVideoRigListener> listener;
    NRef<QDPVideoClient> client;
    NRef<RFBFramebuffer> frameBuffer = nnew<RFBFramebuffer>();
    NRef<RFBFrameBufferHolder> renderer = nnew<RFBFrameBufferHolder>();
    NRef<MQDPRenderer> shownBy;  // what the client is given as its renderer

private:
    friend class QDPTestVideoRigListener;
    enum Ask { kNone, kStartVideo, kResume };
    static void onDisplayInfo(QDPTestVideoRigListener* self, QDPVideoClient*, uint32_t, NIntRect, NIntRect,
                              NRef<NArray>, bool);
    static void onMediaType(QDPTestVideoRigListener* self, QDPVideoClient*, NRef<NMediaType>);
    static void onNewStream(QDPTestVideoRigListener* self, QDPVideoClient*);
    void ask(Ask what);
    void answer();

    NIntSize display_;
    std::thread answerer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Ask pending_ = kNone;
    bool done_ = false;
};
