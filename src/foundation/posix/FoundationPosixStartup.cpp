#include "foundation/posix/FoundationPosixStartup.h"

#include "foundation/NStartup.h"
#include "foundation/posix/NCPUInfoPosix.h"
#include "foundation/posix/NSystemDirectoriesPosix.h"

void nstartupOfferFoundationPosix(NStartupCatalog& catalog) {
    catalog.offer(NCPUInfoPosix::kClass, &nclassFactoryCreate<NCPUInfoPosix>, NCPUInfo::kClass);
    catalog.offer(NSystemDirectoriesPosix::kClass, &nclassFactoryCreate<NSystemDirectoriesPosix>,
                  NSystemDirectories::kClass);
}
