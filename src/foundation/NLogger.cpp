#include "foundation/NLogger.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/NStream.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NDatePlatform.h"
#include "foundation/core/NDebug.h"
#include "foundation/core/NThreadId.h"
#include "foundation/text/MTextOutput.h"
#include "foundation/text/NDebugTextOutput.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"

namespace {

const char* const kLevelNames[4] = {"none", "warn", "info", "debug"};

struct Timestamp {
    int32_t year, month, day, hour, minute, second, milliseconds;
};

Timestamp timestamp(double time, bool utc) {
    Timestamp t{};
    NDatePosix::componentsOfTimeInterval(time, utc, &t.day, &t.month, &t.year, &t.hour, &t.minute, &t.second,
                                         nullptr);
    double whole = std::trunc(time);
    t.milliseconds = static_cast<int32_t>(std::trunc((time - whole) * 1000.0));
    return t;
}

void writeASCII(MTextOutput* output, const std::string& text) {
    if (!text.empty()) (void)output->writeUTF8Bytes(text.data(), text.size());
}

// The JSON string escape: quote and backslash escaped, tab and line feed as a blank, carriage return
// dropped, other control characters and every unit above 127 as \uXXXX.
void appendEscaped(std::string& out, const char16_t* units, uint64_t count) {
    char hex[8];
    for (uint64_t i = 0; i < count; ++i) {
        char16_t u = units[i];
        switch (u) {
            case u'"':
                out += "\\\"";
                break;
            case u'\\':
                out += "\\\\";
                break;
            case 9:
            case 10:
                out += ' ';
                break;
            case 13:
                break;
            default:
                if (u > 127 || u < 0x20) {
                    std::snprintf(hex, sizeof(hex), "\\u%04X", unsigned(u));
                    out += hex;
                } else {
                    out += static_cast<char>(u);
                }
        }
    }
}

void appendEscaped(std::string& out, NString* text) {
    if (text) appendEscaped(out, text->characters(), text->length());
}

std::atomic<NLogger*> gSharedLogger{nullptr};

std::mutex& sharedLoggerLock() {
    static std::mutex* lock = new std::mutex;  // exists for the whole process
    return *lock;
}

}  // namespace

// ---- NLoggerOutput ----

NLoggerOutput::NLoggerOutput(int32_t maxLevel, bool time, bool date, bool threadId, bool module, bool object)
    : maxLevel_(maxLevel),
      showsTime_(time),
      showsDate_(date),
      showsThreadId_(threadId),
      showsModule_(module),
      showsObject_(object) {}

void* NLoggerOutput::cast(const char* token) {
    N_CAST_AS(NLoggerOutput)
    return NObject::cast(token);
}

void NLoggerOutput::writeLine(MTextOutput* output, const NLogEntry& entry, const char* format,
                              va_list arguments) {
    if (entry.json)
        writeJSONLine(output, entry, format, arguments);
    else
        writeTextLine(output, entry, format, arguments);
}

void NLoggerOutput::writeTextLine(MTextOutput* output, const NLogEntry& entry, const char* format,
                                  va_list arguments) {
    const bool time = showsTime_, date = showsDate_, module = showsModule_;
    std::string prefix;
    char buffer[96];
    if (date || time) {
        if (!module) prefix += '[';
        if (time) {
            Timestamp t = timestamp(entry.time, false);
            if (date)
                std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month,
                              t.day, t.hour, t.minute, t.second, t.milliseconds);
            else
                std::snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d.%03d", t.hour, t.minute, t.second,
                              t.milliseconds);
            prefix += buffer;
        }
        if (!module) prefix += ']';
        prefix += ' ';
    }
    if (showsThreadId_) {
        std::snprintf(buffer, sizeof(buffer), "%08x ", entry.threadId);
        prefix += buffer;
    }
    if (entry.tag && module) {
        // The first 16 bytes of the tag; blanks after its end, except that the first position is
        // never filled (an empty tag prints as "[]").
        char padded[17];
        size_t length = strnlen(entry.tag, 16);
        std::memcpy(padded, entry.tag, length);
        size_t end = length == 0 ? 0 : 16;
        for (size_t i = length; i < end; ++i) padded[i] = ' ';
        padded[end] = 0;
        prefix += '[';
        prefix += padded;
        prefix += "] ";
    }
    if (entry.object && showsObject_) {
        std::snprintf(buffer, sizeof(buffer), "[%" PRIxPTR "] ", reinterpret_cast<uintptr_t>(entry.object));
        prefix += buffer;
    }
    writeASCII(output, prefix);
    // One entry, one line: control characters in the message (a name another computer sent, a
    // multi-line description) are written escaped, so nothing can forge a line or steer a terminal.
    NRef<NString> message = NString::stringWithCFormatV(format, arguments);
    if (!message) return;
    if (message->hasControlCharacters()) message = message->stringByEscapingControlCharacters();
    (void)output->writeString(message.get());  // best effort: a log has nowhere to report itself
}

