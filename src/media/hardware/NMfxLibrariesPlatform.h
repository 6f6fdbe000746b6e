// The private interface through which the Intel codecs reach this OS's library loader (implemented in
// posix/NMfxLibrariesPosix.cpp).
#pragma once

#include "foundation/core/NObject.h"

// The library of that name, loaded; null when it cannot be loaded. A name registered as a virtual
// library loads that; otherwise a platform module name ("*.dll") never loads, and any other name only
// as a bare file name from the system's own library folders.
NRef<NObject> nmfxLoadLibrary(const char* name);
// The address of the entry point in the library, or null.
void* nmfxLibrarySymbol(NObject* library, const char* name);
