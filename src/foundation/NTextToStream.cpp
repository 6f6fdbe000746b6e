// The text outputs that write into an output stream (declared with the text outputs, MTextOutput.h).
#include <cstring>

#include "foundation/NStream.h"
#include "foundation/core/NResult.h"
#include "foundation/text/MTextOutput.h"
#include "foundation/text/NUTF8.h"

// ---- NTextToStream ----

NTextToStream::~NTextToStream() {
    if (stream_) stream_->release();
}

void* NTextToStream::cast(const char* token) {
    N_CAST_AS(NTextToStream)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MTextOutput)
    return nullptr;
}

NResult NTextToStream::setStream(NOutputStream* stream) {
    if (stream) stream->retain();
    NOutputStream* old = stream_;
    stream_ = stream;
    if (old) old->release();
    return NResultOK;
}

NResult NTextToStream::writeCString(const char* text, NStringEncoding encoding) {
    if (!stream_) return NResultNotReady;
    if (encoding != NStringEncodingUTF8) return NResultNotImplemented;
    if (!text) return NResultOK;
    return stream_->write(text, std::strlen(text));
}

NResult NTextToStream::writeString(NString* s) {
    if (!s) return NResultOK;
    return writeSubstring(s, NRange{0, s->length()});
}

NResult NTextToStream::writeSubstring(NString* s, NRange range) {
    if (!s) return NResultOK;
    uint64_t length = s->length();
    if (range.location > length) range.location = length;
    if (range.length > length - range.location) range.length = length - range.location;
    return writeCharacters(s->characters() + range.location, range.length);
}

NResult NTextToStream::writeUTF8Bytes(const char* bytes, uint64_t count) {
    if (!stream_) return NResultNotReady;
    return stream_->write(bytes, count);
}

NResult NTextToStream::writeCharacters(const char16_t* units, uint64_t count) {
    if (count == 0) return NResultOK;
    if (!stream_) return NResultNotReady;
    const uint64_t kChunk = 170;
    char bytes[kChunk * 6 + 8];
    uint64_t done = 0;
    while (done < count) {
        uint64_t chunk = count - done < kChunk ? count - done : kChunk;
        // A chunk never ends between the two halves of a surrogate pair.
        if (chunk > 1 && done + chunk < count) {
            char16_t last = units[done + chunk - 1];
            if (last >= 0xD800 && last <= 0xDBFF) --chunk;
        }
        uint64_t consumed = 0, produced = 0;
        bool ok = nutf16ToUTF8(units + done, chunk, true, bytes, &consumed, &produced);
        if (!ok && (consumed == 0 || produced == 0)) return NResultFail;
        NResult result = stream_->write(bytes, produced);
        if (result < 0) return result;
        done += consumed;
    }
    return NResultOK;
}

NResult NTextToStream::writeCharacterRepeated(char16_t unit, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        int32_t result = writeCharacters(&unit, 1);
        if (result < 0) return result;
    }
    return NResultOK;
}

// ---- NTextToString ----

NTextToString::~NTextToString() {
    if (string_) string_->release();
}

void* NTextToString::cast(const char* token) {
    N_CAST_AS(NTextToString)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MTextOutput)
    return nullptr;
}

void NTextToString::setString(NMutableString* string) {
    if (string) string->retain();
    NMutableString* old = string_;
    string_ = string;
    if (old) old->release();
}

NResult NTextToString::writeCString(const char* text, NStringEncoding encoding) {
    if (string_) string_->appendCString(text, encoding);
    return NResultOK;
}

NResult NTextToString::writeString(NString* s) {
    if (string_) string_->appendString(s);
    return NResultOK;
}

NResult NTextToString::writeSubstring(NString* s, NRange range) {
    if (string_) string_->appendSubstring(s, range);
    return NResultOK;
}

NResult NTextToString::writeUTF8Bytes(const char* bytes, uint64_t count) {
    if (string_) string_->appendUTF8Bytes(bytes, count);
    return NResultOK;
}

NResult NTextToString::writeCharacters(const char16_t* units, uint64_t count) {
    if (string_) string_->appendCharacters(units, count);
    return NResultOK;
}

NResult NTextToString::writeFormatV(NString* format, va_list arguments) {
    if (string_) string_->appendFormatV(format, arguments);
    return NResultOK;
}

NResult NTextToString::writeCharacterRepeated(char16_t unit, uint64_t count) {
    if (!string_) return NResultOK;
    while (count > 0) {
        int32_t step = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(count);
        string_->appendCharacterRepeated(step, unit);
        count -= static_cast<uint64_t>(step);
    }
    return NResultOK;
}