void NLoggerOutput::writeJSONLine(MTextOutput* output, const NLogEntry& entry, const char* format,
                                  va_list arguments) {
    std::string line = "{";
    char buffer[96];
    if (showsModule_) {
        line += "\"module\":\"";
        if (entry.tag) appendEscaped(line, NString::stringWithUTF8String(entry.tag).get());
        line += "\",";
    }
    if (entry.level >= 0 && entry.level <= 3) {
        line += "\"level\":\"";
        line += kLevelNames[entry.level];
        line += "\",";
    }
    if (showsDate_ || showsTime_) {
        Timestamp t = timestamp(entry.time, true);
        std::snprintf(buffer, sizeof(buffer), "\"time\":\"%04d-%02d-%02dT%02d:%02d:%02d.%03dZ\",", t.year,
                      t.month, t.day, t.hour, t.minute, t.second, t.milliseconds);
        line += buffer;
    }
    if (showsThreadId_) {
        std::snprintf(buffer, sizeof(buffer), "\"thread\":\"%u\",", entry.threadId);
        line += buffer;
    }
    if (entry.object && showsObject_) {
        // The whole address, as the text form prints it.
        std::snprintf(buffer, sizeof(buffer), "\"this\":\"%" PRIxPTR "\",",
                      reinterpret_cast<uintptr_t>(entry.object));
        line += buffer;
    }
    line += "\"msg\":\"";
    appendEscaped(line, NString::stringWithCFormatV(format, arguments).get());
    line += "\"}";
    writeASCII(output, line);
}

// ---- NLoggerOutputStream ----

NLoggerOutputStream::NLoggerOutputStream(int32_t maxLevel)
    : NLoggerOutput(maxLevel, true, false, false, false, true) {}

NLoggerOutputStream::NLoggerOutputStream(int32_t maxLevel, NOutputStream* stream)
    : NLoggerOutputStream(maxLevel) {
    if (stream) {
        stream_ = stream;
        stream_->retain();
        NRef<NTextToStream> writer = nnew<NTextToStream>();
        (void)writer->setStream(stream);  // always succeeds
        writer_ = writer.detach();
    }
}

NLoggerOutputStream::~NLoggerOutputStream() {
    if (writer_) writer_->release();
    if (stream_) stream_->release();
}

NRef<NLoggerOutputStream> NLoggerOutputStream::create(int32_t maxLevel, NOutputStream* stream) {
    return NRef<NLoggerOutputStream>::adoptNew(new NLoggerOutputStream(maxLevel, stream));
}

void* NLoggerOutputStream::cast(const char* token) {
    N_CAST_AS(NLoggerOutputStream)
    return NLoggerOutput::cast(token);
}

void NLoggerOutputStream::writeEntry(const NLogEntry& entry, const char* format, va_list arguments) {
    if (maxLevel() < entry.level || !writer_) return;
    writeLine(writer_, entry, format, arguments);
    (void)writer_->writeCharacter(10);  // best effort, as the line itself
}

// ---- NLoggerOutputDebug ----

NLoggerOutputDebug::NLoggerOutputDebug(MTextOutput* output, int32_t maxLevel, bool showsThreadId,
                                       bool showsModule)
    : NLoggerOutputStream(maxLevel), output_(output) {
    setShowsThreadId(showsThreadId);
    setShowsModule(showsModule);
    if (output_) output_->retain();
}

NLoggerOutputDebug::~NLoggerOutputDebug() {
    if (output_) output_->release();
}

NRef<NLoggerOutputDebug> NLoggerOutputDebug::create(MTextOutput* output, int32_t maxLevel, bool showsThreadId,
                                                    bool showsModule) {
    return NRef<NLoggerOutputDebug>::adoptNew(
        new NLoggerOutputDebug(output, maxLevel, showsThreadId, showsModule));
}

void* NLoggerOutputDebug::cast(const char* token) {
    N_CAST_AS(NLoggerOutputDebug)
    return NLoggerOutputStream::cast(token);
}

void NLoggerOutputDebug::writeEntry(const NLogEntry& entry, const char* format, va_list arguments) {
    if (maxLevel() < entry.level || !output_) return;
    writeLine(output_, entry, format, arguments);
    (void)output_->writeCharacter(10);  // best effort, as the line itself
}

// ---- standard error and output ----

