#include <gtest/gtest.h>

#include <QString>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/version/VersionInfo.h"

namespace {

using namespace nplatform;

std::vector<uint8_t> programBlock() {
    std::u16string name = programFileName();
    uint32_t handle = 7;
    uint32_t size = getFileVersionInfoSize(name.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<uint8_t> block(size);
    EXPECT_TRUE(getFileVersionInfo(name.c_str(), 0, size, block.data()));
    return block;
}

std::u16string query(const std::vector<uint8_t>& block, const char16_t* path) {
    const void* text = nullptr;
    uint32_t length = 0;
    if (!verQueryValue(block.data(), path, &text, &length)) return u"<missing>";
    const char16_t* units = static_cast<const char16_t*>(text);
    EXPECT_EQ(units[length - 1], u'\0');
    return std::u16string(units, length - 1);
}

TEST(VersionInfo, TheRunningProgramCarriesTheGeneratedStringTable) {
    EXPECT_EQ(programFileName(), u"platform_version_tests");
    std::vector<uint8_t> block = programBlock();
    ASSERT_GT(block.size(), 12u);
    EXPECT_EQ(query(block, u"\\StringFileInfo\\040904e4\\ProductName"),
              QString::fromUtf8(TEST_PRODUCT_NAME).toStdU16String());
    EXPECT_EQ(query(block, u"\\StringFileInfo\\040904e4\\NoSuchKey"), u"<missing>");
    EXPECT_EQ(versionLastError(), uint32_t(ENOENT));
    EXPECT_EQ(query(block, u"\\StringFileInfo\\040904b0\\ProductName"), u"<missing>");
    EXPECT_EQ(query(block, u"\\StringFileInfo\\040904e4"), u"<missing>");
}

TEST(VersionInfo, OtherFilesAndEmptyNamesHaveNoVersionInformation) {
    for (const char16_t* name : {u"other_program", u"", static_cast<const char16_t*>(nullptr)}) {
        EXPECT_EQ(getFileVersionInfoSize(name, nullptr), 0u);
        EXPECT_EQ(versionLastError(), uint32_t(ENOENT));
        uint8_t buffer[64];
        EXPECT_FALSE(getFileVersionInfo(name, 0, sizeof(buffer), buffer));
    }
}

TEST(VersionInfo, AShortBufferIsRefused) {
    std::u16string name = programFileName();
    uint32_t size = getFileVersionInfoSize(name.c_str(), nullptr);
    std::vector<uint8_t> buffer(size - 1);
    EXPECT_FALSE(getFileVersionInfo(name.c_str(), 0, size - 1, buffer.data()));
    EXPECT_EQ(versionLastError(), uint32_t(ERANGE));
}

TEST(VersionInfo, ABlockWhoseEntriesRunPastItsSizeFindsNothing) {
    std::vector<uint8_t> block = programBlock();
    uint32_t shorter = 40;  // ends inside the first entry
    std::memcpy(block.data() + 4, &shorter, 4);
    EXPECT_EQ(query(block, u"\\StringFileInfo\\040904e4\\CompanyName"), u"<missing>");
    std::vector<uint8_t> foreign(block.size(), 0);
    EXPECT_EQ(query(foreign, u"\\StringFileInfo\\040904e4\\CompanyName"), u"<missing>");
    EXPECT_FALSE(verQueryValue(nullptr, u"\\", nullptr, nullptr));
}

TEST(VersionInfo, AnOverrideStandsInForTheProgramsResourceUntilCleared) {
    VersionResourceOverride none;
    none.hasResource = false;
    setVersionResourceOverride(&none);
    std::u16string name = programFileName();
    EXPECT_EQ(getFileVersionInfoSize(name.c_str(), nullptr), 0u);
    EXPECT_EQ(versionLastError(), uint32_t(ENODATA));

    VersionResourceOverride other;
    other.entries = {{u"040904e4", u"ProductName", u"Other"}};
    setVersionResourceOverride(&other);
    EXPECT_EQ(query(programBlock(), u"\\StringFileInfo\\040904e4\\ProductName"), u"Other");

    setVersionResourceOverride(nullptr);
    EXPECT_EQ(query(programBlock(), u"\\StringFileInfo\\040904e4\\CompanyName").empty(), false);
}

}  // namespace
