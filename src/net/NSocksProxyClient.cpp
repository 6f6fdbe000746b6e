#include "net/NSocksProxyClient.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/NLogger.h"
#include "foundation/text/NString.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketStream.h"

namespace {

const char kNSocksProxyClientTag[] = "NSocksProxyClient";
const size_t kMaxField = 255;

}  // namespace

NSocksProxyClient::NSocksProxyClient() = default;
NSocksProxyClient::~NSocksProxyClient() = default;

void* NSocksProxyClient::cast(const char* token) {
    N_CAST_AS(NSocksProxyClient)
    N_CAST_AS(NProxyClient)
    return NObject::cast(token);
}

bool NSocksProxyClient::handlesProxy(NProxyInfo* proxy) {
    return proxy && proxy->isType(kNProxyTypeSOCKS);
}

NResult NSocksProxyClient::resultOfReply(uint8_t reply) {
    switch (reply) {
        case 0:
            return NResultOK;
        case 2:  // not allowed by the proxy's rules
        case 5:  // refused by the host
            return NResultSocketConnectionRefused;
        case 3:  // network unreachable
        case 4:  // host unreachable
            return NResultSocketHostUnreachable;
        case 6:  // TTL expired
            return NResultTimeout;
        case 7:  // command not supported
        case 8:  // address type not supported
            return NResultProxyInvalidResponse;
        default:  // 1 general failure, and codes no version defines
            return NResultFail;
    }
}

NResult NSocksProxyClient::openTunnel(NSocket* socket, NProxyInfo* proxy, NString* host, int32_t port,
                                      double timeout, NRef<NInputStream>* input,
                                      NRef<NOutputStream>* output) {
    if (!socket || !proxy || !host || port < 0 || port > 65535 || !input || !output)
        return NResultInvalidArguments;
    const int64_t deadline = nproxyDeadline(timeout);
    NResult result = negotiate(socket, proxy, deadline);
    if (result == NResultOK) result = connect(socket, host, port, deadline);
    // A proxy that ends the connection in the middle of the exchange gave no valid answer.
    if (result == NResultEOF || result == NResultSocketResetByPeer) result = NResultProxyInvalidResponse;
    // A cancel counts for the exchange it came before or during.
    if (cancelled_.exchange(false)) result = NResultCancelled;
    if (result != NResultOK) {
        nlog(kNSocksProxyClientTag, this, kNLogLevelInfo,
             "tunnel to [%N]:[%d] through [%N] failed with [%d].", host, port, proxy, result.code());
        return result;
    }
    nlog(kNSocksProxyClientTag, this, kNLogLevelDebug, "tunnel to [%N]:[%d] through [%N] open.", host, port,
         proxy);
    *input = NRef<NInputStream>(NSocketInputStream::streamWithSocket(socket));
    *output = NRef<NOutputStream>(NSocketOutputStream::streamWithSocket(socket));
    return NResultOK;
}

void NSocksProxyClient::cancelTunnel() {
    cancelled_ = true;
}

NResult NSocksProxyClient::negotiate(NSocket* socket, NProxyInfo* proxy, int64_t deadline) {
    const bool credentials = proxy->user().get() != nullptr;
    std::vector<uint8_t> greeting = {kSocksVersion, 1, kMethodNone};
    if (credentials) greeting = {kSocksVersion, 2, kMethodNone, kMethodUserPassword};
    NResult result = nproxyWriteAll(socket, greeting.data(), greeting.size(), deadline, &cancelled_);
    uint8_t choice[2] = {};
    if (result == NResultOK) result = nproxyReadExactly(socket, choice, sizeof choice, deadline, &cancelled_);
    if (result == NResultEOF) return NResultProxyInvalidResponse;
    if (result != NResultOK) return result;
    if (choice[0] != kSocksVersion) {
        nlog(kNSocksProxyClientTag, this, kNLogLevelWarn, "not a SOCKS 5 answer: version [%d].", choice[0]);
        return NResultProxyInvalidResponse;
    }
    if (choice[1] == kMethodNoneAcceptable)
        return credentials ? NResultProxyInvalidAuthType : NResultProxyAuthRequired;
    if (choice[1] == kMethodNone) return NResultOK;
    if (choice[1] == kMethodUserPassword && credentials) return authenticate(socket, proxy, deadline);
    nlog(kNSocksProxyClientTag, this, kNLogLevelWarn, "the proxy chose method [%d], which was not offered.",
         choice[1]);
    return NResultProxyInvalidResponse;
}

