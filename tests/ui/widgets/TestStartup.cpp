// This test program registers the widget kit's classes (and the foundation's) and runs its start-up
// steps, which put the kit's images into Qt's resource system.
#include "foundation/NStartup.h"
#include "widgets/WidgetsStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferWidgets);
}
