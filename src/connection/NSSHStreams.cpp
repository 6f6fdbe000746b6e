#include "connection/NSSHStreams.h"

#include <libssh2.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "connection/NSSHSession.h"
#include "net/NSocket.h"

namespace {

constexpr uint64_t kWindowLowMark = 0x40000;
constexpr uint64_t kWindowStep = 0x100000;
constexpr double kWaitStep = 0.01;

using Clock = std::chrono::steady_clock;

double secondsUntil(Clock::time_point deadline) {
    return std::chrono::duration<double>(deadline - Clock::now()).count();
}

Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

NResult nsshWaitForSession(NSSHChannel* channel, double seconds) {
    const double step = std::min(seconds, kWaitStep);
    if (step <= 0) return NResultSocketEmpty;
    NRef<NSocket> socket = channel->socket();
    const int32_t directions = channel->blockDirections();
    if ((directions & kNSSHBlockOutbound) && !(directions & kNSSHBlockInbound)) {
        const NResult result = socket->waitWritable(step);
        return result == NResultSocketInProgress ? NResultSocketEmpty : result;
    }
    return socket->waitReadable(step);
}

// ---- NSSHInputStream ----

NSSHInputStream::NSSHInputStream(NSSHChannel* channel) : channel_(channel), socket_(channel->socket()) {}

NSSHInputStream::~NSSHInputStream() = default;

NRef<NSSHInputStream> NSSHInputStream::streamWithChannel(NSSHChannel* channel) {
    if (!channel) return nullptr;
    return NRef<NSSHInputStream>::adoptNew(new NSSHInputStream(channel));
}

void* NSSHInputStream::cast(const char* token) {
    N_CAST_AS(NSSHInputStream)
    return NInputStream::cast(token);
}

bool NSSHInputStream::keepWindowOpen() {
    if (channel_->windowRead() >= kWindowLowMark) return true;
    return channel_->adjustReceiveWindow(kWindowStep) != LIBSSH2_ERROR_EAGAIN;
}

NResult NSSHInputStream::fillBuffer() {
    if (!keepWindowOpen()) return NResultSocketInProgress;
    const int64_t count = channel_->read(buffer_, kBufferSize);
    if (count > 0) {
        buffered_ = static_cast<uint64_t>(count);
        return NResultOK;
    }
    if (count == LIBSSH2_ERROR_EAGAIN) return NResultSocketInProgress;
    if (count < 0) return NSSHSession::statusForSSHError(static_cast<int32_t>(count));
    return channel_->eofStatus();
}

NResult NSSHInputStream::waitForDataWithTimeout(double seconds) {
    const Clock::time_point deadline = deadlineAfter(std::max(seconds, 0.0));
    std::unique_lock<std::recursive_mutex> guard(lock_);
    for (;;) {
        if (isCancelled()) return NResultCancelled;
        if (buffered_ > 0) return NResultOK;
        const NResult result = fillBuffer();
        if (result != NResultSocketInProgress) return result;
        const double left = secondsUntil(deadline);
        if (left <= 0) return NResultEmpty;
        guard.unlock();
        const NResult waited = nsshWaitForSession(channel_.get(), left);
        guard.lock();
        if (waited == NResultCancelled) return waited;
    }
}

NResult NSSHInputStream::read(void* buffer, uint64_t length, uint64_t* count) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (count) *count = 0;
    if (isCancelled()) return NResultCancelled;
    if (length == 0) return NResultOK;
    if (buffered_ > 0) {
        const uint64_t taken = std::min(length, buffered_);
        std::memcpy(buffer, buffer_, taken);
        std::memmove(buffer_, buffer_ + taken, buffered_ - taken);
        buffered_ -= taken;
        if (count) *count = taken;
        addBytesRead(taken);
        return NResultOK;
    }
    if (!keepWindowOpen()) return NResultEmpty;
    const int64_t got = channel_->read(buffer, length);
    if (got > 0) {
        if (count) *count = static_cast<uint64_t>(got);
        addBytesRead(static_cast<uint64_t>(got));
        return NResultOK;
    }
    if (got == LIBSSH2_ERROR_EAGAIN) return NResultEmpty;
    if (got < 0) return NSSHSession::statusForSSHError(static_cast<int32_t>(got));
    return channel_->eofStatus() == NResultEOF ? NResultEOF : NResultEmpty;
}

NRef<MRunLoopSource> NSSHInputStream::nativeSource() {
    return NRef<MRunLoopSource>(static_cast<MRunLoopSource*>(socket_.get()));
}

// ---- NSSHOutputStream ----

NSSHOutputStream::NSSHOutputStream(NSSHChannel* channel) : channel_(channel), socket_(channel->socket()) {}

NSSHOutputStream::~NSSHOutputStream() = default;

NRef<NSSHOutputStream> NSSHOutputStream::streamWithChannel(NSSHChannel* channel) {
    if (!channel) return nullptr;
    return NRef<NSSHOutputStream>::adoptNew(new NSSHOutputStream(channel));
}

void* NSSHOutputStream::cast(const char* token) {
    N_CAST_AS(NSSHOutputStream)
    return NOutputStream::cast(token);
}

NResult NSSHOutputStream::writeSome(const void* bytes, uint64_t length, uint64_t* count) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (count) *count = 0;
    const int64_t written = channel_->write(bytes, length);
    if (written < 0) return NSSHSession::statusForSSHError(static_cast<int32_t>(written));
    if (count) *count = static_cast<uint64_t>(written);
    addBytesWritten(static_cast<uint64_t>(written));
    return NResultOK;
}

NResult NSSHOutputStream::write(const void* bytes, uint64_t length) {
    std::unique_lock<std::recursive_mutex> guard(writeLock_);
    const uint8_t* next = static_cast<const uint8_t*>(bytes);
    uint64_t left = length;
    Clock::time_point deadline = deadlineAfter(kWriteTimeout);
    while (left > 0) {
        if (isCancelled()) return NResultCancelled;
        uint64_t count = 0;
        const NResult result = writeSome(next, left, &count);
        if (result.isOK() && count > 0) {
            next += count;
            left -= count;
            deadline = deadlineAfter(kWriteTimeout);
            continue;
        }
        // A channel that took nothing waits like one that would block.
        if (result.failed() && result != NResultSocketInProgress) return result;
        const double remaining = secondsUntil(deadline);
        if (remaining <= 0) return NResultTimeout;
        guard.unlock();
        const NResult waited = nsshWaitForSession(channel_.get(), remaining);
        guard.lock();
        if (isCancelled()) return NResultCancelled;
        if (waited.failed() && waited != NResultSocketEmpty) return waited;
    }
    return NResultOK;
}
