#include "ngl/NGLStartup.h"

#include "foundation/NStartup.h"
#include "media/imaging/coders/ImageCodersStartup.h"
#include "media/types/MediaTypesStartup.h"

// The property core creates nothing by name: its classes are made by their creators. It offers the
// media library's portable classes it builds on; the back-end classes (state managers, textures,
// programs, shader creators, whose rows the start-up table already holds) are offered by the
// back-end libraries that build them.
void nstartupOfferNGL(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferMediaTypes);
    catalog.include(nstartupOfferImageCoders);
}
