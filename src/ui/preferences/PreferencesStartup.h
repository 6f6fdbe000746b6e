// The start-up of the application settings windows: the offer of the libraries they build on, and
// the wiring that lets the rest of the program open them (the settings controller's window
// operations, which the tray's "Preferences" and the main window use, and the settings editor's
// "Edit ..." entries of stored-list choices).
#pragma once

class NStartupCatalog;

void nstartupOfferUIPreferences(NStartupCatalog& catalog);
// Makes the settings windows reachable; called once after the start-up registrations, on the
// thread that later runs the GUI.
void qdInstallPreferencesWindows();
