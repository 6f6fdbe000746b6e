// The private interface through which the loader reaches this OS's library loader (implemented in
// posix/NMFLibrariesPosix.cpp).
#pragma once

#include "foundation/core/NObject.h"

// The library of that name, loaded; null when it cannot be loaded.
NRef<NObject> nmfLoadLibrary(const char* name);
// The address of the entry point in the library, or null.
void* nmfLibrarySymbol(NObject* library, const char* name);
