// Helpers of the HTTP server tests: a server on a loopback port whose run loop runs on a thread of its
// own, an owner answering by path, a raw client socket, and curl.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NURL.h"
#include "http/HTTPTestSupport.h"
#include "http/NHTTPAsyncServer.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPMessageInputStream.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "net/NetTestSupport.h"
#include "peers/PeerProcess.h"
#include "support/Waiting.h"

namespace servertest {

constexpr const char* kUser = "api-user";
constexpr const char* kPassword = "s3cret:pass";

// The clock the idle and header sweeps read when a test injects it (NHTTPAsyncServer::setClock), in
// microseconds; a test sets it before it starts its server.
constexpr int64_t kSecond = 1000000;
inline std::atomic<int64_t> gFakeNow{0};
inline int64_t fakeClock() {
    return gFakeNow.load();
}

// The first line of a response.
inline std::string statusLine(const std::string& response) {
    return response.substr(0, response.find("\r\n"));
}

// Answers each request by its path:
//   /auth    200 "welcome" with the Basic credentials above, else 401 with a Basic challenge
//   /echo    200 "<n> bytes" for a body of n bytes
//   /owner   200 with the owner's own "Server", "Date" and "Connection" fields
//   /later   no answer now: the connection is kept for the test to answer
//   others   200 "hello"
class Owner : public NObject {
public:
    std::atomic<int> requests{0};

    void onRequest(NRef<NHTTPAsyncServer> server, NRef<NHTTPAsyncServerConnection> connection,
                   NRef<NHTTPRequest> request) {
        ++requests;
        const std::string path = text(request->URL()->path().get());
        if (path == "/later") {
            std::lock_guard<std::mutex> guard(lock_);
            kept_.push_back(connection);
            return;
        }
        server->writeResponse(connection.get(), answer(request.get(), path).get(), false);
    }

    // The connections of /later requests so far.
    std::vector<NRef<NHTTPAsyncServerConnection>> kept() {
        std::lock_guard<std::mutex> guard(lock_);
        return kept_;
    }

private:
    NRef<NHTTPResponse> answer(NHTTPRequest* request, const std::string& path) {
        if (path == "/auth") {
            if (request->isAuthorizedBasic(str(kUser).get(), str(kPassword).get()))
                return NHTTPResponse::responseWithBody(NSTR("welcome"));
            NRef<NHTTPResponse> refusal = NHTTPResponse::responseWithBodyAndStatus(NSTR("who are you"), 401);
            refusal->header()->setValueForField(NSTR("WWW-Authenticate"), NSTR("Basic realm=\"test\""));
            return refusal;
        }
        if (path == "/echo") {
            const uint64_t n = request->body() ? request->body()->length() : 0;
            return NHTTPResponse::responseWithBody(str(std::to_string(n) + " bytes").get());
        }
        NRef<NHTTPResponse> response = NHTTPResponse::responseWithBody(NSTR("hello"));
        if (path == "/owner") {
            response->header()->setValueForField(NSTR("Server"), NSTR("Owner/2"));
            response->header()->setValueForField(NSTR("Date"), NSTR("Sun, 6 Nov 1994 08:49:37 GMT"));
            response->header()->setValueForField(NSTR("Connection"), NSTR("upgrade"));
        }
        return response;
    }

    std::mutex lock_;
    std::vector<NRef<NHTTPAsyncServerConnection>> kept_;
};

// The listening backlog of the fixture's socket: as deep as a real server's, so that many clients
// connecting at once are taken without the system's retries.
constexpr int32_t kFixtureBacklog = 1000;

// A server with one plain listening socket on 127.0.0.1, run on a loop thread of its own. Set it up
// (handlers, TLS sockets, clock) between construction and start.
class ServerFixture {
public:
    ServerFixture()
        : loop_(std::make_unique<LoopThread>()),
          plain_(listenOnLoopback(kNSocketAddressFamilyIPv4, kFixtureBacklog)) {
        server = nnew<NHTTPAsyncServer>(NArray::arrayWithObjects(plain_.socket.get()).get());
        owner = nnew<Owner>();
    }
    ~ServerFixture() {
        // As the owner does: the loop ends, then the server stops and goes.
        loop_.reset();
        server->stop();
    }
    ServerFixture(const ServerFixture&) = delete;
    ServerFixture& operator=(const ServerFixture&) = delete;

    void start(bool withRequestHandler = true) {
        if (withRequestHandler) server->requestHandlers().addMethod(owner.get(), &Owner::onRequest);
        server->startWithSockets(loop_->loop());
    }
    NRunLoop* loop() const { return loop_->loop(); }
    int port() const { return plain_.endpoint->port(); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port()) + path;
    }
    // A further listening socket (for HTTPS).
    NRef<NSocket> listen() {
        Listener extra = listenOnLoopback(kNSocketAddressFamilyIPv4);
        extraListeners_.push_back(extra);
        return extra.socket;
    }

    NRef<NHTTPAsyncServer> server;
    NRef<Owner> owner;

private:
    std::unique_ptr<LoopThread> loop_;
    Listener plain_;
    std::vector<Listener> extraListeners_;
};

// A plain client connection to the server, from `source` (an IPv4 address of this machine, such as
// 127.0.0.2) when one is given.
class RawClient {
public:
    explicit RawClient(int port, const std::string& source = "") {
        socket_ = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
        if (!source.empty()) {
            NRef<NSocketEndpoint> from = NSocketEndpoint::endpointWithHostString(str(source).get(), 0);
            if (!from || socket_->bindToEndpoint(from.get(), 0) != NResultOK) return;
        }
        connected_ =
            socket_->connect(loopbackEndpoint(kNSocketAddressFamilyIPv4, port).get(), 20.0) == NResultOK;
    }
    ~RawClient() { socket_->close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    NResult send(const std::string& bytes) { return writeAll(socket_.get(), bytes.data(), bytes.size()); }
    // Everything until the server closes (true), or what came within the limit (false).
    bool readToEnd(std::string* out, double seconds = 20.0) {
        char buffer[4096];
        while (true) {
            NResult waited = socket_->waitReadable(seconds);
            if (waited != NResultOK) return false;
            uint64_t n = 0;
            NResult result = socket_->read(buffer, sizeof buffer, &n);
            if (result == NResultSocketEmpty) continue;
            if (result != NResultOK) return result == NResultEOF || result == NResultSocketResetByPeer;
            out->append(buffer, n);
        }
    }
    // Reads until the text holds `needle` (true) or the connection ends or the limit passes (false).
    bool readUntil(const std::string& needle, std::string* out, double seconds = 20.0) {
        char buffer[4096];
        while (out->find(needle) == std::string::npos) {
            if (socket_->waitReadable(seconds) != NResultOK) return false;
            uint64_t n = 0;
            NResult result = socket_->read(buffer, sizeof buffer, &n);
            if (result == NResultSocketEmpty) continue;
            if (result != NResultOK) return false;
            out->append(buffer, n);
        }
        return true;
    }
    NSocket* socket() const { return socket_.get(); }

private:
    NRef<NSocket> socket_;
    bool connected_ = false;
};

// curl with the arguments; its verbose trace is in `errors`.
inline peers::CommandResult curl(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"curl", "-s", "-v", "--max-time", "60"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return peers::runCommand(all, std::string(), 90.0);
}

inline int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace servertest
