// This test program registers the classes of the cloud library and of the libraries it builds on, as
// the application does. Before anything else it moves into a network namespace of its own whose hosts
// table sends both dialects' hosts to 127.0.0.1, where the fake cloud storage runs: nothing reaches
// another machine, and the machine's own /etc/hosts is never read.
#include <string>

#include "CloudTestSupport.h"
#include "cloud/CloudStartup.h"
#include "foundation/NStartup.h"
#include "netpath/NetNamespaceLinux.h"

namespace {

bool gNetworkReady = false;
std::string gNetworkReason = "not tried";

}  // namespace

void ntestBeforeStartup() {
    gNetworkReady = netpath::enterPrivateNetworkWithHosts(peers::cloudHostsText(), &gNetworkReason);
}

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferCloud);
}

namespace cloudtest {

bool networkReady(std::string* reason) {
    if (!gNetworkReady && reason) *reason = gNetworkReason;
    return gNetworkReady;
}

}  // namespace cloudtest
