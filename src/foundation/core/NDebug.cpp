#include "foundation/core/NDebug.h"

#include <QObject>
#include <QString>

#include "foundation/time/NClock.h"
#include "foundation/text/NString.h"
#include "foundation/posix/NDatePosix.h"
#include "foundation/posix/NDebugTextOutput.h"

std::atomic<int32_t> ndebugLevel{2};

namespace {

// Its writes always answer 0, so the `(void)` casts below drop nothing.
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

void writeTwoDigits(char* out, int value) {
    out[0] = static_cast<char>('0' + (value / 10) % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

void writeTimePrefix() {
    char prefix[16];
    ndebugTimePrefix(NClock::unixTime(), prefix);
    (void)output()->writeCString(prefix, NStringEncodingUTF8);
}

}  // namespace

void ndebugTimePrefix(double unixTime, char* out) {
    double interval = unixTime - kNTimeIntervalSince1970To2001;
    int hour = 0, minute = 0, second = 0;
    NDatePosix::componentsOfTimeInterval(interval, false, nullptr, nullptr, nullptr, &hour, &minute, &second,
                                         nullptr);
    int milliseconds =
        static_cast<int>((interval - static_cast<double>(static_cast<int64_t>(interval))) * 1000);
    if (milliseconds < 0) milliseconds = 0;
    writeTwoDigits(out, hour);
    out[2] = ':';
    writeTwoDigits(out + 3, minute);
    out[5] = ':';
    writeTwoDigits(out + 6, second);
    out[8] = '.';
    out[9] = static_cast<char>('0' + (milliseconds / 100) % 10);
    writeTwoDigits(out + 10, milliseconds % 100);
    out[12] = ' ';
    out[13] = 0;
}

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

void ndebugPrintQString(const QString& string) {
    ndebugPrintf("%s", string.toUtf8().constData());
}

void ndebugDumpQObject(QObject* object) {
    if (object)
        object->dumpObjectInfo();
    else
        ndebugPrintf("NULL");
}

void nhexDumpRow(char* row, const uint8_t* bytes, int32_t count, uint32_t offset) {
    static const char kHex[] = "0123456789ABCDEF";
    // The offset in at least four digits, then two blanks.
    char digits[8];
    int n = 0;
    do {
        digits[n++] = kHex[offset & 0xF];
        offset >>= 4;
    } while (offset != 0);
    while (n < 4) digits[n++] = '0';
    int pos = 0;
    while (n > 0) row[pos++] = digits[--n];
    row[pos++] = ' ';
    row[pos++] = ' ';
    // The bytes always start at the seventh character, whatever the offset's width.
    pos = 6;
    for (int32_t i = 0; i < count; ++i) {
        row[pos++] = kHex[bytes[i] >> 4];
        row[pos++] = kHex[bytes[i] & 0xF];
        if ((i + 1) % 4 == 0) row[pos++] = ' ';
    }
    row[pos++] = ' ';
    bool lastPrintable = false;
    for (int32_t i = 0; i < count; ++i) {
        lastPrintable = bytes[i] >= 0x20 && bytes[i] <= 0x7E;
        row[pos++] = lastPrintable ? static_cast<char>(bytes[i]) : '.';
    }
    if (lastPrintable) row[pos++] = ' ';
    row[pos] = 0;
}

void ndebugHexDumpAtLevel(const void* bytes, int32_t length, int32_t level) {
    if (ndebugLevel < level || !bytes || length <= 0) return;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    for (int32_t offset = 0; offset < length; offset += 16) {
        int32_t count = length - offset < 16 ? length - offset : 16;
        char row[128];
        nhexDumpRow(row, b + offset, count, static_cast<uint32_t>(offset));
        ndebugPuts(row);
    }
}

void ndebugHexDump(const void* bytes, int32_t length) {
    ndebugHexDumpAtLevel(bytes, length, 2);
}

void NDebugStopwatch::start(const char* stopwatchName) {
    name = stopwatchName;
    startTime = NClock::unixTime() - kNTimeIntervalSince1970To2001;
}

void NDebugStopwatch::report() {
    if (ndebugLevel < 3) return;
    double now = NClock::unixTime() - kNTimeIntervalSince1970To2001;
    ndebugPrintf("%s timeout %f", name, now - startTime);
}
