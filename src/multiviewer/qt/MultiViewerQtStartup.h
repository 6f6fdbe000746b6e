// The multi-viewer window's start-up offers: the window controller class ("QDQtMultiViewer", made by
// the multi-viewer controller through the class factory), the launcher the Dispatcher opens a
// multi-viewer with ("QDMultiViewerQtLauncher" as "QDMultiViewerLauncher") and the render back ends
// its view draws with.
#pragma once

class NStartupCatalog;

void nstartupOfferMultiViewerQt(NStartupCatalog& catalog);
