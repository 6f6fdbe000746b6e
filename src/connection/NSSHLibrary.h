// libssh2, loaded by the first SSH session instead of with the program
// (foundation/core/NLibraryOnDemand.h). Every call into libssh2 goes through NSSH(name).
#pragma once

#include "foundation/core/NLibraryOnDemand.h"

NLibraryOnDemand& nsshLibrary();

#define NSSH(name) NLIBRARY_CALL(nsshLibrary(), name)
