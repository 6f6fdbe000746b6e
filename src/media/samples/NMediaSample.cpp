#include "media/samples/NMediaSample.h"

#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaCoding.h"
#include "media/types/NMediaType.h"

namespace {

// Field numbers of the coding.
constexpr int32_t kFieldFlags = 0;
constexpr int32_t kFieldTime = 1;
constexpr int32_t kFieldBytes = 3;
constexpr int32_t kFieldAttachments = 4;

// The attachments as a coding object: key and value of the k-th entry in fields 2k and 2k + 1.
class AttachmentFields : public NObject, public MDataCoding {
    N_OBJECT(AttachmentFields)
public:
    explicit AttachmentFields(NDictionary* attachments) : attachments_(attachments) {}

    void* cast(const char* token) override {
        N_CAST_AS(AttachmentFields)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MDataCoding)
        return nullptr;
    }

    NResult encode(MDataEncoder* encoder) override {
        NDictionaryIterator keys(attachments_.get(), true);
        int32_t field = 0;
        while (NRef<NObject> key = keys.next()) {
            NString* name = ncast<NString>(key.get());
            if (!name) return NResultInvalidArguments;  // attachments are keyed by strings
            NResult result = encoder->encodeStringForKey(name, field);
            if (result == NResultOK)
                result =
                    encoder->encodeObjectForKey(attachments_->objectForKeyNoRetain(key.get()), field + 1);
            if (result != NResultOK) return result;
            field += 2;
        }
        return NResultOK;
    }
    NResult decode(MDataDecoder*) override { return NResultNotImplemented; }

private:
    NRef<NDictionary> attachments_;
};

}  // namespace

// ---- creation ----

NMediaSample::NMediaSample() : buffer_(NMediaSampleBuffer::growableBuffer().detach()) {}

NMediaSample::NMediaSample(NMediaType* type, NMediaSampleBuffer* buffer, uint64_t flags, double time,
                           NDictionary* attachments)
    : NMediaSample() {
    replaceType(type);
    if (buffer) replaceBuffer(buffer);
    flags_ = flags;
    time_ = time;
    if (time >= 0) flags_ |= kNMediaSampleHasTime;
    if (attachments) attachments_ = NMutableDictionary::dictionaryWithDictionary(attachments).detach();
}

NMediaSample::~NMediaSample() {
    if (type_) type_->release();
    if (attachments_) attachments_->release();
    buffer_->release();
}

NRef<NMediaSample> NMediaSample::initWithType(NMediaType* type, NMediaSampleBuffer* buffer, uint64_t flags,
                                              double time, NDictionary* attachments) {
    return nnew<NMediaSample>(type, buffer, flags, time, attachments);
}

NRef<NMediaSample> NMediaSample::sampleWithBytes(NMediaType* type, const void* bytes, uint64_t length,
                                                 uint64_t flags, double time, NDictionary* attachments) {
    NRef<NMediaSampleBuffer> buffer = NMediaSampleBuffer::initWithBytes(bytes, length);
    return initWithType(type, buffer.get(), flags, time, attachments);
}

NRef<NMediaSample> NMediaSample::sampleWithBuffer(NMediaType* type, NMediaSampleBuffer* buffer,
                                                  uint64_t flags, double time, NDictionary* attachments) {
    return initWithType(type, buffer, flags, time, attachments);
}

void* NMediaSample::cast(const char* token) {
    N_CAST_AS(NMediaSample)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MDataCoding)
    return nullptr;
}

void NMediaSample::replaceType(NMediaType* type) {
    if (type) type->retain();
    if (type_) type_->release();
    type_ = type;
}

void NMediaSample::replaceBuffer(NMediaSampleBuffer* buffer) {
    buffer->retain();
    buffer_->release();
    buffer_ = buffer;
}

// ---- reading ----

double NMediaSample::time() const {
    return (flags_ & kNMediaSampleHasTime) ? time_ : kNMediaSampleNoTime;
}

NRef<NDictionary> NMediaSample::attachments() const {
    return NRef<NDictionary>(attachments_);
}

NRef<NString> NMediaSample::description() {
    NRef<NMutableString> text = NMutableString::string();
    (void)text->appendCFormat("NMediaSample: %lld bytes, flags: %llu, ",
                              static_cast<long long>(buffer_->length()),
                              static_cast<unsigned long long>(flags_));
    text->appendDescriptionOf(type_);
    if (attachments_) {
        text->appendUTF8String(", ");
        text->appendDescriptionOf(attachments_);
    }
    return text;
}

NRef<NObject> NMediaSample::mutableCopy() {
    NRef<NMediaSampleBuffer> copy = NMediaSampleBuffer::initWithBytes(buffer_->bytes(), buffer_->length());
    NRef<NMutableMediaSample> sample = NMutableMediaSample::initWithBuffer(copy.get());
    sample->setType(type_);
    sample->setTime(time_);
    sample->setFlags(flags_);
    return sample;
}

