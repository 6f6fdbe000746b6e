#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "foundation/NRCParser.h"
#include "foundation/text/NString.h"
#include "platform/version/VersionInfo.h"
#include "support/DebugCapture.h"
#include "support/LogCapture.h"

namespace {

using Entry = nplatform::VersionResourceOverride::Entry;

// A reader of its own (not the shared one), built while the version resource is replaced.
class RCParserTest : public testing::Test {
protected:
    ~RCParserTest() override { nplatform::setVersionResourceOverride(nullptr); }

    void useResource(std::vector<Entry> entries, bool hasResource = true, bool failReading = false) {
        nplatform::VersionResourceOverride resource;
        resource.hasResource = hasResource;
        resource.failReading = failReading;
        resource.entries = std::move(entries);
        nplatform::setVersionResourceOverride(&resource);
    }
    NRef<NRCParser> newReader() {
        NRef<NObject> object = NRef<NObject>::adoptNew(NRCParser::create());
        return ncast<NRCParser>(object);
    }
};

TEST_F(RCParserTest, TheSharedReaderAnswersTheProgramsNamesFromTheBuildSettings) {
    NRef<NRCParser> reader = NRCParser::shared();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader.get(), NRCParser::shared().get());
    EXPECT_EQ(utf8(reader->companyName().get()), TEST_COMPANY_NAME);
    EXPECT_EQ(utf8(reader->productName().get()), TEST_PRODUCT_NAME);
    EXPECT_EQ(utf8(reader->internalName().get()), TEST_PROGRAM_NAME);
    EXPECT_EQ(utf8(reader->legalCopyright().get()), TEST_COPYRIGHT);
    EXPECT_EQ(reader->legalNotice().get(), reader->legalCopyright().get());
    EXPECT_EQ(utf8(reader->settingsIdentifier().get()), TEST_SETTINGS_IDENTIFIER);
    EXPECT_EQ(utf8(reader->valueForKey(NSTR("ProductVersion")).get()), TEST_VERSION);
    EXPECT_EQ(utf8(reader->valueForKey(NSTR("FileVersion")).get()), TEST_VERSION "." TEST_BUILD_NUMBER);
    EXPECT_EQ(utf8(reader->valueForKey(NSTR("BuildNumber")).get()), TEST_BUILD_NUMBER);
}

TEST_F(RCParserTest, AKeyReadOnDemandIsCachedAndAMissingOneIsEmptyOnceThenNull) {
    NRef<NRCParser> reader = newReader();
    LogCapture log;
    NRef<NString> version = reader->valueForKey(NSTR("ProductVersion"));
    ASSERT_TRUE(version);
    EXPECT_EQ(reader->valueForKey(NSTR("ProductVersion")).get(), version.get());

    NRef<NString> first = reader->valueForKey(NSTR("NoSuchKey"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->length(), 0u);
    EXPECT_FALSE(reader->valueForKey(NSTR("NoSuchKey")));
    EXPECT_FALSE(reader->valueForKey(NString::stringWithUTF8String("NoSuchKey").get()));
    EXPECT_EQ(log.countLines("[RCParser        ] failed to get [NoSuchKey]."), 1);
    EXPECT_FALSE(reader->valueForKey(nullptr));
    // A key string edited after the call keeps its cache entry.
    NRef<NMutableString> key = NMutableString::stringWithString(NSTR("InternalName"));
    EXPECT_EQ(utf8(reader->valueForKey(key.get()).get()), TEST_PROGRAM_NAME);
    key->appendUTF8String("X");
    EXPECT_EQ(utf8(reader->valueForKey(NSTR("InternalName")).get()), TEST_PROGRAM_NAME);
}

TEST_F(RCParserTest, MissingKeysReadAsEmptyAndAMissingCompanyAsTheDefault) {
    struct Case {
        std::vector<Entry> entries;
        const char* company;
        const char* product;
    } cases[] = {
        {{}, "Vostrel", ""},
        {{{u"040904e4", u"CompanyName", u""}, {u"040904e4", u"ProductName", u"P"}}, "Vostrel", "P"},
        {{{u"040904e4", u"CompanyName", u"C"}}, "C", ""},
        // Another language or code page is never read.
        {{{u"040704b0", u"CompanyName", u"C"}, {u"040904b0", u"ProductName", u"P"}}, "Vostrel", ""},
        // A value is cut at an embedded zero unit.
        {{{u"040904e4", u"ProductName", std::u16string(u"Ab\0cd", 5)}}, "Vostrel", "Ab"},
    };
    for (Case& c : cases) {
        useResource(c.entries);
        LogCapture log;
        NRef<NRCParser> reader = newReader();
        EXPECT_EQ(utf8(reader->companyName().get()), c.company);
        EXPECT_EQ(utf8(reader->productName().get()), c.product);
        EXPECT_EQ(utf8(reader->internalName().get()), "");
        EXPECT_EQ(utf8(reader->legalCopyright().get()), "");
        EXPECT_EQ(utf8(reader->settingsIdentifier().get()), "");
        EXPECT_TRUE(log.contains("[RCParser        ] failed to get [SettingsIdentifier]."));
        EXPECT_EQ(log.contains("[RCParser        ] failed to get [ProductName]."), *c.product == 0);
    }
}

TEST_F(RCParserTest, WithoutAReadableBlockEveryValueIsNull) {
    struct Case {
        bool hasResource, failReading;
        std::string debugLine;  // at debug level 3
        std::string logLine;
    } cases[] = {
        {false, false, "failed to get file version info size with error [" + std::to_string(ENODATA) + "].",
         ""},
        {true, true, "",
         "[RCParser        ] failed to get file version info with error [" + std::to_string(EIO) + "]."},
    };
    for (const Case& c : cases) {
        useResource({{u"040904e4", u"CompanyName", u"C"}}, c.hasResource, c.failReading);
        for (int level : {2, 3}) {
            DebugLevel debugLevel(level);
            DebugCapture debug;
            LogCapture log;
            NRef<NRCParser> reader = newReader();
            EXPECT_FALSE(reader->companyName());
            EXPECT_FALSE(reader->productName());
            EXPECT_FALSE(reader->internalName());
            EXPECT_FALSE(reader->legalCopyright());
            EXPECT_FALSE(reader->settingsIdentifier());
            EXPECT_FALSE(reader->valueForKey(NSTR("CompanyName")));
            if (!c.debugLine.empty()) {
                EXPECT_EQ(debugContains(debug, c.debugLine), level == 3);
            }
            if (!c.logLine.empty()) {
                EXPECT_TRUE(log.contains(c.logLine));
            }
        }
    }
}

TEST_F(RCParserTest, ReadingAKeyFromABlockNeverAnswersNull) {
    NRef<NString> missing = NRCParser::versionString(NSTR("CompanyName"), nullptr);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->length(), 0u);
}

}  // namespace
