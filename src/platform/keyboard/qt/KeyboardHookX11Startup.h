// What the X11 keyboard hook offers to the start-up registrations (foundation/NStartup.h):
// NKeyboardHookX11 under "NKeyboardHook". It includes the foundation's Qt layer.
#pragma once

class NStartupCatalog;

void nstartupOfferKeyboardHookX11(NStartupCatalog& catalog);
