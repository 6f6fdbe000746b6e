// The reliable UDP transport: two reliable sockets on 127.0.0.1 talking through the fault injector.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "FaultInjector.h"
#include "NetTestSupport.h"
#include "foundation/NStream.h"
#include "foundation/containers/NData.h"
#include "foundation/thread/NThread.h"
#include "net/NIOStream.h"
#include "net/NIOUDPStream.h"
#include "net/NSocketConnector.h"
#include "net/NSocketFactory.h"
#include "net/NSocketNUDP.h"
#include "net/NSocketStream.h"
#include "support/LogCapture.h"
#include "support/Waiting.h"

namespace {

// A listening reliable socket on its own UDP socket, and a client socket on another.
struct Pair {
    NRef<NSocketNUDP> listener;
    NRef<NSocketNUDP> client;
    NRef<NSocketNUDP> server;  // accepted
};

// Connects the client to `target` (the listener itself, or a fault injector in front of it).
bool connectPair(Pair& pair, NSocketEndpoint* target, double timeout = 20.0) {
    NResult connected = NResultFail;
    std::thread connecting([&] { connected = pair.client->connect(target, timeout); });
    NResult waited = pair.listener->waitReadable(timeout);
    NRef<NSocket> accepted;
    if (waited == NResultOK) (void)pair.listener->accept(&accepted);  // the caller checks the accepted socket
    pair.server = ncast<NSocketNUDP>(accepted);
    connecting.join();
    EXPECT_EQ(connected, NResultOK);
    EXPECT_EQ(waited, NResultOK);
    return connected == NResultOK && pair.server;
}

// Lets go of the sockets and waits until their engines ended (closing connections finish their
// exchange first, so a fault injector between them must still run).
void release(Pair& pair) {
    pair = Pair();
    EXPECT_TRUE(waitUntil([] { return NUDP::runningEngines() == 0; }));
}

Pair makePair() {
    Pair pair;
    pair.listener = NSocketNUDP::socketBoundToEndpoint(loopbackAny().get());
    pair.client = NSocketNUDP::socketBoundToEndpoint(loopbackAny().get());
    EXPECT_TRUE(pair.listener && pair.client);
    EXPECT_EQ(pair.listener->listen(10), NResultOK);
    return pair;
}

// Writes the channels' data through their streams, each from a thread of its own.
void writeChannels(NSocket* socket, const std::vector<std::vector<uint8_t>>& data) {
    std::vector<std::thread> writers;
    for (size_t channel = 0; channel < data.size(); ++channel) {
        writers.emplace_back([socket, channel, &data] {
            NRef<NOutputStream> stream = ncast<MMultichannelDest>(socket)->streamForChannel(int64_t(channel));
            ASSERT_TRUE(stream);
            const std::vector<uint8_t>& bytes = data[channel];
            // Uneven pieces, so packet borders and write borders never line up.
            size_t offset = 0, piece = 1000;
            while (offset < bytes.size()) {
                size_t n = std::min(piece, bytes.size() - offset);
                ASSERT_EQ(stream->write(bytes.data() + offset, n), NResultOK);
                offset += n;
                piece = piece * 7 % 40000 + 1;
            }
        });
    }
    for (auto& writer : writers) writer.join();
}

// Reads every channel's data until each has `expected[channel]` bytes (or the socket fails).
std::vector<std::vector<uint8_t>> readChannels(NSocket* socket, const std::vector<size_t>& expected) {
    std::vector<std::vector<uint8_t>> got(expected.size());
    auto complete = [&] {
        for (size_t i = 0; i < expected.size(); ++i)
            if (got[i].size() < expected[i]) return false;
        return true;
    };
    MMultichannelSource* source = ncast<MMultichannelSource>(socket);
    std::vector<uint8_t> buffer(8192);
    while (!complete()) {
        NResult waited = socket->waitReadable(20.0);
        if (waited != NResultOK) {
            ADD_FAILURE() << "wait failed with " << waited;
            break;
        }
        int64_t channel = -1;
        uint64_t count = 0;
        NResult result = source->read(&channel, buffer.data(), buffer.size(), &count);
        if (result == NResultSocketEmpty) continue;
        if (result != NResultOK) {
            ADD_FAILURE() << "read failed with " << result;
            break;
        }
        if (channel < 0 || size_t(channel) >= got.size()) {
            ADD_FAILURE() << "data on unexpected channel " << channel;
            break;
        }
        got[size_t(channel)].insert(got[size_t(channel)].end(), buffer.begin(), buffer.begin() + long(count));
    }
    return got;
}

class NUDPTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Every engine ends once its sockets are gone.
        EXPECT_TRUE(waitUntil([] { return NUDP::runningEngines() == 0; }));
    }
};

