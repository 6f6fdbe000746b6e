// This OS's classes of the discovery library.
#include "discovery/DiscoveryStartupPlatform.h"
#include "discovery/NNetScannerICMP.h"
#include "discovery/posix/NNetScannerICMPPosix.h"
#include "foundation/NStartup.h"

void nstartupOfferDiscoveryPosix(NStartupCatalog& catalog) {
    // The echo sweep: ping sockets, else raw sockets.
    catalog.offer(NNetScannerICMPPosix::kClass, &nclassFactoryCreate<NNetScannerICMPPosix>,
                  NNetScannerICMP::kClass);
}
