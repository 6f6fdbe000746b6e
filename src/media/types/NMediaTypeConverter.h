// Conversions between wave-format records, the two forms of H.264 codec extra data and media types.
//
// H.264 parameter sets travel in a media type either as an Annex B byte stream (each set after a
// 00 00 00 01 start code, attribute kNMediaTypeExtraDataAnnexB) or as an AVC decoder configuration
// record (attribute kNMediaTypeExtraDataAVCC). Both come from the network: every length is checked
// against the bytes there are, and input that is not in the expected form gives null.
//
// H.264 samples carry NAL units with big-endian length prefixes; decoders want start codes. The
// rewrite writes into a buffer of the decoder's own, so a sample that was handed over stays as it was
// (other holders may still read it).
#pragma once

#include <cstdint>
#include <limits>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NData;
class NMediaSampleBuffer;
class NMutableData;
class NMutableMediaType;

// The wave format record (format tag, channels, samples per second, average bytes per second,
// block align, bits per sample), as the platform's audio interfaces describe a sound format.
struct NWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
};

enum : uint16_t {
    kNWaveFormatPCM = 1,
    kNWaveFormatMPEGLayer3 = 0x55,
    kNWaveFormatMPEG4AAC = 0xA106,
    kNWaveFormatExtensible = 0xFFFE,
};

// The start code that precedes every NAL unit of an Annex B byte stream.
constexpr uint8_t kNH264StartCode[4] = {0, 0, 0, 1};
// What findStartCode answers when there is none.
constexpr uint64_t kNMediaNotFound = std::numeric_limits<uint64_t>::max();

class NMediaTypeConverter {
public:
    // PCM (format 1000) and AAC (1103) wave formats as a new audio type with the rate, channels,
    // depth, average bytes per second and block align; null for every other format tag.
    static NRef<NMutableMediaType> mediaTypeFromWaveFormat(const NWaveFormat* waveFormat);

    // The parameter sets of a configuration record as an Annex B byte stream (the first sequence
    // parameter set, then every picture parameter set), with the stream's NAL length-field size (1 to
    // 4) in `lengthSize`. Null when the record is not of version 1 or any of its lengths or counts runs
    // past its end.
    static NRef<NMutableData> annexBFromAVCC(const uint8_t* record, uint64_t count, int32_t* lengthSize);
    static NRef<NMutableData> annexBFromAVCC(NData* record, int32_t* lengthSize);

    // The reverse, for parameter sets given as an Annex B byte stream that begins with a start code:
    // a record of version 1 whose profile, constraint flags and level are those of the first unit (the
    // sequence parameter set), with that one sequence parameter set and every further unit as a picture
    // parameter set. Null for input shorter than 9 bytes, not beginning with a start code, a length
    // size outside 1 to 4, a unit longer than 65535 bytes or more than 255 further units.
    static NRef<NMutableData> avccFromAnnexB(const uint8_t* bytes, uint64_t count, int32_t lengthSize);

    // The first index i < count - 4 at which the four pattern bytes begin, or kNMediaNotFound (so a
    // start code in the very last four bytes is not found).
    static uint64_t findStartCode(const uint8_t* bytes, uint64_t count,
                                  const uint8_t* pattern = kNH264StartCode);

    // Length-prefixed NAL units (big-endian lengths of lengthSize bytes, 1 to 4) rewritten as an Annex B
    // byte stream into `out`, replacing its contents; units of length 0 are left out. 0, or
    // NResultInsufficientData when a length or a unit runs past the end (`out` then holds the units
    // before it), NResultInvalidArguments for a bad length size or a missing buffer.
    static NResult annexBFromLengthPrefixed(const uint8_t* bytes, uint64_t count, int32_t lengthSize,
                                            NMediaSampleBuffer* out);
};
