// Property-list message streams and datagram streams.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NPropertyList.h"
#include "net/NIOPlistStream.h"
#include "net/NIOUDPStream.h"
#include "net/NSocketStream.h"
#include "net/NetTestSupport.h"
#include "net/posix/NSocketPosix.h"
#include "support/Waiting.h"

namespace {

class Inbox : public NObject {
public:
    struct Message {
        NRef<NObject> object;
        int32_t status;
    };
    void received(NRef<NIOPlistStream> stream, NRef<NObject> object, int32_t status) {
        std::lock_guard<std::mutex> guard(mutex_);
        messages_.push_back(Message{object, status});
    }
    void wrote(int tag, NRef<NIOPlistStream> stream, int32_t status) {
        std::lock_guard<std::mutex> guard(mutex_);
        writes_.push_back({tag, status});
    }
    void datagram(NRef<NIOUDPStream> stream, NRef<NSocketEndpoint> sender, NRef<NData> data, int32_t status) {
        std::lock_guard<std::mutex> guard(mutex_);
        senders_.push_back(sender);
        datagrams_.push_back(data ? data->stdString() : std::string("(null)"));
        statuses_.push_back(status);
    }
    void sent(int tag, NRef<NIOUDPStream> stream, int32_t status) {
        std::lock_guard<std::mutex> guard(mutex_);
        writes_.push_back({tag, status});
    }
    NRef<NIOPlistStream::MessageHandler> handler() {
        return NSelectorBase::selectorWithMethod(this, &Inbox::received);
    }
    size_t messageCount() {
        std::lock_guard<std::mutex> guard(mutex_);
        return messages_.size();
    }
    Message message(size_t i) {
        std::lock_guard<std::mutex> guard(mutex_);
        return messages_.at(i);
    }
    size_t writeCount() {
        std::lock_guard<std::mutex> guard(mutex_);
        return writes_.size();
    }
    std::vector<std::pair<int, int32_t>> writes() {
        std::lock_guard<std::mutex> guard(mutex_);
        return writes_;
    }
    size_t datagramCount() {
        std::lock_guard<std::mutex> guard(mutex_);
        return datagrams_.size();
    }

