// This test program registers the classes of the keyboard library and of the libraries it builds on.
#include "foundation/NStartup.h"
#include "keyboard/KeyboardStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferKeyboard);
}
