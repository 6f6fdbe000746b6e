#include "cloud/CloudStartup.h"

#include "cloud/NCloudFileStorageDropbox.h"
#include "foundation/NStartup.h"
#include "gateway/GatewayStartup.h"

void nstartupOfferCloud(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferGateway);
    // The one cloud file storage, found by its interface's name and asked for its type.
    catalog.offer(NCloudFileStorageDropbox::kClass, &NCloudFileStorageDropbox::create,
                  NCloudFileStorage::kClass);
}
