// What an RFB client needs around it in the tests, the fuzz target and the benchmarks: a frame-buffer
// layer and a renderer that only keep what they are given, a delegate that records every callback,
// and a client over a byte string (the server's side written out in advance) with its output kept.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "renderer_api/MQDPRenderer.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/MRFBClientDelegate.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBNetworkSource.h"
#include "settings/RFBSettings.h"

namespace rfbfixtures {

// Frame-buffer format codes: 2 BGRA32, 3 RGB565.
constexpr int32_t kFormatBGRA32 = 2;
constexpr int32_t kFormatRGB565 = 3;

// The layer the decoders draw into: the session's own, which only keeps what it is given.
using TestLayer = RFBFrameBufferLayer;

class TestRenderer : public NObject, public MQDPRenderer {
    N_OBJECT(TestRenderer)
public:
    void* cast(const char* token) override {
        N_CAST_AS(TestRenderer)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDPRenderer)
        return nullptr;
    }
    NRect desktopRect() override {
        return NRect{{0, 0}, {double(rect_.size.width), double(rect_.size.height)}};
    }
    NIntRect frameBufferRect() override { return rect_; }
    void setFrameBufferRect(NIntRect rect) override { rect_ = rect; }

private:
    NIntRect rect_{{0, 0}, {0, 0}};
};

// Every callback the reader makes, kept for the test to look at.
class RecordingDelegate : public NObject, public MRFBClientDelegate {
    N_OBJECT(RecordingDelegate)
public:
    void* cast(const char* token) override {
        N_CAST_AS(RecordingDelegate)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MRFBClientDelegate)
        return nullptr;
    }
    struct Progress {
        NIntRect dirty;
        bool complete;
    };
    void rfbClientDidFinishConnecting(RFBClient*, NIntRect dirty, bool complete) override {
        progress.push_back(Progress{dirty, complete});
    }
    struct Update {
        NIntRect dirty;
        uint32_t copyRects;
    };
    void rfbClientDidFinishUpdate(RFBClient*, NIntRect dirty, uint32_t copyRects) override {
        updates.push_back(Update{dirty, copyRects});
    }
    NResult rfbClientDidResizeDesktop(RFBClient*, NIntSize size) override {
        resizes.push_back(size);
        return NResultOK;
    }
    void rfbClientDidReceiveCutText(RFBClient*, NString* text) override {
        cutTexts.push_back(text->stdString(NStringEncodingUTF8));
    }
    int64_t rfbClientDidReceiveUltraClipboard(RFBClient*, uint32_t flags, RFBNetworkSource* source,
                                              uint64_t remaining) override {
        ultraFlags.push_back(flags);
        uint64_t take = remaining < ultraTake ? remaining : ultraTake;
        std::vector<uint8_t> bytes(take);
        if (take && source->readExactly(bytes.data(), take).failed()) return -1;
        return int64_t(take);
    }
    void rfbClientDidReceiveBell(RFBClient*) override { ++bells; }
    // A cursor picture as handed over: its size, hotspot, kind and a copy of its 32-bit pixels.
    struct Cursor {
        NIntSize size;
        NIntPoint hotspot;
        bool rich;
        std::vector<uint32_t> pixels;
    };
    void rfbClientDidReceiveCursorImage(RFBClient*, NBitmap* cursor, NIntPoint hotSpot,
                                        bool isRFBCursor) override {
        Cursor c{cursor->size(), hotSpot, isRFBCursor, {}};
        for (int64_t y = 0; y < c.size.height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(cursor->rowAddress(y));
            c.pixels.insert(c.pixels.end(), row, row + c.size.width);
        }
        cursors.push_back(std::move(c));
    }

    // The Apple and rich-clipboard callbacks, each as one line of text.
    void note(const std::string& line) { events.push_back(line); }
    static std::string textOf(NString* s) { return s ? s->stdString(NStringEncodingUTF8) : "-"; }
    static std::string bytesOf(NData* d) {
        return d ? std::string(reinterpret_cast<const char*>(d->bytes()), d->length()) : "-";
    }
    void rfbClientLocalUserClosedConnection(RFBClient*) override { note("closed"); }
    void rfbClientDidReceiveTickle(RFBClient*) override { note("tickle"); }
    void rfbClientDisplaySleepChanged(RFBClient*, bool asleep) override { note(asleep ? "sleep" : "wake"); }
    void rfbClientPasteboardChanged(RFBClient*) override { note("pasteboard changed"); }
    void rfbClientCursorVisibilityChanged(RFBClient*, bool visible) override {
        note(visible ? "cursor" : "no cursor");
    }
    void rfbClientDidReceiveFileRequest(RFBClient*, NString* path) override { note("file " + textOf(path)); }
    void rfbClientDidReceiveFileCopy(RFBClient*, uint32_t a, uint16_t b, NData* d) override {
        note("copy " + std::to_string(a) + " " + std::to_string(b) + " " + bytesOf(d));
    }
    void rfbClientDidReceiveClipboardResponse(RFBClient*) override { note("response"); }
    void rfbClientDidReceiveClipboard(RFBClient*, uint32_t id, NData* d) override {
        note("clipboard " + std::to_string(id) + " " + bytesOf(d));
    }
    void rfbClientDidReceiveDragEvent(RFBClient*, uint32_t id, NData* d) override {
        note("drag " + std::to_string(id) + " " + bytesOf(d));
    }
    void rfbClientDidReceiveRichClipboardAvailable(RFBClient*, uint32_t id, NString* pb,
                                                   NArray* types) override {
        note("available " + std::to_string(id) + " " + textOf(pb) + " " +
             std::to_string(types ? types->count() : 0));
    }
    void rfbClientDidReceiveRichClipboardRequest(RFBClient*, uint32_t id, NString* pb,
                                                 NString* type) override {
        note("request " + std::to_string(id) + " " + textOf(pb) + " " + textOf(type));
    }
    void rfbClientDidReceiveRichClipboardData(RFBClient*, NString* pb, NString* type, NData* d) override {
        note("data " + textOf(pb) + " " + textOf(type) + " " + bytesOf(d));
    }
    void rfbClientLockStateChanged(RFBClient*, bool locked) override { note(locked ? "locked" : "unlocked"); }
    // "user NAME WxH FIRSTPIXEL" with the first pixel's bytes in hex, or "user NAME -" without a picture.
    void rfbClientDidReceiveUserInfo(RFBClient*, NString* user, NBitmap* picture) override {
        std::string line = "user " + textOf(user);
        if (!picture) {
            note(line + " -");
            return;
        }
        char first[16];
        const uint8_t* p = picture->rowAddress(0);
        std::snprintf(first, sizeof first, "%02x%02x", p[0], p[1]);
        note(line + " " + std::to_string(picture->size().width) + "x" +
             std::to_string(picture->size().height) + " " + first);
    }
    NResult rfbClientDidReceiveDisplayInfo(RFBClient*, NIntSize current, NArray* displays, NIntSize second,
                                           bool extended, uint32_t displayId) override {
        note("displays " + std::to_string(current.width) + "x" + std::to_string(current.height) + " " +
             std::to_string(displays ? displays->count() : 0) + " " + std::to_string(second.width) + "x" +
             std::to_string(second.height) + (extended ? " 2 " : " 1 ") + std::to_string(int32_t(displayId)));
        return NResultOK;
    }
    std::vector<std::string> events;

    std::vector<Progress> progress;
    std::vector<Update> updates;
    std::vector<NIntSize> resizes;
    std::vector<std::string> cutTexts;
    std::vector<uint32_t> ultraFlags;
    uint64_t ultraTake = 0;  // how many extended clipboard bytes the delegate reads itself
    int bells = 0;
    std::vector<Cursor> cursors;
};

