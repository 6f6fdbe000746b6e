// The audio stand-in's offer to the start-up: the step that registers its enumerator class with the
// COM-style class registry.
#pragma once

class NStartupCatalog;

void nstartupOfferPlatformCoreAudio(NStartupCatalog& catalog);
