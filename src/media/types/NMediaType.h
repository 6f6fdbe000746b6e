// Media types: the format of a stream of media samples (sound or pictures, its coding, and numbered
// attributes such as the picture size, the plane layout, the sample rate or the codec's parameter
// sets).
//
// Every producer and consumer of samples speaks in media types: the QDP channels receive them inside
// their messages, decoders accept or refuse an input type and announce their output type, renderers,
// the audio output and the converters negotiate with them. A type is built on one thread and then
// shared read-only (no lock); code that needs to change a received type makes a mutable copy first.
//
// Wire form (MDataCoding, inside QDP messages): field 0 the major type (unsigned varint), field 1 the
// format code (unsigned varint), field 2 a nested object with one field per attribute, the field number
// being the attribute id and the value written by its kind (numbers by their number type, data as
// bytes, strings as strings). Field 2 is always written, empty for a type without attributes.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/io/MDataCoding.h"

class NData;
class NDictionary;
class NMutableDictionary;
class NMutableString;
class NString;

// Major types.
enum : int32_t {
    kNMediaTypeMajorNone = 0,
    kNMediaTypeMajorAudio = 1,
    kNMediaTypeMajorVideo = 2,
};

// Format codes (NMediaType::formatName gives each one's name).
enum : int32_t {
    kNMediaFormatRGB565BE = 100,
    kNMediaFormatRGB565LE = 101,
    kNMediaFormatRGB555BE = 102,
    kNMediaFormatRGB555LE = 103,
    kNMediaFormatARGB = 200,
    kNMediaFormatRGBA = 201,
    kNMediaFormatRGB24 = 202,
    kNMediaFormatYV12 = 300,  // planar 4:2:0, planes placed by the offset and pitch attributes
    kNMediaFormat2VUY = 301,  // packed 4:2:2: U, Y0, V, Y1
    kNMediaFormatNV12 = 304,  // Y plane, then one interleaved chroma plane
    kNMediaFormatH264 = 400,  // Annex B byte stream
    kNMediaFormatJPEG = 401,
    kNMediaFormatMPG4 = 402,
    kNMediaFormatXVID = 403,
    kNMediaFormatMSMPEG4V3 = 404,
    kNMediaFormatCinepak = 405,
    kNMediaFormatMPEG2Video = 406,
    kNMediaFormatSVQ3 = 407,
    kNMediaFormatRFBDiff = 409,
    kNMediaFormatAVCC = 410,  // H.264 with length-prefixed NAL units
    kNMediaFormatNVS = 414,   // the own screen codec
    kNMediaFormatProgressive = 416,
    kNMediaFormatHEVC = 418,
    kNMediaFormatPCM = 1000,  // interleaved integer PCM (signed at 16 and 32 bits)
    kNMediaFormatPCMU8 = 1001,
    kNMediaFormatMP2 = 1101,
    kNMediaFormatMP3 = 1102,
    kNMediaFormatMP4A = 1103,  // AAC
    kNMediaFormatADTS = 1104,
    kNMediaFormatQDM2 = 1105,
    kNMediaFormatOpus = 1106,
};

// Attribute ids (NMediaType::attributeName gives each one's name; 12 and 25 have none).
enum : int32_t {
    kNMediaTypeFrameRate = 0,
    kNMediaTypeWidth = 1,
    kNMediaTypeHeight = 2,
    kNMediaTypeAspectWidth = 3,
    kNMediaTypeAspectHeight = 4,
    kNMediaTypeScale = 5,
    kNMediaTypeYOffset = 6,
    kNMediaTypeYPitch = 7,
    kNMediaTypeUOffset = 8,
    kNMediaTypeUPitch = 9,
    kNMediaTypeVOffset = 10,
    kNMediaTypeVPitch = 11,
    kNMediaTypeUVOffset = 12,
    kNMediaTypeUVPitch = 13,
    kNMediaTypePitch = 14,
    kNMediaTypeSize = 15,
    kNMediaTypeExtraDataAnnexB = 16,  // NData: parameter sets, each after 00 00 00 01
    kNMediaTypeExtraDataAVCC = 17,    // NData: the AVC decoder configuration record
    kNMediaTypeSampleRate = 18,
    kNMediaTypeChannels = 19,
    kNMediaTypeDepthBits = 20,
    kNMediaTypeBlockAlign = 21,
    kNMediaTypeAvgBytesPerSec = 22,
    kNMediaTypeOSTypeInternalDescriptionData = 23,  // NData
    kNMediaTypeSurfaceHeight = 25,                  // rows of the decoded surface above the chroma plane
};

// Four-character codes, first letter in the lowest byte.
constexpr int32_t nmediaFourCC(char a, char b, char c, char d) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(a)) |
                                static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr int32_t kNMediaFourCCYV12 = nmediaFourCC('Y', 'V', '1', '2');
