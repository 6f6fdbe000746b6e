// What the keyboard library's Qt side offers to the start-up registrations: the keyboard library,
// the X11 keyboard hook, and QDEventsHelperQt under "QDEventsHelper".
//
// The application installs the hook with `qdkeyboardInstallHook` once its QGuiApplication exists:
// from then on the keyboard manager's native event filter sees every key event of the display.
#pragma once

class NStartupCatalog;

void nstartupOfferKeyboardQt(NStartupCatalog& catalog);

// Installs the keyboard manager's hook on the running QCoreApplication::instance(); false without a
// keyboard manager or when the platform has no hook (not an X11 session).
bool qdkeyboardInstallHook();