// ---- streams through faults ----

struct FaultCase {
    const char* name;
    FaultProfile profile;
};

class NUDPFaultTest : public NUDPTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(NUDPFaultTest, SeveralChannelsArriveByteExactInBothDirections) {
    Pair pair = makePair();
    FaultInjector injector(pair.listener->localEndpoint().get(), GetParam().profile);
    ASSERT_TRUE(connectPair(pair, injector.endpoint().get()));

    const size_t sizes[] = {300000, 170001, 65536, 1};
    std::vector<std::vector<uint8_t>> up, down;
    std::vector<size_t> upSizes, downSizes;
    for (size_t i = 0; i < 4; ++i) {
        up.push_back(pattern(100 + i, sizes[i]));
        down.push_back(pattern(200 + i, sizes[(i + 1) % 4]));
        upSizes.push_back(up.back().size());
        downSizes.push_back(down.back().size());
    }
    std::vector<std::vector<uint8_t>> gotUp, gotDown;
    std::thread serverSide([&] {
        std::thread writer([&] { writeChannels(pair.server.get(), down); });
        gotUp = readChannels(pair.server.get(), upSizes);
        writer.join();
    });
    std::thread writer([&] { writeChannels(pair.client.get(), up); });
    gotDown = readChannels(pair.client.get(), downSizes);
    writer.join();
    serverSide.join();
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(gotUp[i] == up[i]) << "client to server, channel " << i;
        EXPECT_TRUE(gotDown[i] == down[i]) << "server to client, channel " << i;
    }
    if (GetParam().profile.loss > 0) {
        EXPECT_GT(injector.dropped(), 0u);
        EXPECT_GT(pair.client->statistics().lostPackets + pair.server->statistics().lostPackets +
                      pair.client->statistics().retransmissionTimeouts,
                  0u);
    }
    if (GetParam().profile.duplicate > 0) {
        EXPECT_GT(pair.server->statistics().duplicatePackets, 0u);
    }

    // A close after the data: the other side reads everything, then the end.
    pair.client->close();
    char byte;
    uint64_t count = 0;
    EXPECT_EQ(pair.server->waitReadable(20.0), NResultOK);
    EXPECT_EQ(pair.server->read(&byte, 1, &count), NResultEOF);
    release(pair);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NUDPFaultTest,
    ::testing::Values(FaultCase{"Clean", FaultProfile{}},
                      FaultCase{"Loss", FaultProfile{0.05, 0, 0, 0, 0, 7}},
                      FaultCase{"Reordering", FaultProfile{0, 0, 0.2, 3000, 0, 11}},
                      FaultCase{"Duplication", FaultProfile{0, 0.2, 0, 0, 0, 13}},
                      FaultCase{"Delay", FaultProfile{0, 0, 0, 8000, 2000, 17}},
                      FaultCase{"Everything", FaultProfile{0.03, 0.05, 0.1, 4000, 0, 19}}),
    [](const ::testing::TestParamInfo<FaultCase>& paramInfo) { return std::string(paramInfo.param.name); });

// ---- connecting ----

TEST_F(NUDPTest, SocketStreamOperationsAreChannelZero) {
    Pair pair = makePair();
    ASSERT_TRUE(connectPair(pair, pair.listener->localEndpoint().get()));
    EXPECT_STREQ(pair.client->className(), "NSocketNUDP");
    EXPECT_TRUE(pair.client->remoteEndpoint()->isEqual(pair.listener->localEndpoint().get()));
    EXPECT_TRUE(pair.server->remoteEndpoint()->isEqual(pair.client->localEndpoint().get()));

    ASSERT_EQ(writeAll(pair.client.get(), "hello", 5), NResultOK);
    char buffer[5];
    ASSERT_EQ(readExactly(pair.server.get(), buffer, 5), NResultOK);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    int64_t channel = -1;
    uint64_t count = 0;
    ASSERT_EQ(writeAll(pair.server.get(), "ok", 2), NResultOK);
    ASSERT_EQ(pair.client->waitReadable(20.0), NResultOK);
    ASSERT_EQ(pair.client->read(&channel, buffer, sizeof(buffer), &count), NResultOK);
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(std::string(buffer, count), "ok");
    EXPECT_EQ(pair.client->totalBytesWritten(), 5u);
    EXPECT_EQ(pair.client->totalBytesRead(), 2u);
    // Nothing more: a look answers "empty".
    EXPECT_EQ(pair.client->read(buffer, 1, &count), NResultSocketEmpty);
    EXPECT_EQ(pair.client->waitReadable(0), NResultSocketEmpty);
}

