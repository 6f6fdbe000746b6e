// A fake relay of the cloud gateway's tunnels for the peer data path's tests: python3 on 127.0.0.1 (or
// another local address given to `start`) with one plain TCP entry and one WebSocket entry (python3's
// websockets package), each on a port the system chose. The process is made from the calling thread,
// so it listens in that thread's network namespace.
//
// Each connection that comes in introduces itself with a "clientinfo" request (a property-list message
// frame: a 32-bit little-endian length, then a binary property list). A connection whose request
// names a "targetmachineuid" is a client, any other a server. The relay pairs the first client and the
// first server with the same "token" (the client's target being the server's machine uid), sends each
// a "peerinfo" message that describes the other (its address as the relay saw it, its machine uid,
// versions, UDP protocols and crypt methods) and names the receiver's own address and port as the relay
// saw them, and from then on relays everything between them: message frames, which it records, until
// a "starttunnel" message has passed in that direction, then raw bytes. Further connections of a side
// already paired stay idle until they are closed.
//
// The WebSocket entry checks the route cookie: the upgrade is refused (403) without a
// "VTMTUNNELROUTE" cookie, and a connection whose cookie does not carry the token of its "clientinfo"
// is closed.
//
// The script (a JSON object) changes that behaviour; every key is optional:
//   "refuse_ws": true            refuse every WebSocket upgrade (403)
//   "close_after_clientinfo": true   close each connection right after its "clientinfo"
//   "hold": true                 read "clientinfo" and never answer
//   "bad_message_to": "client"   send that side a dictionary that is no peer message instead of "peerinfo"
//   "close_after_peerinfo": "client"  close that side's connection right after its "peerinfo"
//   "peerinfo": {"client": {...}, "server": {...}}   entries replacing (null: removing) entries of
//                                the inner "peerinfo" dictionary sent to that side
//   "external": {"client": {...}, "server": {...}}   the same for the outer "external_ip"/"external_port"
//   "ping_before_peerinfo": true  over WebSocket, ping each side before its "peerinfo" and record the pong
//   "join_tunnel_answer": true   send the "starttunnel" answer together with the bytes that follow it
//                                (one write, or one WebSocket message), so they arrive in one read
//
// Every event is recorded as one JSON line: {"event": "clientinfo", "kind": "tcp"|"ws", "cookie",
// "peer": [address, port], "info": {...}}, {"event": "ws_request", "cookie"}, {"event": "refused"},
// {"event": "route_mismatch"}, {"event": "paired"}, {"event": "spare", "role", "kind"}, {"event":
// "spare_closed", "role", "kind"},
// {"event": "message", "from": "client"|"server", "message": {...}}, {"event": "tunnel", "from"},
// {"event": "pong", "role"}, {"event": "end", "from", "raw_bytes"}. Data values are {"data": base64}.
#pragma once

#include <string>
#include <vector>

#include "peers/PeerProcess.h"

namespace peers {

class RelayPeer {
public:
    RelayPeer();
    ~RelayPeer();
    RelayPeer(const RelayPeer&) = delete;
    RelayPeer& operator=(const RelayPeer&) = delete;

    // Starts the relay with the script (JSON text), listening on the address (dotted IPv4): true once
    // both entries accept connections.
    bool start(const std::string& script = "{}", const std::string& host = "127.0.0.1");
    int tcpPort() const { return tcpPort_; }
    int webSocketPort() const { return webSocketPort_; }
    // "tcp://<host>:<port>" and "ws://<host>:<port>/tunnel".
    std::string tcpEntry() const;
    std::string webSocketEntry() const;
    // The recorded events so far, one JSON text each.
    std::vector<std::string> records() const;
    std::string log() const;

private:
    TempDir folder_;
    PeerProcess process_;
    std::string recordFile_;
    std::string host_ = "127.0.0.1";
    int tcpPort_ = 0;
    int webSocketPort_ = 0;
};

}  // namespace peers
