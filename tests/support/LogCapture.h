// Collects what the shared logger writes, with the module tag shown and without time or object, at
// the debug level: "[NIOLoop         ] stop request for runloop 0x...".
#pragma once

#include <string>

#include "foundation/NLogger.h"
#include "support/Capture.h"

class LogCapture {
public:
    LogCapture() {
        logger_ = NLogger::sharedLogger();
        output_ = NLoggerOutputStream::create(kNLogLevelDebug, stream_.get());
        output_->setShowsTime(false);
        output_->setShowsObject(false);
        output_->setShowsModule(true);
        (void)logger_->addOutput(output_.get());  // always succeeds
    }
    ~LogCapture() { logger_->removeOutput(output_.get()); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() { return stream_->text(); }
    // True when a whole line is the text.
    bool contains(const std::string& line) { return text().find(line + "\n") != std::string::npos; }
    // True when some line holds the text.
    bool mentions(const std::string& part) { return text().find(part) != std::string::npos; }
    // How many lines are exactly the text.
    int countLines(const std::string& line) { return count(line + "\n"); }
    void clear() { stream_->clear(); }
    // How many times the text occurs.
    int count(const std::string& part) {
        int n = 0;
        std::string all = text();
        for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
        return n;
    }

private:
    NRef<NCaptureStream> stream_ = nnew<NCaptureStream>();
    NRef<NLogger> logger_;
    NRef<NLoggerOutputStream> output_;
};
