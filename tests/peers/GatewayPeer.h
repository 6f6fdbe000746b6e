// A fake cloud gateway for the gateway session's tests: python3's http.server on 127.0.0.1 and a
// free port, answering each message with binary property lists made by plistlib.
//
// The script is a JSON object that maps a request path, or else a message name (the last path
// segment, a trailing "/" ignored), to the list of its answers, used in order; the last one repeats.
// An answer is an object with "plist" (the reply dictionary; {"$data": base64} stands for a data
// value), "json" (a JSON reply) or "body" (text, "text/html" unless "type" says otherwise), and
// optionally "http" (the status code, 200 by default), "type" (the "Content-Type"; "" for none),
// "cookies" (a list of "Set-Cookie" values), "headers" (a list of [name, value]), "delay"
// (seconds to wait before answering) and "hold" (true: the answer waits until `release` is called).
// An answer {"poll": true} makes the request a long poll: it waits for the next event the test
// pushes (`pushEvent`, an answer object as above) and is answered with it; a long poll that a newer
// one replaced is closed without an answer, so each event reaches the newest.
// A name without answers gets {"status": 0}.
//
// Every request is recorded, before it is answered, as one JSON line: "method", "path", "headers"
// (a list of [name, value] in the order received), "body_length", "in_flight" (the requests being
// answered at that moment, this one included), "in_flight_queued" (the same without the long polls), "query"
// (each key's list of values) when the path has one, and, for a property-list body, "params" (data values as
// {"data": base64}), for a form body, "form_text" and "form" (each key's list of values).
#pragma once

#include <string>
#include <vector>

#include "peers/PeerProcess.h"

namespace peers {

class GatewayPeer {
public:
    GatewayPeer();
    ~GatewayPeer();
    GatewayPeer(const GatewayPeer&) = delete;
    GatewayPeer& operator=(const GatewayPeer&) = delete;

    // Starts the gateway with the script (JSON text): true once it accepts connections.
    bool start(const std::string& script);
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path) const;
    // The recorded requests so far, one JSON text each.
    std::vector<std::string> requests() const;
    // Lets every held answer go (now and later).
    void release();
    // Queues the next event of the long polls (an answer object, JSON text).
    bool pushEvent(const std::string& answer);
    // The answers to the message `name` (the last path segment) written so far, or that failed
    // because the client had gone; held ones once released.
    int answersSent(const std::string& name) const;
    std::string log() const;

private:
    TempDir folder_;
    PeerProcess process_;
    std::string recordFile_;
    int port_ = 0;
    int events_ = 0;
};

}  // namespace peers
