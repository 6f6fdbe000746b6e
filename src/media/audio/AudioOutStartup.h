// The sound library's offer to the start-up registrations: the audio output and the audio devices over
// the platform's audio stand-in, with the offers of the libraries it builds on.
#pragma once

class NStartupCatalog;

void nstartupOfferMediaAudio(NStartupCatalog& catalog);
