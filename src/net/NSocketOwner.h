// Which user of this machine holds the other end of a TCP connection made over one of its own
// addresses (loopback, or another address of this machine). Implemented by posix/NSocketOwnerPosix.cpp
// from the system's table of TCP sockets (/proc/net/tcp and /proc/net/tcp6 of the calling thread's
// network namespace): the entry whose local endpoint is the connection's remote one and whose remote
// endpoint is the connection's local one names its owner.
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"

class NSocketEndpoint;

// The user ID owning the socket at `remote` that is connected to `local`: 0 with the ID;
// NResultNotFound when no socket of this machine matches (the peer lives elsewhere, or closed
// already); NResultNotImplemented where the system keeps no such table; NResultInvalidArguments for
// a missing endpoint.
NResult nsocketPeerOwner(NSocketEndpoint* local, NSocketEndpoint* remote, uint32_t* user);
// The user ID this process acts as (its effective one), as the tables name owners.
uint32_t nsocketThisUser();
