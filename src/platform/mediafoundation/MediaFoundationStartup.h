// The media library stand-in's offer to the start-up: the step that registers its virtual libraries
// and its AAC decoder class.
#pragma once

class NStartupCatalog;

void nstartupOfferPlatformMediaFoundation(NStartupCatalog& catalog);
