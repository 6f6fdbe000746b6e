// The logger. Every part of the system logs through one call:
//
//     nlog("ClassFactory", this, kNLogLevelDebug, "created [%N].", object);
//
// with a module tag, the logging object (only its address is printed; may be null), a level and a
// format for the foundation's formatter (which understands %N). Levels: 0 none, 1 warn, 2 info,
// 3 debug. Entries go to the process-wide NLogger, which drops entries of muted tags, stamps each
// with the time and the calling thread's id, and hands it to each of its outputs, in order, under its
// lock. Each output keeps or skips the entry by its own maximum level and writes one line: to the
// debugger output, to an output stream (a file), to standard error or standard output, or into a
// bounded list of lines in memory that the crash reporter appends to its report.
//
// Passwords, keys, tokens and other secrets never reach a log line: log kNLogRedacted in their place.
//
// Text line, each piece only where the output asks for it:
//   [2026-12-14 09:05:03.042] 00001a2b [ClassFactory    ] [55d0c0a0b2c0] message
//   date and time (time of day alone without showsDate; in brackets unless the tag is shown), thread
//   id in eight hex digits, the tag cut or padded to 16 bytes in brackets, the object's address.
// JSON line: {"module":"...","level":"debug","time":"2026-12-14T08:05:03.042Z","thread":"6699",
//   "this":"55d0c0a0b2c0","msg":"..."} with the module and the message escaped.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "foundation/core/NLock.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class MTextOutput;
class NArray;
class NMutableString;
class NOutputStream;
class NString;
class NTextToStream;
class NTextToString;

// One log call; built on the caller's stack and valid only during the call.
struct NLogEntry {
    double time;  // seconds since the reference date, taken when the entry is built
    int32_t level;
    const char* tag;     // UTF-8, borrowed, may be null
    const void* object;  // only printed, never dereferenced; may be null
    uint32_t threadId;
    bool json;  // the JSON line form
};

// ---- outputs ----

class NLoggerOutput : public NObject {
    N_OBJECT(NLoggerOutput)
public:
    void* cast(const char* token) override;

    // Writes the entry when the output takes it; each output formats from the start of the argument
    // list it is given.
    virtual void writeEntry(const NLogEntry& entry, const char* format, va_list arguments) = 0;

    // An entry passes when its level is at most maxLevel. The owner may change these at any time.
    int32_t maxLevel() const { return maxLevel_; }
    void setMaxLevel(int32_t level) { maxLevel_ = level; }
    bool showsTime() const { return showsTime_; }
    void setShowsTime(bool on) { showsTime_ = on; }
    bool showsDate() const { return showsDate_; }
    void setShowsDate(bool on) { showsDate_ = on; }
    bool showsThreadId() const { return showsThreadId_; }
    void setShowsThreadId(bool on) { showsThreadId_ = on; }
    bool showsModule() const { return showsModule_; }
    void setShowsModule(bool on) { showsModule_ = on; }
    bool showsObject() const { return showsObject_; }
    void setShowsObject(bool on) { showsObject_ = on; }

protected:
    NLoggerOutput(int32_t maxLevel, bool time, bool date, bool threadId, bool module, bool object);
    ~NLoggerOutput() override = default;

    // Writes the line of the entry (text or JSON form) without a line end.
    void writeLine(MTextOutput* output, const NLogEntry& entry, const char* format, va_list arguments);

private:
    void writeTextLine(MTextOutput* output, const NLogEntry& entry, const char* format, va_list arguments);
    void writeJSONLine(MTextOutput* output, const NLogEntry& entry, const char* format, va_list arguments);

    std::atomic<int32_t> maxLevel_;
    std::atomic<bool> showsTime_, showsDate_, showsThreadId_, showsModule_, showsObject_;
};

// Writes each line and a line feed to an output stream. Created with showsTime and showsObject.
class NLoggerOutputStream : public NLoggerOutput {
    N_OBJECT(NLoggerOutputStream)
public:
    static NRef<NLoggerOutputStream> create(int32_t maxLevel, NOutputStream* stream);
    void* cast(const char* token) override;
    void writeEntry(const NLogEntry& entry, const char* format, va_list arguments) override;
    NOutputStream* stream() const { return stream_; }

protected:
    explicit NLoggerOutputStream(int32_t maxLevel);
    NLoggerOutputStream(int32_t maxLevel, NOutputStream* stream);
    ~NLoggerOutputStream() override;

    NOutputStream* stream_ = nullptr;  // retained
    NTextToStream* writer_ = nullptr;  // retained
};

// The debugger output: writes through a text output (the shared debugger text output).
class NLoggerOutputDebug : public NLoggerOutputStream {
    N_OBJECT(NLoggerOutputDebug)
public:
    static NRef<NLoggerOutputDebug> create(MTextOutput* output, int32_t maxLevel, bool showsThreadId,
                                           bool showsModule);
    void* cast(const char* token) override;
    void writeEntry(const NLogEntry& entry, const char* format, va_list arguments) override;
    MTextOutput* textOutput() const { return output_; }

protected:
    NLoggerOutputDebug(MTextOutput* output, int32_t maxLevel, bool showsThreadId, bool showsModule);
    ~NLoggerOutputDebug() override;

private:
    MTextOutput* output_;  // retained
};

