#include "foundation/posix/FoundationPosixStartup.h"

#include "foundation/NStartup.h"
#include "foundation/posix/NSystemDirectoriesPosix.h"

void nstartupOfferFoundationPosix(NStartupCatalog& catalog) {
    catalog.offer(NSystemDirectoriesPosix::kClass, &nclassFactoryCreate<NSystemDirectoriesPosix>,
                  NSystemDirectories::kClass);
}
