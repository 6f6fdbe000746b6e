// The maker of the sockets a connector connects with. A connector given one (NSocketConnector)
// connects the factory's sockets instead of TCP sockets, for example the reliable-UDP sockets of a
// session that asks for that transport.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NSocket;

class NSocketFactory : public virtual MObject {
    N_INTERFACE(NSocketFactory)
public:
    // A new, unconnected socket of the address family (kNSocketAddressFamilyIPv4 or IPv6) that the
    // connector then connects with its blocking connect; null when none can be made.
    virtual NRef<NSocket> createSocket(int32_t family) = 0;
};
