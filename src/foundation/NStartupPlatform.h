// The private interface through which this OS's platform classes of the foundation join the
// foundation's offer to the start-up registrations (NStartup.h); implemented by
// posix/FoundationPosixStartup.cpp.
#pragma once

class NStartupCatalog;

// This OS's socket poller, threads, network start-up step, processor information, system folders and
// random stream.
void nstartupOfferFoundationPosix(NStartupCatalog& catalog);