TEST_F(NUDPTest, ConnectAndAcceptOverUDPSocketsThatOthersReadFirst) {
    // Both UDP sockets carried other traffic first, read by other readers (as the peer-to-peer
    // handshake does before the reliable transport takes its socket over).
    NRef<NSocket> serverUDP = NSocket::udpSocketBoundToEndpoint(loopbackAny().get());
    NRef<NSocket> clientUDP = NSocket::udpSocketBoundToEndpoint(loopbackAny().get());
    ASSERT_TRUE(serverUDP && clientUDP);
    const char handshake[] = "bplist00 not a transport datagram";
    ASSERT_EQ(clientUDP->sendTo(handshake, sizeof(handshake), 0, serverUDP->localEndpoint().get()),
              NResultOK);
    ASSERT_EQ(serverUDP->sendTo(handshake, sizeof(handshake), 0, clientUDP->localEndpoint().get()),
              NResultOK);
    // The client's socket is read directly, the server's by a datagram stream on a run loop.
    {
        char buffer[64];
        uint64_t count = 0;
        ASSERT_EQ(clientUDP->waitReadable(20.0), NResultOK);
        ASSERT_EQ(clientUDP->receiveFrom(buffer, sizeof(buffer), &count, nullptr), NResultOK);
        EXPECT_EQ(count, sizeof(handshake));
    }
    NRef<NIOLoop> loop = newIOLoop();
    struct Reader : NObject {
        void* cast(const char* token) override { return NObject::cast(token); }
        int datagrams = 0;
        void onDatagram(NRef<NIOUDPStream>, NRef<NSocketEndpoint>, NRef<NData> data, int32_t result) {
            if (result == NResultOK && data) ++datagrams;
        }
    };
    NRef<Reader> reader = nnew<Reader>();
    NRef<NIOUDPStream> datagrams = NIOUDPStream::streamWithSocket(serverUDP.get(), loop.get());
    ASSERT_EQ(datagrams->startReading(
                  loop.get(), NSelectorBase::selectorWithMethod(reader.get(), &Reader::onDatagram).get()),
              NResultOK);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return reader->datagrams == 1; }));
    datagrams->stopReading();

    NRef<NSocketNUDP> listener = NSocketNUDP::socketWithUDPSocket(serverUDP.get());
    NRef<NSocketNUDP> client = NSocketNUDP::socketWithUDPSocket(clientUDP.get());
    ASSERT_TRUE(listener && client);
    ASSERT_EQ(listener->listen(10), NResultOK);

    struct Target : NObject {
        void* cast(const char* token) override { return NObject::cast(token); }
        NRef<NSocket> accepted;
        int accepts = 0;
        int32_t connectResult = 1;
        void onAccept(NRef<NSocket> listening, int32_t result, NRef<NSocket> socket) {
            EXPECT_EQ(result, NResultOK);
            ++accepts;
            accepted = socket;
        }
        void onConnect(NRef<NSocket> socket, int32_t result) { connectResult = result; }
    };
    NRef<Target> target = nnew<Target>();
    auto onAccept = NSelectorBase::selectorWithMethod(target.get(), &Target::onAccept);
    auto onConnect = NSelectorBase::selectorWithMethod(target.get(), &Target::onConnect);
    ASSERT_EQ(listener->acceptAsync(loop.get(), onAccept.get(), "QDHyperConnection p2p udp accept"),
              NResultOK);
    ASSERT_EQ(client->connectAsync(loop.get(), serverUDP->localEndpoint().get(), onConnect.get(),
                                   "QDHyperConnection udp connect"),
              NResultSocketInProgress);
    // Stray datagrams of the earlier protocol keep arriving; the transport ignores them.
    ASSERT_EQ(clientUDP->sendTo(handshake, sizeof(handshake), 0, serverUDP->localEndpoint().get()),
              NResultOK);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return target->connectResult != 1 && target->accepts == 1; }));
    EXPECT_EQ(target->connectResult, NResultOK);
    ASSERT_TRUE(target->accepted);
    EXPECT_STREQ(target->accepted->className(), "NSocketNUDP");

    ASSERT_EQ(writeAll(client.get(), "through", 7), NResultOK);
    char buffer[7];
    ASSERT_EQ(readExactly(target->accepted.get(), buffer, 7), NResultOK);
    EXPECT_EQ(std::string(buffer, 7), "through");
    EXPECT_GT(listener->statistics().foreignDatagrams, 0u);

    // A second reliable socket over the same UDP socket shares its engine: it cannot listen too.
    NRef<NSocketNUDP> second = NSocketNUDP::socketWithUDPSocket(serverUDP.get());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->listen(1), NResultSocketAddressInUse);

    listener->stopAccept();
    listener->close();
    client->close();
    target->accepted->close();
    target->accepted.reset();
    // The reliable sockets never close a UDP socket they were given.
    EXPECT_FALSE(serverUDP->isClosed());
}

