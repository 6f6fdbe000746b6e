// What the chat library offers to the start-up registrations.
#include "chat/ChatStartup.h"

#include "chat/QDChat.h"
#include "discovery/DiscoveryStartup.h"
#include "foundation/NStartup.h"
#include "security/SecurityStartup.h"

void nstartupOfferChat(NStartupCatalog& catalog) {
    // The chat reaches the hub through the cloud machine list's scanner.
    catalog.include(nstartupOfferDiscovery);
    catalog.include(nstartupOfferSecurity);
    // The process-wide chat, a singleton registered by name only.
    catalog.offer(QDChat::kClass, &nclassFactoryCreate<QDChat>);
}
