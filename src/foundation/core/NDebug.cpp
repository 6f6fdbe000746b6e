#include "foundation/core/NDebug.h"

#include <cstring>
#include <string>

#include "foundation/core/NClock.h"
#include "foundation/core/NDatePlatform.h"
#include "foundation/core/NDebugLines.h"

std::atomic<int32_t> ndebugLevel{2};

namespace {

void writeTwoDigits(char* out, int value) {
    out[0] = static_cast<char>('0' + (value / 10) % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

// One whole line: the text and a line feed, sent at once.
void sendLine(const char* text) {
    std::string line(text);
    line += '\n';
    ndebugWriteText(line.data(), line.size());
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
        sendLine(row);
    }
}

void ndebugHexDump(const void* bytes, int32_t length) {
    ndebugHexDumpAtLevel(bytes, length, 2);
}

void NDebugStopwatch::start(const char* stopwatchName) {
    name = stopwatchName;
    startTime = NClock::unixTime() - kNTimeIntervalSince1970To2001;
}

void ndebugPrintLine(const char* text) {
    char prefix[16];
    ndebugTimePrefix(NClock::unixTime(), prefix);
    std::lock_guard<std::recursive_mutex> guard(ndebugLinesLock());
    std::string line(prefix);
    line += text ? text : "";
    line += '\n';
    ndebugWriteText(line.data(), line.size());
}
