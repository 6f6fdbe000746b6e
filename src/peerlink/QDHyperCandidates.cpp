#include "peerlink/QDHyperCandidates.h"

#include <string>

#include "foundation/core/NLog.h"

namespace {

constexpr char kQDHyperCandidatesTag[] = "QDHyperConn";
constexpr int32_t kQDHyperHighestPort = 65535;

// The decimal port of the text: 1-65535, or -1.
int32_t candidatePort(const std::string& text) {
    if (text.empty() || text.size() > 5) return -1;
    int32_t port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= kQDHyperHighestPort ? port : -1;
}

}  // namespace

NRef<NString> QDHyperCandidates::textWithAddress(const char* scheme, NSocketAddress* address, int32_t port) {
    if (!address) return nullptr;
    NRef<NString> text = address->stringValue();
    return NString::stringWithFormat(NSTR("%s://%N:%d"), scheme, text.get(), port);
}

NRef<NString> QDHyperCandidates::localUDPText(NSocketAddress* address, int32_t port) {
    if (!address) return nullptr;
    NRef<NString> text = address->stringValue();
    return NString::stringWithFormat(NSTR("udp://%N:%d?type=local"), text.get(), port);
}

NRef<NSocketEndpoint> QDHyperCandidates::endpointOfCandidate(NObject* candidate, const char* scheme) {
    NString* text = ncast<NString>(candidate);
    if (!text || !scheme) return nullptr;
    std::string all;
    if (!text->encodedBytes(NStringEncodingUTF8, &all)) return nullptr;
    const std::string prefix = std::string(scheme) + "://";
    if (all.compare(0, prefix.size(), prefix) != 0) return nullptr;
    std::string rest = all.substr(prefix.size());
    // The query, the fragment and a path end the address part.
    const size_t end = rest.find_first_of("?#/");
    if (end != std::string::npos) rest.resize(end);

    std::string host;
    std::string port;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return nullptr;
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
    } else {
        const size_t colon = rest.rfind(':');
        if (colon == std::string::npos) return nullptr;
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    const int32_t portNumber = candidatePort(port);
    NRef<NSocketAddress> address;
    if (host.find('\0') == std::string::npos)
        address = NSocketAddressPosix::addressWithUTF8String(host.c_str());
    if (portNumber < 0 || !address) {
        nlog(kQDHyperCandidatesTag, nullptr, kNLogLevelDebug,
             "skipping candidate %N: no numeric address and port", text);
        return nullptr;
    }
    return NSocketEndpoint::endpointWithAddress(address.get(), portNumber);
}

NRef<NMutableArray> QDHyperCandidates::endpointsWithScheme(NArray* candidates, const char* scheme) {
    NRef<NMutableArray> endpoints = NMutableArray::array();
    if (!candidates) return endpoints;
    for (uint64_t i = 0; i < candidates->count(); ++i) {
        NRef<NObject> candidate = candidates->objectAtIndex(i);
        NRef<NSocketEndpoint> endpoint = endpointOfCandidate(candidate.get(), scheme);
        if (endpoint) endpoints->addObject(endpoint.get());
    }
    return endpoints;
}