// Standard error and standard output. `create` lives with the file handles (foundation_io).
class NLoggerOutputStdErr : public NLoggerOutputStream {
    N_OBJECT(NLoggerOutputStdErr)
public:
    static NRef<NLoggerOutputStdErr> create(int32_t maxLevel);
    NLoggerOutputStdErr(int32_t maxLevel, NOutputStream* stream) : NLoggerOutputStream(maxLevel, stream) {}
    void* cast(const char* token) override;

protected:
    ~NLoggerOutputStdErr() override = default;
};

class NLoggerOutputStdOut : public NLoggerOutputStream {
    N_OBJECT(NLoggerOutputStdOut)
public:
    static NRef<NLoggerOutputStdOut> create(int32_t maxLevel);
    NLoggerOutputStdOut(int32_t maxLevel, NOutputStream* stream) : NLoggerOutputStream(maxLevel, stream) {}
    void* cast(const char* token) override;

protected:
    ~NLoggerOutputStdOut() override = default;
};

// Keeps the latest `capacity` lines (no line ends), oldest first. Takes every entry whatever its
// level; created with maxLevel 3 and all five pieces shown.
class NLoggerOutputMemory : public NLoggerOutput {
    N_OBJECT(NLoggerOutputMemory)
public:
    static NRef<NLoggerOutputMemory> create(int64_t capacity);
    void* cast(const char* token) override;
    void writeEntry(const NLogEntry& entry, const char* format, va_list arguments) override;
    int64_t capacity() const { return capacity_; }
    // A new array holding the lines at the time of the call (the caller serialises with the writes).
    NRef<NArray> copyLines();
    uint64_t lineCount() const { return lines_.size(); }

protected:
    explicit NLoggerOutputMemory(int64_t capacity);
    ~NLoggerOutputMemory() override;

private:
    int64_t capacity_;
    std::deque<NString*> lines_;  // each retained, oldest first
    NTextToString* writer_;       // retained
};

// ---- the logger ----

class NLogger : public NObject {
    N_OBJECT(NLogger)
public:
    void* cast(const char* token) override;

    // The process-wide logger, retained; created on first use with the debugger output at level 2.
    static NRef<NLogger> sharedLogger();
    // A logger of its own, set up like the shared one.
    static NRef<NLogger> create();
    // Lets the shared logger go; a later sharedLogger creates a new one.
    static void releaseSharedLogger();

    void logv(int32_t level, const char* tag, const void* object, const char* format, va_list arguments);
    static void log(NLogger* logger, int32_t level, const char* tag, const void* object, const char* format,
                    ...);
    static void logInfo(NLogger* logger, const char* tag, const void* object, const char* format, ...);

    // Appends an output (retained by the logger); 0.
    NResult addOutput(NLoggerOutput* output);
    void removeOutput(NLoggerOutput* output);
    // Replace the output of that kind (null removes it).
    void setDebugOutput(NLoggerOutputDebug* output);
    void setStdErrOutput(NLoggerOutputStream* output);
    void setStdOutOutput(NLoggerOutputStream* output);
    NRef<NLoggerOutputDebug> debugOutput();
    NRef<NLoggerOutputStream> stdErrOutput();
    NRef<NLoggerOutputStream> stdOutOutput();
    NRef<NLoggerOutputMemory> memoryOutput();
    uint64_t outputCount();

    // Replaces the memory output by one keeping `lines` lines (its lines are lost); 0 or less removes it.
    void setMemoryOutputCapacity(int32_t lines);
    // A copy of the memory output's lines made under the lock, oldest first; null without a memory
    // output. Safe to read while other threads log.
    NRef<NArray> memoryLogLines();
    NRef<NArray> memoryOutputLines();

    // Entries with exactly this tag reach no output any more.
    void muteModule(NString* name);
    void muteModule(const char* name);

    void setJSON(bool json);
    bool json();

    // Where entries take their time from (seconds since the reference date); tests fix it.
    using Clock = double (*)();
    void setClock(Clock clock);

    // A new output over a stream; the logger itself is not changed.
    static NRef<NLoggerOutputStream> createStreamOutput(int32_t maxLevel, NOutputStream* stream);
    // A new output over the file at the path, opened for appending (or created, 0600: readable by its
    // owner alone). Null when the file cannot be opened. Lives with the file handles (foundation_io). The
    // caller adds it.
    static NRef<NLoggerOutputStream> createFileOutput(int32_t maxLevel, NString* path);

protected:
    NLogger();
    ~NLogger() override;

private:
    void replace(NLoggerOutput** slot, NLoggerOutput* output);
    void installDefaultOutputs();

    NRecursiveLock lock_;
    NLoggerOutput* debug_ = nullptr;         // retained, also in outputs_
    NLoggerOutput* stdErr_ = nullptr;        // retained, also in outputs_
    NLoggerOutput* stdOut_ = nullptr;        // retained, also in outputs_
    NLoggerOutputMemory* memory_ = nullptr;  // retained, also in outputs_
    std::vector<NLoggerOutput*> outputs_;    // each retained, in order of addition
    std::set<std::string> muted_;
    bool json_ = false;
    Clock clock_;
};

// The log calls (nlog and its kin) are declared in core/NLog.h; start-up connects them to the shared
// logger through this handler.
void nloggerHandleEntry(const char* tag, const void* object, int32_t level, const char* format,
                        va_list arguments);
