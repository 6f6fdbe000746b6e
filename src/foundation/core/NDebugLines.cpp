#include "foundation/core/NDebugLines.h"

#include <unistd.h>

#include <cerrno>

namespace {

struct Sink {
    std::recursive_mutex lock;
    NDebugLineHook hook = nullptr;
    void* context = nullptr;
    NDebugTextWriter writer = nullptr;
};

// Made once and never destroyed: debug output works until the process ends.
Sink& sink() {
    static Sink* s = new Sink;
    return *s;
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

std::recursive_mutex& ndebugLinesLock() {
    return sink().lock;
}

void ndebugSetLineHook(NDebugLineHook hook, void* context) {
    Sink& s = sink();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.hook = hook;
    s.context = context;
}

void ndebugSetTextWriter(NDebugTextWriter writer) {
    Sink& s = sink();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.writer = writer;
}

void ndebugWriteText(const char* utf8, uint64_t length) {
    Sink& s = sink();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.writer)
        s.writer(utf8, length);
    else
        ndebugSendLines(utf8, length);
}

void ndebugSendLines(const char* bytes, uint64_t length) {
    Sink& s = sink();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!s.hook) {
        writeToStandardError(bytes, length);
        return;
    }
    // The hook gets one call per line.
    uint64_t start = 0;
    for (uint64_t i = 0; i < length; ++i) {
        if (bytes[i] != '\n') continue;
        s.hook(s.context, bytes + start, i + 1 - start);
        start = i + 1;
    }
    if (start < length) s.hook(s.context, bytes + start, length - start);
}
