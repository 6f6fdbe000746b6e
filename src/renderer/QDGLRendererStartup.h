// The remote-screen renderer's offer to the start-up registrations (foundation/NStartup.h): the renderer
// holder as the implementation of "MQDPRenderer" and its two shader creators, with the render core's offer.
#pragma once

class NStartupCatalog;

void nstartupOfferRenderer(NStartupCatalog& catalog);