    // Copies taken under the lock the datagrams are recorded under.
    std::vector<NRef<NSocketEndpoint>> senders() {
        std::lock_guard<std::mutex> guard(mutex_);
        return senders_;
    }
    std::vector<std::string> datagrams() {
        std::lock_guard<std::mutex> guard(mutex_);
        return datagrams_;
    }
    std::vector<int32_t> statuses() {
        std::lock_guard<std::mutex> guard(mutex_);
        return statuses_;
    }

private:
    std::mutex mutex_;
    std::vector<NRef<NSocketEndpoint>> senders_;
    std::vector<std::string> datagrams_;
    std::vector<int32_t> statuses_;
    std::vector<Message> messages_;
    std::vector<std::pair<int, int32_t>> writes_;
};

// A frame as the wire carries it: the body's length (32-bit little-endian), then the body.
std::string frame(const std::string& body) {
    const uint32_t n = static_cast<uint32_t>(body.size());
    std::string bytes{char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
    return bytes + body;
}

std::string plistBody(MObject* object) {
    return NPropertyList::dataWithPropertyListFlagged(object, kNPropertyListWriteUnique)->stdString();
}

NRef<NObject> sampleMessage(int n) {
    return NMutableDictionary::dictionaryWithObjectsAndKeys(
        NString::stringWithUTF8String("clientinfo"), NSTR("type"), NNumber::numberWithInt(n), NSTR("seq"),
        NArray::arrayWithObjects(NSTR("tcp"), NSTR("wss")), NSTR("transports"));
}

// Both ends of a connection as message streams, run on the test's thread.
struct PlistLink {
    SocketPair pair;
    NRef<NIOLoop> loop = newIOLoop();
    NRef<NSocketInputStream> serverInput;
    NRef<NIOPlistStream> client;  // writes through the client socket
    NRef<NIOPlistStream> server;  // reads from the server socket
    explicit PlistLink(int32_t family) : pair(connectedPair(family)) {
        serverInput = NSocketInputStream::streamWithSocket(pair.server.get());
        client = NIOPlistStream::streamWithStreams(
            loop.get(), NSocketInputStream::streamWithSocket(pair.client.get()).get(),
            NSocketOutputStream::streamWithSocket(pair.client.get()).get(), "client");
        server = NIOPlistStream::streamWithStreams(
            loop.get(), serverInput.get(), NSocketOutputStream::streamWithSocket(pair.server.get()).get(),
            "server");
    }
    ~PlistLink() {
        client->close();
        server->close();
        loop->stop();
    }
};

class MessageStreamFamily : public LoopbackFamilyTest {};

INSTANTIATE_TEST_SUITE_P(Loopback, MessageStreamFamily, kLoopbackFamilies, loopbackFamilyName);

// ---- property-list message streams ----

TEST_P(MessageStreamFamily, MessagesGoBothWaysInOrder) {
    PlistLink link(family());
    ASSERT_TRUE(link.client && link.server);
    NRef<Inbox> inbox = nnew<Inbox>();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(link.client->write(
                      sampleMessage(i).get(),
                      NSelectorBase::selectorWithMethod(inbox.get(), &Inbox::wrote)->bindArguments(i).get()),
                  NResultOK);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(link.server->setMessageHandler(inbox->handler().get()), NResultOK);
        ASSERT_TRUE(runUntil(link.loop.get(), [&] { return inbox->messageCount() == i + 1; }));
        EXPECT_EQ(inbox->message(i).status, NResultOK);
        EXPECT_TRUE(nisEqualObjects(inbox->message(i).object.get(), sampleMessage(int(i)).get()));
    }
    ASSERT_TRUE(runUntil(link.loop.get(), [&] { return inbox->writeCount() == 3; }));
    EXPECT_EQ(inbox->writes(), (std::vector<std::pair<int, int32_t>>{{0, 0}, {1, 0}, {2, 0}}));

    // The answer comes back the other way.
    ASSERT_EQ(link.server->write(NSTR("ok"), nullptr), NResultOK);
    ASSERT_EQ(link.client->setMessageHandler(inbox->handler().get()), NResultOK);
    ASSERT_TRUE(runUntil(link.loop.get(), [&] { return inbox->messageCount() == 4; }));
    EXPECT_TRUE(nisEqualObjects(inbox->message(3).object.get(), NSTR("ok")));

    // The wire form: length, then the binary list the writer makes.
    ASSERT_EQ(link.client->write(sampleMessage(7).get(), nullptr), NResultOK);
    const std::string expected = frame(plistBody(sampleMessage(7).get()));
    std::string wire(expected.size(), '\0');
    runPendingWork(link.loop.get());
    ASSERT_EQ(readExactly(link.pair.server.get(), wire.data(), wire.size()), NResultOK);
    EXPECT_TRUE(wire == expected);
}

TEST_P(MessageStreamFamily, FramesSurviveSplitAndMergedReads) {
    PlistLink link(family());
    const std::string first = frame(plistBody(sampleMessage(1).get()));
    const std::string second = frame(plistBody(sampleMessage(2).get()));
    const std::string third = frame(plistBody(sampleMessage(3).get()));
    NRef<Inbox> inbox = nnew<Inbox>();

    // Byte by byte: every byte is read on its own before the next is sent.
    ASSERT_EQ(link.server->setMessageHandler(inbox->handler().get()), NResultOK);
    for (size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(writeAll(link.pair.client.get(), &first[i], 1), NResultOK);
        ASSERT_TRUE(runUntil(link.loop.get(), [&] { return link.serverInput->bytesRead() == i + 1; }));
        EXPECT_EQ(inbox->messageCount(), i + 1 == first.size() ? 1u : 0u);
    }
    ASSERT_TRUE(runUntil(link.loop.get(), [&] { return inbox->messageCount() == 1; }));
    EXPECT_TRUE(nisEqualObjects(inbox->message(0).object.get(), sampleMessage(1).get()));

    // Two frames and the head of a third in one piece: the second needs no further read.
    const std::string merged = second + third.substr(0, 5);
    ASSERT_EQ(writeAll(link.pair.client.get(), merged.data(), merged.size()), NResultOK);
    ASSERT_EQ(link.server->setMessageHandler(inbox->handler().get()), NResultOK);
    ASSERT_TRUE(runUntil(link.loop.get(), [&] { return inbox->messageCount() == 2; }));
    EXPECT_TRUE(nisEqualObjects(inbox->message(1).object.get(), sampleMessage(2).get()));
    ASSERT_TRUE(runUntil(link.loop.get(),
                         [&] { return link.serverInput->bytesRead() == first.size() + merged.size(); }));
    ASSERT_EQ(link.server->setMessageHandler(inbox->handler().get()), NResultOK);
    runPendingWork(link.loop.get());
    EXPECT_EQ(inbox->messageCount(), 2u);  // still waiting for the rest
    ASSERT_EQ(writeAll(link.pair.client.get(), third.data() + 5, third.size() - 5), NResultOK);
    ASSERT_TRUE(runUntil(link.loop.get(), [&] { return inbox->messageCount() == 3; }));
    EXPECT_TRUE(nisEqualObjects(inbox->message(2).object.get(), sampleMessage(3).get()));
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(inbox->message(i).status, NResultOK);
}

// The connection is handed on after a message: the bytes behind it that the stream had read already
// come back from `detach`, the rest stays in the socket, and the stream reports nothing more.
TEST_P(MessageStreamFamily, DetachHandsOnTheBytesBehindTheLastMessage) {
    PlistLink link(family());
    NRef<Inbox> inbox = nnew<Inbox>();
    std::string tail(5000, '\0');
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = char(i * 31 + 7);
    const std::string first = frame(plistBody(sampleMessage(1).get())) + tail.substr(0, 1000);
    ASSERT_EQ(link.server->setMessageHandler(inbox->handler().get()), NResultOK);
    ASSERT_EQ(writeAll(link.pair.client.get(), first.data(), first.size()), NResultOK);
    ASSERT_TRUE(runUntil(link.loop.get(), [&] { return inbox->messageCount() == 1; }));
    EXPECT_TRUE(nisEqualObjects(inbox->message(0).object.get(), sampleMessage(1).get()));

    NRef<NData> held = link.server->detach();
    ASSERT_TRUE(held);
    EXPECT_FALSE(link.server->detach());
    EXPECT_NE(link.server->setMessageHandler(inbox->handler().get()), NResultOK);
    ASSERT_EQ(writeAll(link.pair.client.get(), tail.data() + 1000, tail.size() - 1000), NResultOK);
    ASSERT_LE(held->length(), tail.size());
    std::string rest(tail.size() - held->length(), '\0');
    ASSERT_EQ(readExactly(link.pair.server.get(), rest.data(), rest.size()), NResultOK);
    EXPECT_TRUE(held->stdString() + rest == tail);
    runPendingWork(link.loop.get());
    EXPECT_EQ(inbox->messageCount(), 1u);
}

TEST_P(MessageStreamFamily, UnparsableFrameReachesTheHandlerAndTheStreamGoesOn) {
    PlistLink link(family());
    NRef<Inbox> inbox = nnew<Inbox>();
    // Not a binary list: garbage, an XML list (binary only here), an empty body.
    const std::string xml = NPropertyList::XMLDataWithPropertyList(sampleMessage(1).get())->stdString();
    const std::string wire =
        frame("not a property list") + frame(xml) + frame("") + frame(plistBody(sampleMessage(4).get()));
    ASSERT_EQ(writeAll(link.pair.client.get(), wire.data(), wire.size()), NResultOK);
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(link.server->setMessageHandler(inbox->handler().get()), NResultOK);
        ASSERT_TRUE(runUntil(link.loop.get(), [&] { return inbox->messageCount() == i + 1; }));
    }
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(inbox->message(i).object);
        EXPECT_EQ(inbox->message(i).status, NResultFail);
    }
    EXPECT_EQ(inbox->message(3).status, NResultOK);
    EXPECT_TRUE(nisEqualObjects(inbox->message(3).object.get(), sampleMessage(4).get()));
}

