// The start-up offer of the server storage and server list library (with the libraries it builds on).
#pragma once

class NStartupCatalog;

void nstartupOfferServers(NStartupCatalog& catalog);
