// The widget kit's offer to the start-up registrations (foundation/NStartup.h): the theme, the open
// and save panels, the style constants and the kit's compiled-in images.
#pragma once

class NStartupCatalog;

void nstartupOfferWidgets(NStartupCatalog& catalog);

// The start-up step that registers the kit's images (resources/resources.qrc) with Qt's resource
// system; until it has run, the ":/images/..." paths find nothing. Runs once.
void qdRegisterWidgetResources();
