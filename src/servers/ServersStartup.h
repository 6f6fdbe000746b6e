// The start-up offer of the server storage library (with the libraries it builds on).
#pragma once

class NStartupCatalog;

void nstartupOfferServers(NStartupCatalog& catalog);
