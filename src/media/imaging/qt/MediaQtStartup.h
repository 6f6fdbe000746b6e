// What the media library's Qt part offers to the start-up registrations (foundation/NStartup.h): the
// platform bitmap with its drawing backend, the fonts and the Qt-backed image decoder. It includes the
// foundation's Qt layer and the image coders.
#pragma once

class NStartupCatalog;

void nstartupOfferMediaQt(NStartupCatalog& catalog);
