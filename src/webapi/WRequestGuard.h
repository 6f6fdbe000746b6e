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
// Who may ask without a password (`wIsThisUsersConnection`): while the API asks for none, only the user
// this program runs as, found as the owner of the connection's other end (net/NSocketOwner.h); a
// connection whose other end is another user's, or whose owner cannot be told, is refused.
//
// Password checks (`WAuthBudget`): at most `rate` checks a second over all clients together, with a
// reserve of `burst`, as a login prompt allows: neither more source addresses nor more connections buy
// more guesses. A request whose password is to be checked waits for its turn, and the turns go round
// the clients that wait, one each (a client is the user of this machine holding the connection's
// other end, else its address; an IPv6 address counts by its first 64 bits), so a guesser with many
// connections or addresses of this machine only lengthens its own wait, and another client's request
// has its turn at the next check or the one after. At most kWAuthBudgetMaxWaitingPerClient requests
// of one client and kWAuthBudgetMaxWaiting in all wait; more are refused unchecked. The service keeps
// the budget under its own lock; the budget itself is not locked.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "foundation/core/NObject.h"

class NHTTPAsyncServerConnection;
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

// Whether the connection's other end is held by the user this program runs as.
bool wIsThisUsersConnection(NHTTPAsyncServerConnection* connection);
// The client a connection counts as for the password budget: "user <uid>" for a user of this machine,
// else the address ("2001:db8:1:2::/64" for IPv6).
std::string wBudgetClient(NHTTPAsyncServerConnection* connection);

constexpr double kWAuthBudgetRate = 2.0;  // checks per second
constexpr double kWAuthBudgetBurst = 8.0;
constexpr uint64_t kWAuthBudgetMaxWaitingPerClient = 16;
constexpr uint64_t kWAuthBudgetMaxWaiting = 256;

class WAuthBudget {
public:
    // A clock in microseconds (null: the monotonic clock).
    using Clock = int64_t (*)();

    void setClock(Clock clock);
    // Checks a second and the reserve (the budget starts full).
    void setRate(double checksPerSecond, double burst);
    double rate() const { return rate_; }

    // A request of the client whose password is to be checked: its ticket (above 0), or 0 when too
    // many wait already.
    uint64_t enqueue(const std::string& client);
    // The tickets whose turn has come now, in turn order; each takes one check of the budget.
    std::vector<uint64_t> grant();
    // Seconds until the next turn comes (0 when one is due; negative when nobody waits).
    double nextTurnIn();
    // Forgets every waiting ticket (the service stopped).
    void clearWaiting();
    uint64_t waiting() const { return waiting_; }
    // Checks granted since the budget was made.
    uint64_t granted() const { return grantedCount_; }

private:
    int64_t now() const;
    void refill();

    Clock clock_ = nullptr;
    double rate_ = kWAuthBudgetRate;
    double burst_ = kWAuthBudgetBurst;
    double tokens_ = kWAuthBudgetBurst;
    int64_t refilledAt_ = -1;  // microseconds; -1 before the first use
    uint64_t nextTicket_ = 1;
    uint64_t waiting_ = 0;
    uint64_t grantedCount_ = 0;
    std::map<std::string, std::deque<uint64_t>> queues_;
    std::deque<std::string> turns_;  // the clients that wait, in the order of their next turns
};
