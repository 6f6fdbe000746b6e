// This OS's part of the discovery library's offer (posix/DiscoveryStartupPosix.cpp).
#pragma once

class NStartupCatalog;

void nstartupOfferDiscoveryPosix(NStartupCatalog& catalog);
