// Libraries the program provides itself: the loader resolves a registered name only through its table
// of entry points, and a platform module name only through the registry.
#include <gtest/gtest.h>

#include "foundation/NVirtualLibraries.h"
#include "foundation/posix/NDLLPosix.h"
#include "foundation/text/NString.h"

namespace {

int answerSeven() {
    return 7;
}

TEST(VirtualLibrary, TheLoaderResolvesRegisteredNamesThroughTheTable) {
    const NVirtualLibraryEntry entries[] = {{"AnswerSeven", nvirtualLibraryAddress(&answerSeven)},
                                            {nullptr, nullptr}};
    nvirtualLibraryRegister("QuendalTest.dll", entries, 2);
    NRef<NDLL> library = NDLL::create();
    ASSERT_EQ(library->load(NSTR("quendaltest.DLL")), NResultOK);  // names of libraries ignore case
    EXPECT_TRUE(library->isLoaded());
    auto seven = library->function<int (*)()>("AnswerSeven");
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven(), 7);
    EXPECT_EQ(library->symbol("answerseven"), nullptr);  // entry points are exact
    EXPECT_EQ(library->symbol("cos"), nullptr);          // nothing of the system's loader
    nvirtualLibraryUnregister("QUENDALTEST.dll");
    EXPECT_FALSE(nvirtualLibraryIsRegistered("QuendalTest.dll"));
    EXPECT_EQ(NDLL::create()->load(NSTR("QuendalTest.dll")), NResultFail);  // a platform module name
}

TEST(VirtualLibrary, AVirtualNameShadowsASystemLibrary) {
    const NVirtualLibraryEntry entries[] = {{"cos", nvirtualLibraryAddress(&answerSeven)}};
    nvirtualLibraryRegister("libm.so.6", entries, 1);
    NRef<NDLL> library = NDLL::create();
    ASSERT_EQ(library->load(NSTR("libm.so.6")), NResultOK);
    EXPECT_EQ(library->symbol("cos"), nvirtualLibraryAddress(&answerSeven));
    EXPECT_EQ(library->symbol("sin"), nullptr);
    nvirtualLibraryUnregister("libm.so.6");
    ASSERT_EQ(library->load(NSTR("libm.so.6")), NResultOK);  // the system's again
    EXPECT_NE(library->symbol("sin"), nullptr);
}

}  // namespace
