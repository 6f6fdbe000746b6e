#include "rfb/RFBStartup.h"

#include "foundation/NStartup.h"
#include "security/SecurityStartup.h"

// The wire and the frame buffer register no classes of their own; they need the cryptography's.
void nstartupOfferRFB(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferSecurity);
}
