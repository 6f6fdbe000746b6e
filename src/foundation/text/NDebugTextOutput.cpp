#include "foundation/text/NDebugTextOutput.h"

#include <cstring>
#include <string>

#include "foundation/core/NDebugLines.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NUTF8.h"

namespace {

// UTF-8 of the units; a lone surrogate becomes U+FFFD so that nothing of the line is lost.
void appendLenientUTF8(std::string* out, const char16_t* units, uint64_t count) {
    char bytes[4];
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        uint64_t n = 0;
        nutf8EncodeCodePoint(cp, bytes, &n);
        out->append(bytes, n);
    }
}

}  // namespace

NDebugTextOutput::NDebugTextOutput() : lock_(ndebugLinesLock()) {
    NRef<NMutableString> buffer = NMutableString::string();
    buffer_ = buffer.detach();
}

NDebugTextOutput::~NDebugTextOutput() {
    buffer_->release();
}

NDebugTextOutput* NDebugTextOutput::sharedNoRetain() {
    // Made once and never destroyed: the debug printer works until the process ends.
    static NDebugTextOutput* output = [] {
        NDebugTextOutput* o = NRef<NDebugTextOutput>::adoptNew(new NDebugTextOutput).detach();
        // From now on the lowest layers' debug text joins this output's waiting text.
        ndebugSetTextWriter([](const char* utf8, uint64_t length) {
            (void)sharedNoRetain()->writeUTF8Bytes(utf8, length);  // its writes always succeed
        });
        return o;
    }();
    return output;
}

NRef<NDebugTextOutput> NDebugTextOutput::shared() {
    return NRef<NDebugTextOutput>(sharedNoRetain());
}

void NDebugTextOutput::setLineHook(LineHook hook, void* context) {
    ndebugSetLineHook(hook, context);
}

void* NDebugTextOutput::cast(const char* token) {
    N_CAST_AS(NDebugTextOutput)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MTextOutput)
    return nullptr;
}

void NDebugTextOutput::sendCompleteLines() {
    const char16_t* units = buffer_->characters();
    uint64_t length = buffer_->length();
    uint64_t lineStart = 0;
    std::string line;
    for (uint64_t i = 0; i < length; ++i) {
        if (units[i] != u'\n') continue;
        line.clear();
        appendLenientUTF8(&line, units + lineStart, i + 1 - lineStart);
        ndebugSendLines(line.data(), line.size());
        lineStart = i + 1;
    }
    if (lineStart > 0) buffer_->deleteCharactersInRange(NRange{0, lineStart});
}

NResult NDebugTextOutput::writeCString(const char* text, NStringEncoding) {
    if (!text) return NResultOK;
    return writeUTF8Bytes(text, std::strlen(text));
}

NResult NDebugTextOutput::writeString(NString* s) {
    if (!s) return NResultOK;
    return writeCharacters(s->characters(), s->length());
}

NResult NDebugTextOutput::writeSubstring(NString* s, NRange range) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    buffer_->appendSubstring(s, range);
    sendCompleteLines();
    return NResultOK;
}

NResult NDebugTextOutput::writeUTF8Bytes(const char* bytes, uint64_t count) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    buffer_->appendUTF8Bytes(bytes, count);
    sendCompleteLines();
    return NResultOK;
}

NResult NDebugTextOutput::writeCharacters(const char16_t* units, uint64_t count) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    buffer_->appendCharacters(units, count);
    sendCompleteLines();
    return NResultOK;
}

NResult NDebugTextOutput::writeCFormatV(const char* format, va_list arguments) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return MTextOutput::writeCFormatV(format, arguments);
}

NResult NDebugTextOutput::writeFormatV(NString* format, va_list arguments) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return MTextOutput::writeFormatV(format, arguments);
}

NResult NDebugTextOutput::writeCharacterRepeated(char16_t unit, uint64_t count) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    while (count > 0) {
        int32_t step = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(count);
        buffer_->appendCharacterRepeated(step, unit);
        count -= static_cast<uint64_t>(step);
    }
    sendCompleteLines();
    return NResultOK;
}
