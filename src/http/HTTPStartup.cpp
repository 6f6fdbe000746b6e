// What the HTTP library offers to the start-up registrations.
#include "http/HTTPStartup.h"

#include "foundation/NStartup.h"
#include "http/NHTTPCookie.h"
#include "net/NetStartup.h"

void nstartupOfferHTTP(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferNet);
    // The process-wide cookie jar, a singleton registered by name only.
    catalog.offer(NHTTPCookieManager::kClass, &nclassFactoryCreate<NHTTPCookieManager>);
}
