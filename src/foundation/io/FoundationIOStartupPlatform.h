// The private interface through which this OS's file and instance classes join the offer of the
// streams and platform layer to the start-up registrations (NStartup.h); implemented by
// posix/FoundationIOPosixStartup.cpp.
#pragma once

class NStartupCatalog;

// This OS's file manager and single-instance check.
void nstartupOfferFoundationIOPosix(NStartupCatalog& catalog);
