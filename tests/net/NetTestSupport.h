// Helpers of the networking tests: loopback endpoints, listeners, and running a loop until something
// happened. Everything stays on 127.0.0.1 and ::1.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/NString.h"
#include "foundation/thread/NIOLoop.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"

inline const char* familyName(int32_t family) {
    return family == kNSocketAddressFamilyIPv4 ? "IPv4" : "IPv6";
}

// The base of tests run once over IPv4 and once over IPv6 loopback; a suite derives its own class and
// instantiates it with INSTANTIATE_TEST_SUITE_P(Loopback, Suite, kLoopbackFamilies, loopbackFamilyName).
class LoopbackFamilyTest : public testing::TestWithParam<int32_t> {
protected:
    int32_t family() const { return GetParam(); }
};

inline const auto kLoopbackFamilies = testing::Values(kNSocketAddressFamilyIPv4, kNSocketAddressFamilyIPv6);

inline std::string loopbackFamilyName(const testing::TestParamInfo<int32_t>& info) {
    return familyName(info.param);
}

inline NRef<NSocketEndpoint> loopbackEndpoint(int32_t family, int32_t port) {
    return NSocketEndpoint::endpointWithAddress(
        (family == kNSocketAddressFamilyIPv4 ? NSocketAddress::ipv4Loopback()
                                             : NSocketAddress::ipv6Loopback())
            .get(),
        port);
}

// Any port on 127.0.0.1.
inline NRef<NSocketEndpoint> loopbackAny() {
    return loopbackEndpoint(kNSocketAddressFamilyIPv4, 0);
}

// `length` pseudo-random bytes, the same for the same seed.
inline std::vector<uint8_t> pattern(uint64_t seed, size_t length) {
    std::mt19937_64 random(seed);
    std::vector<uint8_t> bytes(length);
    for (auto& byte : bytes) byte = uint8_t(random());
    return bytes;
}

inline std::string describe(NObject* object) {
    return object ? object->description()->UTF8String() : "(null)";
}

// A listening TCP socket on the family's loopback address and a system-chosen port.
struct Listener {
    NRef<NSocket> socket;
    NRef<NSocketEndpoint> endpoint;  // where to connect
};

inline Listener listenOnLoopback(int32_t family, int32_t backlog = 16) {
    Listener listener;
    listener.socket = NSocket::tcpSocketBoundToEndpoint(loopbackEndpoint(family, 0).get());
    EXPECT_TRUE(listener.socket);
    if (!listener.socket) return listener;
    EXPECT_EQ(listener.socket->listen(backlog), NResultOK);
    listener.endpoint = listener.socket->localEndpoint();
    EXPECT_TRUE(listener.endpoint);
    return listener;
}

// Waits for a connection on the listener and takes it.
inline NRef<NSocket> acceptWaiting(NSocket* listener) {
    NRef<NSocket> accepted;
    if (listener->waitReadable(20.0) != NResultOK) return nullptr;
    if (listener->accept(&accepted) != NResultOK) return nullptr;
    return accepted;
}

// A listener whose accept queue is full: with a backlog of 0 the queue holds one connection, the
// filler, which is never taken. The system then drops every further connection request, so a connect
// to it stays pending (without leaving loopback) until the listener goes.
struct FullListener {
    Listener listener;
    NRef<NSocket> filler;
};

inline FullListener fullListener(int32_t family) {
    FullListener full;
    full.listener = listenOnLoopback(family, 0);
    full.filler = NSocket::tcpSocket(family);
    EXPECT_EQ(full.filler->connect(full.listener.endpoint.get(), 20.0), NResultOK);
    return full;
}

// Runs the loop in short turns until the condition holds (true) or 20 seconds passed (false).
inline bool runUntil(NRunLoop* loop, const std::function<bool()>& condition, double seconds = 20.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        (void)loop->runForTimeInterval(0.01);  // runs the loop for its work; its answer is not under test
    }
    return true;
}

// Runs the loop until a selector posted now has run: everything the loop had to do before is done.
inline void runPendingWork(NRunLoop* loop) {
    std::atomic<bool> ran{false};
    NRef<NObject> anchor = nnew<NObject>();
    loop->performSelector(NSelectorWithTarget::initWithFunctionAndArguments(
                              anchor.get(), +[](NObject*, std::atomic<bool>* flag) { *flag = true; }, &ran)
                              .get(),
                          false);
    ASSERT_TRUE(runUntil(loop, [&] { return ran.load(); }));
}

inline NRef<NIOLoop> newIOLoop() {
    return ncast<NIOLoop>(NRunLoop::newRunLoop());
}

// Writes all bytes to a connected socket, waiting for room as needed.
inline NResult writeAll(NSocket* socket, const void* bytes, uint64_t length) {
    const char* next = static_cast<const char*>(bytes);
    while (length > 0) {
        uint64_t written = 0;
        NResult result = socket->write(next, length, &written);
        if (result == NResultSocketInProgress) {
            result = socket->waitWritable(20.0);
            if (result != NResultOK) return result;
            continue;
        }
        if (result != NResultOK) return result;
        next += written;
        length -= written;
    }
    return NResultOK;
}

// Reads exactly `length` bytes, waiting as needed.
inline NResult readExactly(NSocket* socket, void* buffer, uint64_t length) {
    char* next = static_cast<char*>(buffer);
    while (length > 0) {
        uint64_t count = 0;
        NResult result = socket->read(next, length, &count);
        if (result == NResultSocketEmpty) {
            result = socket->waitReadable(20.0);
            if (result != NResultOK) return result;
            continue;
        }
        if (result != NResultOK) return result;
        next += count;
        length -= count;
    }
    return NResultOK;
}

// Two connected TCP sockets on the family's loopback address.
struct SocketPair {
    NRef<NSocket> client;
    NRef<NSocket> server;
};

inline SocketPair connectedPair(int32_t family) {
    SocketPair pair;
    Listener listener = listenOnLoopback(family);
    if (!listener.socket) return pair;
    pair.client = NSocket::tcpSocket(family);
    EXPECT_EQ(pair.client->connect(listener.endpoint.get(), 20.0), NResultOK);
    pair.server = acceptWaiting(listener.socket.get());
    EXPECT_TRUE(pair.server);
    return pair;
}

// An I/O run loop running on a thread of its own until the object goes.
class LoopThread {
public:
    LoopThread() : loop_(newIOLoop()), thread_([loop = loop_] { (void)loop->run(); }) {}
    ~LoopThread() {
        loop_->stop();
        thread_.join();
    }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    NIOLoop* loop() const { return loop_.get(); }
    std::thread::id threadId() const { return thread_.get_id(); }

private:
    NRef<NIOLoop> loop_;
    std::thread thread_;
};
