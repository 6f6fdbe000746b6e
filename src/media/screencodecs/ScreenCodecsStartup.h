// The start-up offer of the screen codecs.
#pragma once

class NStartupCatalog;

// Offers QDPNVSDecoder under "QDPDecoder", with the media types' offers.
void nstartupOfferScreenCodecs(NStartupCatalog& catalog);
