// The Intel decoder in the program: its place at the front of the video decoders' chain, and the fall
// back to the software decoder where no Intel hardware answers (this machine: the dispatcher, when
// installed, finds no implementation; without one every call answers "unsupported").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MfxTestSupport.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "media/gpu/NMediaSampleBufferD3D11.h"
#include "media/hardware/IntelH264Decoder.h"
#include "media/hardware/IntelMediaStartup.h"
#include "media/transforms/NMediaDecoderChoice.h"
#include "media/types/NMediaType.h"
#include "support/LogCapture.h"

namespace {

// The renderer's video output: takes decoded pictures, not the stream itself.
class DecodedPicturesOutput : public NObject, public MMediaDest {
    N_OBJECT(DecodedPicturesOutput)
public:
    void* cast(const char* token) override {
        N_CAST_AS(DecodedPicturesOutput)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MMediaDest)
        return nullptr;
    }
    NResult setSourceType(NMediaType* type) override {
        if (!type || type->format() == kNMediaFormatH264 || type->format() == kNMediaFormatAVCC)
            return NResultFail;
        return NResultOK;
    }
    NResult writeSample(NMediaSample*, uint32_t) override { return NResultOK; }
};

// The parameter sets of a 1280 x 720 Baseline stream (made by libx264).
const uint8_t kChainParameterSets[] = {0,    0,    0,    1,    0x67, 0x42, 0xC0, 0x1F, 0xD9, 0x00,
                                       0x50, 0x05, 0xBB, 0x01, 0x10, 0x00, 0x00, 0x03, 0x00, 0x10,
                                       0x00, 0x00, 0x03, 0x00, 0x20, 0xF1, 0x83, 0x24, 0x80, 0,
                                       0,    0,    1,    0x68, 0xCB, 0x83, 0xCB, 0x20};

NRef<NMediaTransform> chooseDecoder(NObject* adapterContext) {
    NRef<DecodedPicturesOutput> output = nnew<DecodedPicturesOutput>();
    NVideoDecoderChoiceOptions options;
    options.videoOutput = output.get();
    options.adapterContext = adapterContext;
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatH264);
    type->setIntForKey(kNMediaTypeWidth, 1280);
    type->setIntForKey(kNMediaTypeHeight, 720);
    NRef<NData> sets = NData::dataWithBytes(kChainParameterSets, sizeof kChainParameterSets);
    type->setDataForKey(kNMediaTypeExtraDataAnnexB, sets.get());
    NRef<NMediaTransform> decoder;
    EXPECT_EQ(
        nmediaChooseVideoDecoder(type.get(), options, nmediaFactoryCreator(NVideoDecoder::kClass), &decoder),
        NResultOK);
    return decoder;
}

// The Intel decoder heads the video decoders' chain, before the software decoder.
TEST(IntelChain, TheDecoderHeadsTheChain) {
    std::vector<std::string> chain;
    NMediaDecoderCreator creator = nmediaFactoryCreator(NVideoDecoder::kClass);
    for (int64_t position = 0; NRef<NObject> made = creator(position); ++position)
        chain.push_back(made->className());
    EXPECT_EQ(chain, (std::vector<std::string>{"IntelH264Decoder", "NOpenH264Decoder"}));
}

// The system's dispatcher (or none): no session opens, and the chain takes OpenH264.
TEST(IntelChain, FallsBackToOpenH264WhereNoIntelImplementationAnswers) {
    NMfxDispatcher::reload();
    {
        MFXVideoSession session;
        mfxInitParam params{};
        params.Implementation = MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11;
        params.Version.Major = 1;
        EXPECT_NE(session.initEx(params), MFX_ERR_NONE);
    }
    MD3D11Device* device = mfxtest::makeDevice(kND3DDriverTypeHardware);
    ASSERT_TRUE(device);
    NRef<NVideoAdapterContextDX11> context = NVideoAdapterContextDX11::contextWithDevice(device, nullptr);
    device->release();
    LogCapture log;
    NRef<NMediaTransform> decoder = chooseDecoder(context.get());
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->className(), "NOpenH264Decoder");
    EXPECT_TRUE(log.mentions("failed to init session."));
}

// A dispatcher that opens sessions, but the stand-in's device has no video decoding: the decoder's
// own device wrapper refuses it and the chain takes OpenH264.
TEST(IntelChain, FallsBackWhereTheDeviceHasNoVideoDecoding) {
    mfxtest::ScriptedDispatcher dispatcher;
    MD3D11Device* device = mfxtest::makeDevice(kND3DDriverTypeHardware);
    ASSERT_TRUE(device);
    NRef<NVideoAdapterContextDX11> context = NVideoAdapterContextDX11::contextWithDevice(device, nullptr);
    device->release();
    LogCapture log;
    NRef<NMediaTransform> decoder = chooseDecoder(context.get());
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->className(), "NOpenH264Decoder");
    EXPECT_TRUE(log.mentions("failed to initialize device with status [-2].")) << log.text();
    EXPECT_EQ(mfxtest::script().openSessions, 0);
}

}  // namespace
