// The start-up offer of the local HTTP API's library: the service under "WDispatcher", with the
// offers of the libraries it builds on.
#pragma once

class NStartupCatalog;

void nstartupOfferWebAPI(NStartupCatalog& catalog);
