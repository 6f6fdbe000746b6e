// The discovery library's offer to the start-up registrations (NStartup.h), with the offers of the
// libraries it builds on.
#pragma once

class NStartupCatalog;

void nstartupOfferDiscovery(NStartupCatalog& catalog);
