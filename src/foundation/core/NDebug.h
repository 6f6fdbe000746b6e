// The raw debug printer: writes straight to the shared debugger text output (standard error on this
// OS), with no levels, outputs or tags. The formatted prints are implemented with the text layer
// (text/NDebugPrint.cpp); the plain lines and hex dumps here need no strings. Also the assertion reporters,
// hex dumps and a stopwatch. Nothing here stops the program or reports a failure.
//
// Format arguments follow the formatter's rules (NFormat.h): %N takes an object pointer (never an NRef:
// pass `.get()`).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

class NString;
class MObject;

// The foundation's debug level (2). Hex dumps print at the level they are given, the stopwatch
// report at 3.
extern std::atomic<int32_t> ndebugLevel;

// The time prefix, the formatted text and a line feed.
void ndebugPrint(NString* format, ...);
void ndebugPrintf(const char* format, ...);
void ndebugPrintv(NString* format, va_list arguments);
void ndebugPrintfv(const char* format, va_list arguments);

// Report only: nothing when the condition holds.
void nassertWithMessage(bool condition, const char* file, int line, const char* format, ...);
void nassert(bool condition, const char* file, int line);
#define NASSERT(condition) nassert(static_cast<bool>(condition), __FILE__, __LINE__)

// The object's description (or "NULL"), no line feed.
void nlogObjectDescription(MObject* object);
// The string, no line feed.
void ndebugWriteString(NString* string);
// The text and a line feed, without time prefix.
void ndebugPuts(const char* text);
// The time prefix, the text as it is (no formatting) and a line feed, sent as one line straight to the
// line sink (core/NDebugLines.h): what the lowest layers print.
void ndebugPrintLine(const char* text);
// The text of the calling thread's last system error (errno) and a line feed; errno is kept.
void ndebugPrintLastError();

// Rows of 16 bytes ("0000  00010203 04050607 ...  ....") when ndebugLevel is at least `level`.
void ndebugHexDumpAtLevel(const void* bytes, int32_t length, int32_t level);
void ndebugHexDump(const void* bytes, int32_t length);
// One row of a hex dump: the bytes at offset, at most 16 of them. Shared with the logger's dump.
void nhexDumpRow(char* row128, const uint8_t* bytes, int32_t count, uint32_t offset);

// The "HH:MM:SS.mmm " prefix of a debug line for a time in seconds since 1970 (local time).
void ndebugTimePrefix(double unixTime, char* out16);

// A plain record: start it, then report the seconds elapsed (only at debug level 3).
struct NDebugStopwatch {
    const char* name = nullptr;  // borrowed
    double startTime = 0;        // seconds since 2001-01-01 UTC

    void start(const char* stopwatchName);
    void report();
};