TEST_F(NUDPTest, ConnectFailures) {
    // A reliable socket that does not listen refuses at once.
    NRef<NSocketNUDP> quiet = NSocketNUDP::socketBoundToEndpoint(loopbackAny().get());
    NRef<NSocketNUDP> client = NSocketNUDP::socketBoundToEndpoint(loopbackAny().get());
    ASSERT_TRUE(quiet && client);
    EXPECT_EQ(client->connect(quiet->localEndpoint().get(), 20.0), NResultSocketConnectionRefused);
    // A UDP socket that never answers: the time-out.
    NRef<NSocket> silent = NSocket::udpSocketBoundToEndpoint(loopbackAny().get());
    NRef<NSocketNUDP> other = NSocketNUDP::socketBoundToEndpoint(loopbackAny().get());
    EXPECT_EQ(other->connect(silent->localEndpoint().get(), 0.3), NResultTimeout);
    // Bad arguments.
    NRef<NSocketNUDP> third = NSocketNUDP::socketBoundToEndpoint(loopbackAny().get());
    EXPECT_EQ(third->connect(loopbackEndpoint(kNSocketAddressFamilyIPv4, 70000).get(), 1.0),
              NResultInvalidArguments);
    EXPECT_FALSE(NSocketNUDP::socketWithUDPSocket(nullptr));
    NRef<NSocket> tcp = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    EXPECT_FALSE(NSocketNUDP::socketWithUDPSocket(tcp.get()));
}

TEST_F(NUDPTest, CancelledThreadEndsWaitsAndCancelConnectEndsTheConnect) {
    Pair pair = makePair();
    ASSERT_TRUE(connectPair(pair, pair.listener->localEndpoint().get()));
    struct Body : NObject {
        void* cast(const char* token) override { return NObject::cast(token); }
        NSocket* socket = nullptr;
        std::atomic<int32_t> result{1};
        void run() { result = socket->waitReadable(-1); }
    };
    NRef<Body> body = nnew<Body>();
    body->socket = pair.client.get();
    NRef<NThread> thread = NThread::threadWithSelector(
        NSelectorBase::selectorWithMethod(body.get(), &Body::run).get(), "waiter", false);
    thread->start();
    thread->cancel();
    thread->join();
    EXPECT_EQ(body->result.load(), NResultCancelled);

    NRef<NSocket> silent = NSocket::udpSocketBoundToEndpoint(loopbackAny().get());
    NRef<NSocketNUDP> client = NSocketNUDP::socketBoundToEndpoint(loopbackAny().get());
    EXPECT_EQ(client->connect(silent->localEndpoint().get()), NResultSocketInProgress);
    std::thread cancelling([&] { client->cancelConnect(); });
    EXPECT_EQ(client->waitForConnection(20.0), NResultCancelled);
    cancelling.join();
}

