// Avahi's client libraries (libavahi-common, libavahi-client), loaded by the first DNS-SD client
// instead of with the program (foundation/core/NLibraryOnDemand.h): a program that never browses
// the network does not load them. Every call into Avahi goes through NAVAHI(name).
#pragma once

#include "foundation/core/NLibraryOnDemand.h"

NLibraryOnDemand& navahiLibrary();

#define NAVAHI(name) NLIBRARY_CALL(navahiLibrary(), name)
