// What every H.264 decoder of the system has in common (the OpenH264 software decoder and the Intel
// and NVIDIA hardware decoders): a video decoder with the H.264 capability queries, which source
// types it takes, and the parameter sets such a type carries, in the Annex B form the decoders feed
// their libraries. Each decoder adds its library's set-up, decoding and output.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "media/transforms/NMediaTransform.h"

class NData;
class NMediaType;

class NH264Decoder : public NVideoDecoder, public MH264DecoderParams {
public:
    // Answers MH264DecoderParams, then as a video decoder.
    void* cast(const char* token) override;

    // An H.264 type: Annex B (kNMediaFormatH264) or length-prefixed (kNMediaFormatAVCC), with a width
    // and a height.
    static bool isH264Type(NMediaType* type);

    // The parameter sets of an H.264 type as an Annex B byte stream: kNMediaTypeExtraDataAnnexB as it is
    // for kNMediaFormatH264, the configuration record kNMediaTypeExtraDataAVCC converted for
    // kNMediaFormatAVCC (whatever NAL length size the record declares: the samples carry 4-byte
    // lengths). `sets` is null when the type has none (`missingRecord` for a length-prefixed type without
    // its record) or the record does not parse (`malformedRecord`).
    struct ParameterSets {
        NRef<NData> sets;
        bool missingRecord = false;
        bool malformedRecord = false;
    };
    static ParameterSets parameterSetsOf(NMediaType* type);

protected:
    NH264Decoder() = default;
    ~NH264Decoder() override = default;
};
