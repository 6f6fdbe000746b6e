// What the update library offers to the start-up registrations.
#pragma once

class NStartupCatalog;

void nstartupOfferUpdate(NStartupCatalog& catalog);
