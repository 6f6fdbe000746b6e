// This test program registers the main window library's classes (and the foundation's).
#include "foundation/NStartup.h"
#include "ui/mainwindow/MainWindowStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferMainWindow);
}
