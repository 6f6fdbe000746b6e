// The main function of every test program: the start-up registrations first, as in the program.
#include <gtest/gtest.h>

#include "foundation/NStartup.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    nstartup(nullptr);
    int result = RUN_ALL_TESTS();
    nshutdown();
    return result;
}
