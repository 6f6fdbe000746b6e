#include "net/NSocketAddressResolverPlatform.h"

#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <string>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "net/NSocketAddress.h"

namespace {

constexpr const char* kNSocketAddressResolverPosixTag = "NSocketAddressResolver";

std::atomic<NSocketAddressResolverPosix::LookupHook> gLookupHook{nullptr};

void runHook(NString* what) {
    NSocketAddressResolverPosix::LookupHook hook = gLookupHook.load();
    if (hook) hook(what);
}

}  // namespace

void NSocketAddressResolverPosix::setLookupHookForTesting(LookupHook hook) {
    gLookupHook.store(hook);
}

NRef<NArray> NSocketAddressResolverPosix::addressesForHost(NString* host) {
    if (!host) return nullptr;
    NRef<NString> name = host->stringByTrimmingWhitespace();
    if (name->length() == 0) return nullptr;
    if (NRef<NSocketAddress> numeric = NSocketAddressPosix::addressWithString(name.get()))
        return NArray::arrayWithObject(numeric.get());
    std::string text;
    if (!name->encodedBytes(NStringEncodingUTF8, &text) || text.empty() ||
        text.size() != std::strlen(text.c_str()))
        return nullptr;

    runHook(name.get());
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address
    addrinfo* list = nullptr;
    int error = getaddrinfo(text.c_str(), nullptr, &hints, &list);
    if (error != 0) {
        nlog(kNSocketAddressResolverPosixTag, nullptr, kNLogLevelInfo,
             "failed to resolve [%N] with error [%d].", name.get(), error);
        return nullptr;
    }
    NRef<NMutableArray> addresses = NMutableArray::array();
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        NRef<NSocketAddress> address =
            NSocketAddressPosix::addressWithSockaddr(entry->ai_addr, entry->ai_addrlen);
        if (address && !addresses->containsObject(address.get())) addresses->addObject(address.get());
    }
    freeaddrinfo(list);
    if (addresses->count() == 0) return nullptr;
    return NRef<NArray>(addresses);
}

NRef<NSocketAddress> NSocketAddressResolverPosix::addressForHost(NString* host) {
    NRef<NArray> addresses = addressesForHost(host);
    if (!addresses) return nullptr;
    return ncast<NSocketAddress>(addresses->firstObject());
}

NRef<NString> NSocketAddressResolverPosix::hostForAddress(NSocketAddress* address) {
    if (!address) return nullptr;
    sockaddr_storage record;
    uint32_t length = address->getSocketAddress(0, false, &record);
    if (length == 0) return nullptr;
    runHook(address->stringValue().get());
    char name[NI_MAXHOST];
    int error = getnameinfo(reinterpret_cast<sockaddr*>(&record), length, name, sizeof(name), nullptr, 0,
                            NI_NAMEREQD);
    if (error != 0) {
        nlog(kNSocketAddressResolverPosixTag, nullptr, kNLogLevelInfo, "no name for [%N] (error [%d]).",
             address, error);
        return nullptr;
    }
    return NString::stringWithUTF8String(name);
}
