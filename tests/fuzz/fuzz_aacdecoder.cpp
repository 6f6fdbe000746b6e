// The AAC decoder on hostile frames, through the media library stand-in's transform (libavcodec). The
// first byte chooses the stream's format (bits 0-1: 44100 Hz stereo, 48000 Hz mono, 22050 Hz stereo,
// 8000 Hz mono) and bit 2 marks every frame as a discontinuity; the rest is a run of frames, each a
// 2-byte big-endian length and its bytes. Every decoded sample must hold whole frames of the stream's
// PCM, no more than one AAC frame's worth, with a time that is a number.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "media/mediafoundation/MFStartup.h"
#include "media/mediafoundation/NMFAACDecoder.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"

namespace {

struct Format {
    int32_t rate, channels;
};
constexpr Format kFormats[] = {{44100, 2}, {48000, 1}, {22050, 2}, {8000, 1}};
constexpr uint8_t kDiscontinuities = 4;
constexpr int32_t kMaxSamples = 64;
constexpr uint64_t kMaxFrameSamples = 2048;

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferMediaFoundation);
}

void checkOutput(NMFAACDecoder* decoder, const Format& format) {
    while (NRef<NMediaSample> pcm = decoder->readSample()) {
        uint64_t length = pcm->buffer()->length();
        uint64_t frameBytes = uint64_t(format.channels) * sizeof(int16_t);
        FUZZ_CHECK(length % frameBytes == 0 && length <= kMaxFrameSamples * frameBytes);
        FUZZ_CHECK(std::isfinite(pcm->time()));
        uint32_t sum = 0;
        for (uint64_t i = 0; i < length; ++i) sum += pcm->buffer()->bytes()[i];
        (void)sum;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nstartup(&offer);
    NLogger::sharedLogger()->muteModule("MFAACDecoder");
    NLogger::sharedLogger()->muteModule("MFHelpers");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 1) return 0;
    const Format& format = kFormats[bytes[0] & 3];
    uint32_t options = (bytes[0] & kDiscontinuities) ? NMFAACDecoder::kDiscontinuity : 0;
    NRef<NMutableMediaType> type = NMutableMediaType::audioTypeWithFormat(kNMediaFormatMP4A);
    type->setIntForKey(kNMediaTypeSampleRate, format.rate);
    type->setIntForKey(kNMediaTypeChannels, format.channels);
    type->setIntForKey(kNMediaTypeDepthBits, 16);
    NRef<NMFAACDecoder> decoder = nadoptNew(new NMFAACDecoder());
    FUZZ_CHECK(decoder->setSourceType(type.get()) == NResultOK);
    size_t at = 1;
    for (int32_t count = 0; count < kMaxSamples && at + 2 <= size; ++count) {
        size_t length = size_t(bytes[at]) << 8 | bytes[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        NRef<NMediaSample> frame =
            NMediaSample::sampleWithBytes(type.get(), bytes + at, length, 0, double(count) / 40, nullptr);
        at += length;
        (void)decoder->writeSample(frame.get(), options);  // refused frames are fine; the output is checked
        checkOutput(decoder.get(), format);
    }
    return 0;
}
