// The start-up offer of the device information and device identifiers (with the libraries they
// build on).
#pragma once

class NStartupCatalog;

void nstartupOfferDeviceIdentity(NStartupCatalog& catalog);
