// Libraries loaded on first use: a library that is there answers its functions; one that is missing
// answers the loader's message, and calls through it (or to a function a loaded library lacks) answer
// zero instead of jumping to a null address.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "foundation/core/NLibraryOnDemand.h"

// Declared only, defined nowhere: the name no library has.
extern "C" int quendalLibraryTestsNoSuchFunction(int value);

namespace {

NLibraryOnDemand& zlibLibrary() {
    static NLibraryOnDemand library("zlib", {"libz.so.1"});
    return library;
}

NLibraryOnDemand& missingLibrary() {
    static NLibraryOnDemand library("nothing", {"libz.so.1", "libquendal-no-such-library.so.0"});
    return library;
}

TEST(LibraryOnDemand, ALoadedLibraryAnswersItsFunctionsAndAStandInForNamesItLacks) {
    std::string error;
    ASSERT_TRUE(zlibLibrary().load(&error)) << error;
    EXPECT_TRUE(zlibLibrary().load());  // once per process, the same answer
    EXPECT_NE(zlibLibrary().symbol("zlibVersion"), nullptr);
    EXPECT_STREQ(NLIBRARY_CALL(zlibLibrary(), zlibVersion)(), ZLIB_VERSION);
    EXPECT_EQ(NLIBRARY_CALL(zlibLibrary(), quendalLibraryTestsNoSuchFunction)(7), 0);
}

TEST(LibraryOnDemand, AMissingLibraryIsReportedAndItsCallsAnswerZero) {
    std::string error;
    EXPECT_FALSE(missingLibrary().load(&error));
    EXPECT_NE(error.find("libquendal-no-such-library.so.0"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(missingLibrary().load(&error));  // the first outcome, again
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(missingLibrary().symbol("zlibVersion"), nullptr);
    EXPECT_EQ(NLIBRARY_CALL(missingLibrary(), zlibVersion)(), nullptr);
    EXPECT_EQ(NLIBRARY_CALL(missingLibrary(), quendalLibraryTestsNoSuchFunction)(7), 0);
}

}  // namespace
