// A fake cloud chat hub with the gateway in front of it, for the chat's integration tests: python3's
// http.server on 127.0.0.1 and a free port, answering with binary property lists made by plistlib.
//
// It plays the gateway ("register", with hub information that says the hub is active;
// "machinelist" with the scenario's machines; the "machinelistupdate" long poll) and, on the gateway's
// chat service path ("/api/qarvo_chat_service/v1/chat"), a small hub that keeps state: the chats,
// users and own uid of the scenario, and a history per chat. It answers "get-chats" with "set-chats",
// "get-history" with the older messages of the chat (at most "count", from below "from"),
// "get-undelivered" with an empty "iq"; a "message" of the client is stored under new uids (a
// message whose "hash" it holds already keeps its uid) and answered with the "sent" presence;
// "delivered" and "read" presences raise the stored statuses.
//
// The scenario is a JSON object: "selfuid", "users", "chats" (as in "set-chats"), "history" (chatuid
// -> list of message records; "ts" as ISO 8601 text in UTC) and "machines". The test drives the long
// poll with commands, used in order, one per poll answer: {"op": "say", "chatuid", "from", "body",
// "username"} (a new message of another user, stored and pushed as a "chat" answer), {"op":
// "badges", "counters": {...}} (a "badges_update" answer), {"op": "event", "answer": {...}} (that
// answer as it is). `failChatRequests` makes the next chat requests fail with HTTP 500 and an HTML
// page.
//
// Every request is recorded, before it is answered, as one JSON line: "method", "path" and "params"
// (the property-list body; dates as ISO 8601 text, data as {"data": base64}).
#pragma once

#include <string>
#include <vector>

#include "peers/PeerProcess.h"

namespace peers {

class ChatHubPeer {
public:
    ChatHubPeer();
    ~ChatHubPeer();
    ChatHubPeer(const ChatHubPeer&) = delete;
    ChatHubPeer& operator=(const ChatHubPeer&) = delete;

    // Starts the hub with the scenario (JSON text): true once it accepts connections.
    bool start(const std::string& scenario);
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path) const;
    // The recorded requests so far, one JSON text each.
    std::vector<std::string> requests() const;
    // Queues the next command of the long polls (JSON text).
    bool command(const std::string& command);
    // The next `count` chat requests are answered with HTTP 500.
    bool failChatRequests(int count);
    std::string log() const;

private:
    TempDir folder_;
    PeerProcess process_;
    std::string recordFile_;
    int port_ = 0;
    int commands_ = 0;
};

}  // namespace peers
