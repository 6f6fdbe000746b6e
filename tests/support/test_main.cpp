// The main function of every test program without the Qt layer (programs with it use
// test_main_qt.cpp). Start-up registers the classes the program links (see foundation/NStartup.h); the
// end of the process shuts the class factory down and lets the shared logger go, so leak checks see
// only what a test itself left behind.
#include <gtest/gtest.h>

#include "foundation/NStartup.h"

// A test program of a higher library defines this (with a strong definition) to offer its library's
// classes; without one, the foundation's offer is taken.
__attribute__((weak)) void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundation);
}

// A test program that must arrange its process before anything else (while it has no thread of its
// own yet: namespaces, for example) defines this (with a strong definition).
__attribute__((weak)) void ntestBeforeStartup() {}

int main(int argc, char** argv) {
    ntestBeforeStartup();
    nstartup(&ntestStartupOffer);
    testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    nshutdown();
    return status;
}
