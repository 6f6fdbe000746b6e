// The chat library's offer to the start-up registrations (NStartup.h), with the offers of the
// libraries it builds on.
#pragma once

class NStartupCatalog;

void nstartupOfferChat(NStartupCatalog& catalog);
