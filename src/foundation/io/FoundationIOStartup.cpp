// What the streams and platform layer offer to the start-up registrations.
#include "foundation/io/FoundationIOStartup.h"
#include "foundation/NStartup.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/io/NCommandLine.h"
#include "foundation/io/NFileManagerRegistry.h"
#include "foundation/io/posix/NFileManagerPosix.h"
#include "foundation/io/posix/NInstanceCheckerPosix.h"

void nstartupOfferFoundationIO(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundation);
    catalog.offer(NCommandLine::kClass, &nclassFactoryCreate<NCommandLine>);
    catalog.offer(NFileManagerPosix::kClass, &nclassFactoryCreate<NFileManagerPosix>, NFileManager::kClass);
    catalog.offer(NFileManagerRegistry::kClass, &nclassFactoryCreate<NFileManagerRegistry>);
    catalog.offer(NAppSettingsGeneric::kClass, &nclassFactoryCreate<NAppSettingsGeneric>,
                  NAppSettings::kClass);
    catalog.offer(NInstanceCheckerPosix::kClass, &nclassFactoryCreate<NInstanceCheckerPosix>,
                  NInstanceChecker::kClass);
}
