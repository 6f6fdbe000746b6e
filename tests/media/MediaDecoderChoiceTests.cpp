// Choosing decoders for a stream: the video output first, hardware candidates before others, the last
// acceptance of each kind, disabled hardware and refused adapters skipped; the first audio decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/NString.h"
#include "media/transforms/NMediaDecoderChoice.h"
#include "media/transforms/NMediaTransform.h"
#include "media/types/NMediaType.h"

namespace {

struct DecoderTraits {
    const char* name;
    bool accepts;
    bool hardware;  // answers MHardwareCodecParams with true
    bool h264;      // answers MH264DecoderParams
    bool adapter;   // answers MVideoAdapter
    bool takesContext;
};

// A decoder whose answers come from its traits; it records the calls it gets.
class FakeDecoder : public NVideoDecoder,
                    public MH264DecoderParams,
                    public MVideoAdapter,
                    public MHardwareCodecParams {
    N_OBJECT(FakeDecoder)
public:
    explicit FakeDecoder(const DecoderTraits& traits) : traits_(traits) {}
    void* cast(const char* token) override {
        N_CAST_AS(FakeDecoder)
        if (traits_.h264) {
            N_CAST_AS(MH264DecoderParams)
        }
        if (traits_.adapter) {
            N_CAST_AS(MVideoAdapter)
        }
        if (traits_.hardware) {
            N_CAST_AS(MHardwareCodecParams)
        }
        return NVideoDecoder::cast(token);
    }
    NRef<NString> codecName() override { return NString::stringWithUTF8String(traits_.name); }
    NResult setSourceType(NMediaType* type) override {
        if (!traits_.accepts) return NResultFail;
        output_ = NMediaType::videoTypeWithFormat(kNMediaFormatNV12);
        return NResultOK;
    }
    NRef<NMediaType> outputType() override { return output_; }
    NResult setOutputType(NMediaType* type) override {
        askedFormat = type ? type->format() : -1;
        return NResultFail;
    }
    NResult profileLevel(int32_t*, int32_t*) override { return NResultNotImplemented; }
    NResult maxResolution(int64_t*, int64_t*) override { return NResultNotImplemented; }
    NResult maxMacroblocks(int64_t*) override { return NResultNotImplemented; }
    NResult setVideoAdapterContext(NObject* context) override {
        return traits_.takesContext && context ? NResultOK : NResultFail;
    }
    bool isHardware() override { return true; }
    NResult hardwareQuery1() override { return NResultNotImplemented; }
    NResult hardwareQuery2() override { return NResultNotImplemented; }
    bool hardwareFlag() override { return true; }

    int32_t askedFormat = 0;

private:
    DecoderTraits traits_;
    NRef<NMediaType> output_;
};

// The renderer's video output: accepts the formats it is given.
class FakeOutput : public NObject, public MMediaDest {
    N_OBJECT(FakeOutput)
public:
    explicit FakeOutput(std::vector<int32_t> formats) : formats_(std::move(formats)) {}
    void* cast(const char* token) override {
        N_CAST_AS(FakeOutput)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MMediaDest)
        return nullptr;
    }
    NResult setSourceType(NMediaType* type) override {
        for (int32_t format : formats_)
            if (type && type->format() == format) return NResultOK;
        return NResultFail;
    }
    NResult writeSample(NMediaSample*, uint32_t) override { return NResultOK; }

private:
    std::vector<int32_t> formats_;
};

NMediaDecoderCreator creatorOf(const std::vector<DecoderTraits>& chain) {
    return [chain](int64_t position) -> NRef<NObject> {
        if (position < 0 || position >= static_cast<int64_t>(chain.size())) return nullptr;
        return nnew<FakeDecoder>(chain[static_cast<size_t>(position)]);
    };
}

std::string nameOf(NMediaTransform* decoder) {
    if (!decoder) return "none";
    NRef<NString> name = decoder->codecName();
    return name ? name->UTF8String() : "?";
}

