// The sound readers of outside input: the PCM converter fed decoded blocks of any length, and wave
// format descriptions read into media types. The first byte chooses the reader. The converter's
// output must be whole stereo frames of the output depth, never more than the rate change allows;
// a wave format must give a PCM type only for a PCM header it could read whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "media/audio/NCoreAudioDevicesPosix.h"
#include "media/audio/NPCMConverter.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"

namespace {

void fuzzConverter(const uint8_t* bytes, size_t size) {
    if (size < 4) return;
    const int32_t rates[] = {44100, 48000, 96000, 22050};
    int32_t channels = 1 + bytes[0] % 8, rate = rates[bytes[1] % 4], depth = bytes[2] % 2 ? 32 : 16;
    NRef<NMediaType> source = NMediaType::pcmTypeWithChannels(channels, rate, depth);
    NRef<NPCMConverter> converter = nnew<NPCMConverter>();
    FUZZ_CHECK(converter->setSourceType(source.get()) == NResultOK);
    NRef<NMutableArray> types = converter->outputTypes();
    FUZZ_CHECK(types && types->count() > 0);
    auto* output = ncast<NMediaType>(types->objectAtIndexNoRetain(bytes[3] % types->count()));
    FUZZ_CHECK(converter->setOutputType(output) == NResultOK);
    const int64_t outRate = output->intForKey(kNMediaTypeSampleRate);
    const uint64_t outFrame = 2u * static_cast<uint64_t>(output->intForKey(kNMediaTypeDepthBits)) / 8;
    const uint64_t inFrame = static_cast<uint64_t>(channels * depth / 8);
    uint64_t inFrames = 0, outFrames = 0;
    for (size_t at = 4; at < size;) {
        size_t length = std::min<size_t>(size - at - 1, static_cast<size_t>(bytes[at]) * 8);
        ++at;
        NRef<NMediaSample> sample = NMediaSample::sampleWithBytes(source.get(), bytes + at, length, 0,
                                                                  bytes[at - 1] % 2 ? 1.0 : -1.0, nullptr);
        at += length;
        if (bytes[at - length - 1] == 0xFF) converter->reset();
        NRef<NMediaSample> converted = converter->convert(sample.get());
        FUZZ_CHECK(converted && converted->buffer()->length() % outFrame == 0);
        inFrames += length / inFrame;
        outFrames += converted->buffer()->length() / outFrame;
        // Never more frames than the rate change makes of what came in (resets start afresh: counted
        // loosely).
        FUZZ_CHECK(outFrames <=
                   (inFrames + 2) * static_cast<uint64_t>(outRate) / static_cast<uint64_t>(rate) + 2 +
                       inFrames * 4);
    }
}

void fuzzWaveFormat(const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> copy(bytes, bytes + size);
    NRef<NMutableMediaType> type = NCoreAudioDevicePosix::mediaTypeFromDeviceFormat(
        size ? reinterpret_cast<const NWaveFormat*>(copy.data()) : nullptr, size);
    if (type) {
        FUZZ_CHECK(size >= sizeof(NWaveFormat));
        FUZZ_CHECK(type->format() == kNMediaFormatPCM);
    }
    NRef<NData> data = NData::dataWithBytes(bytes, size);
    bool same = NCoreAudioDevicePosix::isSameDescription(data.get(), data.get());
    FUZZ_CHECK(!same || size >= sizeof(NWaveFormat));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static bool muted = [] {
        NRef<NLogger> logger = NLogger::sharedLogger();
        for (const char* tag : {"PCMConverter", "NCoreAudioDevice"}) logger->muteModule(tag);
        return true;
    }();
    (void)muted;
    if (size < 1) return 0;
    if (bytes[0] % 2 == 0)
        fuzzConverter(bytes + 1, size - 1);
    else
        fuzzWaveFormat(bytes + 1, size - 1);
    return 0;
}
