// The media-library codecs' offer to the start-up: the loader (a shared instance) and the AAC decoder.
#pragma once

class NStartupCatalog;

void nstartupOfferMediaFoundation(NStartupCatalog& catalog);
