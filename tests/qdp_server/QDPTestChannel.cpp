#include "QDPTestChannel.h"

#include <chrono>

#include "foundation/io/NByteReader.h"

void QDPTestChannel::opened(int64_t channel) {
    std::lock_guard<std::mutex> guard(mutex_);
    channel_ = channel;
    incoming_.clear();
    changed_.notify_all();
}

int64_t QDPTestChannel::channel() {
    std::lock_guard<std::mutex> guard(mutex_);
    return channel_;
}

bool QDPTestChannel::receive(const uint8_t* bytes, uint64_t length) {
    std::lock_guard<std::mutex> guard(mutex_);
    incoming_.insert(incoming_.end(), bytes, bytes + length);
    NByteReader reader{incoming_.data(), incoming_.size(), 0};
    while (reader.remaining() > 0) {
        uint64_t start = reader.position;
        int64_t messageLength = 0;
        NResult r = reader.readVarint(&messageLength);
        if (r == NResultInsufficientData) break;
        if (r != NResultOK || messageLength < 0) return false;
        if (reader.remaining() < uint64_t(messageLength)) {
            reader.position = start;
            break;
        }
        handleMessage(reader.bytes + reader.position, uint64_t(messageLength));
        reader.position += uint64_t(messageLength);
    }
    incoming_.erase(incoming_.begin(), incoming_.begin() + int64_t(reader.position));
    changed_.notify_all();
    return true;
}

void QDPTestChannel::queue(const uint8_t* bytes, uint64_t length) {
    uint8_t prefix[kNVarintMaxLength];
    uint32_t prefixLength = nvarintEncode(int64_t(length), prefix);
    outgoing_.insert(outgoing_.end(), prefix, prefix + prefixLength);
    outgoing_.insert(outgoing_.end(), bytes, bytes + length);
}

std::vector<uint8_t> QDPTestChannel::takeOutgoing() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<uint8_t> out;
    if (channel_ >= 0) out.swap(outgoing_);
    return out;
}

bool QDPTestChannel::waitFor(const std::function<bool()>& condition, double seconds) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, std::chrono::duration<double>(seconds), condition);
}
