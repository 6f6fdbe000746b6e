// The streams and platform layer's offer to the start-up registrations (NStartup.h).
#pragma once

class NStartupCatalog;

void nstartupOfferFoundationIO(NStartupCatalog& catalog);
