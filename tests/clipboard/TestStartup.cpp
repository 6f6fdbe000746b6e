// This test program registers the classes of the clipboard library and of the libraries it builds on,
// with the Qt-backed image decoder (JPEG, TIFF) of the media library's Qt part.
#include "clipboard/ClipboardStartup.h"
#include "foundation/NStartup.h"
#include "media/imaging/qt/MediaQtStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferClipboard);
    catalog.include(nstartupOfferMediaQt);
}
