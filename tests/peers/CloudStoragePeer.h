// A fake cloud file storage for the cloud tests: python3 on 127.0.0.1, speaking both dialects of the
// file API over TLS with a certificate of a test CA made by `openssl`, and a plain control server
// through which the test acts as "the other device" and injects faults.
//
// The TLS server decides the dialect by the request's host: a host that contains "dropbox" gets the
// Dropbox dialect under "/2/files/" (bearer token required except on the long-poll), any other the own
// service's under "<base>/storage/" (the gateway session's "sessionid" cookie required), beside a
// minimal gateway under "<base>/" whose "register" signs a session in. Each dialect keeps a folder of its
// own (paths, contents, a change log behind the cursors; content hashes by the 4 MiB block rule).
//
// Control commands (`control`, JSON bodies; "dialect" is "own" unless given):
//   put {path, data (base64)}, mkdir {path}, delete {path}   the other device's changes
//   get {path} → {exists, tag, data}, list → {entries}      what the cloud holds
//   fault {endpoint, dialect?, times?, action}               the next requests to the endpoint ("*": any)
//       are answered by the action: {"close": true} (no answer), {"http": code, "body"}, {"status": n}
//       (an own-service status), {"hold": name} (wait until released; with "close", then no answer),
//       {"delay": s}, {"extra_entries": [...]} (added to a listing page), {"result": {...}} (merged
//       into a download's result)
//       A connection closed unanswered is retried once by the client when it was a kept-alive one:
//       give such faults "times": 2.
//   clearfaults, backoff {seconds} (the answer to the next long-poll to arrive), expire (every session
//   forgotten), release {name}, held {name} → {held}, waiting → {waiting} (long-polls held until a change),
//   requests → {requests: [{dialect, endpoint, args, host, authorization, cookie, ...}]},
//   config {page_size, longpoll_timeout}
//
// The hosts of both dialects must resolve to 127.0.0.1 for its clients: the tests run in a network
// namespace of their own whose hosts table says so (cloudHostsText).
#pragma once

#include <string>

#include "peers/PeerProcess.h"

namespace peers {

// The own service's host and the gateway path under it.
constexpr char kCloudOwnHost[] = "cloud.quendal.test";
constexpr char kCloudGatewayPath[] = "/gs";

// The hosts table the tests' namespace needs: the own host and the Dropbox service's hosts on 127.0.0.1.
std::string cloudHostsText();

class CloudStoragePeer {
public:
    CloudStoragePeer();
    ~CloudStoragePeer();
    CloudStoragePeer(const CloudStoragePeer&) = delete;
    CloudStoragePeer& operator=(const CloudStoragePeer&) = delete;

    // Makes the certificates and starts the fake on 127.0.0.1:port with the Dropbox dialect's token:
    // true once both servers accept. `failure` gets what went wrong.
    bool start(const std::string& token, int port = 443, std::string* failure = nullptr);
    void stop();
    // The test CA's certificate (PEM), for the client's trust.
    std::string caFile() const { return folder_.file("ca.crt"); }
    // "https://cloud.quendal.test/gs" (with the port when it is not 443).
    std::string gatewayURL() const;
    // Sends a command; the reply's body ("" when the control server could not be reached).
    std::string control(const std::string& command, const std::string& json = "{}");
    std::string log() const { return process_.log(); }

private:
    TempDir folder_;
    PeerProcess process_;
    int port_ = 0;
    int controlPort_ = 0;
};

}  // namespace peers
