// What the tunnel server reported about the other side of a peer data path: the inner "peerinfo"
// dictionary of a "peerinfo" message. A value of another class than expected counts as absent;
// addresses are taken only as numeric texts.
//
// Immutable after it is made; usable from any thread.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "net/NSocketAddress.h"

class QDHyperPeerInfo : public NObject {
    N_OBJECT(QDHyperPeerInfo)
public:
    // Null without a dictionary.
    static NRef<QDHyperPeerInfo> peerInfoWithDictionary(NDictionary* dictionary);
    void* cast(const char* token) override;
    NRef<NString> description() override;

    NRef<NString> proto() const { return proto_; }
    // "external_ip" and "internal_ip" as addresses, or null when absent or not numeric.
    NRef<NSocketAddress> externalAddress() const { return externalAddress_; }
    NRef<NSocketAddress> internalAddress() const { return internalAddress_; }
    NRef<NString> machineUid() const { return machineUid_; }
    NRef<NArray> udpProtocols() const { return udpProtocols_; }
    // "hyperversion" split at ".": each part's integer value when there are exactly two parts that read
    // as integers, otherwise both 0.
    int32_t hyperVersionMajor() const { return hyperVersionMajor_; }
    int32_t hyperVersionMinor() const { return hyperVersionMinor_; }
    NRef<NString> clientInfo() const { return clientInfo_; }
    // "crypt_methods": its presence, whatever it holds, is what counts.
    NRef<NArray> cryptMethods() const { return cryptMethods_; }
    // True when "udp_protocols" holds the text.
    bool hasUDPProtocol(const char* name) const;

protected:
    explicit QDHyperPeerInfo(NDictionary* dictionary);
    ~QDHyperPeerInfo() override = default;

private:
    NRef<NString> proto_;
    NRef<NSocketAddress> externalAddress_;
    NRef<NSocketAddress> internalAddress_;
    NRef<NString> machineUid_;
    NRef<NArray> udpProtocols_;
    int32_t hyperVersionMajor_ = 0;
    int32_t hyperVersionMinor_ = 0;
    NRef<NString> clientInfo_;
    NRef<NArray> cryptMethods_;
};
