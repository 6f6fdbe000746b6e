// The log calls every layer makes: a module tag, the logging object (only its address is printed; may
// be null), a level and a format for the foundation's formatter (which understands %N).
//
// The calls sit in the lowest layer so that every layer can log; they hand each entry to the logger
// (NLogger.h), which formats it and writes it to its outputs. Start-up (NStartup.h) connects the
// logger before anything else; an entry made before that is dropped.
#pragma once

#include <cstdarg>
#include <cstdint>

class MObject;

// The text to log in place of a secret.
constexpr char kNLogRedacted[] = "<REDACTED>";

enum : int32_t {
    kNLogLevelNone = 0,
    kNLogLevelWarn = 1,
    kNLogLevelInfo = 2,
    kNLogLevelDebug = 3,
};

void nlog(const char* tag, const void* object, int32_t level, const char* format, ...);
void nlogv(const char* tag, const void* object, int32_t level, const char* format, va_list arguments);
// Level 2, with "action: " in front of the format: where the user triggers an action.
void nlogAction(const char* tag, const void* object, const char* format, ...);
// The line is the value's description.
void nlogObject(const char* tag, const void* object, int32_t level, MObject* value);
// Rows of 16 bytes, one entry a row: offset, hex digits in groups of four bytes, the characters
// (the rows of the debug printer's dump, NDebug.h).
void nlogHexDump(const char* tag, const void* object, int32_t level, const void* bytes, uint64_t length);

// Where the entries go: the logger connects itself at start-up. Null drops every entry.
using NLogHandler = void (*)(const char* tag, const void* object, int32_t level, const char* format,
                             va_list arguments);
void nlogSetHandler(NLogHandler handler);
