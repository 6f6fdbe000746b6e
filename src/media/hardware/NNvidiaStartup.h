// What the NVIDIA hardware decoding offers to the start-up registrations (foundation/NStartup.h): the
// CUVID manager by its class name (the decoders' shared singleton) and the NVIDIA H.264 decoder as an
// "NVideoDecoder". Includes the media types' offer.
#pragma once

class NStartupCatalog;

void nstartupOfferMediaHardwareNvidia(NStartupCatalog& catalog);
