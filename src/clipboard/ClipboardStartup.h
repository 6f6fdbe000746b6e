// The start-up offer of the clipboard library (with the libraries it builds on): this OS's receiving
// file contract and its runner, the image coders the
// model decodes pictures with, and the foundation's streams and property lists. A program that
// watches the local clipboard also includes the system clipboard's Qt part
// (platform/clipboard/qt/SystemClipboardQtStartup.h).
#pragma once

class NStartupCatalog;

void nstartupOfferClipboard(NStartupCatalog& catalog);