constexpr int32_t kNMediaFourCCNV12 = nmediaFourCC('N', 'V', '1', '2');
constexpr int32_t kNMediaFourCCMPG4 = nmediaFourCC('M', 'P', 'G', '4');
constexpr int32_t kNMediaFourCCXVID = nmediaFourCC('X', 'V', 'I', 'D');
constexpr int32_t kNMediaFourCCMP4A = nmediaFourCC('M', 'P', '4', 'A');
constexpr int32_t kNMediaFourCCPCM = 1;     // the wave format tag of PCM
constexpr int32_t kNMediaFourCCMP3 = 0x55;  // the wave format tag of MPEG layer 3
constexpr int32_t kNMediaFourCCNone = -1;

class NMediaType : public NObject, public MDataCoding {
    N_OBJECT(NMediaType)
public:
    // The empty type: major 0, format 0, no attributes (what the class factory makes by name and what
    // message decoding fills).
    NMediaType();
    NMediaType(int32_t majorType, int32_t format);

    static NRef<NMediaType> initWithMajorType(int32_t majorType, int32_t format);
    static NRef<NMediaType> videoTypeWithFormat(int32_t format);
    static NRef<NMediaType> audioTypeWithFormat(int32_t format);
    // Audio, format 1000, with the channels, rate and depth attributes as ints.
    static NRef<NMediaType> pcmTypeWithChannels(int32_t channels, int32_t sampleRate, int32_t depthBits);

    // The name of a format code or an attribute id; null for codes without one.
    static NString* formatName(int32_t format);
    static NString* attributeName(int32_t attribute);

    void* cast(const char* token) override;
    // Same major type, format and attributes (values compared with isEqual).
    bool isEqual(MObject* other) override;
    NRef<NString> description() override;
    // A new NMutableMediaType with the same major type, format and a copy of the attributes.
    NRef<NObject> mutableCopy() override;

    NResult encode(MDataEncoder* encoder) override;
    NResult decode(MDataDecoder* decoder) override;

    int32_t majorType() const { return majorType_; }
    int32_t format() const { return format_; }
    // The attribute dictionary (borrowed; never null), keyed by NNumber ids.
    NDictionary* attributes() const;

    // ---- reading: an absent attribute gives 0, null or false ----
    bool hasKey(int32_t attribute);
    // The stored object (borrowed).
    NObject* objectForKey(int32_t attribute);
    // The object when it is a string, else null.
    NRef<NString> stringForKey(int32_t attribute);
    // The number's own conversions (0 when the object is not a number).
    int32_t intForKey(int32_t attribute);
    int64_t integerForKey(int32_t attribute);
    double doubleForKey(int32_t attribute);
    // The object when it is data, else null.
    NRef<NData> dataForKey(int32_t attribute);

    // The four-character code of the format, or kNMediaFourCCNone.
    int32_t fourCC() const;
    // The byte size of one buffer of this type, or -1 when the type does not tell it.
    int32_t bufferSize();
    // Same major type and format; for PCM also the same rate, channels and depth.
    bool isSameFormat(NMediaType* other);
    // Same major type and format, and every attribute of `other` present here with an equal value.
    bool matchesType(NMediaType* other);

protected:
    ~NMediaType() override;

    // The setters, used while a type is built and by the mutable class.
    void storeObject(MObject* value, int32_t attribute);
    void storeInt(int32_t value, int32_t attribute);

    NMutableDictionary* attributes_;  // retained, never null
    int32_t majorType_ = kNMediaTypeMajorNone;
    int32_t format_ = 0;

private:
    void describeAttributes(NMutableString* text);
};

class NMutableMediaType : public NMediaType {
    N_OBJECT(NMutableMediaType)
public:
    NMutableMediaType() = default;
    // The attributes are copied (a mutable copy); null gives none.
    NMutableMediaType(int32_t majorType, int32_t format, NDictionary* attributes);

    static NRef<NMutableMediaType> initWithMajorType(int32_t majorType, int32_t format,
                                                     NDictionary* attributes);
    static NRef<NMutableMediaType> mediaTypeWithMajorType(int32_t majorType, int32_t format);
    static NRef<NMutableMediaType> audioTypeWithFormat(int32_t format);
    static NRef<NMutableMediaType> videoTypeWithFormat(int32_t format);

    void* cast(const char* token) override;

    void setMajorType(int32_t majorType) { majorType_ = majorType; }
    void setFormat(int32_t format) { format_ = format; }
    // The format of a four-character code; NResultFail (format unchanged) for a code without one.
    NResult setFormatFromFourCC(int32_t code);

    void setIntForKey(int32_t attribute, int32_t value);
    // Stored as an int when it fits 32 bits, else as a long long.
    void setIntegerForKey(int32_t attribute, int64_t value);
    void setDoubleForKey(int32_t attribute, double value);
    // A null object removes the attribute.
    void setObjectForKey(int32_t attribute, MObject* object);
    void setDataForKey(int32_t attribute, NData* data);
    void removeKey(int32_t attribute);

protected:
    ~NMutableMediaType() override = default;
};
