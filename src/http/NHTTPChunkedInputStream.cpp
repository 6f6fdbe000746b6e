#include "http/NHTTPChunkedInputStream.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "foundation/core/NLog.h"

namespace {

const char kNHTTPChunkedInputStreamTag[] = "NHTTPChunkedInputStream";
constexpr uint8_t kCR = '\r';
constexpr uint8_t kLF = '\n';

int hexValue(uint8_t byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

}  // namespace

NHTTPChunkedInputStream::NHTTPChunkedInputStream() = default;

void* NHTTPChunkedInputStream::cast(const char* token) {
    N_CAST_AS(NHTTPChunkedInputStream)
    N_CAST_AS(MSubstreamInfo)
    return NInputStream::cast(token);
}

NResult NHTTPChunkedInputStream::setSourceStream(NInputStream* source) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    source_ = NRef<NInputStream>(source);
    state_ = State::sizeLine;
    line_.clear();
    remaining_ = -1;
    failure_ = NResultOK;
    return NResultOK;
}

NResult NHTTPChunkedInputStream::waitForDataWithTimeout(double seconds) {
    NRef<NInputStream> source;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (state_ == State::ended) return NResultOK;
        if (state_ == State::failed) return failure_;
        if (isCancelled()) return NResultCancelled;
        source = source_;
    }
    if (!source) return NResultNotReady;
    return source->waitForDataWithTimeout(seconds);
}

NResult NHTTPChunkedInputStream::endOfSizeLine() {
    // The size is the hexadecimal digits at the start of the line; an extension follows ";" or a space.
    int64_t size = 0;
    size_t digits = 0;
    for (; digits < line_.size(); ++digits) {
        const int value = hexValue(static_cast<uint8_t>(line_[digits]));
        if (value < 0) break;
        size = size * 16 + value;
        if (size > INT32_MAX) return NResultOverflow;
    }
    const bool extensionOrEnd =
        digits == line_.size() || line_[digits] == ';' || line_[digits] == ' ' || line_[digits] == '\t';
    if (digits == 0 || !extensionOrEnd) return NResultFail;
    line_.clear();
    remaining_ = size;
    state_ = size > 0 ? State::dataBytes : State::trailerLine;
    return NResultOK;
}

NResult NHTTPChunkedInputStream::takeFramingByte(uint8_t byte) {
    switch (state_) {
        case State::sizeLine:
        case State::trailerLine:
            if (byte == kLF) {
                if (!line_.empty() && line_.back() == static_cast<char>(kCR)) line_.pop_back();
                if (state_ == State::sizeLine) return endOfSizeLine();
                if (line_.empty()) state_ = State::ended;  // the blank line after the trailer
                line_.clear();
                return NResultOK;
            }
            if (line_.size() >= kNHTTPChunkLineLimit) return NResultFail;
            line_.push_back(static_cast<char>(byte));
            return NResultOK;
        case State::dataEnd:
            if (byte == kLF) {  // a bare line feed is accepted, as for header lines
                state_ = State::sizeLine;
                return NResultOK;
            }
            if (byte != kCR) return NResultFail;
            state_ = State::dataEndLF;
            return NResultOK;
        case State::dataEndLF:
            if (byte != kLF) return NResultFail;
            state_ = State::sizeLine;
            return NResultOK;
        default:
            return NResultFail;
    }
}

NResult NHTTPChunkedInputStream::read(void* buffer, uint64_t length, uint64_t* count) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (count) *count = 0;
    if (state_ == State::ended) return NResultEOF;
    if (state_ == State::failed) return failure_;
    if (isCancelled()) return NResultCancelled;
    if (!source_) return NResultNotReady;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t delivered = 0;
    NResult result = NResultOK;
    while (delivered < length && state_ != State::ended) {
        uint64_t n = 0;
        if (state_ == State::dataBytes) {
            const uint64_t want = std::min<uint64_t>(length - delivered, static_cast<uint64_t>(remaining_));
            result = source_->read(out + delivered, want, &n);
            if (result != NResultOK || n == 0) break;
            delivered += n;
            remaining_ -= static_cast<int64_t>(n);
            if (remaining_ == 0) state_ = State::dataEnd;
            continue;
        }
        uint8_t byte = 0;
        result = source_->read(&byte, 1, &n);
        if (result != NResultOK || n == 0) break;
        result = takeFramingByte(byte);
        if (result != NResultOK) break;
    }
    if (result == NResultEOF && state_ != State::ended) result = NResultIncomplete;
    if (result == NResultEmpty && delivered > 0) result = NResultOK;
    if (result == NResultOK && delivered == 0 && state_ == State::ended) result = NResultEOF;
    if (result != NResultOK && result != NResultEmpty && result != NResultEOF) {
        nlog(kNHTTPChunkedInputStreamTag, nullptr, kNLogLevelDebug, "chunked fail %d", result.code());
        state_ = State::failed;
        failure_ = result;
        // The bytes decoded before the failure are handed out first; the next read answers it.
        if (delivered == 0) return result;
        result = NResultOK;
    }
    if (result == NResultOK && delivered == 0) result = NResultEmpty;
    addBytesRead(delivered);
    if (count) *count = delivered;
    return result;
}

NRef<MRunLoopSource> NHTTPChunkedInputStream::nativeSource() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return source_ ? source_->nativeSource() : nullptr;
}

void NHTTPChunkedInputStream::cancel() {
    NInputStream::cancel();
    NRef<NInputStream> source;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        source = source_;
    }
    if (source) source->cancel();
}

NRef<NStream> NHTTPChunkedInputStream::substream() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return NRef<NStream>(source_.get());
}
