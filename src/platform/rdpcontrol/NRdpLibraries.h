// FreeRDP's libraries (libwinpr2, libfreerdp2, libfreerdp-client2), loaded when the control first
// needs them instead of with the program (foundation/core/NLibraryOnDemand.h): linked directly, they
// and the codec libraries they pull in (about a hundred) were loaded and relocated at every start of
// the program, a tenth of a second or more before its first window, whether it ever opened an RDP
// connection or not.
//
// Every call into FreeRDP goes through NRDP(name). A connection checks `nrdpLoadLibraries` before
// its first call and reports a failure as an error of its own; the other users run only once a
// connection exists.
#pragma once

#include <string>

#include "foundation/core/NLibraryOnDemand.h"

NLibraryOnDemand& nrdpLibrary();

// Loads the libraries (at once after the first time): true when all of them are there; otherwise
// false with the loader's message in `error`.
inline bool nrdpLoadLibraries(std::string* error = nullptr) {
    return nrdpLibrary().load(error);
}

#define NRDP(name) NLIBRARY_CALL(nrdpLibrary(), name)
