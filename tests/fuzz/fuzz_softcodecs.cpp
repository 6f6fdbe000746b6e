// The software codecs on hostile input: H.264 access units into the OpenH264 decoder (Annex B or
// length-prefixed, parameter sets in the type or in band, every output layout) and packets into the
// Opus decoder. The first byte chooses: bit 0 length-prefixed H.264, bits 1-2 the output layout (3:
// Opus), bit 3 the first unit as the type's parameter sets. The rest is a run of samples, each a
// 2-byte big-endian length and its bytes. Every picture must be within the size limit with its planes
// inside its buffer; every sound sample whole frames of the stream's format.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "media/codecs/NOpenH264Decoder.h"
#include "media/codecs/NOpusCodecs.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"
#include "media/types/NMediaTypeConverter.h"

namespace {

constexpr int32_t kLayouts[] = {kNMediaFormatYV12, kNMediaFormat2VUY, kNMediaFormatNV12};
constexpr uint8_t kLengthPrefixed = 1;
constexpr uint8_t kParameterSetsInType = 8;
constexpr int32_t kMaxSamples = 64;

struct Reader {
    const uint8_t* bytes;
    size_t size, at = 0;
    // The next sample's bytes, or false at the end.
    bool next(const uint8_t** sample, size_t* length) {
        if (at + 2 > size) return false;
        size_t n = size_t(bytes[at]) << 8 | bytes[at + 1];
        at += 2;
        *sample = bytes + at;
        *length = n < size - at ? n : size - at;
        at += *length;
        return true;
    }
};

uint32_t touch(NMediaSampleBuffer* buffer) {
    uint32_t sum = 0;
    for (uint64_t i = 0; i < buffer->length(); ++i) sum += buffer->bytes()[i];
    return sum;
}

void checkPlane(NMediaType* type, NMediaSampleBuffer* buffer, int32_t offsetKey, int32_t pitchKey,
                int64_t rowBytes, int64_t rows) {
    int64_t offset = type->integerForKey(offsetKey), pitch = type->integerForKey(pitchKey);
    FUZZ_CHECK(offset >= 0 && pitch >= rowBytes);
    FUZZ_CHECK(uint64_t(offset + (rows - 1) * pitch + rowBytes) <= buffer->length());
}

void checkPicture(NMediaSample* picture) {
    NMediaType* type = picture->type();
    int64_t w = type->integerForKey(kNMediaTypeWidth), h = type->integerForKey(kNMediaTypeHeight);
    FUZZ_CHECK(NOpenH264Decoder::sizeAllowed(w, h));
    NMediaSampleBuffer* buffer = picture->buffer();
    int64_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    if (type->format() == kNMediaFormat2VUY) {
        FUZZ_CHECK(uint64_t(type->integerForKey(kNMediaTypePitch) * h) <= buffer->length());
        FUZZ_CHECK(type->integerForKey(kNMediaTypePitch) >= cw * 4);
    } else {
        checkPlane(type, buffer, kNMediaTypeYOffset, kNMediaTypeYPitch, w, h);
        if (type->format() == kNMediaFormatNV12) {
            checkPlane(type, buffer, kNMediaTypeUVOffset, kNMediaTypeUVPitch, cw * 2, ch);
        } else {
            checkPlane(type, buffer, kNMediaTypeUOffset, kNMediaTypeUPitch, cw, ch);
            checkPlane(type, buffer, kNMediaTypeVOffset, kNMediaTypeVPitch, cw, ch);
        }
    }
    (void)touch(buffer);
}

void fuzzH264(uint8_t mode, Reader reader) {
    bool prefixed = mode & kLengthPrefixed;
    NRef<NMutableMediaType> type =
        NMutableMediaType::videoTypeWithFormat(prefixed ? kNMediaFormatAVCC : kNMediaFormatH264);
    type->setIntForKey(kNMediaTypeWidth, 640);
    type->setIntForKey(kNMediaTypeHeight, 480);
    const uint8_t* unit = nullptr;
    size_t length = 0;
    if ((mode & kParameterSetsInType) && reader.next(&unit, &length))
        type->setDataForKey(prefixed ? kNMediaTypeExtraDataAVCC : kNMediaTypeExtraDataAnnexB,
                            NData::dataWithBytes(unit, length).get());
    NRef<NOpenH264Decoder> decoder = nnew<NOpenH264Decoder>();
    FUZZ_CHECK(decoder->setOutputType(NMediaType::videoTypeWithFormat(kLayouts[(mode >> 1) & 3]).get()) ==
               NResultOK);
    if (decoder->setSourceType(type.get()) != NResultOK) return;
    for (int32_t n = 0; n < kMaxSamples && reader.next(&unit, &length); ++n) {
        NRef<NMediaSample> sample =
            NMediaSample::sampleWithBytes(nullptr, unit, length, 0, n * 0.04, nullptr);
        FUZZ_CHECK(decoder->writeSample(sample.get(), 0) == NResultOK);
        if (NRef<NMediaSample> picture = decoder->readSample()) checkPicture(picture.get());
    }
}

void fuzzOpus(uint8_t mode, Reader reader) {
    const int32_t rates[] = {8000, 12000, 16000, 24000, 48000};
    int32_t rate = rates[((mode >> 3) & 7) % 5], channels = 1 + (mode >> 6 & 1);
    NRef<NMutableMediaType> type = NMutableMediaType::audioTypeWithFormat(kNMediaFormatOpus);
    type->setIntForKey(kNMediaTypeSampleRate, rate);
    type->setIntForKey(kNMediaTypeChannels, channels);
    NRef<NOpusDecoder> decoder = nnew<NOpusDecoder>();
    FUZZ_CHECK(decoder->setSourceType(type.get()) == NResultOK);
    const uint8_t* packet = nullptr;
    size_t length = 0;
    for (int32_t n = 0; n < kMaxSamples && reader.next(&packet, &length); ++n) {
        NRef<NMediaSample> sample = NMediaSample::sampleWithBytes(nullptr, packet, length, 0, -1, nullptr);
        NResult result = decoder->writeSample(sample.get(), 0);
        NRef<NMediaSample> sound = decoder->readSample();
        FUZZ_CHECK((result == NResultOK) == bool(sound));
        if (!sound) continue;
        uint64_t bytes = sound->buffer()->length();
        FUZZ_CHECK(bytes > 0 && bytes % uint64_t(channels * 2) == 0 &&
                   bytes <= uint64_t(rate * channels * 2));
        (void)touch(sound->buffer());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static bool muted = false;
    if (!muted) {
        muted = true;
        for (const char* tag : {"NOpenH264Decoder", "NOpusDecoder"}) NLogger::sharedLogger()->muteModule(tag);
    }
    if (size < 1) return 0;
    uint8_t mode = bytes[0];
    Reader reader{bytes + 1, size - 1};
    if (((mode >> 1) & 3) == 3)
        fuzzOpus(mode, reader);
    else
        fuzzH264(mode, reader);
    return 0;
}
