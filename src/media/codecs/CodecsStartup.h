// What the software codecs offer to the start-up registrations (foundation/NStartup.h): the OpenH264
// decoder as an "NVideoDecoder", the Opus decoder as an "NAudioDecoder" and the Opus encoder as an
// "NAudioEncoder". Includes the media types' offer.
#pragma once

class NStartupCatalog;

void nstartupOfferMediaCodecs(NStartupCatalog& catalog);
