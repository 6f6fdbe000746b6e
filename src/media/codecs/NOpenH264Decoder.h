// The software H.264 decoder: a media transform around OpenH264 (Debian's libopenh264).
//
// Input: H.264 access units, one a sample, as an Annex B byte stream (kNMediaFormatH264) or with 4-byte
// big-endian length prefixes (kNMediaFormatAVCC); the source type carries the width and height and the
// parameter sets (kNMediaTypeExtraDataAnnexB, or the configuration record kNMediaTypeExtraDataAVCC).
// Output: one picture in system memory per decoded access unit, in the layout of the output format
// code: packed 4:2:2 "2VUY" (the default), planar 4:2:0 or NV12. Every access unit is decoded to its
// end at once, so a baseline picture is ready for the readSample after its own writeSample. For other
// profiles the library holds pictures back for display order (one access unit for streams without B
// frames); each picture carries the time of its own access unit, and pictures still held when the
// stream ends are not flushed. Pictures are sized from the dimensions the decoder reports for each
// frame, whatever the type declared, and a frame larger than the size limit is dropped.
//
// Registered in the class factory as an "NVideoDecoder" (after the Intel hardware decoder). Driven by
// one thread at a time (the video channel's pipeline); no lock.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "media/transforms/NH264Decoder.h"

class ISVCDecoder;
class NData;
class NMediaSampleBuffer;
class NMediaSampleBufferPool;
class NRawVideoConverter;
struct TagBufferInfo;

// A picture's 16-pixel-aligned area must stay below this many pixels (4096 x 2304 passes).
constexpr int64_t kNOpenH264MaxAlignedArea = 0x900100;

class NOpenH264Decoder : public NH264Decoder {
    N_OBJECT(NOpenH264Decoder)
public:
    NOpenH264Decoder();

    void* cast(const char* token) override;
    NResult status() override;
    NRef<NString> codecName() override;
    bool isSoftwareDecoder() override;

    // 0 when the type is an H.264 video type (Annex B or length-prefixed) with a size within the limit
    // and the library decoder was made and primed with the type's parameter sets; NResultFail otherwise.
    NResult setSourceType(NMediaType* type) override;
    // Decodes one access unit; 0 also when it does not decode (logged), NResultFail before set-up.
    NResult writeSample(NMediaSample* sample, uint32_t options) override;
    NRef<NMediaSample> readSample() override;
    // Planar 4:2:0, 2VUY and NV12 video types, in that order.
    NRef<NArray> outputTypes() override;
    NRef<NMediaType> outputType() override;
    // 0 and the output layout changes for formats 300, 301 and 304; NResultFail otherwise.
    NResult setOutputType(NMediaType* type) override;

    NResult profileLevel(int32_t* profile, int32_t* level) override;
    NResult maxResolution(int64_t* width, int64_t* height) override;
    NResult maxMacroblocks(int64_t* capacity) override;

    // Whether a picture of this size is within the limit.
    static bool sizeAllowed(int64_t width, int64_t height);

protected:
    ~NOpenH264Decoder() override;

private:
    struct Picture;

    NResult createLibraryDecoder();
    void destroyLibraryDecoder();
    NRef<NData> parameterSetsFor(NMediaType* type, bool* malformed);
    // The access unit to hand to the library: the sample's bytes, or their Annex B form in annexB_.
    bool accessUnitOf(NMediaSample* sample, const uint8_t** bytes, uint64_t* length);
    void deliver(const TagBufferInfo& info);
    NRef<NMediaSampleBuffer> copyPlanar(const Picture& picture, bool interleaveChroma);
    NRef<NMediaSampleBuffer> packTo2VUY(const Picture& picture);
    void updateOutputType(const int32_t (*attributes)[2], int32_t count);

    int32_t outputFormat_;
    NRef<NMediaType> outputType_;
    ISVCDecoder* decoder_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool isAnnexB_ = false;
    NRef<NData> parameterSets_;
    NRef<NMediaSample> pending_;
    NRef<NRawVideoConverter> converter_;
    NRef<NMediaSampleBufferPool> pool_;
    NRef<NMediaSampleBuffer> annexB_;  // the rewritten access unit (the sample stays as it was)
    // The times of the access units still in the library, by the stamp handed to it with each.
    static constexpr uint64_t kTimeSlots = 64;
    double times_[kTimeSlots] = {};
    uint64_t nextStamp_ = 0;
};
