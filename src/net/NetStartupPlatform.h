// The private interface through which this OS's networking classes join the networking core's offer
// to the start-up registrations (NStartup.h); implemented by posix/NetPosixStartup.cpp.
#pragma once

class NStartupCatalog;

// This OS's interface list, reachability and system trust.
void nstartupOfferNetPosix(NStartupCatalog& catalog);
