// The debugger's line sink: whole lines of UTF-8 go to standard error, or to a hook that tests set.
// Every debug print ends here, through the debugger text output (text/NDebugTextOutput.h) or, for the
// plain lines of the lowest layers (hex dumps, conversion faults), directly.
//
// One recursive lock guards the sink; the debugger text output holds it around the pieces of one
// print, so lines from several threads never mix. The hook is called with the lock held.
#pragma once

#include <cstdint>
#include <mutex>

using NDebugLineHook = void (*)(void* context, const char* line, uint64_t length);

// Where complete lines go instead of standard error; null sends them to standard error again.
void ndebugSetLineHook(NDebugLineHook hook, void* context);
// Sends the bytes, which hold one or more complete lines (each with its line feed).
void ndebugSendLines(const char* bytes, uint64_t length);
// The sink's lock.
std::recursive_mutex& ndebugLinesLock();

// Text for the debugger from the lowest layers (UTF-8, whole lines or not). It joins the text that the
// debugger text output holds until its line feed, through the writer that output installs when it is
// made; before that, nothing can be waiting and the bytes go to the sink directly.
using NDebugTextWriter = void (*)(const char* utf8, uint64_t length);
void ndebugSetTextWriter(NDebugTextWriter writer);
void ndebugWriteText(const char* utf8, uint64_t length);