// A client wired to a layer, a renderer, settings and a recording delegate.
struct ClientRig {
    NRef<TestLayer> layer = nnew<TestLayer>();
    NRef<TestRenderer> renderer = nnew<TestRenderer>();
    NRef<RFBSettings> settings = nnew<RFBSettings>();
    NRef<RecordingDelegate> delegate = nnew<RecordingDelegate>();
    NRef<RFBClient> client;

    explicit ClientRig(int32_t format16 = kFormatRGB565, int32_t format32 = kFormatBGRA32)
        : client(nnew<RFBClient>(format16, format32, layer.get(), renderer.get(), settings.get())) {
        client->setDelegate(delegate.get());
    }
    ~ClientRig() { client->setDelegate(nullptr); }

    // The server's bytes to read, and where the client writes.
    void connect(const std::vector<uint8_t>& serverBytes, NOutputStream* output) {
        NRef<NData> data = NData::dataWithBytes(serverBytes.data(), serverBytes.size());
        client->setStreams(NDataInputStream::streamWithData(data.get()).get(), output);
    }
    // A frame buffer of the size, in the format, as ServerInit would leave it.
    void prepareFrameBuffer(int64_t width, int64_t height, int32_t bitsPerPixel = 32) {
        (void)client->setFramebufferBpp(bitsPerPixel);
        (void)layer->frameBuffer()->setPhysicalSize(NIntSize{width, height});
        renderer->setFrameBufferRect(NIntRect{{0, 0}, {width, height}});
    }
    RFBFramebuffer* frameBuffer() { return layer->frameBuffer().get(); }
};

}  // namespace rfbfixtures
