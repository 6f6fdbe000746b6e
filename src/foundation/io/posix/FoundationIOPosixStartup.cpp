// This OS's file manager and single-instance check, offered to the start-up registrations.
#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartupPlatform.h"
#include "foundation/io/posix/NFileManagerPosix.h"
#include "foundation/io/posix/NInstanceCheckerPosix.h"

void nstartupOfferFoundationIOPosix(NStartupCatalog& catalog) {
    catalog.offer(NFileManagerPosix::kClass, &nclassFactoryCreate<NFileManagerPosix>, NFileManager::kClass);
    catalog.offer(NInstanceCheckerPosix::kClass, &nclassFactoryCreate<NInstanceCheckerPosix>,
                  NInstanceChecker::kClass);
}
