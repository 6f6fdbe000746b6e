#include "peerlink/QDHyperPeerInfo.h"

namespace {

NRef<NSocketAddress> numericAddress(NString* text) {
    return text ? NSocketAddressPosix::addressWithString(text) : nullptr;
}

}  // namespace

QDHyperPeerInfo::QDHyperPeerInfo(NDictionary* dictionary)
    : proto_(dictionary->stringForKey(NSTR("proto"))),
      externalAddress_(numericAddress(dictionary->stringForKey(NSTR("external_ip")).get())),
      internalAddress_(numericAddress(dictionary->stringForKey(NSTR("internal_ip")).get())),
      machineUid_(dictionary->stringForKey(NSTR("machineuid"))),
      udpProtocols_(dictionary->arrayForKey(NSTR("udp_protocols"))),
      clientInfo_(dictionary->stringForKey(NSTR("clientinfo"))),
      cryptMethods_(dictionary->arrayForKey(NSTR("crypt_methods"))) {
    NRef<NString> version = dictionary->stringForKey(NSTR("hyperversion"));
    NRef<NArray> parts = version ? version->componentsSeparatedByString(NSTR(".")) : nullptr;
    if (parts && parts->count() == 2) {
        int32_t major = 0;
        int32_t minor = 0;
        NString* first = ncast<NString>(parts->objectAtIndexNoRetain(0));
        NString* second = ncast<NString>(parts->objectAtIndexNoRetain(1));
        if (first && second && first->getIntValue(10, &major) == NResultOK &&
            second->getIntValue(10, &minor) == NResultOK) {
            hyperVersionMajor_ = major;
            hyperVersionMinor_ = minor;
        }
    }
}

NRef<QDHyperPeerInfo> QDHyperPeerInfo::peerInfoWithDictionary(NDictionary* dictionary) {
    if (!dictionary) return nullptr;
    return NRef<QDHyperPeerInfo>::adoptNew(new QDHyperPeerInfo(dictionary));
}

void* QDHyperPeerInfo::cast(const char* token) {
    N_CAST_AS(QDHyperPeerInfo)
    return NObject::cast(token);
}

NRef<NString> QDHyperPeerInfo::description() {
    return NString::stringWithFormat(
        NSTR("<QDHyperPeerInfo machine %N external %N internal %N version %d.%d%s>"), machineUid_.get(),
        externalAddress_.get(), internalAddress_.get(), hyperVersionMajor_, hyperVersionMinor_,
        cryptMethods_ ? " crypt" : "");
}

bool QDHyperPeerInfo::hasUDPProtocol(const char* name) const {
    if (!udpProtocols_) return false;
    for (uint64_t i = 0; i < udpProtocols_->count(); ++i) {
        NString* entry = ncast<NString>(udpProtocols_->objectAtIndexNoRetain(i));
        if (entry && entry->compareCString(name, NStringEncodingUTF8) == 0) return true;
    }
    return false;
}
