// The machine's network interfaces, read once when the list is made.
//
// `create` asks the class factory for the platform's implementation of "NNetIfaceList"
// (NNetIfaceListPosix: getifaddrs). Each interface entry is a dictionary:
//   "name"          NString   the system's interface name ("lo", "eth0")
//   "friendlyName"  NString   the name to show (on this OS the same name)
//   "address"       NSocketAddress  the interface's first IPv4 address, else its first IPv6 one
//   "netmask"       NSocketAddress  the mask that goes with "address"
//   "addresses"     NArray of NSocketAddress, every address of the interface in the system's order
//   "netmasks"      NArray of NSocketAddress, the mask of each of them (same order)
//   "index"         NNumber   the interface index
//   "isUp", "isLoopback"  NNumber (bool)
// An interface without addresses has no "address" and "netmask" and empty arrays.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NArray;

class NNetIfaceList : public NObject {
    N_OBJECT(NNetIfaceList)
public:
    void* cast(const char* token) override;

    // A new list of the platform's implementation, read now; null when none is registered.
    static NRef<NNetIfaceList> create();

    // The interface entries (kind 0: every interface, in the system's order); null when the list
    // could not be read.
    virtual NRef<NArray> entries(int32_t kind) = 0;
    // Every address of every interface, in the list's order; empty when there is none, null when
    // the list could not be read.
    virtual NRef<NArray> allAddresses() = 0;

protected:
    NNetIfaceList() = default;
    ~NNetIfaceList() override = default;
};