// ---- coding ----

NResult NMediaSample::encode(MDataEncoder* encoder) {
    NResult result = encoder->encodeUInt32ForKey(static_cast<uint32_t>(flags_), kFieldFlags);
    if (result != NResultOK) return result;
    if (flags_ & kNMediaSampleTimeFlags) {
        result = encoder->encodeDoubleForKey(time_, kFieldTime);
        if (result != NResultOK) return result;
    }
    result = encoder->encodeBytesForKey(buffer_->bytes(), buffer_->length(), kFieldBytes);
    if (result != NResultOK || !attachments_) return result;
    NRef<AttachmentFields> fields = nnew<AttachmentFields>(attachments_);
    return encoder->encodeCodingObjectForKey(fields.get(), kFieldAttachments);
}

NResult NMediaSample::decode(MDataDecoder* decoder) {
    uint32_t flags = 0;
    NResult result = decoder->decodeUInt32ForKey(&flags, kFieldFlags);
    if (result != NResultOK) return result;
    flags_ = flags;
    if (flags_ & kNMediaSampleTimeFlags) {
        result = decoder->decodeDoubleForKey(&time_, kFieldTime);
        if (result != NResultOK) return result;
    }
    NRef<NData> bytes;
    result = decoder->decodeDataForKey(&bytes, kFieldBytes);
    if (result != NResultOK) return result;
    NRef<NMediaSampleBuffer> buffer = NMediaSampleBuffer::initWithBytes(bytes->bytes(), bytes->length());
    replaceBuffer(buffer.get());
    if (decoder->occurrencesOfField(kFieldAttachments) == 0) return NResultOK;
    return decodeAttachments(decoder);
}

NResult NMediaSample::decodeAttachments(MDataDecoder* decoder) {
    NRef<MDataDecoder> fields;
    NResult result = decoder->decodeCodingObjectForKey(&fields, kFieldAttachments);
    if (result != NResultOK) return result;
    uint64_t count = fields->fieldCount();
    for (uint64_t k = 0; 2 * k < count; ++k) {
        int32_t keyField = static_cast<int32_t>(2 * k);  // count is bounded by the bytes: no overflow
        NRef<NString> key;
        result = fields->decodeStringForKey(&key, keyField);
        if (result != NResultOK) return result;
        NRef<NObject> value;
        result = nmediaDecodeValue(fields.get(), keyField + 1, 0, &value);
        if (result != NResultOK) return result;
        if (!attachments_) attachments_ = NMutableDictionary::dictionary().detach();
        attachments_->setObjectForKey(value.get(), key.get());
    }
    return NResultOK;
}

// ---- the mutable sample ----

NMutableMediaSample::NMutableMediaSample() = default;

NMutableMediaSample::NMutableMediaSample(NMediaSampleBuffer* buffer) {
    if (buffer) replaceBuffer(buffer);
}

NRef<NMutableMediaSample> NMutableMediaSample::sample() {
    return nnew<NMutableMediaSample>();
}

NRef<NMutableMediaSample> NMutableMediaSample::initWithBuffer(NMediaSampleBuffer* buffer) {
    return nnew<NMutableMediaSample>(buffer);
}

NRef<NMutableMediaSample> NMutableMediaSample::sampleWithType(NMediaType* type, NMediaSampleBuffer* buffer,
                                                              uint64_t flags, double time) {
    NRef<NMutableMediaSample> sample = initWithBuffer(buffer);
    sample->setFlags(flags);
    sample->setTimeAndFlag(time);
    sample->setType(type);
    return sample;
}

void* NMutableMediaSample::cast(const char* token) {
    N_CAST_AS(NMutableMediaSample)
    return NMediaSample::cast(token);
}

NRef<NString> NMutableMediaSample::description() {
    NRef<NMutableString> text = NMutableString::string();
    (void)text->appendCFormat("NMutableMediaSample %lld ", static_cast<long long>(buffer_->length()));
    text->appendDescriptionOf(type_);
    if (attachments_)
        (void)text->appendCFormat(" attch: %llu", static_cast<unsigned long long>(attachments_->count()));
    return text;
}

void NMutableMediaSample::setLength(uint64_t length) {
    buffer_->setLength(length);
}

void NMutableMediaSample::setAttachment(NString* key, MObject* object) {
    if (!key) return;
    if (!attachments_) attachments_ = NMutableDictionary::dictionary().detach();
    attachments_->setObjectForKeyOrRemove(object, key);
}

void NMutableMediaSample::setTimeAndFlag(double time) {
    time_ = time;
    if (time >= 0)
        flags_ |= kNMediaSampleHasTime;
    else
        flags_ &= ~uint64_t{kNMediaSampleHasTime};
}

void NMutableMediaSample::setBuffer(NMediaSampleBuffer* buffer) {
    if (buffer) replaceBuffer(buffer);
}
