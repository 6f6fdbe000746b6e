#include "clipboard/ClipboardStartup.h"

#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"
#include "media/imaging/coders/ImageCodersStartup.h"

void nstartupOfferClipboard(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationIO);
    catalog.include(nstartupOfferImageCoders);
}
