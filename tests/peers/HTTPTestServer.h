// A scripted HTTP/1.1 server (python3 http.server, TLS through python's ssl module) for the HTTP
// client tests and benchmark, on 127.0.0.1 and a free port. It counts the connections that sent a request.
//
// Routes (query parameters in brackets): /len [n] n bytes with "Content-Length"; /echo the request as
// JSON (method, target, body, headers); /chunked [n, te, gzip, ce, step, nolast, trailer]; /coded [n, ce,
// cut] a gzip or deflate body, cut in half with "cut"; /bomb [n] n zero bytes gzipped; /eof [n] a body
// ended by closing; /short [n] a body 10 bytes shorter than its "Content-Length"; /nocontent 204; /interim a
// 100 and a 103 before a 200; /badlength [v]; /bulk [n] n zero bytes, fast; /connection [v] the "Connection"
// value; /then-close answers, then closes; /http10 an HTTP/1.0 answer; /redirect [code, to]; /chain [n] n
// redirects in a row; /setcookie; /basic a Basic 401; /digest a Digest-protected page (user "Mufasa",
// password "Circle Of Life"); /slow a body that never ends.
#pragma once

#include <string>

#include "peers/PeerProcess.h"

namespace peers {

class HTTPTestServer {
public:
    HTTPTestServer();
    ~HTTPTestServer();
    HTTPTestServer(const HTTPTestServer&) = delete;
    HTTPTestServer& operator=(const HTTPTestServer&) = delete;

    // Starts plain HTTP, or HTTPS with the PEM certificate (chain) and key: true once it accepts.
    bool start(const std::string& certificate = std::string(), const std::string& key = std::string());
    int port() const { return port_; }
    // The server's process (the benchmarks watch its processor time).
    pid_t pid() const { return process_.pid(); }
    // Connections that sent at least one request so far.
    int connections() const;
    std::string log() const;

private:
    TempDir folder_;
    PeerProcess process_;
    std::string countFile_;
    int port_ = 0;
};

}  // namespace peers
