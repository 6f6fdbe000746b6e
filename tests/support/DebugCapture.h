// Test helpers: capture the lines of the debugger output, set the debug level for a scope, and
// convert strings for comparisons.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/core/NDebug.h"
#include "foundation/text/NDebugTextOutput.h"
#include "foundation/text/NString.h"
#include "support/TestText.h"

// While it lives, complete debugger lines are collected here instead of going to standard error.
class DebugCapture {
public:
    DebugCapture() { NDebugTextOutput::setLineHook(&DebugCapture::hook, this); }
    ~DebugCapture() { NDebugTextOutput::setLineHook(nullptr, nullptr); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(mutex_);
        return lines_;
    }
    std::string text() {
        std::string all;
        for (const std::string& line : lines()) all += line;
        return all;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.clear();
    }

private:
    static void hook(void* context, const char* line, uint64_t length) {
        DebugCapture* self = static_cast<DebugCapture*>(context);
        std::lock_guard<std::mutex> guard(self->mutex_);
        self->lines_.emplace_back(line, length);
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Sets ndebugLevel for a scope.
class DebugLevel {
public:
    explicit DebugLevel(int32_t level) : saved_(ndebugLevel) { ndebugLevel = level; }
    ~DebugLevel() { ndebugLevel = saved_; }

private:
    int32_t saved_;
};

inline std::u16string unitsOf(NString* s) {
    return std::u16string(s->characters(), s->length());
}
