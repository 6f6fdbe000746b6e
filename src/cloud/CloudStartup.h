// The start-up offer of the cloud library (with the libraries it builds on).
#pragma once

class NStartupCatalog;

void nstartupOfferCloud(NStartupCatalog& catalog);
