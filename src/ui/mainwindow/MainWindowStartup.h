// The main window library's offer to the start-up registrations (foundation/NStartup.h).
#pragma once

class NStartupCatalog;

void nstartupOfferMainWindow(NStartupCatalog& catalog);
