// What the Intel Media SDK codecs offer to the start-up registrations.
#pragma once

#include "foundation/NStartup.h"

// The Intel hardware H.264 decoder, at the front of the "NVideoDecoder" chain.
void nstartupOfferIntelMedia(NStartupCatalog& catalog);