// Readers and writers copy their bytes with the engine's lock left: several of each on one connection
// (straight over loopback, so packets grow large) lose, repeat and mix up nothing.
TEST_F(NUDPTest, SeveralReadersAndWritersOfOneConnectionAtOnce) {
    Pair pair = makePair();
    ASSERT_TRUE(connectPair(pair, pair.listener->localEndpoint().get()));
    constexpr size_t kChannels = 4, kReaders = 3;
    std::vector<std::vector<uint8_t>> data;
    uint64_t total = 0;
    for (size_t i = 0; i < kChannels; ++i) {
        data.push_back(pattern(300 + i, 1500000 + i * 77777));
        total += data.back().size();
    }
    std::mutex mutex;
    std::vector<uint64_t> counts(kChannels), sums(kChannels);
    std::atomic<uint64_t> received{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> readers;
    for (size_t r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            MMultichannelSource* source = ncast<MMultichannelSource>(pair.server.get());
            std::vector<uint8_t> buffer(100000);
            for (;;) {
                int64_t channel = -1;
                uint64_t count = 0;
                NResult result = source->read(&channel, buffer.data(), buffer.size(), &count);
                if (result == NResultSocketEmpty) {
                    // Another reader may have taken what woke this one.
                    if (pair.server->waitReadable(20.0) != NResultOK) {
                        failed = true;
                        break;
                    }
                    continue;
                }
                if (result == NResultEOF) break;  // everything was read, then the client closed
                if (result != NResultOK || channel < 0 || size_t(channel) >= kChannels) {
                    failed = true;
                    break;
                }
                uint64_t sum = 0;
                for (uint64_t i = 0; i < count; ++i) sum += buffer[i];
                {
                    std::lock_guard<std::mutex> guard(mutex);
                    counts[size_t(channel)] += count;
                    sums[size_t(channel)] += sum;
                }
                received += count;
            }
        });
    }
    writeChannels(pair.client.get(), data);
    EXPECT_TRUE(waitUntil([&] { return pair.client->datagramSize() > 1500u; }));
    pair.client->close();
    for (auto& reader : readers) reader.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(received.load(), total);
    for (size_t i = 0; i < kChannels; ++i) {
        uint64_t sum = 0;
        for (uint8_t byte : data[i]) sum += byte;
        EXPECT_EQ(counts[i], data[i].size()) << "channel " << i;
        EXPECT_EQ(sums[i], sum) << "channel " << i;
    }
    release(pair);
}

TEST_F(NUDPTest, PeerCloseEndsReadsAndWrites) {
    Pair pair = makePair();
    ASSERT_TRUE(connectPair(pair, pair.listener->localEndpoint().get()));
    ASSERT_EQ(writeAll(pair.server.get(), "last", 4), NResultOK);
    pair.server->close();
    char buffer[8];
    ASSERT_EQ(readExactly(pair.client.get(), buffer, 4), NResultOK);
    EXPECT_EQ(pair.client->waitReadable(20.0), NResultOK);
    uint64_t count = 0;
    EXPECT_EQ(pair.client->read(buffer, sizeof(buffer), &count), NResultEOF);
    EXPECT_EQ(pair.client->write("x", 1, &count), NResultSocketResetByPeer);
    // The closed socket itself answers -1.
    EXPECT_EQ(pair.server->write("x", 1, &count), NResultFail);
    EXPECT_TRUE(pair.server->isClosed());
}

// ---- encryption ----

// Both sides switch at the same point of channel 0: the client announces with one byte that
// everything after it is sealed, as a protocol above this transport would.
void switchEncryption(Pair& pair, NData* clientKey, NData* serverKey) {
    ASSERT_EQ(writeAll(pair.client.get(), "E", 1), NResultOK);
    ASSERT_EQ(pair.client->enableWriteEncryption(clientKey), NResultOK);
    char byte = 0;
    ASSERT_EQ(readExactly(pair.server.get(), &byte, 1), NResultOK);
    ASSERT_EQ(byte, 'E');
    ASSERT_EQ(pair.server->enableReadEncryption(serverKey), NResultOK);
    ASSERT_EQ(writeAll(pair.server.get(), "E", 1), NResultOK);
    ASSERT_EQ(pair.server->enableWriteEncryption(serverKey), NResultOK);
    ASSERT_EQ(readExactly(pair.client.get(), &byte, 1), NResultOK);
    ASSERT_EQ(byte, 'E');
    ASSERT_EQ(pair.client->enableReadEncryption(clientKey), NResultOK);
}

