// The checks that keep the local HTTP API to the programs it is meant for, before any request is
// routed.
//
// Where a request may come from (`wCheckRequestSource`):
// - The "Host" field (and the host of an absolute request target) must name this end of the
//   connection: the numeric address the connection arrived on, "localhost" when that address is a
//   loopback one, or, while authentication is on, this computer's own name. A port, when given, must
//   be the port the connection arrived on. Any other name is refused: a web page whose name was made
//   to point at this computer (DNS rebinding) cannot reach the API.
// - An "Origin" field, when present, must be "http://" followed by that same "Host" value: a page of
//   any other site (or the opaque origin "null") is refused. The API never answers with
//   cross-origin permissions, so browsers keep other pages from reading its answers.
//
// Wrong passwords (`WAuthThrottle`): per client address, each wrong password locks that address out
// for a time that doubles with every further wrong password in a row (from `baseDelay` up to
// `maxDelay`); a right password clears the count. Requests with credentials that come while the
// address is locked out are refused without being checked, so parallel connections gain nothing. An
// address whose last wrong password is older than `forgetAfter` starts from zero again. At most
// `kWAuthThrottleMaxClients` addresses are remembered (the one whose lock ended first goes).
// Not locked: the service uses it under its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/core/NObject.h"

class NHTTPRequest;
class NSocketAddress;
class NString;

enum class WRequestSource {
    kAllowed,
    kForeignHost,
    kForeignOrigin,
};

// `machineName` may be null (no name of its own is accepted then).
WRequestSource wCheckRequestSource(NHTTPRequest* request, NSocketAddress* localAddress, int32_t localPort,
                                   bool authenticationOn, NString* machineName);

constexpr uint64_t kWAuthThrottleMaxClients = 4096;

class WAuthThrottle {
public:
    // A clock in microseconds (null: the monotonic clock).
    using Clock = int64_t (*)();

    void setClock(Clock clock) { clock_ = clock; }
    void setDelays(double baseDelay, double maxDelay, double forgetAfter);

    // Seconds the address must still wait before its credentials are checked again (0: none).
    double lockedFor(const std::string& client);
    // A wrong password from the address: answers the seconds it is now locked out for.
    double recordFailure(const std::string& client);
    // A right password from the address.
    void recordSuccess(const std::string& client);
    uint64_t clientCount() const { return clients_.size(); }

private:
    struct Entry {
        int32_t failures = 0;
        int64_t lockedUntil = 0;  // microseconds
        int64_t lastFailure = 0;
    };
    int64_t now() const;

    Clock clock_ = nullptr;
    double baseDelay_ = 0.5;
    double maxDelay_ = 60.0;
    double forgetAfter_ = 900.0;
    std::map<std::string, Entry> clients_;
};
