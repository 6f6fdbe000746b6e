// What the streams and platform layer offer to the start-up registrations.
#include "foundation/io/FoundationIOStartup.h"
#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartupPlatform.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/io/NCommandLine.h"
#include "foundation/io/NFileManagerRegistry.h"

void nstartupOfferFoundationIO(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundation);
    catalog.offer(NCommandLine::kClass, &nclassFactoryCreate<NCommandLine>);
    nstartupOfferFoundationIOPosix(catalog);
    catalog.offer(NFileManagerRegistry::kClass, &nclassFactoryCreate<NFileManagerRegistry>);
    catalog.offer(NAppSettingsGeneric::kClass, &nclassFactoryCreate<NAppSettingsGeneric>,
                  NAppSettings::kClass);
}
