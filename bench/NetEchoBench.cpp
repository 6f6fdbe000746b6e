// A loopback echo of 1 GiB over TCP on 127.0.0.1: through the system's sockets driven by one
// I/O run loop (both ends on the loop's thread, readiness from its poller), against the same through
// plain blocking sockets (an echo thread, a writing thread and a reading thread).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/NStartup.h"
#include "foundation/thread/NIOLoop.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NetStartup.h"

namespace {

constexpr uint64_t kTotal = 1ull << 30;
constexpr size_t kChunk = 256 * 1024;

// Both ends of one echo on one run loop.
class EchoSession : public NObject {
public:
    explicit EchoSession(NRunLoop* loop)
        : loop_(loop), outgoing_(kChunk, 'q'), incoming_(kChunk), echo_(kChunk) {}

    bool start() {
        listener_ = NSocket::tcpSocketBoundToEndpoint(
            NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Loopback().get(), 0).get());
        if (!listener_ || listener_->listen(4) != NResultOK) return false;
        if (listener_->acceptAsync(
                loop_, NSelectorBase::selectorWithMethod(this, &EchoSession::accepted).get()) != NResultOK)
            return false;
        client_ = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
        return client_->connectAsync(loop_, listener_->localEndpoint().get(),
                                     NSelectorBase::selectorWithMethod(this, &EchoSession::connected).get(),
                                     "echo client") == NResultSocketInProgress;
    }
    bool finished() const { return received_ == kTotal; }
    void finish() {
        if (client_) client_->close();
        if (server_) server_->close();
        if (listener_) listener_->close();
    }

private:
    NRef<NRunLoop::SourceHandler> handler(void (EchoSession::*method)(NRef<NRunLoop>, NRef<NObject>,
                                                                      int32_t)) {
        return NSelectorBase::selectorWithMethod(this, method);
    }

    void accepted(NRef<NSocket> listener, int32_t result, NRef<NSocket> socket) {
        if (result != NResultOK) return fail();
        server_ = socket;
        listener->stopAccept();
        // Registering sources on a running loop does not fail for valid sockets; a stalled run would
        // show it.
        (void)loop_->addSource(server_.get(), handler(&EchoSession::serverReadable).get(), kNRunLoopEventRead,
                               "echo read");
    }
    void connected(NRef<NSocket> socket, int32_t result) {
        if (result != NResultOK) return fail();
        (void)loop_->addSource(client_.get(), handler(&EchoSession::clientWritable).get(),
                               kNRunLoopEventWrite, "client write");
        (void)loop_->addSource(client_.get(), handler(&EchoSession::clientReadable).get(), kNRunLoopEventRead,
                               "client read");
    }
    // The server reads a chunk, then writes it back before it reads again.
    void serverReadable(NRef<NRunLoop>, NRef<NObject>, int32_t) {
        uint64_t count = 0;
        NResult result = server_->read(echo_.data(), echo_.size(), &count);
        if (result == NResultSocketEmpty) return;
        if (result != NResultOK) return fail();
        echoStart_ = 0;
        echoEnd_ = count;
        if (!flushEcho()) {
            (void)loop_->removeSource(server_.get(), kNRunLoopEventRead);
            (void)loop_->addSource(server_.get(), handler(&EchoSession::serverWritable).get(),
                                   kNRunLoopEventWrite, "echo write");
        }
    }
    void serverWritable(NRef<NRunLoop>, NRef<NObject>, int32_t) {
        if (!flushEcho()) return;
        (void)loop_->removeSource(server_.get(), kNRunLoopEventWrite);
        (void)loop_->addSource(server_.get(), handler(&EchoSession::serverReadable).get(), kNRunLoopEventRead,
                               "echo read");
    }
    // True when everything read was written back.
    bool flushEcho() {
        while (echoStart_ < echoEnd_) {
            uint64_t written = 0;
            NResult result = server_->write(echo_.data() + echoStart_, echoEnd_ - echoStart_, &written);
            if (result == NResultSocketInProgress) return false;
            if (result != NResultOK) {
                fail();
                return true;
            }
            echoStart_ += written;
        }
        return true;
    }
    void clientWritable(NRef<NRunLoop>, NRef<NObject>, int32_t) {
        while (sent_ < kTotal) {
            uint64_t written = 0;
            NResult result =
                client_->write(outgoing_.data(), std::min<uint64_t>(kChunk, kTotal - sent_), &written);
            if (result == NResultSocketInProgress) return;
            if (result != NResultOK) return fail();
            sent_ += written;
        }
        (void)loop_->removeSource(client_.get(), kNRunLoopEventWrite);
    }
    void clientReadable(NRef<NRunLoop>, NRef<NObject>, int32_t) {
        for (;;) {
            uint64_t count = 0;
            NResult result = client_->read(incoming_.data(), incoming_.size(), &count);
            if (result == NResultSocketEmpty) return;
            if (result != NResultOK) return fail();
            received_ += count;
            if (received_ == kTotal) {
                loop_->stop();
                return;
            }
        }
    }
    void fail() { loop_->stop(); }

    NRunLoop* loop_;
    NRef<NSocket> listener_, client_, server_;
    std::vector<char> outgoing_, incoming_, echo_;
    uint64_t echoStart_ = 0, echoEnd_ = 0;
    uint64_t sent_ = 0, received_ = 0;
};

void BM_EchoIOLoop(benchmark::State& state) {
    for (auto _ : state) {
        NRef<NRunLoop> loop = NRunLoop::newRunLoop();
        NRef<EchoSession> session = nnew<EchoSession>(loop.get());
        if (!session->start()) {
            state.SkipWithError("cannot set the echo up");
            break;
        }
        (void)loop->run();
        bool ok = session->finished();
        session->finish();
        if (!ok) {
            state.SkipWithError("the echo failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// ---- the same through plain blocking sockets ----

bool sendAll(int descriptor, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t sent = ::send(descriptor, bytes, length, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

void BM_EchoBlocking(benchmark::State& state) {
    for (auto _ : state) {
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            state.SkipWithError("cannot listen");
            ::close(listener);
            break;
        }
        std::thread echo([listener] {
            int connection = ::accept(listener, nullptr, nullptr);
            std::vector<char> buffer(kChunk);
            for (;;) {
                ssize_t count = ::recv(connection, buffer.data(), buffer.size(), 0);
                if (count <= 0 || !sendAll(connection, buffer.data(), static_cast<size_t>(count))) break;
            }
            ::close(connection);
        });
        int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        std::thread writer([client, connected] {
            std::vector<char> outgoing(kChunk, 'q');
            for (uint64_t sent = 0; connected && sent < kTotal;) {
                size_t step = static_cast<size_t>(std::min<uint64_t>(kChunk, kTotal - sent));
                if (!sendAll(client, outgoing.data(), step)) break;
                sent += step;
            }
        });
        std::vector<char> incoming(kChunk);
        uint64_t received = 0;
        while (connected && received < kTotal) {
            ssize_t count = ::recv(client, incoming.data(), incoming.size(), 0);
            if (count <= 0) break;
            received += static_cast<uint64_t>(count);
        }
        ::shutdown(client, SHUT_RDWR);
        writer.join();
        ::close(client);
        echo.join();
        ::close(listener);
        if (received != kTotal) {
            state.SkipWithError("the echo failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

BENCHMARK(BM_EchoIOLoop)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EchoBlocking)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    nstartup(&nstartupOfferNet);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nshutdown();
    return 0;
}
