// The frame-buffer layer a VNC session makes: the renderer's maker when it is set and answers a layer,
// else the plain layer (a maker that answers nothing, or something that is no layer, must not leave the
// session without one).
#include <gtest/gtest.h>

#include "rfb/RFBFrameBufferLayer.h"
#include "rfb/RFBFramebuffer.h"

namespace {

class OtherLayer final : public NObject, public MQDPFrameBufferLayer {
    N_OBJECT(OtherLayer)
public:
    void* cast(const char* token) override {
        N_CAST_AS(OtherLayer)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDPFrameBufferLayer)
        return nullptr;
    }
    NRef<RFBFramebuffer> frameBuffer() override { return frameBuffer_; }
    NRecursiveLock& layerLock() override { return lock_; }
    NIntRect sourceRect() override { return {}; }
    void setSourceRect(NIntRect) override {}
    NIntRect displayRect() override { return {}; }
    void setDisplayRect(NIntRect) override {}
    void setContentRect(int64_t, int64_t, int64_t, int64_t) override {}

private:
    NRecursiveLock lock_;
    NRef<RFBFramebuffer> frameBuffer_ = nnew<RFBFramebuffer>();
};

NRef<NObject> makeOther() {
    return NRef<NObject>(nnew<OtherLayer>().get());
}
NRef<NObject> makeNothing() {
    return nullptr;
}
NRef<NObject> makeNoLayer() {
    return nnew<NObject>();
}

TEST(FrameBufferLayerMakerTest, TheMakersLayerOrThePlainOne) {
    struct Case {
        const char* name;
        RFBFrameBufferLayerMaker maker;
        bool plain;
    } cases[] = {
        {"no maker", nullptr, true},
        {"the maker's layer", &makeOther, false},
        {"a maker that answers nothing", &makeNothing, true},
        {"a maker that answers no layer", &makeNoLayer, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rfbSetFrameBufferLayerMaker(c.maker);
        NRef<NObject> layer = rfbMakeFrameBufferLayer();
        ASSERT_TRUE(layer);
        EXPECT_TRUE(ncast<MQDPFrameBufferLayer>(layer.get()));
        EXPECT_EQ(ncast<RFBFrameBufferLayer>(layer.get()) != nullptr, c.plain);
        EXPECT_EQ(ncast<OtherLayer>(layer.get()) != nullptr, !c.plain);
    }
    rfbSetFrameBufferLayerMaker(nullptr);
}

}  // namespace
