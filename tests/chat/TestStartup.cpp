// This test program registers the chat library's classes (and those of the libraries below it) and
// runs its tests on the GUI thread of an application object, where the typing timer fires and the
// bridge's queued calls run.
#include "chat/ChatStartup.h"
#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferChat);
    catalog.include(nstartupOfferFoundationQt);
}

bool ntestNeedsQtApplication() {
    return true;
}
