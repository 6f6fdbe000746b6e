// What the updater's Qt window offers to the start-up registrations (the update library's offers
// included).
#pragma once

class NStartupCatalog;

void nstartupOfferUpdateQt(NStartupCatalog& catalog);