NResult NSocksProxyClient::authenticate(NSocket* socket, NProxyInfo* proxy, int64_t deadline) {
    const std::string user = nutf8(proxy->user().get());
    const std::string password = nutf8(proxy->password().get());
    if (user.size() > kMaxField || password.size() > kMaxField) return NResultInvalidArguments;
    std::vector<uint8_t> request;
    request.push_back(kUserPasswordVersion);
    request.push_back(static_cast<uint8_t>(user.size()));
    request.insert(request.end(), user.begin(), user.end());
    request.push_back(static_cast<uint8_t>(password.size()));
    request.insert(request.end(), password.begin(), password.end());
    NResult result = nproxyWriteAll(socket, request.data(), request.size(), deadline, &cancelled_);
    std::memset(request.data(), 0, request.size());
    uint8_t status[2] = {};
    if (result == NResultOK) result = nproxyReadExactly(socket, status, sizeof status, deadline, &cancelled_);
    // A proxy may close the connection instead of answering a refusal.
    if (result == NResultEOF || result == NResultSocketResetByPeer) return NResultProxyInvalidCredentials;
    if (result != NResultOK) return result;
    if (status[0] != kUserPasswordVersion && status[0] != kSocksVersion) return NResultProxyInvalidResponse;
    return status[1] == 0 ? NResultOK : NResultProxyInvalidCredentials;
}

NResult NSocksProxyClient::connect(NSocket* socket, NString* host, int32_t port, int64_t deadline) {
    const std::string name = nutf8(host);
    std::vector<uint8_t> request = {kSocksVersion, kCommandConnect, 0};
    NRef<NSocketAddress> address = NSocketAddressPosix::addressWithUTF8String(name.c_str());
    if (address) {
        const bool v4 = address->family() == kNSocketAddressFamilyIPv4;
        request.push_back(v4 ? kAddressIPv4 : kAddressIPv6);
        request.insert(request.end(), address->bytes(), address->bytes() + (v4 ? 4 : 16));
    } else {
        if (name.empty() || name.size() > kMaxField) return NResultInvalidArguments;
        request.push_back(kAddressName);
        request.push_back(static_cast<uint8_t>(name.size()));
        request.insert(request.end(), name.begin(), name.end());
    }
    request.push_back(static_cast<uint8_t>(port >> 8));
    request.push_back(static_cast<uint8_t>(port & 0xff));
    NResult result = nproxyWriteAll(socket, request.data(), request.size(), deadline, &cancelled_);
    uint8_t reply[4] = {};
    if (result == NResultOK) result = nproxyReadExactly(socket, reply, sizeof reply, deadline, &cancelled_);
    if (result == NResultEOF) return NResultProxyInvalidResponse;
    if (result != NResultOK) return result;
    if (reply[0] != kSocksVersion) return NResultProxyInvalidResponse;
    if (reply[1] != 0) {
        nlog(kNSocksProxyClientTag, this, kNLogLevelInfo, "the proxy refused the connection: reply [%d].",
             reply[1]);
        return resultOfReply(reply[1]);
    }
    return readBoundAddress(socket, reply[3], deadline);
}

NResult NSocksProxyClient::readBoundAddress(NSocket* socket, uint8_t type, int64_t deadline) {
    uint8_t length = 0;
    NResult result = NResultOK;
    if (type == kAddressIPv4) {
        length = 4;
    } else if (type == kAddressIPv6) {
        length = 16;
    } else if (type == kAddressName) {
        result = nproxyReadExactly(socket, &length, 1, deadline, &cancelled_);
    } else {
        nlog(kNSocksProxyClientTag, this, kNLogLevelWarn, "unknown address type [%d] in the reply.", type);
        return NResultProxyInvalidResponse;
    }
    uint8_t rest[255 + 2];
    if (result == NResultOK) result = nproxyReadExactly(socket, rest, length + 2u, deadline, &cancelled_);
    if (result == NResultEOF) return NResultProxyInvalidResponse;
    return result;
}
