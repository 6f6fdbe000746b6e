// The message input stream over a real loopback connection: header and message events, held-over
// bytes (a body that came with the header, a pipelined second request, tunnel bytes after a
// "CONNECT" answer), failures, and the cached request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/containers/NURL.h"
#include "foundation/io/NDataStreams.h"
#include "http/HTTPTestSupport.h"
#include "http/NHTTPMessage.h"
#include "http/NHTTPMessageInputStream.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "net/NSocketStream.h"
#include "net/NetTestSupport.h"
#include "support/LogCapture.h"

namespace {

// Records the events on the loop's thread (the test's own); reads on after a header event when told.
class StreamRecorder : public NObject {
public:
    struct Event {
        std::string kind;  // "header" or "message"
        int32_t status;
        std::string detail;  // the request's path or the response's status, with the body
        uint64_t heldOver;
    };

    explicit StreamRecorder(NRunLoop* loop) : loop_(loop) {}

    void header(NRef<NHTTPMessageInputStream> stream, int32_t status) {
        events.push_back({"header", status, detail(stream.get(), status), stream->heldOverLength()});
        if (status == 0 && readOnAfterHeader && headersToReadOn-- != 0) stream->continueReading(loop_.get());
    }
    void message(NRef<NHTTPMessageInputStream> stream, int32_t status) {
        events.push_back({"message", status, detail(stream.get(), status), stream->heldOverLength()});
        if (status == 0 && readOnAfterMessage) stream->continueReading(loop_.get());
    }

    void attach(NHTTPMessageInputStream* stream) {
        stream->headerCompleteHandlers().addMethod(this, &StreamRecorder::header);
        stream->messageCompleteHandlers().addMethod(this, &StreamRecorder::message);
    }

    std::vector<Event> events;
    bool readOnAfterHeader = true;
    int headersToReadOn = -1;  // after how many header events to read on (-1: all)
    bool readOnAfterMessage = false;

private:
    std::string detail(NHTTPMessageInputStream* stream, int32_t status) {
        if (status != 0) return "";
        if (NRef<NHTTPRequest> request = stream->currentRequest())
            return text(request->URL()->path().get()) + " " + bytes(request->body().get());
        if (NRef<NHTTPResponse> response = stream->currentResponse())
            return std::to_string(response->statusCode()) + " " +
                   (response->bodyData() ? bytes(response->bodyData().get()) : "");
        return "(none)";
    }
    NRef<NRunLoop> loop_;
};

// A loopback connection whose server side is parsed by a message stream on the test's loop.
struct Link {
    SocketPair pair = connectedPair(kNSocketAddressFamilyIPv4);
    NRef<NIOLoop> loop = newIOLoop();
    NRef<NHTTPMessageInputStream> stream;
    NRef<StreamRecorder> recorder = nnew<StreamRecorder>(loop.get());

    explicit Link(bool requests) {
        stream = nnew<NHTTPMessageInputStream>(NSocketInputStream::streamWithSocket(pair.server.get()).get(),
                                               requests);
        recorder->attach(stream.get());
    }
    ~Link() {
        stream->stopReading();
        pair.client->close();
        pair.server->close();
        loop->stop();
    }
    void send(const std::string& wire) {
        ASSERT_EQ(writeAll(pair.client.get(), wire.data(), wire.size()), NResultOK);
    }
    bool waitForEvents(size_t count) {
        return runUntil(loop.get(), [&] { return recorder->events.size() >= count; });
    }
};

}  // namespace

TEST(MessageStream, BodyThatCameWithTheHeaderIsHeldOver) {
    Link link(true);
    link.send("POST /upload HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n0123456789");
    link.stream->continueReading(link.loop.get());
    ASSERT_TRUE(link.waitForEvents(2));
    const auto& events = link.recorder->events;
    EXPECT_EQ(events[0].kind, "header");
    EXPECT_EQ(events[0].status, 0);
    EXPECT_EQ(events[0].heldOver, 10u);
    EXPECT_EQ(events[0].detail, "/upload ");  // the body is still to come
    EXPECT_EQ(events[1].kind, "message");
    EXPECT_EQ(events[1].status, 0);
    EXPECT_EQ(events[1].detail, "/upload 0123456789");
    EXPECT_EQ(events[1].heldOver, 0u);
}

TEST(MessageStream, RequestWithoutLengthHasOnlyItsHeaderEvent) {
    Link link(true);
    link.recorder->readOnAfterHeader = false;
    link.send("GET /only HTTP/1.1\r\nHost: h\r\n\r\n");
    link.stream->continueReading(link.loop.get());
    ASSERT_TRUE(link.waitForEvents(1));
    runPendingWork(link.loop.get());
    ASSERT_EQ(link.recorder->events.size(), 1u);
    EXPECT_EQ(link.recorder->events[0].detail, "/only ");
    // Asked twice, the same request.
    EXPECT_EQ(link.stream->currentRequest().get(), link.stream->currentRequest().get());
}

