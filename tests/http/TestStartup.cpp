// This test program registers the HTTP library's classes (and those of the libraries below it).
#include "foundation/NStartup.h"
#include "http/HTTPStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferHTTP);
}
