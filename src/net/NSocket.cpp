#include "net/NSocket.h"

#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NSocketPlatform.h"

void* NSocket::cast(const char* token) {
    N_CAST_AS(NSocket)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MRunLoopSourceNative)
    N_CAST_AS(MRunLoopSource)
    return nullptr;
}

NRef<NSocket> NSocket::socketWithFamily(int32_t family, int32_t kind, bool dualStack) {
    return nplatformNewSocket(family, kind, dualStack);
}

NRef<NSocket> NSocket::tcpSocket(int32_t family) {
    return nplatformNewSocket(family, kNSocketKindTCP, false);
}

namespace {

NRef<NSocket> boundSocket(NSocketEndpoint* endpoint, int32_t kind, uint32_t flags) {
    if (!endpoint || !endpoint->hasValidPort()) return nullptr;
    NRef<NSocket> socket = nplatformNewSocket(endpoint->family(), kind, false);
    if (!socket) return nullptr;
    if (socket->bindToEndpoint(endpoint, flags) != NResultOK) {
        socket->close();
        return nullptr;
    }
    return socket;
}

}  // namespace

NRef<NSocket> NSocket::tcpSocketBoundToEndpoint(NSocketEndpoint* endpoint, bool reuseAddress) {
    return boundSocket(endpoint, kNSocketKindTCP, reuseAddress ? uint32_t(kNSocketReuseAddress) : 0u);
}

NRef<NSocket> NSocket::udpSocketBoundToEndpoint(NSocketEndpoint* endpoint, uint32_t flags) {
    return boundSocket(endpoint, kNSocketKindUDP, flags);
}

NRef<NSocketAddress> NSocket::peerAddress() {
    NRef<NSocketEndpoint> endpoint = remoteEndpoint();
    return endpoint ? endpoint->address() : nullptr;
}
