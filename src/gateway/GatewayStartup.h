// The start-up offer of the gateway library (with the libraries it builds on).
#pragma once

class NStartupCatalog;

void nstartupOfferGateway(NStartupCatalog& catalog);
