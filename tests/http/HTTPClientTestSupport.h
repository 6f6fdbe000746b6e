// Helpers of the HTTP client tests: one scripted server per test program (plain and TLS), the test
// certificates, and a recorder of a connection's events run on a run loop of the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NURL.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "http/NHTTPConnection.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "http/NHTTPSimpleConnection.h"
#include "net/NSocket.h"
#include "peers/HTTPTestServer.h"
#include "peers/OpenSSLPeers.h"
#include "support/LiveThreads.h"
#include "support/Waiting.h"

namespace httptest {

inline NRef<NString> ns(const std::string& text) {
    return NString::stringWithBytes(text.data(), text.size(), NStringEncodingUTF8);
}

inline std::string sv(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string("(null)");
}

// The bytes the server's pattern routes send: byte i is i % 251.
inline std::string pattern(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

inline NRef<NHTTPRequest> request(const std::string& url, const char* method = "GET") {
    return NHTTPRequest::requestWithURL(NURL::URLWithString(ns(url).get()).get(),
                                        NString::stringWithUTF8String(method).get());
}

// The certificates of peers::TestPKI, made once per test program.
inline const peers::TestPKI& pki() {
    static peers::TempDir folder;
    static peers::TestPKI made;
    static bool ok = [] {
        std::string failure;
        const bool done = folder.valid() && made.make(folder.path(), &failure);
        if (!done) ADD_FAILURE() << "cannot make the test certificates: " << failure;
        return done;
    }();
    (void)ok;
    return made;
}

// The plain server of the program, started on first use.
inline peers::HTTPTestServer& plainServer() {
    static peers::HTTPTestServer server;
    static bool started = server.start();
    EXPECT_TRUE(started) << server.log();
    return server;
}

// The TLS server (certificate chain from the test CA, names localhost and 127.0.0.1).
inline peers::HTTPTestServer& tlsServer() {
    static peers::HTTPTestServer server;
    static bool started = server.start(pki().file("server-chain.crt"), pki().file("server.key"));
    EXPECT_TRUE(started) << server.log();
    return server;
}

inline std::string plainURL(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(plainServer().port()) + path;
}

inline std::string tlsURL(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(tlsServer().port()) + path;
}

// The system name of a wire connection's worker thread ("NHTTPSimpleConnection", cut to 15 bytes).
const char kWireThreadName[] = "NHTTPSimpleConn";

// Records the events of a client connection (or a wire connection) in order.
class Recorder : public NObject {
    N_OBJECT(Recorder)
public:
    std::vector<std::string> events;
    std::vector<size_t> pieces;
    std::string body;
    NRef<NHTTPResponse> response;
    NResult error = NResultOK;
    std::vector<NRef<NObject>> challenges;
    // The wire workers still running when a client connection's final event came.
    int wireThreadsAtEnd = -1;
    // Cancelled from the first data event (on the thread that raises it).
    MCancellable* cancelOnData = nullptr;
    NHTTPConnection* cancelConnectionOnResponse = nullptr;

    void* cast(const char* token) override {
        N_CAST_AS(Recorder)
        return NObject::cast(token);
    }
    bool ended() const { return !events.empty() && (events.back() == "finish" || events.back() == "error"); }
    bool challenged() const { return !challenges.empty(); }

    void listen(NHTTPConnection* connection) {
        connection->socketHandlers().addMethod(this, &Recorder::onSocket);
        connection->responseHandlers().addMethod(this, &Recorder::onResponse);
        connection->dataHandlers().addMethod(this, &Recorder::onData);
        connection->finishHandlers().addMethod(this, &Recorder::onFinish);
        connection->errorHandlers().addMethod(this, &Recorder::onError);
        connection->authChallengeHandlers().addMethod(this, &Recorder::onChallenge);
    }
    void listenToWire(NHTTPSimpleConnection* wire) {
        wire->socketHandlers().addMethod(this, &Recorder::onWireSocket);
        wire->responseHandlers().addMethod(this, &Recorder::onWireResponse);
        wire->dataHandlers().addMethod(this, &Recorder::onWireData);
        wire->finishHandlers().addMethod(this, &Recorder::onWireFinish);
        wire->errorHandlers().addMethod(this, &Recorder::onWireError);
    }

    // The events with the data events folded into one "data" entry.
    std::string sequence() const {
        std::string text;
        for (const std::string& event : events) {
            if (event == "data" && text.size() >= 4 && text.compare(text.size() - 4, 4, "data") == 0)
                continue;
            text += (text.empty() ? "" : ",") + event;
        }
        return text;
    }

private:
    void onSocket(NRef<NHTTPConnection>, NRef<NSocket>) { events.push_back("socket"); }
    void onResponse(NRef<NHTTPConnection>, NRef<NHTTPResponse> r) { recordResponse(r); }
    void onData(NRef<NHTTPConnection>, NRef<NMutableData> d) { recordData(d.get()); }
    void onFinish(NRef<NHTTPConnection>) {
        wireThreadsAtEnd = liveThreadsNamed(kWireThreadName);
        events.push_back("finish");
    }
    void onError(NRef<NHTTPConnection>, NRef<NError> e) {
        wireThreadsAtEnd = liveThreadsNamed(kWireThreadName);
        recordError(e.get());
    }
    void onChallenge(NRef<NHTTPConnection>, NRef<NObject> challenge) { challenges.push_back(challenge); }
    void onWireSocket(NRef<NHTTPSimpleConnection>, NRef<NSocket>) { events.push_back("socket"); }
    void onWireResponse(NRef<NHTTPSimpleConnection>, NRef<NHTTPResponse> r) { recordResponse(r); }
    void onWireData(NRef<NHTTPSimpleConnection>, NRef<NMutableData> d) { recordData(d.get()); }
    void onWireFinish(NRef<NHTTPSimpleConnection>) { events.push_back("finish"); }
    void onWireError(NRef<NHTTPSimpleConnection>, NRef<NError> e) { recordError(e.get()); }

    void recordResponse(NRef<NHTTPResponse> r) {
        events.push_back("response");
        response = r;
        if (cancelConnectionOnResponse) cancelConnectionOnResponse->cancel();
    }
    void recordData(NMutableData* d) {
        events.push_back("data");
        if (cancelOnData) cancelOnData->cancel();
        pieces.push_back(d->length());
        body.append(reinterpret_cast<const char*>(d->bytes()), d->length());
    }
    void recordError(NError* e) {
        events.push_back("error");
        error = e ? e->code() : NResultFail;
    }
};

// Runs the loop on this thread until the condition holds (or a generous limit passes).
inline bool runLoopUntil(NRunLoop* loop, const std::function<bool()>& condition, double seconds = 60.0) {
    return waitUntil(
        [&] {
            (void)loop->runForTimeInterval(0.01);  // one short pass; the condition decides
            return condition();
        },
        seconds);
}

// A client connection for the request with a recorder, delivering on `loop`.
inline NRef<NHTTPConnection> clientFor(NHTTPRequest* request, NRunLoop* loop, Recorder* recorder,
                                       uint32_t flags = 0) {
    NRef<NHTTPConnection> connection = NHTTPConnection::connectionWithFlags(request, flags);
    EXPECT_TRUE(connection);
    if (!connection) return nullptr;
    connection->setRunLoop(loop);
    connection->setTrustedCertificatesFile(ns(pki().file("ca.crt")).get());
    connection->setCookieManager(nullptr);
    recorder->listen(connection.get());
    return connection;
}

// Runs one request on a client connection to its final event.
inline NRef<Recorder> fetch(NHTTPRequest* request, uint32_t flags = 0,
                            const std::function<void(NHTTPConnection*)>& configure = nullptr) {
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<Recorder> recorder = nnew<Recorder>();
    NRef<NHTTPConnection> connection = clientFor(request, loop.get(), recorder.get(), flags);
    if (!connection) return recorder;
    if (configure) configure(connection.get());
    EXPECT_EQ(NResultOK, connection->start());
    EXPECT_TRUE(runLoopUntil(loop.get(), [&] { return recorder->ended(); })) << recorder->sequence();
    connection->cancel();
    loop->stop();
    return recorder;
}

}  // namespace httptest
