// The default application settings: every preference the program reads gets its value here when the
// settings file has none, so the rest of the program reads keys without defaults of its own. Runs at
// every start on the GUI thread, after the settings are loaded.
#pragma once

#include "foundation/core/NResult.h"

class NAppSettings;

// Stores each missing default in its type, repairs "syncMethod" and "appcastChannel" when their text
// is not one of the known ones, moves the old cloud sync switch to "syncMethod", drops an obsolete
// key, and asks for the file to be written once, beside the caller (NAppSettings::synchronizeLater:
// a start does not wait for the disk for its defaults). Present keys keep their values, whatever
// their type. The result is 0 (null settings: the shared ones; none at all: NResultFail).
NResult qdRegisterDefaultAppSettings(NAppSettings* settings = nullptr);
