// What the media library's Qt part offers to the start-up registrations (foundation/NStartup.h): the
// platform bitmap and the fonts over Qt. It includes the foundation's Qt layer.
#pragma once

class NStartupCatalog;

void nstartupOfferMediaQt(NStartupCatalog& catalog);
