#include "media/types/NMediaType.h"

#include <limits>

#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "media/types/NMediaCoding.h"

namespace {

struct NamedCode {
    int32_t code;
    const char* name;
};

constexpr NamedCode kFormatNames[] = {
    {kNMediaFormatRGB565BE, "kNMediaTypeRGB565BE"},
    {kNMediaFormatRGB565LE, "kNMediaTypeRGB565LE"},
    {kNMediaFormatRGB555BE, "kNMediaTypeRGB555BE"},
    {kNMediaFormatRGB555LE, "kNMediaTypeRGB555LE"},
    {kNMediaFormatARGB, "kNMediaTypeARGB"},
    {kNMediaFormatRGBA, "kNMediaTypeRGBA"},
    {kNMediaFormatRGB24, "kNMediaTypeRGB24"},
    {kNMediaFormatYV12, "kNMediaTypeYV12"},
    {kNMediaFormat2VUY, "kNMediaType2VUY"},
    {kNMediaFormatNV12, "kNMediaTypeNV12"},
    {kNMediaFormatH264, "h264"},
    {kNMediaFormatJPEG, "kNMediaTypeJPEG"},
    {kNMediaFormatMPG4, "kNMediaTypeMPG4"},
    {kNMediaFormatXVID, "kNMediaTypeXVID"},
    {kNMediaFormatMSMPEG4V3, "kNMediaTypeMSMPEG4V3"},
    {kNMediaFormatCinepak, "kNMediaTypeCinepak"},
    {kNMediaFormatMPEG2Video, "kNMediaTypeMPEG2Video"},
    {kNMediaFormatSVQ3, "kNMediaTypeSVQ3"},
    {kNMediaFormatRFBDiff, "kNMediaTypeRFBDiff"},
    {kNMediaFormatAVCC, "kNMediaTypeAVCC"},
    {kNMediaFormatNVS, "nvs"},
    {kNMediaFormatProgressive, "progressive"},
    {kNMediaFormatHEVC, "hevc"},
    {kNMediaFormatPCM, "pcm"},
    {kNMediaFormatPCMU8, "kNMediaTypePCM_U8"},
    {kNMediaFormatMP2, "kNMediaTypeMP2"},
    {kNMediaFormatMP3, "mp3"},
    {kNMediaFormatMP4A, "mp4a"},
    {kNMediaFormatADTS, "kNMediaTypeADTS"},
    {kNMediaFormatQDM2, "kNMediaTypeQDM2"},
    {kNMediaFormatOpus, "opus"},
};

// By id; null for the ids without a name.
constexpr const char* kAttributeNames[] = {
    "kNMediaTypeFrameRate",
    "kNMediaTypeWidth",
    "kNMediaTypeHeight",
    "kNMediaTypeAspectWidth",
    "kNMediaTypeAspectHeight",
    "kNMediaTypeScale",
    "kNMediaTypeYOffset",
    "kNMediaTypeYPitch",
    "kNMediaTypeUOffset",
    "kNMediaTypeUPitch",
    "kNMediaTypeVOffset",
    "kNMediaTypeVPitch",
    nullptr,  // kNMediaTypeUVOffset
    "kNMediaTypeUVPitch",
    "kNMediaTypePitch",
    "kNMediaTypeSize",
    "kNMediaTypeExtraDataAnnexB",
    "kNMediaTypeExtraDataAVCC",
    "kNMediaTypeSampleRate",
    "kNMediaTypeChannels",
    "kNMediaTypeDepthBits",
    "kNMediaTypeBlockAlign",
    "kNMediaTypeAvgBytesPerSec",
    "kNMediaTypeOSTypeInternalDescriptionData",
};

// The four-character code each format answers, and the formats each code sets.
struct FourCCEntry {
    int32_t format;
    int32_t given;     // by fourCC
    int32_t accepted;  // by setFormatFromFourCC
};

constexpr FourCCEntry kFourCCs[] = {
    {kNMediaFormatRGB565LE, 0, kNMediaFourCCNone},
    {kNMediaFormatYV12, kNMediaFourCCYV12, kNMediaFourCCYV12},
    {kNMediaFormatNV12, kNMediaFourCCNone, kNMediaFourCCNV12},
    {kNMediaFormatMPG4, kNMediaFourCCMPG4, kNMediaFourCCMPG4},
    {kNMediaFormatXVID, kNMediaFourCCXVID, kNMediaFourCCXVID},
    {kNMediaFormatPCM, kNMediaFourCCPCM, kNMediaFourCCPCM},
    {kNMediaFormatMP3, kNMediaFourCCMP3, kNMediaFourCCMP3},
    {kNMediaFormatMP4A, kNMediaFourCCNone, kNMediaFourCCMP4A},
};

// A byte count as the int the callers take, or -1 when it does not fit.
int32_t byteCount(int64_t count) {
    return count >= 0 && count <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(count) : -1;
}

// The attribute dictionary as a coding object: one field per attribute, numbered by its id.
class AttributeFields : public NObject, public MDataCoding {
    N_OBJECT(AttributeFields)
public:
    explicit AttributeFields(NDictionary* attributes) : attributes_(attributes) {}

