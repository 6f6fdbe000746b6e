// What the Qt part of the system clipboard stand-in offers to the start-up registrations
// (foundation/NStartup.h): NSystemClipboardQt under "NSystemClipboard" and NOleClipboardQt under
// "NOleClipboard". It includes the foundation's Qt layer.
#pragma once

class NStartupCatalog;

void nstartupOfferSystemClipboardQt(NStartupCatalog& catalog);
