// The RDP library's offer to the start-up registrations (foundation/NStartup.h): the RDP session as an
// implementation of the remote connection, with the RDP control it hosts. The program's executable
// includes it; the application library does not link the RDP client.
#pragma once

class NStartupCatalog;

void nstartupOfferRDP(NStartupCatalog& catalog);
