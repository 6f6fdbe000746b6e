// This OS's platform classes of the foundation, offered to the start-up registrations (NStartup.h)
// as part of the foundation's own offer.
#pragma once

class NStartupCatalog;

void nstartupOfferFoundationPosix(NStartupCatalog& catalog);
