// Captures the shared logger's lines while it lives: every level, tag and message only
// ("[RCParser        ] failed to get [Key]." without time or object).
#pragma once

#include <string>
#include <vector>

#include "foundation/NLogger.h"
#include "support/Capture.h"

class SharedLogCapture {
public:
    SharedLogCapture() {
        logger_ = NLogger::sharedLogger();
        output_ = NLoggerOutputStream::create(3, stream_);
        output_->setShowsTime(false);
        output_->setShowsObject(false);
        output_->setShowsModule(true);
        logger_->addOutput(output_);
    }
    ~SharedLogCapture() { logger_->removeOutput(output_); }
    SharedLogCapture(const SharedLogCapture&) = delete;
    SharedLogCapture& operator=(const SharedLogCapture&) = delete;

    std::string text() { return stream_->text(); }
    void clear() { stream_->clear(); }
    // How many lines end with the text.
    int count(const std::string& line) {
        std::string all = text();
        int n = 0;
        for (size_t at = all.find(line + "\n"); at != std::string::npos; at = all.find(line + "\n", at + 1))
            ++n;
        return n;
    }
    bool contains(const std::string& line) { return count(line) > 0; }

private:
    NRef<NCaptureStream> stream_ = nnew<NCaptureStream>();
    NRef<NLogger> logger_;
    NRef<NLoggerOutputStream> output_;
};
