// Start-up's steps that tie the program into the desktop: the program's URL schemes for the web
// engine, the application font, and the master-password gate before the session component starts.
//
// GUI thread (the process's first thread) only.
#pragma once

#include <QString>
#include <functional>

class QDMasterPasswordController;

// The schemes the program's web pages use ("quendal", "corvendconnect"). Qt's web engine takes scheme
// registrations only before the application object exists, so start-up calls this right before
// making it; a later call does nothing and answers false.
bool qdRegisterWebEngineSchemes();

// The family of the desktop's general font (Qt's platform theme), or the fallback "DejaVu Sans" when
// the desktop names none. Needs the application object.
QString qdApplicationFontFamily();
// The application font with that family (size and style kept).
void qdApplyApplicationFont();

// With a master password set: shows its requester, which runs `start` once the password was entered
// or reset (closing it otherwise quits); without one: runs `start` now. Answers whether the
// requester was shown. Later hand-overs and activations go through `qdStartupGateHolds`. The gate is
// the shared master-password controller unless one is given.
bool qdRunStartupGate(std::function<void()> start, QDMasterPasswordController* gate = nullptr);
// True (and the requester shown again) while the program is locked by its master password.
bool qdStartupGateHolds(QDMasterPasswordController* gate = nullptr);
