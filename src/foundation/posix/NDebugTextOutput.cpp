#include "foundation/posix/NDebugTextOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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

void writeToStandardError(const char* bytes, uint64_t length) {
    while (length > 0) {
        ssize_t written = ::write(STDERR_FILENO, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // nowhere to complain
        bytes += written;
        length -= static_cast<uint64_t>(written);
    }
}

}  // namespace

NDebugTextOutput::NDebugTextOutput() {
    NRef<NMutableString> buffer = NMutableString::string();
    buffer_ = buffer.detach();
}

NDebugTextOutput::~NDebugTextOutput() {
    buffer_->release();
}

NDebugTextOutput* NDebugTextOutput::sharedNoRetain() {
    // Made once and never destroyed: the debug printer works until the process ends.
    static NDebugTextOutput* output = [] { return nadoptNew(new NDebugTextOutput).detach(); }();
    return output;
}

NRef<NDebugTextOutput> NDebugTextOutput::shared() {
    return NRef<NDebugTextOutput>(sharedNoRetain());
}

void NDebugTextOutput::setLineHook(LineHook hook, void* context) {
    NDebugTextOutput* output = sharedNoRetain();
    std::lock_guard<std::recursive_mutex> guard(output->lock_);
    output->hook_ = hook;
    output->hookContext_ = context;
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
        if (hook_)
            hook_(hookContext_, line.data(), line.size());
        else
            writeToStandardError(line.data(), line.size());
        lineStart = i + 1;
    }
    if (lineStart > 0) buffer_->deleteCharactersInRange(NRange{0, lineStart});
}

int32_t NDebugTextOutput::writeCString(const char* text, NStringEncoding) {
    if (!text) return NResultOK;
    return writeUTF8Bytes(text, std::strlen(text));
}

int32_t NDebugTextOutput::writeString(NString* s) {
    if (!s) return NResultOK;
    return writeCharacters(s->characters(), s->length());
}

int32_t NDebugTextOutput::writeSubstring(NString* s, NRange range) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    buffer_->appendSubstring(s, range);
    sendCompleteLines();
    return NResultOK;
}

int32_t NDebugTextOutput::writeUTF8Bytes(const char* bytes, uint64_t count) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    buffer_->appendUTF8Bytes(bytes, count);
    sendCompleteLines();
    return NResultOK;
}

int32_t NDebugTextOutput::writeCharacters(const char16_t* units, uint64_t count) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    buffer_->appendCharacters(units, count);
    sendCompleteLines();
    return NResultOK;
}

int32_t NDebugTextOutput::writeCFormatV(const char* format, va_list arguments) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return MTextOutput::writeCFormatV(format, arguments);
}

int32_t NDebugTextOutput::writeFormatV(NString* format, va_list arguments) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return MTextOutput::writeFormatV(format, arguments);
}

int32_t NDebugTextOutput::writeCharacterRepeated(char16_t unit, uint64_t count) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    while (count > 0) {
        int32_t step = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(count);
        buffer_->appendCharacterRepeated(step, unit);
        count -= static_cast<uint64_t>(step);
    }
    sendCompleteLines();
    return NResultOK;
}