void* NLoggerOutputStdErr::cast(const char* token) {
    N_CAST_AS(NLoggerOutputStdErr)
    return NLoggerOutputStream::cast(token);
}

void* NLoggerOutputStdOut::cast(const char* token) {
    N_CAST_AS(NLoggerOutputStdOut)
    return NLoggerOutputStream::cast(token);
}

// ---- NLoggerOutputMemory ----

NLoggerOutputMemory::NLoggerOutputMemory(int64_t capacity)
    : NLoggerOutput(3, true, true, true, true, true), capacity_(capacity) {
    NRef<NTextToString> writer = nnew<NTextToString>();
    writer->setString(NMutableString::string().get());
    writer_ = writer.detach();
}

NLoggerOutputMemory::~NLoggerOutputMemory() {
    for (NString* line : lines_) line->release();
    writer_->release();
}

NRef<NLoggerOutputMemory> NLoggerOutputMemory::create(int64_t capacity) {
    return NRef<NLoggerOutputMemory>::adoptNew(new NLoggerOutputMemory(capacity));
}

void* NLoggerOutputMemory::cast(const char* token) {
    N_CAST_AS(NLoggerOutputMemory)
    return NLoggerOutput::cast(token);
}

void NLoggerOutputMemory::writeEntry(const NLogEntry& entry, const char* format, va_list arguments) {
    writeLine(writer_, entry, format, arguments);
    NMutableString* line = writer_->string();
    if (line) {
        line->retain();
        lines_.push_back(line);
    }
    while (capacity_ > 0 && lines_.size() > static_cast<uint64_t>(capacity_)) {
        lines_.front()->release();
        lines_.pop_front();
    }
    writer_->setString(NMutableString::string().get());
}

NRef<NArray> NLoggerOutputMemory::copyLines() {
    NRef<NMutableArray> copy = NMutableArray::array();
    for (NString* line : lines_) copy->addObject(line);
    return copy;
}

// ---- NLogger ----

NLogger::NLogger() : clock_(&NDate::timeIntervalSinceReferenceDate) {}

NLogger::~NLogger() {
    for (NLoggerOutput* output : outputs_) output->release();
    if (debug_) debug_->release();
    if (stdErr_) stdErr_->release();
    if (stdOut_) stdOut_->release();
    if (memory_) memory_->release();
}

void* NLogger::cast(const char* token) {
    N_CAST_AS(NLogger)
    return NObject::cast(token);
}

void NLogger::installDefaultOutputs() {
    NRef<NDebugTextOutput> debugger = NDebugTextOutput::shared();
    setDebugOutput(NLoggerOutputDebug::create(debugger.get(), kNLogLevelInfo, false, false).get());
}

NRef<NLogger> NLogger::create() {
    NRef<NLogger> logger = NRef<NLogger>::adoptNew(new NLogger);
    logger->installDefaultOutputs();
    return logger;
}

NRef<NLogger> NLogger::sharedLogger() {
    NLogger* logger = gSharedLogger.load(std::memory_order_acquire);
    if (logger) return NRef<NLogger>(logger);
    std::lock_guard<std::mutex> guard(sharedLoggerLock());
    logger = gSharedLogger.load(std::memory_order_acquire);
    if (!logger) {
        logger = create().detach();  // the process-wide reference
        gSharedLogger.store(logger, std::memory_order_release);
    }
    return NRef<NLogger>(logger);
}

void NLogger::releaseSharedLogger() {
    NLogger* logger;
    {
        std::lock_guard<std::mutex> guard(sharedLoggerLock());
        logger = gSharedLogger.exchange(nullptr, std::memory_order_acq_rel);
    }
    if (!logger) return;
    if (logger->retainCount() > 1 && ndebugLevel >= 3)
        ndebugPrintf("[NLogger] warn clean with retain count > 1");
    logger->release();
}

void NLogger::logv(int32_t level, const char* tag, const void* object, const char* format,
                   va_list arguments) {
    NLockGuard guard(lock_);
    if (!muted_.empty() && tag && muted_.count(tag)) return;
    // Most entries are of a level no output writes (the objects' debug lines): those cost no clock
    // reading and no system call for the thread's id.
    bool taken = false;
    for (size_t i = 0; i < outputs_.size() && !taken; ++i) taken = outputs_[i]->takesLevel(level);
    if (!taken) return;
    NLogEntry entry{clock_(), level, tag, object, ncurrentThreadId(), json_};
    // Indexes, not iterators: an output may log (and so re-enter) while it writes.
    for (size_t i = 0; i < outputs_.size(); ++i) {
        NRef<NLoggerOutput> output(outputs_[i]);
        va_list copy;
        va_copy(copy, arguments);
        output->writeEntry(entry, format, copy);
        va_end(copy);
    }
}

