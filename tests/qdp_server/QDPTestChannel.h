// One channel's server side inside the serving thread of QDPTestControlServer: it learns the channel
// id from the client's ChannelOpen, is handed the channel's bytes, cuts them into messages
// ([varint length][message]) and queues its own messages, which the serving thread sends.
//
// The serving thread and the test's thread both use a side: every member is guarded by its mutex,
// and the test waits on the recorded messages with `waitFor`.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QDPTestChannel {
public:
    virtual ~QDPTestChannel() = default;

    // The name the client opens the channel under.
    virtual const char* name() const = 0;
    // The client opened the channel (again, after a reconnect) under the id.
    void opened(int64_t channel);
    int64_t channel();
    // Bytes of the channel's stream from the client. False when the stream is broken.
    bool receive(const uint8_t* bytes, uint64_t length);
    // What waits to go out on the channel, framed; empty when nothing does.
    std::vector<uint8_t> takeOutgoing();
    // True once the condition holds (checked under the side's mutex) within the time.
    bool waitFor(const std::function<bool()>& condition, double seconds = 20.0);

protected:
    // One whole message, with the mutex held.
    virtual void handleMessage(const uint8_t* bytes, uint64_t length) = 0;
    // Queues a message (the mutex held).
    void queue(const uint8_t* bytes, uint64_t length);

    std::mutex mutex_;
    std::condition_variable changed_;

private:
    int64_t channel_ = -1;
    std::vector<uint8_t> incoming_;
    std::vector<uint8_t> outgoing_;
};
