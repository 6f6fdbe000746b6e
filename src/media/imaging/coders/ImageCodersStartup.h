// What the image coders offer to the start-up registrations (foundation/NStartup.h): the PNG decoder
// and the PNG and JPEG encoders, which need no Qt. The media library's Qt part includes it and adds
// its Qt-backed decoder.
#pragma once

class NStartupCatalog;

void nstartupOfferImageCoders(NStartupCatalog& catalog);
