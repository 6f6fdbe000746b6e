// Test helpers that capture what the foundation writes: an output stream that keeps its bytes, and
// the texts of captured debugger lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/NStream.h"
#include "support/DebugCapture.h"

// An output stream that keeps every byte written to it.
class NCaptureStream : public NOutputStream {
public:
    NResult write(const void* bytes, uint64_t length) override {
        std::lock_guard<std::mutex> guard(mutex_);
        text_.append(static_cast<const char*>(bytes), length);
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

private:
    std::mutex mutex_;
    std::string text_;
};

// The captured debugger lines without their line feeds and without the debug printer's
// "HH:MM:SS.mmm " prefix (lines without one stay as they are).
inline std::vector<std::string> debugTexts(DebugCapture& capture) {
    std::vector<std::string> out;
    for (std::string line : capture.lines()) {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        bool prefixed =
            line.size() >= 13 && line[2] == ':' && line[5] == ':' && line[8] == '.' && line[12] == ' ';
        out.push_back(prefixed ? line.substr(13) : line);
    }
    return out;
}

inline std::vector<std::string> debugLines(DebugCapture& capture) {
    std::vector<std::string> out;
    for (std::string line : capture.lines()) {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        out.push_back(line);
    }
    return out;
}

inline bool debugContains(DebugCapture& capture, const std::string& text) {
    for (const std::string& t : debugTexts(capture))
        if (t.find(text) != std::string::npos) return true;
    return false;
}
