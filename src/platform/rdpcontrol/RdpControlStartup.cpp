#include "platform/rdpcontrol/RdpControlStartup.h"

#include "foundation/NStartup.h"
#include "platform/rdpcontrol/NRdpControl.h"

void nstartupOfferRdpControl(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundation);
    catalog.offerStep("NRdpControlClasses", &nrdpControlRegisterClasses);
}
