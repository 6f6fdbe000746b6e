#include "clipboard/ClipboardStartup.h"

#include "clipboard/QDFileContractPosix.h"
#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"
#include "media/imaging/coders/ImageCodersStartup.h"

void nstartupOfferClipboard(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationIO);
    catalog.include(nstartupOfferImageCoders);
    catalog.offer(QDFileContractRunnerPosix::kClass, &nclassFactoryCreate<QDFileContractRunnerPosix>,
                  QDFileContractRunner::kClass);
    catalog.offer(QDFileContractPosix::kClass, &nclassFactoryCreate<QDFileContractPosix>,
                  QDFileContract::kClass);
}
