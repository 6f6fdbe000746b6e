// The private interface through which the Direct3D 11 context reaches this OS: the library loader
// (posix/NGLDirectX11LibrariesPosix.cpp) and the window system (qt/NGLDirectX11WindowQt.cpp).
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

// The library of that name when the program registered it as one of its own libraries; null
// otherwise. No other place is searched: a file of that name anywhere is never loaded.
NRef<NObject> nglDirectX11LoadLibrary(const char* name);
// The address of the entry point in the library, or null.
void* nglDirectX11LibrarySymbol(NObject* library, const char* name);
// The window's size in device pixels (its rectangle); false, with 0 x 0, for a handle that names no
// window.
bool nglDirectX11WindowSize(void* window, uint32_t* width, uint32_t* height);
