// The debug prints that format text: through the shared debugger text output and the foundation's
// formatter. Declared with the rest of the debug printer (core/NDebug.h), whose plain lines (hex
// dumps, single lines) need neither.
#include "foundation/core/NClock.h"
#include "foundation/core/NDebug.h"
#include "foundation/text/NDebugTextOutput.h"
#include "foundation/text/NString.h"

namespace {

NDebugTextOutput* output() {
    return NDebugTextOutput::sharedNoRetain();
}

// Keeps the pieces of one print together, so lines from several threads do not mix.
class OutputLock {
public:
    OutputLock() { output()->lockOutput(); }
    ~OutputLock() { output()->unlockOutput(); }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;
};

void writeTimePrefix() {
    char prefix[16];
    ndebugTimePrefix(NClock::unixTime(), prefix);
    (void)output()->writeCString(prefix, NStringEncodingUTF8);
}
}  // namespace

void ndebugPrint(NString* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    ndebugPrintv(format, arguments);
    va_end(arguments);
}

void ndebugPrintf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    ndebugPrintfv(format, arguments);
    va_end(arguments);
}

void ndebugPrintv(NString* format, va_list arguments) {
    OutputLock lock;
    writeTimePrefix();
    (void)output()->writeFormatV(format, arguments);
    (void)output()->writeCString("\n", NStringEncodingUTF8);
}

void ndebugPrintfv(const char* format, va_list arguments) {
    OutputLock lock;
    writeTimePrefix();
    (void)output()->writeCFormatV(format, arguments);
    (void)output()->writeCString("\n", NStringEncodingUTF8);
}

void nassertWithMessage(bool condition, const char* file, int line, const char* format, ...) {
    if (condition) return;
    OutputLock lock;
    ndebugPrintf("ASSERTION FAILED at %s:%d:", file, line);
    NRef<NString> message = NString::stringWithUTF8String(format);
    va_list arguments;
    va_start(arguments, format);
    (void)output()->writeFormatV(message.get(), arguments);
    va_end(arguments);
    (void)output()->writeCString("\n", NStringEncodingUTF8);
}

void nassert(bool condition, const char* file, int line) {
    if (condition) return;
    ndebugPrintf("ASSERTION FAILED at %s:%d", file, line);
}

void nlogObjectDescription(MObject* object) {
    if (!object) {
        (void)output()->writeCString("NULL", NStringEncodingUTF8);
        return;
    }
    NRef<NString> description = object->description();
    (void)output()->writeString(description.get());
}

void ndebugWriteString(NString* string) {
    (void)output()->writeString(string);
}

void ndebugPuts(const char* text) {
    OutputLock lock;
    (void)output()->writeCString(text, NStringEncodingUTF8);
    (void)output()->writeCString("\n", NStringEncodingUTF8);
}

void NDebugStopwatch::report() {
    if (ndebugLevel < 3) return;
    double now = NClock::unixTime() - kNTimeIntervalSince1970To2001;
    ndebugPrintf("%s timeout %f", name, now - startTime);
}