TEST(MediaDecoderChoice, VideoDecoders) {
    const DecoderTraits intel{"intel", true, true, true, true, true};
    const DecoderTraits soft{"soft", true, false, true, false, false};
    const DecoderTraits nvidia{"nvidia", true, true, true, true, true};
    const DecoderTraits refusing{"refusing", false, false, false, false, false};
    const DecoderTraits noContext{"nocontext", true, true, true, true, false};
    struct Case {
        const char* name;
        std::vector<DecoderTraits> chain;
        bool h264HardwareDisabled;
        bool withContext;
        NResult result;
        const char* chosen;
    } cases[] = {
        {"hardware wins, the last one of its kind", {intel, soft, nvidia}, false, true, NResultOK, "nvidia"},
        {"software when hardware is disabled", {intel, soft, nvidia}, true, true, NResultOK, "soft"},
        {"a refused adapter drops the decoder", {noContext, soft}, false, true, NResultOK, "soft"},
        {"no context for the adapter", {intel, soft}, false, false, NResultOK, "soft"},
        {"nothing accepts", {refusing}, false, true, NResultNotFound, "none"},
        {"empty chain", {}, false, true, NResultNotFound, "none"},
    };
    NRef<NMediaType> stream = NMediaType::videoTypeWithFormat(kNMediaFormatAVCC);
    NRef<FakeOutput> output = nnew<FakeOutput>(std::vector<int32_t>{kNMediaFormatNV12});
    NRef<NObject> context = nnew<NObject>();
    for (const Case& c : cases) {
        NVideoDecoderChoiceOptions options;
        options.videoOutput = output.get();
        options.adapterContext = c.withContext ? context.get() : nullptr;
        options.h264HardwareDisabled = c.h264HardwareDisabled;
        NRef<NMediaTransform> decoder;
        EXPECT_EQ(nmediaChooseVideoDecoder(stream.get(), options, creatorOf(c.chain), &decoder), c.result)
            << c.name;
        EXPECT_EQ(nameOf(decoder.get()), c.chosen) << c.name;
        if (decoder) {
            EXPECT_EQ(static_cast<FakeDecoder*>(decoder.get())->askedFormat, kNMediaFormatYV12) << c.name;
        }
    }
}

TEST(MediaDecoderChoice, TheVideoOutputComesFirstAndLast) {
    NRef<NMediaType> stream = NMediaType::videoTypeWithFormat(kNMediaFormatAVCC);
    std::vector<DecoderTraits> chain{{"soft", true, false, true, false, false}};
    NVideoDecoderChoiceOptions options;
    NRef<FakeOutput> direct = nnew<FakeOutput>(std::vector<int32_t>{kNMediaFormatAVCC});
    options.videoOutput = direct.get();
    NRef<NMediaTransform> decoder;
    EXPECT_EQ(nmediaChooseVideoDecoder(stream.get(), options, creatorOf(chain), &decoder), NResultOK);
    EXPECT_EQ(decoder, nullptr);

    NRef<FakeOutput> picky = nnew<FakeOutput>(std::vector<int32_t>{kNMediaFormatYV12});
    options.videoOutput = picky.get();
    EXPECT_EQ(nmediaChooseVideoDecoder(stream.get(), options, creatorOf(chain), &decoder), NResultFail);
    EXPECT_EQ(decoder, nullptr);
    options.videoOutput = nullptr;
    EXPECT_EQ(nmediaChooseVideoDecoder(stream.get(), options, creatorOf(chain), &decoder),
              NResultInvalidArguments);
}

TEST(MediaDecoderChoice, AudioDecoders) {
    NRef<NMediaType> opus = NMediaType::audioTypeWithFormat(kNMediaFormatOpus);
    std::vector<DecoderTraits> chain{{"aac", false, false, false, false, false},
                                     {"opus", true, false, false, false, false},
                                     {"later", true, false, false, false, false}};
    EXPECT_EQ(nameOf(nmediaChooseAudioDecoder(opus.get(), creatorOf(chain)).get()), "opus");
    EXPECT_EQ(nameOf(nmediaChooseAudioDecoder(opus.get(), creatorOf({chain[0]})).get()), "none");
    EXPECT_EQ(nameOf(nmediaChooseAudioDecoder(nullptr, creatorOf(chain)).get()), "none");
    // Nothing is registered under the interface in this program.
    EXPECT_EQ(nmediaChooseAudioDecoder(opus.get(), nmediaFactoryCreator("NAudioDecoder")), nullptr);
}

}  // namespace
