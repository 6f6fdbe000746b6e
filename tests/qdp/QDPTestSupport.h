// What the QDP tests share: clocks they move themselves, an output stream that keeps every write,
// recorders of listener calls and channel data, and hex helpers for golden bytes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/NStream.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "qdp/QDPClock.h"
#include "qdp/QDPTransportSrc.h"
#include "support/Waiting.h"

using Bytes = std::vector<uint8_t>;

// A string of UTF-8 text.
inline NRef<NString> str(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

// A string's text, "null" for none.
inline std::string text(NString* s) {
    return s ? s->UTF8String() : "null";
}

inline Bytes hexBytes(const char* text) {
    Bytes out;
    auto nibble = [](char c) { return uint8_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); };
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(uint8_t(nibble(p[0]) << 4 | nibble(p[1])));
        p += 2;
    }
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A clock that stands still until the test moves it; a wait moves it by the time waited.
class FakeClock : public QDPClock {
    N_OBJECT(FakeClock)
public:
    explicit FakeClock(int64_t start = 1000000000) : now_(start) {}
    int64_t now() override { return now_.load(); }
    NResult wait(NConditionEvent&, NRecursiveLock&, int64_t microseconds) override {
        std::lock_guard<std::mutex> guard(mutex_);
        waits_.push_back(microseconds);
        if (microseconds > 0) now_ += microseconds;
        return NResultTimeout;
    }
    void advance(int64_t microseconds) { now_ += microseconds; }
    std::vector<int64_t> waits() {
        std::lock_guard<std::mutex> guard(mutex_);
        return waits_;
    }

private:
    std::atomic<int64_t> now_;
    std::mutex mutex_;
    std::vector<int64_t> waits_;
};

// Real time plus the jumps the test makes (a session's recorder stamps packets with it); waits pass a
// hundred times faster than asked (the 2-second reconnect delay).
class FastWaitClock : public QDPClock {
    N_OBJECT(FastWaitClock)
public:
    int64_t now() override { return QDPClock::now() + jumped_.load(); }
    NResult wait(NConditionEvent& event, NRecursiveLock& lock, int64_t microseconds) override {
        double seconds = microseconds < 0 ? -1.0 : double(microseconds) / 100.0 / 1e6;
        return event.waitWithTimeout(lock, seconds);
    }
    void jump(int64_t microseconds) { jumped_ += microseconds; }

private:
    std::atomic<int64_t> jumped_{0};
};

// A clock that stands still until the test moves it, for a session that plays a recording: what the
// recording holds comes only as far as the test moves the clock. A wait is a real wait of a
// millisecond (the lock left) after which the waiting code reads the clock again. `step` moves the
// clock and returns once the session's thread, the only one that waits on it, has caught up: two of
// its waits have begun since the move (the reading before the first may precede it, the one before the
// second cannot), so every recorded packet due by the new time has been delivered.
class SteppedClock : public QDPClock {
    N_OBJECT(SteppedClock)
public:
    explicit SteppedClock(int64_t start = 1000000000) : now_(start) {}
    int64_t now() override { return now_.load(); }
    NResult wait(NConditionEvent& event, NRecursiveLock& lock, int64_t) override {
        ++waits_;
        return event.waitWithTimeout(lock, 0.001);
    }
    // Moves the clock without waiting for anyone (a paused playback does not wait on the clock).
    void advance(int64_t microseconds) { now_ += microseconds; }
    bool step(int64_t microseconds) {
        now_ += microseconds;
        const uint64_t moved = waits_.load();
        return waitUntil([&] { return waits_.load() >= moved + 2; });
    }

private:
    std::atomic<int64_t> now_;
    std::atomic<uint64_t> waits_{0};
};

// Keeps every write whole, in order; can be told to fail, and can run a hook after each write
// (on the writing thread, with the write's index).
class CaptureStream : public NOutputStream {
    N_OBJECT(CaptureStream)
public:
    NResult write(const void* bytes, uint64_t length) override {
        size_t index = 0;
        std::function<void(size_t)> hook;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (failure_ != NResultOK) return failure_;
            const uint8_t* p = static_cast<const uint8_t*>(bytes);
            writes_.emplace_back(p, p + length);
            total_ += length;
            index = writes_.size() - 1;
            hook = hook_;
        }
        if (hook) hook(index);
        return NResultOK;
    }
    void setHook(std::function<void(size_t)> hook) {
        std::lock_guard<std::mutex> guard(mutex_);
        hook_ = std::move(hook);
    }
    std::vector<Bytes> writes() {
        std::lock_guard<std::mutex> guard(mutex_);
        return writes_;
    }
    Bytes all() {
        std::lock_guard<std::mutex> guard(mutex_);
        Bytes out;
        for (auto& w : writes_) out.insert(out.end(), w.begin(), w.end());
        return out;
    }
    uint64_t total() {
        std::lock_guard<std::mutex> guard(mutex_);
        return total_;
    }
    void failWith(NResult failure) {
        std::lock_guard<std::mutex> guard(mutex_);
        failure_ = failure;
    }

private:
    std::mutex mutex_;
    std::vector<Bytes> writes_;
    std::function<void(size_t)> hook_;
    uint64_t total_ = 0;
    NResult failure_ = NResultOK;
};

// One listener call or one delivery of channel data, as text: "control 11 0a", "data 5 010203".
class EventRecorder : public NObject, public MQDPTransportCallback {
    N_OBJECT(EventRecorder)
public:
    void* cast(const char* token) override {
        N_CAST_AS(MQDPTransportCallback)
        return NObject::cast(token);
    }
    NResult didReceiveChannelData(int64_t channel, const uint8_t* bytes, uint64_t length) override {
        add("data " + std::to_string(channel) + " " + hex(bytes, length));
        return NResultOK;
    }
    void add(const std::string& event) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(event);
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.clear();
    }
    static std::string hex(const uint8_t* bytes, uint64_t length) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (uint64_t i = 0; i < length; ++i) {
            out += digits[bytes[i] >> 4];
            out += digits[bytes[i] & 15];
        }
        return out;
    }
    static std::string hex(NData* data) { return data ? hex(data->bytes(), data->length()) : "null"; }

    // Subscribes to every list of the source.
    void listenTo(QDPTransportSrc* source);

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};
