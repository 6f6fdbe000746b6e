#include "platform/direct3d/qt/Direct3D11QtStartup.h"

#include "foundation/NStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"

void nstartupOfferPlatformDirect3D11Qt(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundation);
    catalog.offerStep("NDirect3D11Libraries", &nd3d11Register);
}
