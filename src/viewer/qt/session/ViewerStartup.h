// The session viewer's offer to the start-up registrations (foundation/NStartup.h): the Qt viewer as the
// class the Dispatcher makes for a session ("QDSessionViewer"), with the remote-screen renderer whose
// views it shows. The program's executable includes it; the application library does not link the viewer.
#pragma once

class NStartupCatalog;

void nstartupOfferViewer(NStartupCatalog& catalog);
