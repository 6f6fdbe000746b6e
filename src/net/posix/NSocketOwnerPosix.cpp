// The owner of a connection's other end, from the kernel's TCP tables. Each line of /proc/net/tcp and
// tcp6 reads "sl local remote state queues timer retransmits uid timeout inode ...", an endpoint
// written as the address's 32-bit words in hexadecimal as they lie in memory, ":", and the port in
// hexadecimal ("0100007F:1F90" is 127.0.0.1:8080 on this byte order). The thread's own namespace's
// tables are read (thread-self), as the sockets it serves are that namespace's. Entries that carry no
// owner (TIME_WAIT and not yet accepted requests, listed with uid 0) never answer.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NSocketOwner.h"

namespace {

constexpr const char* kNSocketOwnerTables[][2] = {
    {"/proc/thread-self/net/tcp", "/proc/net/tcp"},
    {"/proc/thread-self/net/tcp6", "/proc/net/tcp6"},
};
// The first ten bytes of an IPv4-mapped IPv6 address are 0, the next two 0xFF.
constexpr uint8_t kNSocketOwnerMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

std::string words(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; i += 4) {
        uint32_t word = 0;
        std::memcpy(&word, bytes + i, 4);
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", word);
        text += hex;
    }
    return text;
}

std::string withPort(const std::string& address, int32_t port) {
    char hex[6];
    std::snprintf(hex, sizeof hex, ":%04X", static_cast<unsigned>(port) & 0xffffu);
    return address + hex;
}

// The endpoint as the IPv4 table writes it (empty for an IPv6 address that maps none) and as the
// IPv6 table does (an IPv4 address in its mapped form, as a dual-stack socket holds it).
void tableForms(NSocketEndpoint* endpoint, std::string* v4, std::string* v6) {
    NSocketAddress* address = endpoint->addressNoRetain();
    const uint8_t* bytes = address->bytes();
    uint8_t mapped[16];
    if (address->family() == kNSocketAddressFamilyIPv4) {
        *v4 = withPort(words(bytes, 4), endpoint->port());
        std::memcpy(mapped, kNSocketOwnerMappedPrefix, 12);
        std::memcpy(mapped + 12, bytes, 4);
        *v6 = withPort(words(mapped, 16), endpoint->port());
        return;
    }
    *v6 = withPort(words(bytes, 16), endpoint->port());
    v4->clear();
    if (std::memcmp(bytes, kNSocketOwnerMappedPrefix, 12) == 0)
        *v4 = withPort(words(bytes + 12, 4), endpoint->port());
}

// The uid of the table's line whose local endpoint is `owned` and remote one `other`.
bool findInTable(const char* const paths[2], const std::string& owned, const std::string& other,
                 bool* readable, uint32_t* user) {
    std::ifstream table(paths[0]);
    if (!table) table.open(paths[1]);
    if (!table) return false;
    *readable = true;
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
        // A socket in TIME_WAIT (06) or a request not yet accepted (0C) is listed with uid 0: no owner.
        if (local == owned && remote == other && state != "06" && state != "0C") {
            *user = static_cast<uint32_t>(uid);
            return true;
        }
    }
    return false;
}

}  // namespace

NResult nsocketPeerOwner(NSocketEndpoint* local, NSocketEndpoint* remote, uint32_t* user) {
    if (!local || !remote || !user || !local->addressNoRetain() || !remote->addressNoRetain())
        return NResultInvalidArguments;
    std::string local4, local6, remote4, remote6;
    tableForms(local, &local4, &local6);
    tableForms(remote, &remote4, &remote6);
    bool readable = false;
    // The peer's socket: its local endpoint is our remote one.
    if (!remote4.empty() && !local4.empty() &&
        findInTable(kNSocketOwnerTables[0], remote4, local4, &readable, user))
        return NResultOK;
    if (findInTable(kNSocketOwnerTables[1], remote6, local6, &readable, user)) return NResultOK;
    return readable ? NResultNotFound : NResultNotImplemented;
}

uint32_t nsocketThisUser() {
    return static_cast<uint32_t>(::geteuid());
}
