#include "QDPTestVideoRig.h"

#include <chrono>

#include "foundation/io/NBinaryEncoder.h"
#include "media/imaging/NPixelFormat.h"
#include "media/samples/NMediaSample.h"
#include "qdp/QDPWire.h"

QDPTestVideoRig::QDPTestVideoRig(NClassFactory* factory, NIntSize display, MQDPRenderer* shown)
    : listener(nnew<QDPTestVideoRigListener>(this)),
      client(nnew<QDPVideoClient>(true, false, false, nullptr)),
      display_(display) {
    shownBy = shown ? NRef<MQDPRenderer>(shown) : NRef<MQDPRenderer>(renderer.get());
    frameBuffer->setInternalFormat(NBitmapFormatBGRA32);
    client->setDecoderFactory(factory);
    client->displayInfoCallbacks.addFunction(listener.get(), &QDPTestVideoRig::onDisplayInfo);
    client->mediaTypeCallbacks.addFunction(listener.get(), &QDPTestVideoRig::onMediaType);
    client->newStreamCallbacks.addFunction(listener.get(), &QDPTestVideoRig::onNewStream);
    answerer_ = std::thread([this] { answer(); });
}

QDPTestVideoRig::~QDPTestVideoRig() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        done_ = true;
    }
    changed_.notify_all();
    answerer_.join();
    client->stop();
}

NResult QDPTestVideoRig::deliver(const std::vector<uint8_t>& bytes) {
    return client->didReceiveChannelData(client->channelId(), bytes.data(), bytes.size());
}

bool QDPTestVideoRig::waitForFrames(uint64_t count) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (client->framesHandled() < count) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

std::vector<uint8_t> QDPTestVideoRig::framed(QDPVideoMessage* message) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    std::vector<uint8_t> out;
    if (message->encode(encoder.get()) != NResultOK) return out;
    qdpAppendVarint(out, int64_t(encoder->length()));
    out.insert(out.end(), encoder->bytes(), encoder->bytes() + encoder->length());
    return out;
}

std::vector<uint8_t> QDPTestVideoRig::displayInfo(NIntSize size) {
    QDPVideoMessageDisplayInfo info;
    info.displayId = 1;
    info.physicalRect = info.logicalRect = NIntRect{{0, 0}, size};
    return framed(&info);
}

std::vector<uint8_t> QDPTestVideoRig::mediaType(NMediaType* type) {
    QDPVideoMessageMediaType change;
    change.mediaType = NRef<NMediaType>(type);
    return framed(&change);
}

std::vector<uint8_t> QDPTestVideoRig::frame(NMediaType* type, const std::vector<uint8_t>& bytes,
                                            int32_t index) {
    QDPVideoMessageFrameData data;
    data.frameParameter = 1;
    data.sample = NMediaSample::sampleWithBytes(type, bytes.data(), bytes.size(), kNMediaSampleHasTime,
                                                index / 30.0, nullptr);
    return framed(&data);
}

void QDPTestVideoRig::onDisplayInfo(QDPTestVideoRigListener* self, QDPVideoClient*, uint32_t, NIntRect,
                                    NIntRect, NRef<NArray>, bool) {
    self->rig->ask(kStartVideo);
}

void QDPTestVideoRig::onMediaType(QDPTestVideoRigListener* self, QDPVideoClient*, NRef<NMediaType>) {
    self->rig->ask(kResume);
}

void QDPTestVideoRig::onNewStream(QDPTestVideoRigListener* self, QDPVideoClient*) {
    self->rig->ask(kResume);
}

void QDPTestVideoRig::ask(Ask what) {
    std::lock_guard<std::mutex> guard(mutex_);
    pending_ = what;
    changed_.notify_all();
}

void QDPTestVideoRig::answer() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return done_ || pending_ != kNone; });
        if (done_) return;
        Ask what = pending_;
        pending_ = kNone;
        lock.unlock();
        if (what == kStartVideo)
            (void)client->sendStartVideo(frameBuffer.get(), 1, 0, NIntRect{{0, 0}, display_}, display_, 1,
                                         shownBy.get());  // always 0
        else
            client->resume();
        lock.lock();
    }
}
