// The start-up offer of the media types, samples and transforms.
#pragma once

class NStartupCatalog;

// Offers NMediaType (made by name, empty, for message decoding).
void nstartupOfferMediaTypes(NStartupCatalog& catalog);