TEST_P(MessageStreamFamily, FrameOverTheLimitFailsTheStream) {
    PlistLink link(family());
    NRef<Inbox> inbox = nnew<Inbox>();
    // A length near 4 GiB: refused from the header alone, before any of it is waited for.
    const std::string header = "\xff\xff\xff\xff";
    ASSERT_EQ(writeAll(link.pair.client.get(), header.data(), header.size()), NResultOK);
    ASSERT_EQ(link.server->setMessageHandler(inbox->handler().get()), NResultOK);
    ASSERT_TRUE(runUntil(link.loop.get(), [&] { return inbox->messageCount() == 1; }));
    EXPECT_FALSE(inbox->message(0).object);
    EXPECT_EQ(inbox->message(0).status, NResultOverflow);
    // Failed for good: the next handler hears the same at once.
    ASSERT_EQ(link.server->setMessageHandler(inbox->handler().get()), NResultOK);
    ASSERT_TRUE(runUntil(link.loop.get(), [&] { return inbox->messageCount() == 2; }));
    EXPECT_EQ(inbox->message(1).status, NResultOverflow);

    // A lower limit applies both ways: one byte over it is refused.
    PlistLink small(family());
    const std::string body = plistBody(sampleMessage(1).get());
    small.server->setMaxFrameLength(uint32_t(body.size() - 1));
    small.client->setMaxFrameLength(uint32_t(body.size() - 1));
    ASSERT_EQ(small.client->write(
                  sampleMessage(1).get(),
                  NSelectorBase::selectorWithMethod(inbox.get(), &Inbox::wrote)->bindArguments(9).get()),
              NResultOK);
    ASSERT_TRUE(runUntil(small.loop.get(), [&] { return inbox->writeCount() == 1; }));
    EXPECT_EQ(inbox->writes()[0], std::make_pair(9, NResultOverflow.code()));
    const std::string wire = frame(body);
    ASSERT_EQ(writeAll(small.pair.client.get(), wire.data(), wire.size()), NResultOK);
    ASSERT_EQ(small.server->setMessageHandler(inbox->handler().get()), NResultOK);
    ASSERT_TRUE(runUntil(small.loop.get(), [&] { return inbox->messageCount() == 3; }));
    EXPECT_EQ(inbox->message(2).status, NResultOverflow);
}

