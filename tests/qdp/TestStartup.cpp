// This test program registers the QDP library's classes (and those of the libraries below it).
#include "foundation/NStartup.h"
#include "media/imaging/coders/ImageCodersStartup.h"
#include "qdp/QDPStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferQDP);
    catalog.include(nstartupOfferImageCoders);  // the built-in cursor images are PNG
}
