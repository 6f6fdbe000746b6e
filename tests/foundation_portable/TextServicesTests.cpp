// The foundation without the Qt layer: the built-in text services.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/NClassFactory.h"
#include "foundation/text/NLocalize.h"
#include "foundation/text/NString.h"
#include "foundation/text/NTextServices.h"
#include "foundation/time/NDate.h"
#include "support/TestText.h"

namespace {

TEST(BuiltInTextServices, NoneIsRegisteredSoTheBuiltInOnesServe) {
    EXPECT_EQ(NClassFactory::shared()->implementationCount(NTextServices::kClass), 0);
    NTextServices* services = NTextServices::shared();
    ASSERT_NE(services, nullptr);
    EXPECT_STREQ(services->className(), "NTextServices");
    EXPECT_EQ(NTextServices::shared(), services);  // kept
}

TEST(BuiltInTextServices, OrderIsOrdinal) {
    EXPECT_EQ(S("B")->compare(S("a").get()), -1);  // "B" (66) before "a" (97), unlike a collation
    EXPECT_EQ(S("apple")->compare(S("banana").get()), -1);
    EXPECT_EQ(S("banana")->compare(S("apple").get()), 1);
    EXPECT_EQ(S("same")->compare(S("same").get()), 0);
    EXPECT_EQ(S("")->compare(S("a").get()), -1);
    EXPECT_EQ(S("ab")->compare(S("abc").get()), -1);
    EXPECT_NE(S("ABC")->compare(S("abc").get()), 0);
    EXPECT_EQ(S("ABC")->compareOptions(S("abc").get(), kNStringCaseInsensitive), 0);
    EXPECT_EQ(S("\xC3\x89t\xC3\x89")->compareOptions(S("\xC3\xA9t\xC3\xA9").get(), kNStringCaseInsensitive),
              0);
}

TEST(BuiltInTextServices, SimpleCaseMappingUnitByUnit) {
    NRef<NMutableString> text = NMutableString::stringWithCString(
        "stra\xC3\x9F"
        "e \xC3\xA9t\xC3\xA9 \xCF\x83 i",
        NStringEncodingUTF8);
    text->makeUppercase();
    EXPECT_EQ(utf8(text.get()),
              "STRA\xC3\x9F"
              "E \xC3\x89T\xC3\x89 \xCE\xA3 I");  // ß keeps its one unit
    text->makeLowercase();
    EXPECT_EQ(utf8(text.get()),
              "stra\xC3\x9F"
              "e \xC3\xA9t\xC3\xA9 \xCF\x83 i");
    NRef<NMutableString> pair = NMutableString::stringWithCString("\xF0\x9F\x98\x80", NStringEncodingUTF8);
    pair->makeUppercase();
    EXPECT_EQ(utf8(pair.get()), "\xF0\x9F\x98\x80");
}

TEST(BuiltInTextServices, SearchesFoldCase) {
    NRef<NString> haystack = S("Gr\xC3\x9C\xC3\x9F Gott");
    NRange found = haystack->rangeOfStringOptions(S("gr\xC3\xBC\xC3\x9F").get(), kNStringCaseInsensitive);
    EXPECT_EQ(found.location, 0u);
    EXPECT_EQ(found.length, 4u);
    EXPECT_EQ(haystack->rangeOfStringOptions(S("GOTT").get(), kNStringCaseInsensitive).location, 5u);
    EXPECT_EQ(haystack->rangeOfStringOptions(S("GOTT").get(), 0).location, NNotFound);
}

TEST(BuiltInTextServices, NothingIsTranslated) {
    NRef<NString> text = nlocalize("Connect", "[qt] Main Window - menu item");
    EXPECT_EQ(utf8(text.get()), "Connect");
    EXPECT_EQ(utf8(nlocalizeKeyed("id", "Delete %1 files?").get()), "Delete %1 files?");
    EXPECT_EQ(nlocalize(nullptr, "comment"), nullptr);
    NRef<NString> source =
        S("Gr\xC3\xB6\xC3\x9F"
          "e");
    NRef<NString> same = nlocalizeString(source.get(), nullptr);
    EXPECT_EQ(utf8(same.get()),
              "Gr\xC3\xB6\xC3\x9F"
              "e");
    EXPECT_NE(same.get(), source.get());
}

TEST(BuiltInTextServices, NoDateFormatterIsRegistered) {
    EXPECT_EQ(NClassFactory::shared()->implementationCount(NDateFormatter::kClass), 0);
    EXPECT_EQ(NDateFormatter::create(), nullptr);
}

}  // namespace