TEST_F(NUDPTest, SealedPacketsCarryTheStreamsAndTamperedOnesAreDropped) {
    Pair pair = makePair();
    FaultInjector injector(pair.listener->localEndpoint().get(), FaultProfile{0.02, 0, 0.05, 1000, 0, 23});
    // Flips one byte in every tenth sealed data packet toward the server.
    std::atomic<int> sealedSeen{0};
    std::atomic<int> tampered{0};
    std::atomic<size_t> largestSealed{0};
    injector.setHook([&](bool towardTarget, std::vector<uint8_t>& datagram) {
        if (towardTarget && datagram.size() > 60 && datagram[1] == 3 && (datagram[2] & 1)) {
            largestSealed = std::max(largestSealed.load(), datagram.size());
            if (++sealedSeen % 10 == 0) {
                datagram[40] ^= 0x20;
                ++tampered;
            }
        }
        return true;
    });
    ASSERT_TRUE(connectPair(pair, injector.endpoint().get()));
    LogCapture log;
    NRef<NData> key = NData::dataWithBytes("0123456789abcdef", 16);
    switchEncryption(pair, key.get(), key.get());
    EXPECT_TRUE(log.mentions("enabling read encryption"));
    EXPECT_TRUE(log.mentions("enabling write encryption"));

    std::vector<std::vector<uint8_t>> up = {pattern(1, 200000), pattern(2, 50000)};
    std::vector<std::vector<uint8_t>> got;
    std::thread reader([&] { got = readChannels(pair.server.get(), {200000 + 0, 50000}); });
    writeChannels(pair.client.get(), up);
    reader.join();
    // Channel 0 carried the switch byte first; the rest is the pattern.
    EXPECT_TRUE(got[0] == up[0]);
    EXPECT_TRUE(got[1] == up[1]);
    // Some tampered packets were lost on the way as well.
    EXPECT_GT(tampered.load(), 0);
    EXPECT_GT(pair.server->statistics().authenticationFailures, 0u);
    EXPECT_LE(pair.server->statistics().authenticationFailures, uint64_t(tampered.load()));
    // The relay's path carries packets of 1452 bytes, and sealed ones went at that size; the larger
    // probes were dropped there.
    EXPECT_EQ(largestSealed.load(), 1452u);
    EXPECT_GT(injector.tooLarge(), 0u);
    release(pair);
}

TEST_F(NUDPTest, KeysMustAgree) {
    Pair pair = makePair();
    ASSERT_TRUE(connectPair(pair, pair.listener->localEndpoint().get()));
    NRef<NData> shortKey = NData::dataWithBytes("short", 5);
    EXPECT_EQ(pair.client->enableWriteEncryption(shortKey.get()), NResultInvalidArguments);
    EXPECT_EQ(pair.client->enableReadEncryption(nullptr), NResultInvalidArguments);
    NRef<NSocketNUDP> unconnected = NSocketNUDP::socketBoundToEndpoint(loopbackAny().get());
    NRef<NData> key = NData::dataWithBytes("0123456789abcdef", 16);
    EXPECT_EQ(unconnected->enableWriteEncryption(key.get()), NResultFail);

    // Another key on the server: nothing sealed gets through.
    NRef<NData> otherKey = NData::dataWithBytes("fedcba9876543210", 16);
    ASSERT_EQ(writeAll(pair.client.get(), "E", 1), NResultOK);
    ASSERT_EQ(pair.client->enableWriteEncryption(key.get()), NResultOK);
    char byte = 0;
    ASSERT_EQ(readExactly(pair.server.get(), &byte, 1), NResultOK);
    ASSERT_EQ(pair.server->enableReadEncryption(otherKey.get()), NResultOK);
    ASSERT_EQ(writeAll(pair.client.get(), "secret", 6), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return pair.server->statistics().authenticationFailures > 0; }));
    uint64_t count = 0;
    char buffer[8];
    EXPECT_EQ(pair.server->read(buffer, sizeof(buffer), &count), NResultSocketEmpty);
    // With the right key the retransmissions open, and the bytes arrive.
    ASSERT_EQ(pair.server->enableReadEncryption(key.get()), NResultOK);
    ASSERT_EQ(readExactly(pair.server.get(), buffer, 6), NResultOK);
    EXPECT_EQ(std::string(buffer, 6), "secret");
}

