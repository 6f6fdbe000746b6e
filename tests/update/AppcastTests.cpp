// The feed reader: which item is read, how its fields come out, and what each broken feed answers.
#include <gtest/gtest.h>

#include <string>

#include "UpdateTestSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "update/NAppcast.h"

namespace {

using updatetest::sv;

int32_t readFeedForTest(const std::string& text, NRef<NDictionary>* item) {
    NRef<NData> data = NData::dataWithBytes(text.data(), text.size());
    return nappcastReadItem(data.get(), item);
}

TEST(Appcast, FirstItemOfTheFirstChannelHoldingOne) {
    const std::string text =
        "<rss xmlns:sparkle=\"urn:x\"><channel><title>empty</title></channel>"
        "<channel><item><title>first</title><sparkle:releaseNotesLink>https://h/n</sparkle:releaseNotesLink>"
        "<enclosure url=\"https://h/a.exe\" length=\"5\" sparkle:version=\"7\"/></item>"
        "<item><title>second</title></item></channel></rss>";
    NRef<NDictionary> item;
    ASSERT_EQ(readFeedForTest(text, &item), 0);
    EXPECT_EQ(sv(ncast<NString>(item->objectForKeyNoRetain(NSTR("title")))), "first");
    EXPECT_EQ(sv(ncast<NString>(item->objectForKeyNoRetain(NSTR("sparkle:releaseNotesLink")))),
              "https://h/n");
    NDictionary* enclosure = ncast<NDictionary>(item->objectForKeyNoRetain(NSTR("enclosure")));
    ASSERT_NE(enclosure, nullptr);
    EXPECT_EQ(sv(ncast<NString>(enclosure->objectForKeyNoRetain(NSTR("sparkle:version")))), "7");
    EXPECT_EQ(sv(ncast<NString>(enclosure->objectForKeyNoRetain(NSTR("url")))), "https://h/a.exe");
}

TEST(Appcast, BrokenFeeds) {
    struct Case {
        const char* text;
        int32_t code;
    } cases[] = {
        {"", kNAppcastNotWellFormed},
        {"<rss><channel><item></channel></rss>", kNAppcastNotWellFormed},
        {"<!DOCTYPE r [<!ENTITY a \"aaaa\">]><rss>&a;</rss>", kNAppcastNotWellFormed},  // no entity expansion
        {"<rss/>", kNAppcastNoItem},
        {"<rss><item/></rss>", kNAppcastNoItem},  // an item outside a channel does not count
        {"<rss><channel><title>x</title></channel></rss>", kNAppcastNoItem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NRef<NDictionary> item;
        EXPECT_EQ(readFeedForTest(c.text, &item), c.code);
        EXPECT_EQ(item.get(), nullptr);
    }
}

}  // namespace
