#include "security/DeviceIdentityStartup.h"

#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"
#include "foundation/text/NString.h"
#include "platform/device/NWinSecurity.h"
#include "security/NDeviceInfoPosix.h"
#include "security/NDeviceUIDPosix.h"

void nstartupOfferDeviceIdentity(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationIO);
    catalog.offer(NDeviceInfoPosix::kClass, &NDeviceInfoPosix::create, NDeviceInfo::kClass);
    catalog.offer(NDeviceUIDPosixGlobal::kClass, &NDeviceUIDPosixGlobal::create, NDeviceUID::kClass);
    catalog.offer(NWTSApiHelper::kClass, &NWTSApiHelper::create);
}