TEST_P(MessageStreamFamily, EndFailuresAndClose) {
    PlistLink link(family());
    NRef<Inbox> inbox = nnew<Inbox>();
    // A graph no property list can hold is refused through the completion.
    NRef<NMutableDictionary> bad = NMutableDictionary::dictionary();
    bad->setObjectForKey(NSTR("value"), NNumber::numberWithInt(1).get());  // keys must be strings
    ASSERT_EQ(
        link.client->write(
            bad.get(), NSelectorBase::selectorWithMethod(inbox.get(), &Inbox::wrote)->bindArguments(1).get()),
        NResultOK);
    ASSERT_TRUE(runUntil(link.loop.get(), [&] { return inbox->writeCount() == 1; }));
    EXPECT_EQ(inbox->writes()[0], std::make_pair(1, NResultFail.code()));
    EXPECT_EQ(link.client->write(nullptr, nullptr), NResultInvalidArguments);

    // The peer ends in the middle of a frame: the handler hears of the end.
    const std::string wire = frame(plistBody(sampleMessage(1).get()));
    ASSERT_EQ(writeAll(link.pair.client.get(), wire.data(), wire.size() - 1), NResultOK);
    link.pair.client->close();
    ASSERT_EQ(link.server->setMessageHandler(inbox->handler().get()), NResultOK);
    ASSERT_TRUE(runUntil(link.loop.get(), [&] { return inbox->messageCount() == 1; }));
    EXPECT_EQ(inbox->message(0).status, NResultEOF);

    // Closed: nothing more is taken or reported, and the handler's target is let go.
    PlistLink other(family());
    ASSERT_EQ(other.server->setMessageHandler(inbox->handler().get()), NResultOK);
    runPendingWork(other.loop.get());
    EXPECT_GT(inbox->retainCount(), 1u);
    other.server->close();
    EXPECT_EQ(inbox->retainCount(), 1u);
    ASSERT_EQ(writeAll(other.pair.client.get(), wire.data(), wire.size()), NResultOK);
    runPendingWork(other.loop.get());
    EXPECT_EQ(inbox->messageCount(), 1u);
    EXPECT_EQ(other.server->setMessageHandler(inbox->handler().get()), NResultFail);
    EXPECT_EQ(other.server->write(NSTR("x"), nullptr), NResultFail);
    EXPECT_TRUE(other.server->inputStream()->isCancelled());
}