TEST_F(NUDPTest, PlainDataPastTheSwitchFailsTheConnection) {
    Pair pair = makePair();
    ASSERT_TRUE(connectPair(pair, pair.listener->localEndpoint().get()));
    // The client sends more in clear than the server expects before switching.
    ASSERT_EQ(writeAll(pair.client.get(), "Eplain", 6), NResultOK);
    char byte = 0;
    ASSERT_EQ(readExactly(pair.server.get(), &byte, 1), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return pair.server->waitReadable(0) == NResultOK; }));
    NRef<NData> key = NData::dataWithBytes("0123456789abcdef", 16);
    EXPECT_EQ(pair.server->enableReadEncryption(key.get()), NResultFail);
    char buffer[8];
    uint64_t count = 0;
    EXPECT_EQ(pair.server->read(buffer, sizeof(buffer), &count), NResultFail);
}

// ---- rate and round trip ----

TEST_F(NUDPTest, RateAndRoundTripArePlausible) {
    Pair pair = makePair();
    // 2 to 3 ms each way: a round trip of 4 to 6 ms, plus the acknowledgement delay.
    FaultInjector injector(pair.listener->localEndpoint().get(), FaultProfile{0, 0, 0, 3000, 2000, 29});
    ASSERT_TRUE(connectPair(pair, injector.endpoint().get()));
    std::vector<uint8_t> data = pattern(5, 400000);
    const int64_t start = NClock::monotonicMicroseconds();
    std::vector<std::vector<uint8_t>> got;
    std::thread reader([&] { got = readChannels(pair.server.get(), {data.size()}); });
    writeChannels(pair.client.get(), {data});
    reader.join();
    ASSERT_TRUE(got[0] == data);
    MMultichannelDest* dest = ncast<MMultichannelDest>(pair.client.get());
    NRef<NOutputStream> stream = dest->streamForChannel(0);
    MOutputStreamBufferInfo* buffered = ncast<MOutputStreamBufferInfo>(stream.get());
    ASSERT_TRUE(buffered);
    EXPECT_EQ(buffered->waitForBuffered(0, 20000000), NResultOK);
    const int64_t elapsed = NClock::monotonicMicroseconds() - start;

    NNetworkRateInfo info = ncast<MNetworkRateInfo>(pair.client.get())->rateInfo();
    EXPECT_GE(info.roundTripTime, 4000);
    EXPECT_LT(info.roundTripTime, 500000);
    EXPECT_GT(info.rate, 0);
    // Never faster than everything in the time it took, with room for the smoothing.
    EXPECT_LT(info.rate, int64_t(double(data.size()) * 1.0e6 / double(elapsed) * 20));
    EXPECT_EQ(info.bufferedBytes, 0);
    EXPECT_GE(info.time, start);
    EXPECT_LE(info.time, NClock::monotonicMicroseconds());
    // Priorities are kept per channel.
    MStreamPriority* priority = ncast<MStreamPriority>(stream.get());
    ASSERT_TRUE(priority);
    EXPECT_EQ(priority->priority(), 5);
    priority->setPriority(9);
    EXPECT_EQ(priority->priority(), 9);
    EXPECT_EQ(dest->streamForChannel(0).get(), stream.get());
    EXPECT_FALSE(dest->streamForChannel(-1));
    stream.reset();
    release(pair);
}

// ---- the path of a session that asks for the reliable UDP transport ----

