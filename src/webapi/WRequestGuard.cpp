#include "webapi/WRequestGuard.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NClock.h"
#include "foundation/text/NString.h"
#include "http/NHTTPAsyncServer.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPRequest.h"
#include "net/NSocketAddress.h"
#include "net/NSocketOwner.h"

namespace {

constexpr int64_t kWRequestGuardMicroseconds = 1000000;

std::string lowerASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Splits "name", "name:port", "[v6]" or "[v6]:port"; false for anything else. `port` is -1 when
// none is given.
bool splitHostValue(const std::string& value, std::string* host, int32_t* port) {
    std::string rest;
    if (!value.empty() && value[0] == '[') {
        const size_t close = value.find(']');
        if (close == std::string::npos) return false;
        *host = value.substr(1, close - 1);
        rest = value.substr(close + 1);
    } else {
        const size_t colon = value.find(':');
        if (colon != std::string::npos && value.find(':', colon + 1) != std::string::npos) return false;
        *host = value.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : value.substr(colon);
    }
    if (host->empty()) return false;
    *port = -1;
    if (rest.empty()) return true;
    if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
    int32_t number = 0;
    for (size_t i = 1; i < rest.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
        number = number * 10 + (rest[i] - '0');
    }
    if (number > 65535) return false;
    *port = number;
    return true;
}

bool isOwnName(const std::string& host, NSocketAddress* localAddress, bool authenticationOn,
               NString* machineName) {
    std::string name = lowerASCII(host);
    if (name.size() > 1 && name.back() == '.') name.pop_back();
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    NRef<NString> text = NString::stringWithUTF8String(name.c_str());
    if (NRef<NSocketAddress> numeric = text ? NSocketAddressPosix::addressWithString(text.get()) : nullptr)
        return localAddress && numeric->isEqual(localAddress);
    if (name == "localhost") return localAddress && localAddress->isLoopback();
    if (!authenticationOn || !machineName) return false;
    const std::string own = lowerASCII(nutf8(machineName));
    if (own.empty()) return false;
    return name == own || name == own.substr(0, own.find('.'));
}

bool isAcceptedHostValue(const std::string& value, NSocketAddress* localAddress, int32_t localPort,
                         bool authenticationOn, NString* machineName) {
    std::string host;
    int32_t port = -1;
    if (!splitHostValue(value, &host, &port)) return false;
    if (port >= 0 && port != localPort) return false;
    return isOwnName(host, localAddress, authenticationOn, machineName);
}

}  // namespace

WRequestSource wCheckRequestSource(NHTTPRequest* request, NSocketAddress* localAddress, int32_t localPort,
                                   bool authenticationOn, NString* machineName) {
    if (!request) return WRequestSource::kForeignHost;
    NRef<NHTTPHeader> header = request->header();
    NRef<NMutableArray> hosts = header ? header->valuesForField(NSTR("Host")) : nullptr;
    // Exactly one "Host" field (HTTP/1.1 asks for it; two are a sign of smuggling).
    if (!hosts || hosts->count() != 1) return WRequestSource::kForeignHost;
    const std::string hostValue = nutf8(ncast<NString>(hosts->objectAtIndexNoRetain(0)));
    if (!isAcceptedHostValue(hostValue, localAddress, localPort, authenticationOn, machineName))
        return WRequestSource::kForeignHost;
    // An absolute request target names its own host: it must be this one too.
    NRef<NURL> url = request->URL();
    NRef<NString> urlHost = url ? url->host() : nullptr;
    if (urlHost && !isOwnName(nutf8(urlHost.get()), localAddress, authenticationOn, machineName))
        return WRequestSource::kForeignHost;

    NRef<NMutableArray> origins = header->valuesForField(NSTR("Origin"));
    if (!origins || origins->count() == 0) return WRequestSource::kAllowed;
    if (origins->count() != 1) return WRequestSource::kForeignOrigin;
    const std::string origin = lowerASCII(nutf8(ncast<NString>(origins->objectAtIndexNoRetain(0))));
    if (origin != "http://" + lowerASCII(hostValue)) return WRequestSource::kForeignOrigin;
    return WRequestSource::kAllowed;
}

// ---- who may ask ----

bool wIsThisUsersConnection(NHTTPAsyncServerConnection* connection) {
    uint32_t user = 0;
    return connection && connection->peerOwner(&user) == NResultOK && user == nsocketThisUser();
}

std::string wBudgetClient(NHTTPAsyncServerConnection* connection) {
    uint32_t user = 0;
    if (!connection) return "?";
    if (connection->peerOwner(&user) == NResultOK) return "user " + std::to_string(user);
    NRef<NSocketAddress> peer = connection->peerAddress();
    if (!peer) return "?";
    if (peer->family() != kNSocketAddressFamilyIPv6) return nutf8(peer->stringValue().get());
    // An IPv6 client may hold a whole /64: it counts as one.
    uint8_t prefix[16] = {};
    std::copy(peer->bytes(), peer->bytes() + 8, prefix);
    NRef<NSocketAddress> network = NSocketAddressPosix::addressWithIPv6Bytes(prefix);
    return network ? nutf8(network->stringValue().get()) + "/64" : "?";
}

// ---- the password budget ----

void WAuthBudget::setClock(Clock clock) {
    clock_ = clock;
    refilledAt_ = -1;
}

void WAuthBudget::setRate(double checksPerSecond, double burst) {
    rate_ = checksPerSecond > 0 ? checksPerSecond : kWAuthBudgetRate;
    burst_ = burst >= 1 ? burst : 1;
    tokens_ = burst_;
    refilledAt_ = -1;
}

int64_t WAuthBudget::now() const {
    return clock_ ? clock_() : NClock::monotonicMicroseconds();
}

void WAuthBudget::refill() {
    const int64_t at = now();
    if (refilledAt_ >= 0 && at > refilledAt_)
        tokens_ = std::min(burst_, tokens_ + rate_ * double(at - refilledAt_) / kWRequestGuardMicroseconds);
    if (refilledAt_ < 0 || at > refilledAt_) refilledAt_ = at;
}

uint64_t WAuthBudget::enqueue(const std::string& client) {
    if (waiting_ >= kWAuthBudgetMaxWaiting) return 0;
    std::deque<uint64_t>& queue = queues_[client];
    if (queue.size() >= kWAuthBudgetMaxWaitingPerClient) return 0;
    if (queue.empty()) turns_.push_back(client);
    const uint64_t ticket = nextTicket_++;
    queue.push_back(ticket);
    ++waiting_;
    return ticket;
}

std::vector<uint64_t> WAuthBudget::grant() {
    refill();
    std::vector<uint64_t> granted;
    while (tokens_ >= 1 && !turns_.empty()) {
        const std::string client = turns_.front();
        turns_.pop_front();
        auto found = queues_.find(client);
        if (found == queues_.end() || found->second.empty()) continue;
        granted.push_back(found->second.front());
        found->second.pop_front();
        --waiting_;
        tokens_ -= 1;
        ++grantedCount_;
        // The client's next request waits for the others' turns.
        if (found->second.empty())
            queues_.erase(found);
        else
            turns_.push_back(client);
    }
    return granted;
}

double WAuthBudget::nextTurnIn() {
    if (waiting_ == 0) return -1;
    refill();
    if (tokens_ >= 1) return 0;
    return (1 - tokens_) / rate_;
}

void WAuthBudget::clearWaiting() {
    queues_.clear();
    turns_.clear();
    waiting_ = 0;
}
