// This OS's classes of the discovery library.
#include "discovery/DiscoveryStartupPlatform.h"
#include "discovery/NBonjourServer.h"
#include "discovery/NNetScannerICMP.h"
#include "discovery/posix/NBonjourServerAvahi.h"
#include "discovery/posix/NNetScannerICMPPosix.h"
#include "foundation/NStartup.h"

void nstartupOfferDiscoveryPosix(NStartupCatalog& catalog) {
    // DNS-SD through the Avahi daemon.
    catalog.offer(NBonjourServerAvahi::kClass, &nclassFactoryCreate<NBonjourServerAvahi>,
                  NBonjourServer::kClass);
    // The echo sweep: ping sockets, else raw sockets.
    catalog.offer(NNetScannerICMPPosix::kClass, &nclassFactoryCreate<NNetScannerICMPPosix>,
                  NNetScannerICMP::kClass);
}