TEST(MessageStream, PipelinedRequestsParseFromHeldOverBytes) {
    Link link(true);
    link.recorder->headersToReadOn = 1;  // the owner reads on after the first request only
    link.send("GET /first HTTP/1.1\r\nHost: h\r\n\r\nGET /second HTTP/1.1\r\nHost: h\r\n\r\n");
    link.stream->continueReading(link.loop.get());
    ASSERT_TRUE(link.waitForEvents(2));
    runPendingWork(link.loop.get());
    const auto& events = link.recorder->events;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].detail, "/first ");
    EXPECT_GT(events[0].heldOver, 0u);
    EXPECT_EQ(events[1].kind, "header");
    EXPECT_EQ(events[1].detail, "/second ");
    EXPECT_EQ(text(link.stream->currentRequest()->URL()->path().get()), "/second");
}

TEST(MessageStream, ConnectAnswerFollowedAtOnceByTunnelBytes) {
    Link link(false);
    link.recorder->readOnAfterHeader = false;
    link.send("HTTP/1.1 200 Connection established\r\n\r\nTUNNEL-");
    link.stream->continueReading(link.loop.get());
    ASSERT_TRUE(link.waitForEvents(1));
    EXPECT_EQ(link.recorder->events[0].detail, "200 ");
    EXPECT_EQ(link.stream->pollReadWithTimeout(1000.0), NResultOK);  // at once: bytes are held over
    link.send("BYTES");
    char buffer[12] = {};
    ASSERT_EQ(link.stream->readFully(buffer, sizeof(buffer)), NResultOK);
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), "TUNNEL-BYTES");
    EXPECT_EQ(link.stream->heldOverLength(), 0u);
    EXPECT_TRUE(link.stream->socket());
}

TEST(MessageStream, ResponseBodyBecomesTheResponsesData) {
    Link link(false);
    link.send("HTTP/1.1 101 Switching Protocols\r\nContent-Length: 3\r\n\r\n");
    link.stream->continueReading(link.loop.get());
    ASSERT_TRUE(link.waitForEvents(1));
    link.send("abc");
    ASSERT_TRUE(link.waitForEvents(2));
    EXPECT_EQ(link.recorder->events[1].kind, "message");
    EXPECT_EQ(link.recorder->events[1].detail, "101 abc");
}

TEST(MessageStream, FailuresReachTheHeaderHandlers) {
    struct Case {
        const char* what;
        std::string wire;
        bool close;
        int32_t status;
    } cases[] = {
        {"end of stream", "GET /half HTTP/1.1\r\nHo", true, NResultEOF},
        {"malformed start line", "GARBAGE\r\n\r\n", false, NResultFail},
        {"length too large", "GET / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", false,
         NResultHTTPContentLengthTooLarge},
    };
    for (const Case& c : cases) {
        Link link(true);
        link.send(c.wire);
        if (c.close) link.pair.client->close();
        link.stream->continueReading(link.loop.get());
        ASSERT_TRUE(link.waitForEvents(1)) << c.what;
        runPendingWork(link.loop.get());
        ASSERT_EQ(link.recorder->events.size(), 1u) << c.what;
        EXPECT_EQ(link.recorder->events[0].kind, "header") << c.what;
        EXPECT_EQ(link.recorder->events[0].status, c.status) << c.what;
    }
}

TEST(MessageStream, RequestThatCannotBeBuilt) {
    Link link(true);
    link.recorder->readOnAfterHeader = false;
    link.send("GET /no-host HTTP/1.1\r\n\r\n");
    LogCapture log;
    link.stream->continueReading(link.loop.get());
    ASSERT_TRUE(link.waitForEvents(1));
    EXPECT_EQ(link.recorder->events[0].detail, "(none)");
    EXPECT_FALSE(link.stream->currentRequest());
    // One line for each time it was asked: at the event, and here.
    EXPECT_EQ(log.count("] failed to create request from message\n"), 2) << log.text();
}

TEST(ChunkedOutput, EachWriteIsOneChunk) {
    NRef<NMutableData> written = NMutableData::data();
    NRef<NHTTPChunkedOutputStream> stream =
        nnew<NHTTPChunkedOutputStream>(NDataOutputStream::streamWithData(written.get()).get());
    ASSERT_EQ(stream->write("abc", 3), NResultOK);
    ASSERT_EQ(stream->write("", 0), NResultOK);  // no empty chunk: it would end the body
    const std::string long300(300, 'x');
    ASSERT_EQ(stream->write(long300.data(), long300.size()), NResultOK);
    ASSERT_EQ(stream->finish(), NResultOK);
    EXPECT_EQ(stream->write("late", 4), NResultFail);
    EXPECT_EQ(bytes(written.get()), "3\r\nabc\r\n12c\r\n" + long300 + "\r\n0\r\n\r\n");
    // A destination without asynchronous writes.
    EXPECT_EQ(stream->writeAsync(nullptr, "x", 1, nullptr), NResultNotImplemented);
}

TEST(MessageStream, BrokenHeldOverRequestReachesTheHeaderHandlers) {
    Link link(true);
    link.send("GET /fine HTTP/1.1\r\nHost: h\r\n\r\nNOT-A-REQUEST-LINE\r\n");
    link.stream->continueReading(link.loop.get());
    ASSERT_TRUE(link.waitForEvents(2));
    runPendingWork(link.loop.get());
    const auto& events = link.recorder->events;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].status, 0);
    EXPECT_EQ(events[1].kind, "header");
    EXPECT_EQ(events[1].status, NResultFail);
}