TEST_F(NUDPTest, ConnectorWithAReliableUDPFactoryGivesStreamsOverChannels) {
    struct Factory : NObject, NSocketFactory {
        void* cast(const char* token) override {
            if (void* p = NObject::cast(token)) return p;
            N_CAST_AS(NSocketFactory)
            return nullptr;
        }
        NRef<NSocket> createSocket(int32_t family) override {
            NRef<NSocketNUDP> socket = NSocketNUDP::socketBoundToEndpoint(loopbackEndpoint(family, 0).get());
            return NRef<NSocket>(socket.get());
        }
    };
    NRef<NSocketNUDP> listener = NSocketNUDP::socketBoundToEndpoint(loopbackAny().get());
    ASSERT_EQ(listener->listen(10), NResultOK);
    NRef<NSocketConnector> connector = NSocketConnector::connector();
    NRef<Factory> factory = nnew<Factory>();
    NResult connected = NResultFail;
    std::thread connecting([&] {
        connected = connector->connectToEndpoint(listener->localEndpoint().get(), 20.0, factory.get());
    });
    NRef<NSocket> server;
    ASSERT_EQ(listener->waitReadable(20.0), NResultOK);
    ASSERT_EQ(listener->accept(&server), NResultOK);
    connecting.join();
    ASSERT_EQ(connected, NResultOK);

    // As the QDP transport finds it: the input stream's socket splits channels itself.
    NRef<NInputStream> input = connector->inputStream();
    NRef<NSocket> socket = NSocketInputStream::socketOfStream(input.get());
    ASSERT_TRUE(socket);
    EXPECT_TRUE(ncast<NSocketNUDP>(socket.get()));
    MMultichannelSource* source = ncast<MMultichannelSource>(socket.get());
    ASSERT_TRUE(source);
    ASSERT_TRUE(ncast<MMultichannelDest>(server.get()));
    NRef<NOutputStream> video = ncast<MMultichannelDest>(server.get())->streamForChannel(3);
    ASSERT_EQ(video->write("frame", 5), NResultOK);
    ASSERT_EQ(input->pollReadWithTimeout(20.0), NResultOK);
    char buffer[8192];
    int64_t channel = -1;
    uint64_t length = 0;
    ASSERT_EQ(source->read(&channel, buffer, sizeof(buffer), &length), NResultOK);
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(std::string(buffer, length), "frame");
    // Channel 0 is the byte stream of the connector's streams.
    ASSERT_EQ(writeAll(server.get(), "ctl", 3), NResultOK);
    uint64_t total = 0;
    ASSERT_EQ(input->readFully(buffer, 3, &total), NResultOK);
    EXPECT_EQ(std::string(buffer, 3), "ctl");
    listener->close();
    server->close();
    socket->close();
}

TEST_F(NUDPTest, RunLoopStreamsExchangeAHelloBlock) {
    // The direct-stream exchange of the peer data path: each side writes a 1024-byte block and reads
    // the other's, on a run loop, over the reliable sockets.
    Pair pair = makePair();
    ASSERT_TRUE(connectPair(pair, pair.listener->localEndpoint().get()));
    NRef<NIOLoop> loop = newIOLoop();
    struct Side : NObject {
        void* cast(const char* token) override { return NObject::cast(token); }
        NRef<NData> got;
        int32_t readStatus = 1;
        int32_t writeStatus = 1;
        void onRead(NRef<NIOStream>, NRef<NData> data, int32_t status) {
            got = data;
            readStatus = status;
        }
        void onWrite(NRef<NIOStream>, int32_t status) { writeStatus = status; }
    };
    NRef<Side> sides[2] = {nnew<Side>(), nnew<Side>()};
    NRef<NIOStream> streams[2] = {
        NIOStream::initWithSocket(loop.get(), pair.client.get(), "client direct stream"),
        NIOStream::initWithSocket(loop.get(), pair.server.get(), "server direct stream")};
    std::vector<uint8_t> blocks[2] = {pattern(31, 1024), pattern(32, 1024)};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(streams[i]);
        ASSERT_EQ(streams[i]->readLength(
                      1024, NSelectorBase::selectorWithMethod(sides[i].get(), &Side::onRead).get()),
                  NResultOK);
        // The sides' handlers check what arrives.
        (void)streams[i]->writeBytes(blocks[i].data(), blocks[i].size(),
                                     NSelectorBase::selectorWithMethod(sides[i].get(), &Side::onWrite).get());
    }
    ASSERT_TRUE(runUntil(loop.get(), [&] {
        return sides[0]->readStatus != 1 && sides[1]->readStatus != 1 && sides[0]->writeStatus != 1 &&
               sides[1]->writeStatus != 1;
    }));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sides[i]->readStatus, NResultOK);
        EXPECT_EQ(sides[i]->writeStatus, NResultOK);
        ASSERT_TRUE(sides[i]->got);
        EXPECT_EQ(0, std::memcmp(sides[i]->got->bytes(), blocks[1 - i].data(), 1024));
        streams[i]->stop();
    }
}

}  // namespace
