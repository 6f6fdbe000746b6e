#include "net/posix/NNetIfaceListPosix.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "net/NSocketAddress.h"

namespace {

constexpr const char* kNNetIfaceListPosixTag = "NNetIfaceList";

uint32_t sockaddrLength(const sockaddr* address) {
    if (!address) return 0;
    if (address->sa_family == AF_INET) return sizeof(sockaddr_in);
    if (address->sa_family == AF_INET6) return sizeof(sockaddr_in6);
    return 0;
}

struct Interface {
    std::string name;
    unsigned flags = 0;
    NRef<NMutableArray> addresses = NMutableArray::array();
    NRef<NMutableArray> netmasks = NMutableArray::array();
};

}  // namespace

// ---- NNetIfaceList ----

void* NNetIfaceList::cast(const char* token) {
    N_CAST_AS(NNetIfaceList)
    return NObject::cast(token);
}

NRef<NNetIfaceList> NNetIfaceList::create() {
    return NClassFactory::shared()->createObjectAs<NNetIfaceList>(NNetIfaceList::kClass, 0);
}

// ---- NNetIfaceListPosix ----

NNetIfaceListPosix::NNetIfaceListPosix() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        nlog(kNNetIfaceListPosixTag, this, kNLogLevelWarn,
             "failed to read the interface list with error [%d].", errno);
        return;
    }
    std::vector<Interface> interfaces;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name) continue;
        Interface* found = nullptr;
        for (Interface& interface : interfaces)
            if (interface.name == entry->ifa_name) found = &interface;
        if (!found) {
            interfaces.emplace_back();
            found = &interfaces.back();
            found->name = entry->ifa_name;
        }
        found->flags |= entry->ifa_flags;
        NRef<NSocketAddress> address =
            NSocketAddressPosix::addressWithSockaddr(entry->ifa_addr, sockaddrLength(entry->ifa_addr));
        if (!address) continue;
        NRef<NSocketAddress> mask =
            NSocketAddressPosix::addressWithSockaddr(entry->ifa_netmask, sockaddrLength(entry->ifa_netmask));
        if (!mask) {
            // A point-to-point interface may have none: a full-length mask.
            uint8_t ones[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            mask = address->family() == kNSocketAddressFamilyIPv4
                       ? NSocketAddressPosix::addressWithIPv4(0xFFFFFFFFu)
                       : NSocketAddressPosix::addressWithIPv6Bytes(ones);
        }
        found->addresses->addObject(address.get());
        found->netmasks->addObject(mask.get());
    }
    freeifaddrs(list);

    NRef<NMutableArray> entries = NMutableArray::array();
    for (Interface& interface : interfaces) {
        NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
        NRef<NString> name = NString::stringWithUTF8String(interface.name.c_str());
        if (!name) continue;
        entry->setObjectForKey(name.get(), NSTR("name"));
        entry->setObjectForKey(name.get(), NSTR("friendlyName"));
        // The first IPv4 address stands for the interface (subnet scans work on IPv4), else the first one.
        const uint64_t count = interface.addresses->count();
        uint64_t chosen = count;
        for (uint64_t i = 0; i < count; ++i) {
            if (ncast<NSocketAddress>(interface.addresses->objectAtIndexNoRetain(i))->family() ==
                kNSocketAddressFamilyIPv4) {
                chosen = i;
                break;
            }
        }
        if (chosen == count && count > 0) chosen = 0;
        if (chosen < count) {
            entry->setObjectForKey(interface.addresses->objectAtIndexNoRetain(chosen), NSTR("address"));
            entry->setObjectForKey(interface.netmasks->objectAtIndexNoRetain(chosen), NSTR("netmask"));
        }
        entry->setObjectForKey(interface.addresses.get(), NSTR("addresses"));
        entry->setObjectForKey(interface.netmasks.get(), NSTR("netmasks"));
        entry->setObjectForKey(NNumber::numberWithUnsignedInt(if_nametoindex(interface.name.c_str())).get(),
                               NSTR("index"));
        entry->setObjectForKey(NNumber::numberWithBool((interface.flags & IFF_UP) != 0).get(), NSTR("isUp"));
        entry->setObjectForKey(NNumber::numberWithBool((interface.flags & IFF_LOOPBACK) != 0).get(),
                               NSTR("isLoopback"));
        entries->addObject(entry.get());
    }
    entries_ = NRef<NArray>(entries).detach();
}

NNetIfaceListPosix::~NNetIfaceListPosix() {
    if (entries_) entries_->release();
}

void* NNetIfaceListPosix::cast(const char* token) {
    N_CAST_AS(NNetIfaceListPosix)
    return NNetIfaceList::cast(token);
}

NRef<NArray> NNetIfaceListPosix::entries(int32_t kind) {
    return NRef<NArray>(entries_);
}

NRef<NArray> NNetIfaceListPosix::allAddresses() {
    if (!entries_) return nullptr;
    NRef<NMutableArray> all = NMutableArray::array();
    for (uint64_t i = 0; i < entries_->count(); ++i) {
        NDictionary* entry = ncast<NDictionary>(entries_->objectAtIndexNoRetain(i));
        NRef<NArray> addresses = ncast<NArray>(entry->objectForKey(NSTR("addresses")));
        if (addresses) all->addObjectsFromArray(addresses.get());
    }
    return NRef<NArray>(all);
}
