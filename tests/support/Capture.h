// Test helpers that capture what the foundation writes: an output stream into a string, and the
// debugger output's complete lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/NStream.h"
#include "foundation/posix/NDebugTextOutput.h"

// An output stream that keeps every byte written to it.
class NCaptureStream : public NOutputStream {
public:
    NResult write(const void* bytes, uint64_t length) override {
        std::lock_guard<std::mutex> guard(mutex_);
        text_.append(static_cast<const char*>(bytes), length);
        ++writes_;
        return 0;
    }
    std::string text() {
        std::lock_guard<std::mutex> guard(mutex_);
        return text_;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        text_.clear();
    }
    int writes() {
        std::lock_guard<std::mutex> guard(mutex_);
        return writes_;
    }

private:
    std::mutex mutex_;
    std::string text_;
    int writes_ = 0;
};

// Collects the debugger output's lines (without their line feeds) while it lives.
class DebugLineCapture {
public:
    DebugLineCapture() { NDebugTextOutput::setLineHook(&DebugLineCapture::hook, this); }
    ~DebugLineCapture() { NDebugTextOutput::setLineHook(nullptr, nullptr); }
    DebugLineCapture(const DebugLineCapture&) = delete;
    DebugLineCapture& operator=(const DebugLineCapture&) = delete;

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(mutex_);
        return lines_;
    }
    // The lines with the debug printer's "HH:MM:SS.mmm " prefix taken off (lines without one stay).
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const std::string& line : lines()) {
            bool prefixed = line.size() >= 13 && line[2] == ':' && line[5] == ':' && line[8] == '.' && line[12] == ' ';
            out.push_back(prefixed ? line.substr(13) : line);
        }
        return out;
    }
    bool contains(const std::string& text) {
        for (const std::string& t : texts())
            if (t.find(text) != std::string::npos) return true;
        return false;
    }

private:
    static void hook(void* context, const char* line, uint64_t length) {
        auto* self = static_cast<DebugLineCapture*>(context);
        std::string text(line, length);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::lock_guard<std::mutex> guard(self->mutex_);
        self->lines_.push_back(text);
    }

    std::mutex mutex_;
    std::vector<std::string> lines_;
};
