// Where the VIDEO channel's decoded pictures go: the video output (`QDPVideoOut`), which passes each
// picture to the current video layer (MQDPVideoLayer). A renderer that draws video itself offers its
// own layer (MQDPVideoLayerSource); otherwise the channel uses the processor-side layer here
// (`QDPVideoLayer`), which draws the pictures into the display's frame buffer (planar 4:2:0, packed
// 2VUY and NV12 pictures become 32-bit pixels), so a headless holder finds the remote screen there.
//
// Threads: the pipeline thread of one video client writes; the session sets layers and rectangles
// from its own thread. The output and each layer guard their state with their own lock, taken inside
// each operation; a layer takes its lock before the frame buffer's.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NLock.h"
#include "media/video/NVideoOut.h"
#include "renderer_api/MQDPVideoLayer.h"

class NMediaSample;
class NMediaType;
class NRawVideoConverter;
class RFBFramebuffer;

class QDPVideoLayer : public NObject, public MQDPVideoLayer {
    N_OBJECT(QDPVideoLayer)
public:
    explicit QDPVideoLayer(RFBFramebuffer* frameBuffer);
    void* cast(const char* token) override;

    // ---- MQDPVideoLayer ----
    // writeSample's answer as a status: 0, or -1 when the picture could not be drawn.
    void pushSample(int32_t* status, NMediaSample* sample, NIntRect sourceRect) override;
    NIntRect displayRect() override { return frame(); }
    void setDisplayRect(NIntRect rect) override { setFrame(rect); }
    void setDisplayIdAndOrder(int32_t displayId, uint64_t displayOrder) override {
        setDisplay(displayId, int64_t(displayOrder));
    }

    NRef<RFBFramebuffer> frameBuffer();
    void setFrame(NIntRect frame);
    NIntRect frame();
    void setDisplay(int64_t displayId, int64_t displayIndex);
    int64_t displayId();
    // The rectangle of the last picture (0, 0, width, height).
    NIntRect contentRect();
    // Draws a picture of the type's size into the frame buffer (resized to it when it differs) and
    // marks it changed: 0, or NResultFail for a type it cannot draw or a buffer too short for it.
    NResult writeSample(NMediaSample* sample, NIntRect rect);
    uint64_t picturesDrawn();

protected:
    ~QDPVideoLayer() override;

private:
    NResult drawPlanar(const uint8_t* base, uint64_t length, NMediaType* type, int32_t width, int32_t height);
    NResult drawPacked(const uint8_t* base, uint64_t length, NMediaType* type, int32_t width, int32_t height);
    NResult drawNV12(const uint8_t* base, uint64_t length, NMediaType* type, int32_t width, int32_t height);
    NResult drawPlanes(const uint8_t* base, int32_t width, int32_t height, int64_t yOffset, int32_t yPitch,
                       int64_t uOffset, int64_t vOffset, int32_t chromaPitch);

    NRecursiveLock lock_;
    NRef<RFBFramebuffer> frameBuffer_;
    NRef<NRawVideoConverter> converter_;
    std::vector<uint8_t> scratch_;  // planes of a packed picture
    NIntRect frame_{{0, 0}, {0, 0}};
    NIntRect content_{{0, 0}, {0, 0}};
    int64_t displayId_ = -1;
    int64_t displayIndex_ = 0;
    uint64_t drawn_ = 0;
};

class QDPVideoOut : public NVideoOut {
    N_OBJECT(QDPVideoOut)
public:
    QDPVideoOut() = default;
    void* cast(const char* token) override;

    // Replaces the layer under the output's lock (null detaches it).
    void setLayer(MQDPVideoLayer* layer);
    NRef<MQDPVideoLayer> layer();
    // 0 for the decoded formats 300 (YV12), 301 (2VUY), 303 and 304 (NV12); NResultFail for others.
    NResult setSourceType(NMediaType* type) override;
    // Without a layer the picture is dropped (0); else the layer's answer for the picture and its
    // rectangle (0, 0, width, height) from the sample's type (a status other than 0: NResultFail).
    NResult writeSample(NMediaSample* sample, uint32_t options) override;

protected:
    ~QDPVideoOut() override = default;

private:
    NRef<MQDPVideoLayer> layer_;
};
