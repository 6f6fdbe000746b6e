// The private interface of this OS's blocking name lookups (implemented by
// posix/NSocketAddressResolverPosix.cpp) (getaddrinfo / getnameinfo). They block the calling thread for as
// long as the system's resolver takes; the lookup objects of NSocketAddressResolver.h run them on
// threads of their own.
#pragma once

#include "foundation/core/NObject.h"

class NArray;
class NSocketAddress;
class NString;

class NSocketAddressResolverPosix {
public:
    // Every address of the host (text trimmed of white space; a numeric address gives itself without
    // a lookup), IPv4 and IPv6 in the system's order, each once; null when nothing was found.
    static NRef<NArray> addressesForHost(NString* host);
    // The first of them, or null.
    static NRef<NSocketAddress> addressForHost(NString* host);
    // The name of the address (a reverse lookup that must find a name, NI_NAMEREQD); null when
    // there is none.
    static NRef<NString> hostForAddress(NSocketAddress* address);

    // For tests: a function called on the looking-up thread just before every lookup above, with
    // the host text or the address's text (null removes it). Lets a test hold a lookup back.
    using LookupHook = void (*)(NString* what);
    static void setLookupHookForTesting(LookupHook hook);

private:
    NSocketAddressResolverPosix() = delete;
};
