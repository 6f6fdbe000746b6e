// The start-up offer of the peer data path's library (with the libraries it builds on).
#pragma once

class NStartupCatalog;

void nstartupOfferPeerLink(NStartupCatalog& catalog);