    void* cast(const char* token) override {
        N_CAST_AS(AttributeFields)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MDataCoding)
        return nullptr;
    }

    NResult encode(MDataEncoder* encoder) override {
        NDictionaryIterator keys(attributes_.get(), true);
        while (NRef<NObject> key = keys.next()) {
            NNumber* id = ncast<NNumber>(key.get());
            if (!id || !id->isInteger() || id->longLongValue() < 0 ||
                id->longLongValue() > std::numeric_limits<int32_t>::max())
                continue;  // not an attribute id
            NResult result = encoder->encodeObjectForKey(attributes_->objectForKeyNoRetain(id),
                                                         static_cast<int32_t>(id->longLongValue()));
            if (result != NResultOK) return result;
        }
        return NResultOK;
    }
    NResult decode(MDataDecoder*) override { return NResultNotImplemented; }

private:
    NRef<NDictionary> attributes_;
};

}  // namespace

// ---- creation ----

NMediaType::NMediaType() : attributes_(NMutableDictionary::dictionary().detach()) {}

NMediaType::NMediaType(int32_t majorType, int32_t format) : NMediaType() {
    majorType_ = majorType;
    format_ = format;
}

NMediaType::~NMediaType() {
    attributes_->release();
}

NRef<NMediaType> NMediaType::initWithMajorType(int32_t majorType, int32_t format) {
    return nnew<NMediaType>(majorType, format);
}

NRef<NMediaType> NMediaType::videoTypeWithFormat(int32_t format) {
    return initWithMajorType(kNMediaTypeMajorVideo, format);
}

NRef<NMediaType> NMediaType::audioTypeWithFormat(int32_t format) {
    return initWithMajorType(kNMediaTypeMajorAudio, format);
}

NRef<NMediaType> NMediaType::pcmTypeWithChannels(int32_t channels, int32_t sampleRate, int32_t depthBits) {
    NRef<NMediaType> type = audioTypeWithFormat(kNMediaFormatPCM);
    type->storeInt(channels, kNMediaTypeChannels);
    type->storeInt(sampleRate, kNMediaTypeSampleRate);
    type->storeInt(depthBits, kNMediaTypeDepthBits);
    return type;
}

void* NMediaType::cast(const char* token) {
    N_CAST_AS(NMediaType)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MDataCoding)
    return nullptr;
}

// ---- names ----

NString* NMediaType::formatName(int32_t format) {
    for (const NamedCode& entry : kFormatNames)
        if (entry.code == format) return NString::constantStringNoRetain(entry.name);
    return nullptr;
}

NString* NMediaType::attributeName(int32_t attribute) {
    constexpr int32_t count = static_cast<int32_t>(sizeof(kAttributeNames) / sizeof(kAttributeNames[0]));
    if (attribute < 0 || attribute >= count || !kAttributeNames[attribute]) return nullptr;
    return NString::constantStringNoRetain(kAttributeNames[attribute]);
}

// ---- object operations ----

bool NMediaType::isEqual(MObject* other) {
    NMediaType* o = ncast<NMediaType>(other);
    if (!o) return false;
    if (o == this) return true;
    return majorType_ == o->majorType_ && format_ == o->format_ && attributes_->isEqual(o->attributes_);
}

NRef<NString> NMediaType::description() {
    NRef<NMutableString> text = NMutableString::string();
    text->appendUTF8String("<");
    text->appendString(formatName(format_));
    text->appendUTF8String(" ");
    if (format_ == kNMediaFormatPCM || format_ == kNMediaFormatMP4A || format_ == kNMediaFormatOpus) {
        if (hasKey(kNMediaTypeSampleRate)) (void)text->appendCFormat("%dx", intForKey(kNMediaTypeSampleRate));
        if (hasKey(kNMediaTypeChannels)) (void)text->appendCFormat("%dx", intForKey(kNMediaTypeChannels));
        if (hasKey(kNMediaTypeDepthBits)) (void)text->appendCFormat("%d", intForKey(kNMediaTypeDepthBits));
    } else {
        describeAttributes(text.get());
    }
    text->appendUTF8String(">");
    return text;
}

