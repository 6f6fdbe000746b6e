// This OS's networking classes, offered to the start-up registrations.
#include "foundation/NStartup.h"
#include "net/NetStartupPlatform.h"
#include "net/posix/NNetIfaceListPosix.h"
#include "net/posix/NNetworkReachabilityPosix.h"
#include "net/posix/NProxySettingsPosix.h"
#include "net/posix/NSSLSystemTrustPosix.h"

void nstartupOfferNetPosix(NStartupCatalog& catalog) {
    catalog.offer(NNetIfaceListPosix::kClass, &nclassFactoryCreate<NNetIfaceListPosix>,
                  NNetIfaceList::kClass);
    catalog.offer(NNetworkReachabilityPosix::kClass, &nclassFactoryCreate<NNetworkReachabilityPosix>,
                  NNetworkReachability::kClass);
    catalog.offer(NSSLSystemTrustPosix::kClass, &nclassFactoryCreate<NSSLSystemTrustPosix>,
                  NSSLSystemTrust::kClass);
    catalog.offer(NProxySettingsPosix::kClass, &nclassFactoryCreate<NProxySettingsPosix>,
                  NProxySettings::kClass);
}