// ---- datagram streams ----

// A UDP socket whose sends can be held back, as a full socket would: they answer -101 then.
class HeldSocket final : public NSocketPosix {
public:
    static NRef<HeldSocket> bound(int32_t family) {
        int descriptor = ::socket(family == kNSocketAddressFamilyIPv4 ? AF_INET : AF_INET6,
                                  SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (descriptor < 0) return nullptr;
        NRef<HeldSocket> socket = NRef<HeldSocket>::adoptNew(new HeldSocket(descriptor, family));
        if (socket->bindToEndpoint(loopbackEndpoint(family, 0).get(), 0) != NResultOK) return nullptr;
        return socket;
    }
    NResult sendTo(const void* bytes, uint64_t length, int32_t flags, NSocketEndpoint* endpoint) override {
        if (held) return NResultSocketInProgress;
        return NSocketPosix::sendTo(bytes, length, flags, endpoint);
    }
    std::atomic<bool> held{false};

private:
    HeldSocket(int descriptor, int32_t family) : NSocketPosix(descriptor, family, kNSocketKindUDP, false) {}
};

std::string receiveDatagram(NSocket* socket) {
    char buffer[4096];
    uint64_t count = 0;
    if (socket->waitReadable(20.0) != NResultOK) return "(timeout)";
    if (socket->receiveFrom(buffer, sizeof(buffer), &count, nullptr) != NResultOK) return "(failed)";
    return std::string(buffer, count);
}

TEST_P(MessageStreamFamily, DatagramReadingGoesOnUntilStopped) {
    NRef<NSocket> socket = NSocket::udpSocketBoundToEndpoint(loopbackEndpoint(family(), 0).get());
    NRef<NSocket> peer = NSocket::udpSocketBoundToEndpoint(loopbackEndpoint(family(), 0).get());
    ASSERT_TRUE(socket && peer);
    NRef<NSocketEndpoint> target = socket->localEndpoint();
    NRef<NIOLoop> loop = newIOLoop();
    NRef<NIOUDPStream> stream = NIOUDPStream::streamWithSocket(socket.get());
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->socket().get(), socket.get());
    NRef<Inbox> inbox = nnew<Inbox>();
    ASSERT_EQ(stream->startReading(loop.get(),
                                   NSelectorBase::selectorWithMethod(inbox.get(), &Inbox::datagram).get()),
              NResultOK);
    EXPECT_TRUE(stream->isReading());
    for (const char* text : {"one", "two", "three"})
        ASSERT_EQ(peer->sendTo(text, strlen(text), 0, target.get()), NResultOK);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return inbox->datagramCount() == 3; }));
    EXPECT_EQ(inbox->datagrams(), (std::vector<std::string>{"one", "two", "three"}));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(inbox->statuses()[i], NResultOK);
        EXPECT_TRUE(inbox->senders()[i]->isEqual(peer->localEndpoint().get()));
    }

    // Arming again changes nothing: the first handler goes on receiving.
    NRef<Inbox> other = nnew<Inbox>();
    EXPECT_EQ(stream->startReading(loop.get(),
                                   NSelectorBase::selectorWithMethod(other.get(), &Inbox::datagram).get()),
              NResultOK);
    // A datagram longer than the buffer is reported without data, and reading goes on.
    const std::string big(NIOUDPStream::kDatagramCapacity + 1, 'x');
    ASSERT_EQ(peer->sendTo(big.data(), big.size(), 0, target.get()), NResultOK);
    ASSERT_EQ(peer->sendTo("four", 4, 0, target.get()), NResultOK);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return inbox->datagramCount() == 5; }));
    EXPECT_EQ(inbox->statuses()[3], NResultOverflow);
    EXPECT_EQ(inbox->datagrams()[3], "(null)");
    EXPECT_EQ(inbox->datagrams()[4], "four");
    EXPECT_EQ(other->datagramCount(), 0u);

    // Stopped, the loop leaves datagrams in the socket.
    stream->stopReading();
    EXPECT_FALSE(stream->isReading());
    EXPECT_EQ(loop->sourceCount(), 0u);
    EXPECT_EQ(inbox->retainCount(), 1u);
    EXPECT_EQ(stream->retainCount(), 1u);
    ASSERT_EQ(peer->sendTo("five", 4, 0, target.get()), NResultOK);
    ASSERT_EQ(socket->waitReadable(20.0), NResultOK);
    runPendingWork(loop.get());
    EXPECT_EQ(inbox->datagramCount(), 5u);
    EXPECT_EQ(receiveDatagram(socket.get()), "five");
    loop->stop();
}

