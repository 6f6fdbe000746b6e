// The start-up offer of the connection library (with the libraries it builds on).
#pragma once

class NStartupCatalog;

void nstartupOfferConnection(NStartupCatalog& catalog);
