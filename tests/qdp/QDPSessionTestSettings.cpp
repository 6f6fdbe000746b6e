#include "QDPSessionTestSettings.h"

#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "settings/QDPSettings.h"

NRef<RFBServerSettings> sessionTestComputer(int64_t port, bool tcp, bool storedLogin, const char* password) {
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeQDP, NSTR("Office"), NSTR("127.0.0.1"), nullptr);
    QDPSettings* qdp = ncast<QDPSettings>(settings.get());
    if (!qdp) return nullptr;
    qdp->setPort(port);
    (void)qdp->setObjectForKey(kRFBAgentUseAgentNone, kRFBKeyAgentUseAgentKind);
    (void)qdp->setObjectForKey(tcp ? kRFBQDPProtocolTCP : kRFBQDPProtocolUDP, kQDPKeyProtocol);
    (void)qdp->setBoolForKey(false, kQDPKeyEnableSound);  // no SOUND channel unless a test turns it on
    if (storedLogin) {
        (void)qdp->setObjectForKey(NNumber::numberWithInt(kQDPAuthSystemLogon).get(), kQDPKeyAuthType);
        (void)qdp->setObjectForKey(NSTR("alice"), kQDPKeyUsername);
        (void)qdp->setObjectForKey(NString::stringWithUTF8String(password).get(), kQDPKeyPassword);
    }
    return settings;
}

bool sessionTestNeedsStoreAuth(RFBServerSettings* settings) {
    QDPSettings* qdp = ncast<QDPSettings>(settings);
    return qdp && qdp->needStoreAuth();
}

bool sessionTestKeychainGetsPassword(RFBServerSettings* settings) {
    QDPSettings* qdp = ncast<QDPSettings>(settings);
    if (!qdp) return false;
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    qdp->addSecretsToKeychainItem(item.get());
    return item->objectForKey(kQDPItemPassword) != nullptr;
}