TEST_P(MessageStreamFamily, DatagramsSendAtOnceOrQueueInOrder) {
    NRef<HeldSocket> socket = HeldSocket::bound(family());
    NRef<NSocket> peer = NSocket::udpSocketBoundToEndpoint(loopbackEndpoint(family(), 0).get());
    ASSERT_TRUE(socket && peer);
    NRef<NSocketEndpoint> target = peer->localEndpoint();
    NRef<Inbox> inbox = nnew<Inbox>();
    auto sent = [&](int tag) {
        return NSelectorBase::selectorWithMethod(inbox.get(), &Inbox::sent)->bindArguments(tag);
    };

    // Without a run loop nothing can wait: a send that would have to is refused.
    NRef<NIOUDPStream> loose = NIOUDPStream::streamWithSocket(socket.get());
    socket->held = true;
    EXPECT_EQ(loose->writeDatagram("x", 1, target.get(), sent(0).get()), NResultNotReady);

    NRef<NIOLoop> loop = newIOLoop();
    NRef<NIOUDPStream> stream = NIOUDPStream::streamWithSocket(socket.get(), loop.get());
    socket->held = false;
    ASSERT_EQ(stream->writeDatagram("now", 3, target.get(), sent(1).get()), NResultOK);
    EXPECT_EQ(receiveDatagram(peer.get()), "now");
    socket->held = true;
    EXPECT_EQ(stream->writeDatagram("first", 5, target.get(), sent(2).get()), NResultSocketInProgress);
    socket->held = false;  // the socket could take it now, but the queue goes first
    EXPECT_EQ(stream->writeDatagram("second", 6, target.get(), sent(3).get()), NResultSocketInProgress);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return inbox->writeCount() == 2; }));
    EXPECT_EQ(inbox->writes(), (std::vector<std::pair<int, int32_t>>{{2, 0}, {3, 0}}));
    EXPECT_EQ(receiveDatagram(peer.get()), "first");
    EXPECT_EQ(receiveDatagram(peer.get()), "second");
    EXPECT_EQ(loop->sourceCount(), 0u);

    // Dropped from the queue: never sent, never reported.
    socket->held = true;
    EXPECT_EQ(stream->writeDatagram("dropped", 7, target.get(), sent(4).get()), NResultSocketInProgress);
    stream->stopWriting();
    socket->held = false;
    runPendingWork(loop.get());
    EXPECT_EQ(inbox->writeCount(), 2u);
    EXPECT_EQ(loop->sourceCount(), 0u);
    EXPECT_EQ(stream->writeDatagram("x", 1, nullptr, nullptr), NResultInvalidArguments);
    loop->stop();
}

}  // namespace
