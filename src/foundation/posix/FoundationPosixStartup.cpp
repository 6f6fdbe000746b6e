#include "foundation/NStartup.h"
#include "foundation/NStartupPlatform.h"
#include "foundation/posix/NCPUInfoPosix.h"
#include "foundation/posix/NRandomStreamPosix.h"
#include "foundation/posix/NSocketPollPosix.h"
#include "foundation/posix/NSystemDirectoriesPosix.h"
#include "foundation/posix/NThreadPosix.h"
#include "foundation/posix/NWinSock.h"

void nstartupOfferFoundationPosix(NStartupCatalog& catalog) {
    catalog.offer(NSocketPollPosix::kClass, &NSocketPollPosix::createInstance, NSocketPoll::kClass);
    catalog.offer(NThreadPosix::kClass, &NThreadPosix::createInstance, NThread::kClass);
    catalog.offerStep("NWinSock::startup", &NWinSock::startup);
    catalog.offer(NCPUInfoPosix::kClass, &nclassFactoryCreate<NCPUInfoPosix>, NCPUInfo::kClass);
    catalog.offer(NSystemDirectoriesPosix::kClass, &nclassFactoryCreate<NSystemDirectoriesPosix>,
                  NSystemDirectories::kClass);
    catalog.offer(NRandomStreamPosix::kClass, &nclassFactoryCreate<NRandomStreamPosix>,
                  NRandomStream::kClass);
}
