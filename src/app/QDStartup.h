// The program's life: the process environment, the start-up in its fixed order, the hand-over to a
// running instance, and the shutdown. main.cpp calls these; the steps are separate functions so
// that tests can run the ones that need no application object.
//
// Exit codes: -1 when the keychain cannot be opened; 0 after a hand-over to a running instance or
// when the start ended for the machine-wide settings folder; otherwise the event loop's result.
//
// GUI thread (the process's first thread) only. Log tag "MAIN".
#pragma once

#include <string>
#include <vector>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NAppSettings;
class NArray;
class NData;
class NKeychain;
class NStartupCatalog;
class NString;

// The classes of the application library, for the start-up registrations.
void nstartupOfferApp(NStartupCatalog& catalog);

// Before anything else: the variables Qt and the web engine read at their start, each only when
// unset. The web engine keeps its sandbox unless the process runs as root, under CI ($CI set) or the
// user asks for it ($QUENDAL_WEBENGINE_NO_SANDBOX=1).
void qdPrepareProcessEnvironment();

// The whole program after the registrations: the start-up, the event loop, the shutdown and the
// factory's cleaning. Answers the exit code.
int qdRunProgram(int argc, char** argv);

// ---- single steps ----
// The update-feed address of the last "--appcast=<address>" argument (the character after
// "--appcast" is skipped unseen), or null; an empty address counts as none.
NRef<NString> qdAppcastURLFromArguments(NArray* arguments);
// Applies "--gl:auto", "--gl:desktop", "--gl:angle", "--disable-context" and "--enable-context" to
// the settings (each change written at once), then sets the stored OpenGL choice as Qt's attribute;
// the desktop choice also keeps the render view on the display's GL where that is a software
// rasteriser.
// False when a change could not be written (the start goes on with the choice in memory).
bool qdApplyOpenGLSwitches(NArray* arguments, NAppSettings* settings, bool adaptersWantGLES);
// The 16-byte key of keychain items written by older versions: the MD5 digest of the device
// identifier; without one, random bytes (such items then stay unreadable).
NRef<NData> qdLegacyKeychainKey();
// A random key in the legacy key's place, for a keychain made now (it can hold no legacy items).
NRef<NData> qdUnusedLegacyKeychainKey();
// Writes the keychain's legacy-encoded items again in the current encoding (once the master key is
// installed), so later starts no longer need the legacy key for them.
NResult qdRekeyLegacyKeychainItems(NKeychain* keychain);
// Appends the logger's kept lines to a crash report.
void qdAppendLogToReport(std::string* report);