void NLogger::log(NLogger* logger, int32_t level, const char* tag, const void* object, const char* format,
                  ...) {
    if (!logger) return;
    NLockGuard guard(logger->lock_);
    va_list arguments;
    va_start(arguments, format);
    logger->logv(level, tag, object, format, arguments);
    va_end(arguments);
}

void NLogger::logInfo(NLogger* logger, const char* tag, const void* object, const char* format, ...) {
    if (!logger) return;
    NLockGuard guard(logger->lock_);
    va_list arguments;
    va_start(arguments, format);
    logger->logv(kNLogLevelInfo, tag, object, format, arguments);
    va_end(arguments);
}

NResult NLogger::addOutput(NLoggerOutput* output) {
    if (!output) return 0;
    NLockGuard guard(lock_);
    output->retain();
    outputs_.push_back(output);
    return 0;
}

void NLogger::removeOutput(NLoggerOutput* output) {
    NLoggerOutput* removed = nullptr;
    {
        NLockGuard guard(lock_);
        for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
            if (*it == output) {
                removed = *it;
                outputs_.erase(it);
                break;
            }
        }
    }
    if (removed) removed->release();
}

void NLogger::replace(NLoggerOutput** slot, NLoggerOutput* output) {
    NLockGuard guard(lock_);
    if (*slot) {
        NLoggerOutput* old = *slot;
        *slot = nullptr;
        removeOutput(old);
        old->release();
    }
    if (output) {
        output->retain();
        *slot = output;
        (void)addOutput(output);  // always succeeds
    }
}

void NLogger::setDebugOutput(NLoggerOutputDebug* output) {
    replace(&debug_, output);
}
void NLogger::setStdErrOutput(NLoggerOutputStream* output) {
    replace(&stdErr_, output);
}
void NLogger::setStdOutOutput(NLoggerOutputStream* output) {
    replace(&stdOut_, output);
}

NRef<NLoggerOutputDebug> NLogger::debugOutput() {
    NLockGuard guard(lock_);
    return NRef<NLoggerOutputDebug>(static_cast<NLoggerOutputDebug*>(debug_));
}

NRef<NLoggerOutputStream> NLogger::stdErrOutput() {
    NLockGuard guard(lock_);
    return NRef<NLoggerOutputStream>(static_cast<NLoggerOutputStream*>(stdErr_));
}

NRef<NLoggerOutputStream> NLogger::stdOutOutput() {
    NLockGuard guard(lock_);
    return NRef<NLoggerOutputStream>(static_cast<NLoggerOutputStream*>(stdOut_));
}

NRef<NLoggerOutputMemory> NLogger::memoryOutput() {
    NLockGuard guard(lock_);
    return NRef<NLoggerOutputMemory>(memory_);
}

uint64_t NLogger::outputCount() {
    NLockGuard guard(lock_);
    return outputs_.size();
}

void NLogger::setMemoryOutputCapacity(int32_t lines) {
    NLockGuard guard(lock_);
    NLoggerOutput* slot = memory_;
    replace(&slot, lines > 0 ? NLoggerOutputMemory::create(lines).get() : nullptr);
    memory_ = static_cast<NLoggerOutputMemory*>(slot);
}

NRef<NArray> NLogger::memoryLogLines() {
    NLockGuard guard(lock_);
    return memory_ ? memory_->copyLines() : nullptr;
}

NRef<NArray> NLogger::memoryOutputLines() {
    return memoryLogLines();
}

void NLogger::muteModule(NString* name) {
    if (!name) return;
    const char* text = name->UTF8String();
    if (text) muteModule(text);
}

void NLogger::muteModule(const char* name) {
    if (!name) return;
    NLockGuard guard(lock_);
    muted_.insert(name);
}

void NLogger::setJSON(bool json) {
    NLockGuard guard(lock_);
    json_ = json;
}

void NLogger::setClock(Clock clock) {
    NLockGuard guard(lock_);
    clock_ = clock ? clock : &NDate::timeIntervalSinceReferenceDate;
}

bool NLogger::json() {
    NLockGuard guard(lock_);
    return json_;
}

NRef<NLoggerOutputStream> NLogger::createStreamOutput(int32_t maxLevel, NOutputStream* stream) {
    return NLoggerOutputStream::create(maxLevel, stream);
}

// ---- global calls ----

// Where the log calls of every layer (core/NLog.h) hand their entries: the shared logger.
void nloggerHandleEntry(const char* tag, const void* object, int32_t level, const char* format,
                        va_list arguments) {
    NRef<NLogger> logger = NLogger::sharedLogger();
    logger->logv(level, tag, object, format, arguments);
}
