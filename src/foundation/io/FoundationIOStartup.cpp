// What the streams and platform layer offer to the start-up registrations.
#include "foundation/io/FoundationIOStartup.h"
#include "foundation/NStartup.h"
#include "foundation/io/NCommandLine.h"

void nstartupOfferFoundationIO(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundation);
    catalog.offer(NCommandLine::kClass, &nclassFactoryCreate<NCommandLine>);
}