void NMediaType::describeAttributes(NMutableString* text) {
    NDictionaryIterator keys(attributes_, true);
    while (NRef<NObject> key = keys.next()) {
        NNumber* id = ncast<NNumber>(key.get());
        text->appendString(id ? attributeName(id->intValue()) : nullptr);
        text->appendUTF8String(": ");
        text->appendDescriptionOf(attributes_->objectForKeyNoRetain(key.get()));
        text->appendUTF8String(" ");
    }
}

NRef<NObject> NMediaType::mutableCopy() {
    return nnew<NMutableMediaType>(majorType_, format_, attributes_);
}

NDictionary* NMediaType::attributes() const {
    return attributes_;
}

// ---- attributes ----

void NMediaType::storeObject(MObject* value, int32_t attribute) {
    NRef<NNumber> key = NNumber::numberWithInt(attribute);
    attributes_->setObjectForKeyOrRemove(value, key.get());
}

void NMediaType::storeInt(int32_t value, int32_t attribute) {
    storeObject(NNumber::numberWithInt(value).get(), attribute);
}

bool NMediaType::hasKey(int32_t attribute) {
    return objectForKey(attribute) != nullptr;
}

NObject* NMediaType::objectForKey(int32_t attribute) {
    NRef<NNumber> key = NNumber::numberWithInt(attribute);
    return attributes_->objectForKeyNoRetain(key.get());
}

NRef<NString> NMediaType::stringForKey(int32_t attribute) {
    return NRef<NString>(ncast<NString>(objectForKey(attribute)));
}

int32_t NMediaType::intForKey(int32_t attribute) {
    NNumber* number = ncast<NNumber>(objectForKey(attribute));
    return number ? number->intValue() : 0;
}

int64_t NMediaType::integerForKey(int32_t attribute) {
    NNumber* number = ncast<NNumber>(objectForKey(attribute));
    return number ? number->longLongValue() : 0;
}

double NMediaType::doubleForKey(int32_t attribute) {
    NNumber* number = ncast<NNumber>(objectForKey(attribute));
    return number ? number->doubleValue() : 0.0;
}

NRef<NData> NMediaType::dataForKey(int32_t attribute) {
    return NRef<NData>(ncast<NData>(objectForKey(attribute)));
}

// ---- format questions ----

int32_t NMediaType::fourCC() const {
    for (const FourCCEntry& entry : kFourCCs)
        if (entry.format == format_) return entry.given;
    return kNMediaFourCCNone;
}

int32_t NMediaType::bufferSize() {
    if (majorType_ == kNMediaTypeMajorVideo && format_ == kNMediaFormatRGB565LE) {
        if (!hasKey(kNMediaTypeWidth) || !hasKey(kNMediaTypeHeight)) return -1;
        return byteCount(int64_t{intForKey(kNMediaTypeWidth)} * intForKey(kNMediaTypeHeight) * 2);
    }
    if (majorType_ == kNMediaTypeMajorVideo && format_ == kNMediaFormatYV12) {
        if (hasKey(kNMediaTypeSize)) return intForKey(kNMediaTypeSize);
        for (int32_t needed : {kNMediaTypeWidth, kNMediaTypeHeight, kNMediaTypeYOffset, kNMediaTypeUOffset,
                               kNMediaTypeVOffset})
            if (!hasKey(needed)) return -1;
        int64_t uOffset = intForKey(kNMediaTypeUOffset);
        return byteCount(uOffset + uOffset / 2);
    }
    if (majorType_ == kNMediaTypeMajorAudio && format_ == kNMediaFormatPCM) {
        if (hasKey(kNMediaTypeSize)) return intForKey(kNMediaTypeSize);
        for (int32_t needed : {kNMediaTypeSampleRate, kNMediaTypeChannels, kNMediaTypeDepthBits})
            if (!hasKey(needed)) return -1;
        return byteCount(int64_t{intForKey(kNMediaTypeDepthBits) / 8} * intForKey(kNMediaTypeChannels) *
                         intForKey(kNMediaTypeSampleRate));
    }
    return -1;
}

bool NMediaType::isSameFormat(NMediaType* other) {
    if (!other || majorType_ != other->majorType_ || format_ != other->format_) return false;
    if (format_ != kNMediaFormatPCM) return true;
    for (int32_t attribute : {kNMediaTypeSampleRate, kNMediaTypeChannels, kNMediaTypeDepthBits})
        if (!nisEqualObjects(objectForKey(attribute), other->objectForKey(attribute))) return false;
    return true;
}

