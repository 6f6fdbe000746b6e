// Wake-on-LAN: the magic packet that wakes a sleeping computer on the local network, and its sending.
//
// Magic packet: six bytes 0xFF, then the MAC address's bytes sixteen times back to back (102 bytes
// for a 6-byte address). The address's length is not checked: whatever bytes it holds are repeated.
//
// Sending: the packet goes by UDP to port 9 of the target, or to the broadcast address
// 255.255.255.255 without one, with broadcasting switched on, ten times, 10 ms apart. The call blocks
// for those 90 ms. Log tag "NWakeOnLAN".
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NData;
class NMutableData;
class NSocketAddress;
class NSocketEndpoint;

class NWakeOnLAN : public NObject {
    N_OBJECT(NWakeOnLAN)
public:
    static constexpr int32_t kPort = 9;
    static constexpr int kSendCount = 10;
    static constexpr double kSendInterval = 0.01;

    static NRef<NWakeOnLAN> create();
    void* cast(const char* token) override;

    // The packet for the MAC address (null without one).
    virtual NRef<NMutableData> magicPacket(NData* mac);
    // Sends the packet for the MAC address to the target's port 9 (null target: the broadcast
    // address): 0 when every send went out, NResultInvalidArguments without a MAC address, or the first
    // failure (no further sends then).
    virtual NResult send(NData* mac, NSocketAddress* target);

    // Where `send` sends to for the target: its address (or 255.255.255.255) and port 9.
    static NRef<NSocketEndpoint> endpointForTarget(NSocketAddress* target);
    // Sends the packet to the endpoint as `send` does.
    NResult sendToEndpoint(NData* mac, NSocketEndpoint* endpoint);

protected:
    NWakeOnLAN() = default;
    ~NWakeOnLAN() override = default;
};
