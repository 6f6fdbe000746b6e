// The NGL library's offer to the start-up registrations (foundation/NStartup.h), with the offers of
// the libraries it builds on.
#pragma once

class NStartupCatalog;

void nstartupOfferNGL(NStartupCatalog& catalog);
