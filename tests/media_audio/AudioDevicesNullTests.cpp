// The audio devices over the null endpoints: listing and defaults, the types an endpoint plays (from
// its engine format), endpoints that are gone, and the descriptions' comparison.
#include <gtest/gtest.h>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "media/audio/NCoreAudioDevicesPosix.h"
#include "media/audio/NCoreAudioOutPosix.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "platform/coreaudio/NCoreAudioSystem.h"
#include "platform/coreaudio/NNullAudioBackend.h"

namespace {

class AudioDevicesNull : public ::testing::Test {
protected:
    void SetUp() override { ncoreAudioUseBackend(backend); }
    void TearDown() override {
        ncoreAudioDrainNotifications();
        ncoreAudioUseBackend(nullptr);
    }
    void addEndpoint(const char* id, NWaveFormatExtensible format) {
        NAudioEndpointInfo info;
        info.id = id;
        info.name = std::string("Endpoint ") + id;
        info.format = format;
        backend->addEndpoint(info);
    }
    static NWaveFormatExtensible extensible(uint16_t channels, uint16_t bits, const NComGUID& subFormat) {
        NWaveFormatExtensible format{};
        uint16_t align = static_cast<uint16_t>(channels * bits / 8);
        format.format = {kNWaveFormatExtensible,     channels, 48000, 48000u * align, align, bits,
                         kNWaveFormatExtensibleExtra};
        format.validBitsPerSample = bits;
        format.channelMask = (1u << channels) - 1;
        format.subFormat = subFormat;
        return format;
    }
    NRef<NCoreAudioDevicePosix> device(const char* uid) {
        return nnew<NCoreAudioDevicePosix>(NString::stringWithUTF8String(uid).get());
    }
    std::shared_ptr<NNullAudioBackend> backend = std::make_shared<NNullAudioBackend>();
};

std::string text(NString* string) {
    return string ? string->UTF8String() : "(null)";
}

TEST_F(AudioDevicesNull, ListsEndpointsWithTheirDirectionAndDefaults) {
    NRef<NAudioDevices> devices = NAudioDevices::create();
    ASSERT_TRUE(devices);
    NRef<NArray> all = devices->allDevices();
    ASSERT_EQ(all->count(), 2u);
    NRef<NMutableArray> outputs = devices->outputDevices(), inputs = devices->inputDevices();
    ASSERT_EQ(outputs->count(), 1u);
    ASSERT_EQ(inputs->count(), 1u);
    auto* output = ncast<NAudioDevice>(outputs->objectAtIndexNoRetain(0));
    EXPECT_EQ(text(output->uid().get()), "null-output");
    EXPECT_EQ(text(output->name().get()), "Null Output");
    EXPECT_TRUE(output->haveOutputs());
    EXPECT_FALSE(output->haveInputs());
    EXPECT_EQ(text(output->description().get()),
              "NCoreAudioDevice: name: Null Output, UID: null-output\nhave inputs: 0\nhave outputs: 1\n");
    EXPECT_TRUE(ncast<NAudioDevice>(inputs->objectAtIndexNoRetain(0))->haveInputs());
    EXPECT_EQ(text(devices->defaultOutputDevice()->uid().get()), "null-output");
    EXPECT_EQ(text(devices->defaultInputDevice()->uid().get()), "null-input");
}

TEST_F(AudioDevicesNull, TypesComeFromTheEngineFormat) {
    NRef<NArray> plain = device("null-output")->supportedOutputTypes();
    ASSERT_EQ(plain->count(), 1u);
    EXPECT_TRUE(ncast<NMediaType>(plain->objectAtIndexNoRetain(0))
                    ->isEqual(NMediaType::pcmTypeWithChannels(2, 48000, 16).get()));

    addEndpoint("six", extensible(6, 16, kNWaveSubFormatPCM));
    NRef<NArray> six = device("six")->supportedOutputTypes();  // its own type, and stereo, which it accepts
    ASSERT_EQ(six->count(), 2u);
    EXPECT_TRUE(ncast<NMediaType>(six->objectAtIndexNoRetain(0))
                    ->isEqual(NMediaType::pcmTypeWithChannels(6, 48000, 16).get()));
    EXPECT_TRUE(ncast<NMediaType>(six->objectAtIndexNoRetain(1))
                    ->isEqual(NMediaType::pcmTypeWithChannels(2, 48000, 16).get()));

    addEndpoint("float", extensible(2, 32, kNWaveSubFormatIEEEFloat));
    EXPECT_EQ(device("float")->supportedOutputTypes()->count(), 0u);
    EXPECT_EQ(
        device("six")->osDescriptionsMatching(NMediaType::pcmTypeWithChannels(6, 48000, 16).get())->count(),
        1u);
    EXPECT_EQ(
        device("six")->osDescriptionsMatching(NMediaType::pcmTypeWithChannels(2, 48000, 16).get())->count(),
        0u);
}

TEST_F(AudioDevicesNull, AnEndpointThatIsGoneAnswersNothing) {
    NRef<NCoreAudioDevicePosix> gone = device("no-such-endpoint");
    EXPECT_FALSE(gone->mmDevice());
    EXPECT_FALSE(gone->haveInputs());
    EXPECT_FALSE(gone->haveOutputs());
    EXPECT_EQ(gone->supportedOutputTypes()->count(), 0u);
    EXPECT_EQ(text(gone->name().get()), "<UNKNOWN>");
}

TEST_F(AudioDevicesNull, DescriptionsAreTheSameByTheirHeaderAndExtraBytes) {
    NWaveFormatExtensible six = extensible(6, 16, kNWaveSubFormatPCM), other = six;
    other.channelMask = 0x3;
    NRef<NData> a = NData::dataWithBytes(&six, sizeof six), b = NData::dataWithBytes(&six, sizeof six);
    NRef<NData> c = NData::dataWithBytes(&other, sizeof other);
    EXPECT_TRUE(NCoreAudioDevicePosix::isSameDescription(a.get(), b.get()));
    EXPECT_FALSE(NCoreAudioDevicePosix::isSameDescription(a.get(), c.get()));
    EXPECT_FALSE(NCoreAudioDevicePosix::isSameDescription(a.get(), nullptr));
    NRef<NData> shortData = NData::dataWithBytes(&six, 10);
    EXPECT_FALSE(NCoreAudioDevicePosix::isSameDescription(shortData.get(), shortData.get()));
}

TEST_F(AudioDevicesNull, AChosenDeviceIsWatchedOnlyForItsOwnState) {
    addEndpoint("chosen", extensible(2, 16, kNWaveSubFormatPCM));
    NRef<NCoreAudioOutPosix> out = nnew<NCoreAudioOutPosix>();
    ASSERT_EQ(out->setDevice(device("chosen").get()), NResultOK);
    EXPECT_EQ(out->supportedTypes()->count(), 1u);
    NRef<NMediaType> stereo = NMediaType::pcmTypeWithChannels(2, 48000, 16);
    ASSERT_EQ(out->setSourceType(stereo.get()), NResultOK);
    EXPECT_EQ(text(out->device()->uid().get()), "chosen");
    uint8_t frame[4] = {};
    NRef<NMediaSample> sample = NMediaSample::sampleWithBytes(stereo.get(), frame, 4, 0, -1.0, nullptr);
    backend->setDefaultEndpoint(kNAudioFlowRender, "null-output");  // not the chosen device: no effect
    ncoreAudioDrainNotifications();
    EXPECT_EQ(out->writeSample(sample.get(), 0), NResultOK);
    backend->removeEndpoint("chosen");
    ncoreAudioDrainNotifications();
    EXPECT_EQ(out->writeSample(sample.get(), 0), NResultFail);
}

}  // namespace
