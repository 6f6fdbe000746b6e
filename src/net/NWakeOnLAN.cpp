#include "net/NWakeOnLAN.h"

#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "foundation/thread/NThread.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"

namespace {

constexpr const char* kNWakeOnLANTag = "NWakeOnLAN";
constexpr uint32_t kBroadcastAddress = 0xFFFFFFFFu;  // 255.255.255.255, the same in either byte order

}  // namespace

NRef<NWakeOnLAN> NWakeOnLAN::create() {
    return NRef<NWakeOnLAN>::adoptNew(new NWakeOnLAN());
}

void* NWakeOnLAN::cast(const char* token) {
    N_CAST_AS(NWakeOnLAN)
    return NObject::cast(token);
}

NRef<NMutableData> NWakeOnLAN::magicPacket(NData* mac) {
    if (!mac) return nullptr;
    const uint64_t length = mac->length();
    NRef<NMutableData> packet = NMutableData::dataWithCapacity(6 + 16 * length);
    for (int i = 0; i < 6; ++i) packet->appendByte(0xFF);
    for (int i = 0; i < 16; ++i) packet->appendBytes(mac->bytes(), length);
    return packet;
}

NRef<NSocketEndpoint> NWakeOnLAN::endpointForTarget(NSocketAddress* target) {
    if (target) return NSocketEndpoint::endpointWithAddress(target, kPort);
    return NSocketEndpoint::endpointWithIPv4(kBroadcastAddress, kPort);
}

NResult NWakeOnLAN::send(NData* mac, NSocketAddress* target) {
    return sendToEndpoint(mac, endpointForTarget(target).get());
}

NResult NWakeOnLAN::sendToEndpoint(NData* mac, NSocketEndpoint* endpoint) {
    NRef<NMutableData> packet = magicPacket(mac);
    if (!packet || !endpoint) return NResultInvalidArguments;
    const int32_t family = endpoint->family();
    NRef<NSocketAddress> any =
        family == kNSocketAddressFamilyIPv4 ? NSocketAddress::ipv4Any() : NSocketAddress::ipv6Any();
    NRef<NSocket> socket =
        NSocket::udpSocketBoundToEndpoint(NSocketEndpoint::endpointWithAddress(any.get(), 0).get());
    if (!socket) {
        nlog(kNWakeOnLANTag, this, kNLogLevelWarn, "no socket to send from.");
        return NResultFail;
    }
    // IPv6 has no broadcast; the option matters for IPv4 only.
    if (family == kNSocketAddressFamilyIPv4 && socket->setBroadcast(true) != NResultOK)
        nlog(kNWakeOnLANTag, this, kNLogLevelInfo, "failed to enable broadcast.");
    NResult result = NResultOK;
    for (int i = 0; i < kSendCount && result == NResultOK; ++i) {
        if (i > 0) NThread::sleepForTimeInterval(kSendInterval);
        result = socket->sendTo(packet->bytes(), packet->length(), 0, endpoint);
    }
    if (result != NResultOK)
        nlog(kNWakeOnLANTag, this, kNLogLevelInfo, "sending to [%N] failed with [%d].", endpoint,
             result.code());
    socket->close();
    return result;
}
