// The MAC address of a host on the local network, from the system's ARP table (/proc/net/arp), so
// that a computer reached once can later be woken with a Wake-on-LAN packet.
//
// Table format: one header line, then one line per entry with white-space separated columns
// "IP address", "HW type", "Flags", "HW address", "Mask", "Device". An entry counts only when its
// flags have the "complete" bit (0x2) and its hardware address is six hexadecimal byte pairs
// separated by ':' that are not all zero. Lines that do not have this shape are skipped.
//
// Results of `query`: 0 with the six address bytes; NResultInvalidArguments for a null or non-IPv4
// address (the table lists IPv4 neighbours only); NResultNotFound when the table has no complete
// entry for the address; NResultFail when the table cannot be read. Log tag "NARPQuery".
#pragma once

#include <string>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NData;
class NSocketAddress;
class NString;

constexpr const char* kNARPTablePath = "/proc/net/arp";
constexpr uint32_t kNARPFlagComplete = 0x2;
constexpr int kNARPMacLength = 6;

class NARPQuery : public NObject {
    N_OBJECT(NARPQuery)
public:
    // A query of the system's table.
    static NRef<NARPQuery> create();
    // A query of a table stored elsewhere (tests).
    static NRef<NARPQuery> createWithTablePath(NString* path);
    void* cast(const char* token) override;

    // The MAC address of the host, see above.
    NResult query(NSocketAddress* address, NRef<NData>* mac);

    // The MAC address of `host` (dotted IPv4 text) in the text of a table, see above.
    static NResult macInTable(const std::string& table, const std::string& host, NRef<NData>* mac);

protected:
    NARPQuery() = default;
    ~NARPQuery() override = default;

private:
    NRef<NString> path_;
};
