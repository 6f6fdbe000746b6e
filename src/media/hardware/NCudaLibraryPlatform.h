// The private interface through which the NVIDIA loaders reach this OS's library loader (implemented
// in posix/NCudaLibrariesPosix.cpp).
#pragma once

#include "foundation/core/NObject.h"

// The library of that name, loaded; null when it cannot be loaded.
NRef<NObject> ncudaLoadLibrary(const char* name);
// The address of the entry point in the library, or null.
void* ncudaLibrarySymbol(NObject* library, const char* name);