bool NMediaType::matchesType(NMediaType* other) {
    if (!other || majorType_ != other->majorType_ || format_ != other->format_) return false;
    NDictionaryIterator keys(other->attributes_, true);
    while (NRef<NObject> key = keys.next()) {
        NObject* mine = attributes_->objectForKeyNoRetain(key.get());
        if (!mine || !mine->isEqual(other->attributes_->objectForKeyNoRetain(key.get()))) return false;
    }
    return true;
}

// ---- coding ----

NResult NMediaType::encode(MDataEncoder* encoder) {
    NResult result = encoder->encodeUInt8ForKey(static_cast<uint8_t>(majorType_), 0);
    if (result != NResultOK) return result;
    result = encoder->encodeUInt32ForKey(static_cast<uint32_t>(format_), 1);
    if (result != NResultOK) return result;
    NRef<AttributeFields> fields = nnew<AttributeFields>(attributes_);
    return encoder->encodeCodingObjectForKey(fields.get(), 2);
}

NResult NMediaType::decode(MDataDecoder* decoder) {
    uint8_t majorType = 0;
    NResult result = decoder->decodeUInt8ForKey(&majorType, 0);
    if (result != NResultOK) return result;
    majorType_ = majorType;
    uint32_t format = 0;
    result = decoder->decodeUInt32ForKey(&format, 1);
    if (result != NResultOK) return result;
    format_ = static_cast<int32_t>(format);

    NRef<MDataDecoder> fields;
    result = decoder->decodeCodingObjectForKey(&fields, 2);
    if (result != NResultOK) return result;
    NRef<NMutableDictionary> decoded = NMutableDictionary::dictionary();
    result = nmediaForEachField(fields.get(), [&](int32_t field, uint64_t occurrence) {
        NRef<NObject> value;
        NResult read = nmediaDecodeValue(fields.get(), field, occurrence, &value);
        if (read == NResultOK) decoded->setObjectForKey(value.get(), NNumber::numberWithInt(field).get());
        return read;
    });
    if (result != NResultOK) return result;
    attributes_->release();
    attributes_ = decoded.detach();
    return NResultOK;
}

// ---- the mutable type ----

NMutableMediaType::NMutableMediaType(int32_t majorType, int32_t format, NDictionary* attributes)
    : NMediaType(majorType, format) {
    if (attributes) attributes_->addEntriesFromDictionary(attributes);
}

NRef<NMutableMediaType> NMutableMediaType::initWithMajorType(int32_t majorType, int32_t format,
                                                             NDictionary* attributes) {
    return nnew<NMutableMediaType>(majorType, format, attributes);
}

NRef<NMutableMediaType> NMutableMediaType::mediaTypeWithMajorType(int32_t majorType, int32_t format) {
    return initWithMajorType(majorType, format, nullptr);
}

NRef<NMutableMediaType> NMutableMediaType::audioTypeWithFormat(int32_t format) {
    return mediaTypeWithMajorType(kNMediaTypeMajorAudio, format);
}

NRef<NMutableMediaType> NMutableMediaType::videoTypeWithFormat(int32_t format) {
    return mediaTypeWithMajorType(kNMediaTypeMajorVideo, format);
}

void* NMutableMediaType::cast(const char* token) {
    N_CAST_AS(NMutableMediaType)
    return NMediaType::cast(token);
}

NResult NMutableMediaType::setFormatFromFourCC(int32_t code) {
    if (code == kNMediaFourCCNone) return NResultFail;
    for (const FourCCEntry& entry : kFourCCs) {
        if (entry.accepted == code) {
            format_ = entry.format;
            return NResultOK;
        }
    }
    return NResultFail;
}

void NMutableMediaType::setIntForKey(int32_t attribute, int32_t value) {
    storeInt(value, attribute);
}

void NMutableMediaType::setIntegerForKey(int32_t attribute, int64_t value) {
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
        storeInt(static_cast<int32_t>(value), attribute);
    else
        storeObject(NNumber::numberWithLongLong(value).get(), attribute);
}

void NMutableMediaType::setDoubleForKey(int32_t attribute, double value) {
    storeObject(NNumber::numberWithDouble(value).get(), attribute);
}

void NMutableMediaType::setObjectForKey(int32_t attribute, MObject* object) {
    storeObject(object, attribute);
}

void NMutableMediaType::setDataForKey(int32_t attribute, NData* data) {
    storeObject(data, attribute);
}

void NMutableMediaType::removeKey(int32_t attribute) {
    storeObject(nullptr, attribute);
}
