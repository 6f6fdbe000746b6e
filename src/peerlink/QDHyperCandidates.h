// Candidates: the texts by which a side of a peer data path tells the other where it may be reached,
// "scheme://address:port", optionally followed by a query ("udp://192.0.2.7:41000?type=local"). The
// address is written in its text form (an IPv6 address without brackets, as the peers write it) and
// the port in decimal.
//
// Reading takes numeric addresses only: a candidate comes from the other side, and a host name in it
// would have this side look it up, blocking the peer data path's loop, at an address of the other
// side's choosing. A candidate with a name, no port, a port outside 1-65535 or any other form is
// skipped. IPv6 addresses are taken with or without brackets ("udp://[fd00::5]:4000",
// "udp://fd00::5:4000": without brackets the last ":" starts the port).
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"

class QDHyperCandidates {
public:
    // "scheme://address:port".
    static NRef<NString> textWithAddress(const char* scheme, NSocketAddress* address, int32_t port);
    // "udp://address:port?type=local": a local address with the UDP discovery socket's port.
    static NRef<NString> localUDPText(NSocketAddress* address, int32_t port);
    // The endpoint of a candidate whose scheme is `scheme` (compared exactly), or null (another
    // scheme, or a candidate that does not read; see above).
    static NRef<NSocketEndpoint> endpointOfCandidate(NObject* candidate, const char* scheme);
    // The endpoints of the candidates of that scheme, in the candidates' order; the others skipped.
    static NRef<NMutableArray> endpointsWithScheme(NArray* candidates, const char* scheme);
};
