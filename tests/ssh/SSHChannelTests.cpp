// Direct TCP/IP channels through a real sshd: as streams and behind the local socket tunnel. Bytes
// go both ways at once and arrive unchanged; ends of stream reach the other side; refusals are
// reported.
#include <mutex>
#include <vector>

#include "SSHTestSupport.h"
#include "connection/NSSHSocketTunnel.h"
#include "connection/NSSHStreams.h"
#include "foundation/core/NLock.h"
#include "support/Waiting.h"

namespace {

using SSHStreams = SSHDTest;

// Opens a channel to the port on 127.0.0.1 through a non-blocking session.
NRef<NSSHChannel> openChannel(NSSHSession* session, int port, NResult* status = nullptr) {
    session->setBlocking(false);
    NRef<NSSHChannel> channel;
    NResult result;
    while ((result = session->openDirectTCPIP(text("127.0.0.1").get(), port, &channel)) ==
           NResultSocketInProgress)
        (void)session->socket()->waitReadable(0.01);  // the server's answer; either way, try again
    if (status) *status = result;
    return channel;
}

// Reads from the stream until `size` bytes came, or its end or a failure.
std::string readStream(NSSHInputStream* input, size_t size, NResult* last) {
    std::string received;
    char buffer[7000];
    *last = NResultOK;
    while (received.size() < size) {
        NResult result = input->waitForDataWithTimeout(30);
        if (result.isOK()) {
            uint64_t count = 0;
            result = input->read(buffer, sizeof(buffer), &count);
            if (result.isOK()) received.append(buffer, count);
        }
        if (result.failed() && result != NResultEmpty) {
            *last = result;
            break;
        }
    }
    return received;
}

TEST_F(SSHStreams, CarryBytesBothWaysAtOnce) {
    NRef<NSSHSession> session = loggedInSession();
    ASSERT_TRUE(session);
    NResult opened;
    NRef<NSSHChannel> channel = openChannel(session.get(), echo.port(), &opened);
    ASSERT_TRUE(channel) << opened.code();
    NRef<NSSHInputStream> input = NSSHInputStream::streamWithChannel(channel.get());
    NRef<NSSHOutputStream> output = NSSHOutputStream::streamWithChannel(channel.get());
    const std::string payload = randomPayload(kPayloadSize, 1);
    std::atomic<int32_t> written{1};
    std::thread writer([&] {
        // Uneven pieces, written while the reader reads.
        int32_t result = 0;
        for (size_t at = 0; at < payload.size() && result == 0; at += 9000)
            result = output->write(payload.data() + at, std::min<size_t>(9000, payload.size() - at)).code();
        written = result;
    });
    NResult last;
    const std::string echoed = readStream(input.get(), payload.size(), &last);
    writer.join();
    EXPECT_EQ(written.load(), 0);
    EXPECT_EQ(last.code(), 0);
    EXPECT_TRUE(echoed == payload) << "echoed " << echoed.size() << " bytes";

    // A read shorter than what is buffered keeps the rest, in order.
    ASSERT_EQ(output->write("abcdef", 6).code(), 0);
    ASSERT_EQ(input->waitForDataWithTimeout(30).code(), 0);
    char piece[6];
    uint64_t count = 0;
    std::string again;
    while (again.size() < 6) {
        if (input->waitForDataWithTimeout(30).failed()) break;
        ASSERT_EQ(input->read(piece, 2, &count).code(), 0);
        again.append(piece, count);
    }
    EXPECT_EQ(again, "abcdef");
}

TEST_F(SSHStreams, AnIdlePollWithoutTimeDoesNotWaitAndTheFarEndIsTheEndOfStream) {
    NRef<NSSHSession> session = loggedInSession();
    ASSERT_TRUE(session);
    NRef<NSSHChannel> idle = openChannel(session.get(), echo.port());
    ASSERT_TRUE(idle);
    NRef<NSSHInputStream> idleInput = NSSHInputStream::streamWithChannel(idle.get());
    EXPECT_EQ(idleInput->waitForDataWithTimeout(0).code(), NResultEmpty.code());
    EXPECT_EQ(idleInput->waitForDataWithTimeout(-1).code(), NResultEmpty.code());

    OneShotServer server("last words");
    NRef<NSSHChannel> channel = openChannel(session.get(), server.port());
    ASSERT_TRUE(channel);
    NRef<NSSHInputStream> input = NSSHInputStream::streamWithChannel(channel.get());
    NResult last;
    EXPECT_EQ(readStream(input.get(), 1 << 20, &last), "last words");
    EXPECT_EQ(last.code(), NResultEOF.code());
    uint64_t count = 1;
    char c;
    EXPECT_EQ(input->read(&c, 1, &count).code(), NResultEOF.code());
    EXPECT_EQ(count, 0u);
}

TEST_F(SSHStreams, CancellingTheOutputEndsAWriteThatWaits) {
    NRef<NSSHSession> session = loggedInSession();
    ASSERT_TRUE(session);
    OneShotServer silent("", true);  // never reads: the channel's window fills up
    NRef<NSSHChannel> channel = openChannel(session.get(), silent.port());
    ASSERT_TRUE(channel);
    NRef<NSSHOutputStream> output = NSSHOutputStream::streamWithChannel(channel.get());
    const std::string payload = randomPayload(64 << 20, 4);
    std::atomic<int32_t> result{1};
    std::thread writer([&] { result = output->write(payload.data(), payload.size()).code(); });
    EXPECT_TRUE(waitUntil([&] { return output->bytesWritten() > 0; }));
    output->cancel();
    writer.join();
    EXPECT_EQ(result.load(), NResultCancelled.code());
    EXPECT_LT(output->bytesWritten(), payload.size());
    EXPECT_EQ(output->write("x", 1).code(), NResultCancelled.code());
}

class SSHWithoutForwarding : public SSHDTest {
    peers::SSHDOptions options() override {
        peers::SSHDOptions options;
        options.forwarding = false;
        return options;
    }
};

TEST_F(SSHWithoutForwarding, ARefusedChannelIsAChannelFailure) {
    NRef<NSSHSession> session = loggedInSession();
    ASSERT_TRUE(session);
    NResult opened;
    NRef<NSSHChannel> channel = openChannel(session.get(), echo.port(), &opened);
    EXPECT_FALSE(channel);
    EXPECT_EQ(opened.code(), NResultSSHChannelFailure.code());
}

// ---- the local socket tunnel ----

struct FailureRecorder : public NObject {
    N_OBJECT(FailureRecorder)
    static void record(FailureRecorder* self, int32_t code) {
        std::lock_guard<std::mutex> hold(self->mutex);
        self->codes.push_back(code);
    }
    std::vector<int32_t> seen() {
        std::lock_guard<std::mutex> hold(mutex);
        return codes;
    }
    std::mutex mutex;
    std::vector<int32_t> codes;
};

class SSHTunnel : public SSHDTest {
protected:
    NRef<NSSHSocketTunnel> startTunnel(NSSHSession* session, int targetPort) {
        NRef<NSSHSocketTunnel> tunnel = NSSHSocketTunnel::tunnelWithSession(
            session, NHostEndpoint::endpointWithHost(text("127.0.0.1").get(), targetPort).get(),
            NSocketEndpoint::endpointWithIPv4(kLoopback, 0).get());
        EXPECT_TRUE(tunnel);
        if (!tunnel) return nullptr;
        EXPECT_GT(tunnel->localEndpoint()->port(), 0);
        tunnel->addFailureListener(failures.get(), &FailureRecorder::record);
        tunnel->start();
        return tunnel;
    }
    NRef<FailureRecorder> failures = nnew<FailureRecorder>();
};

TEST_F(SSHTunnel, CarriesBytesBothWaysForOneConnectionAfterAnother) {
    NRef<NSSHSession> session = loggedInSession();
    ASSERT_TRUE(session);
    NRef<NSSHSocketTunnel> tunnel = startTunnel(session.get(), echo.port());
    ASSERT_TRUE(tunnel);
    const int port = tunnel->localEndpoint()->port();
    for (uint32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int fd = connectPlain(port);
        ASSERT_GE(fd, 0);
        const std::string payload = randomPayload(kPayloadSize, 10 + round);
        std::thread writer([&] { EXPECT_TRUE(sendAll(fd, payload)); });
        const std::string echoed = receiveUpTo(fd, payload.size());
        writer.join();
        EXPECT_TRUE(echoed == payload) << "echoed " << echoed.size() << " bytes";
        close(fd);
        // The local client's end is told to the listeners; the tunnel goes on accepting.
        EXPECT_TRUE(waitUntil([&] { return failures->seen().size() == round + 1; }));
        EXPECT_EQ(failures->seen().back(), NResultEOF.code());
    }
    EXPECT_TRUE(waitUntil([&] { return echo.connections() == 2; }));
    tunnel->stop();
    EXPECT_FALSE(tunnel->isRunning());
    EXPECT_EQ(failures->seen().size(), 2u);
}

TEST_F(SSHTunnel, TheFarEndClosesTheLocalSideOnceDrained) {
    NRef<NSSHSession> session = loggedInSession();
    ASSERT_TRUE(session);
    const std::string payload = randomPayload(40000, 3);
    OneShotServer server(payload);
    NRef<NSSHSocketTunnel> tunnel = startTunnel(session.get(), server.port());
    ASSERT_TRUE(tunnel);
    const int fd = connectPlain(tunnel->localEndpoint()->port());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(receiveUpTo(fd, payload.size()) == payload);
    EXPECT_TRUE(endsWithin(fd));
    close(fd);
    EXPECT_TRUE(waitUntil([&] { return !failures->seen().empty(); }));
    EXPECT_EQ(failures->seen().front(), NResultEOF.code());
}

TEST_F(SSHTunnel, ARefusedTargetEndsTheTunnelAfterOneNotice) {
    NRef<NSSHSession> session = loggedInSession();
    ASSERT_TRUE(session);
    peers::RefusingLoopbackPort closed;
    ASSERT_GT(closed.port(), 0);
    NRef<NSSHSocketTunnel> tunnel = startTunnel(session.get(), closed.port());
    ASSERT_TRUE(tunnel);
    const int fd = connectPlain(tunnel->localEndpoint()->port());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(endsWithin(fd));
    close(fd);
    EXPECT_TRUE(waitUntil([&] { return !tunnel->isRunning(); }));
    ASSERT_EQ(failures->seen().size(), 1u);
    EXPECT_EQ(failures->seen().front(), NResultSSHChannelFailure.code());
}

TEST_F(SSHTunnel, StoppingOrLettingGoEndsTheThreadAndTellsNobody) {
    NRef<NSSHSession> session = loggedInSession();
    ASSERT_TRUE(session);
    NRef<NSSHSocketTunnel> tunnel = startTunnel(session.get(), echo.port());
    ASSERT_TRUE(tunnel);
    EXPECT_TRUE(tunnel->isRunning());
    tunnel->stop();
    EXPECT_FALSE(tunnel->isRunning());

    // Let go while a connection is being served: the thread is stopped and joined first.
    NRef<NSSHSocketTunnel> busy = startTunnel(session.get(), echo.port());
    ASSERT_TRUE(busy);
    const int fd = connectPlain(busy->localEndpoint()->port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, "ping"));
    EXPECT_EQ(receiveUpTo(fd, 4), "ping");
    busy = nullptr;
    EXPECT_TRUE(endsWithin(fd));
    close(fd);
    EXPECT_TRUE(failures->seen().empty());
}

}  // namespace
