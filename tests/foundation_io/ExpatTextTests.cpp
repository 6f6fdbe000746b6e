#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlistTestSupport.h"
#include "foundation/io/NExpat.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/io/NXMLParser.h"

using namespace plisttest;

namespace {

std::u16string expatDecoded(const std::string& utf8) {
    return unitsOf(NString::stringWithBytes(utf8.data(), utf8.size(), NStringEncodingUTF8).get());
}

TEST(ExpatText, PiecesCutAnywhereMakeTheSameString) {
    const std::string texts[] = {
        "",
        "abc",
        "\xc3\xa9",
        "\xe6\x97\xa5\xe6\x9c\xac",
        "\xf0\x9f\x98\x80",
        "a\xc3\xa9"
        "b\xe6\x97\xa5"
        "c\xf0\x9f\x98\x80"
        "d\xef\xbf\xbf",
    };
    for (const std::string& text : texts) {
        // Every way of cutting the text in three pieces, empty pieces included.
        for (size_t i = 0; i <= text.size(); ++i) {
            for (size_t j = i; j <= text.size(); ++j) {
                NExpatText pieces;
                pieces.append(text.data(), i);
                pieces.append(text.data() + i, j - i);
                pieces.append(text.data() + j, text.size() - j);
                EXPECT_TRUE(pieces.started());
                EXPECT_EQ(pieces.byteCount(), text.size());
                NRef<NString> s = pieces.take();
                ASSERT_TRUE(s) << text << " cut at " << i << ", " << j;
                EXPECT_EQ(unitsOf(s.get()), expatDecoded(text)) << text << " cut at " << i << ", " << j;
            }
        }
    }
}

TEST(ExpatText, TextThatIsNotUTF8GivesNull) {
    const std::string texts[] = {
        "\xc3",                  // cut at the end
        "a\xe6\x97",             // cut at the end
        "\xc3(",                 // a lead byte without its continuation
        "\xff",                  // never a lead byte
        "\x80",                  // a lone continuation byte
        "\xc0\x80",              // overlong
        "\xed\xa0\x80",          // an encoded surrogate
        "\xf8\x88\x80\x80\x80",  // a five-byte form
        "\xfc\x84\x80\x80\x80\x80",
    };
    for (const std::string& text : texts) {
        for (size_t i = 0; i <= text.size(); ++i) {
            NExpatText pieces;
            pieces.append(text.data(), i);
            pieces.append(text.data() + i, text.size() - i);
            EXPECT_FALSE(pieces.take()) << "cut at " << i;
            // A bad text leaves nothing behind for the next one.
            pieces.append("ok", 2);
            NRef<NString> next = pieces.take();
            ASSERT_TRUE(next);
            EXPECT_EQ(unitsOf(next.get()), u"ok");
        }
    }
}

TEST(ExpatText, ManySmallPiecesAndTheStartOfTheNextText) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += i % 3 ? "x" : "\xe6\x97\xa5";
    NExpatText pieces;
    for (char c : text) pieces.append(&c, 1);
    NRef<NString> s = pieces.take();
    ASSERT_TRUE(s);
    EXPECT_EQ(unitsOf(s.get()), expatDecoded(text));

    // take empties: nothing arrived is not started, and its string is empty rather than null.
    EXPECT_FALSE(pieces.started());
    EXPECT_EQ(pieces.byteCount(), 0u);
    NRef<NString> empty = pieces.take();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 0u);

    // Open texts move when the list holding them grows.
    std::vector<NExpatText> open;
    for (int i = 0; i < 40; ++i) {
        open.emplace_back();
        open.back().append("\xc3", 1);
    }
    for (NExpatText& t : open) t.append("\xa9", 1);
    for (NExpatText& t : open) EXPECT_EQ(unitsOf(t.take().get()), u"\u00e9");
}

TEST(ExpatText, AWholeValueIsSizedExactly) {
    const struct {
        std::string utf8;
        bool wellFormed;
    } cases[] = {
        {"", true},
        {"abc", true},
        {"a\xc3\xa9"
         "b\xe6\x97\xa5"
         "c\xf0\x9f\x98\x80"
         "d\xef\xbf\xbf",
         true},
        {"\xc3", false},
        {"\xc3(", false},
        {"\x80", false},
        {"\xed\xa0\x80", false},
        {"\xf8\x88\x80\x80\x80", false},
    };
    for (const auto& c : cases) {
        NRef<NString> s = nexpatString(c.utf8.data(), c.utf8.size());
        EXPECT_EQ(bool(s), c.wellFormed) << c.utf8;
        if (s) {
            EXPECT_EQ(unitsOf(s.get()), expatDecoded(c.utf8)) << c.utf8;
        }
    }
}

TEST(ExpatText, LongTextsCutBetweenPiecesOfInputReadWhole) {
    // Three-byte characters over more than one piece of the input the readers feed to expat, so
    // some land across the cut.
    std::string text;
    while (text.size() < (5u << 20)) text += "\xe6\x97\xa5";
    text += "z";
    std::u16string expected = expatDecoded(text);

    NRef<NXMLParser> parser = NXMLParser::parserWithData(dataOf("<r>" + text + "<c/>" + text + "</r>").get());
    parser->setMaxTokenLength(2 * text.size());
    NRef<NXMLElement> root;
    ASSERT_EQ(parser->parse(&root), NResultOK);
    EXPECT_EQ(unitsOf(root->text().get()), expected + expected);

    NPropertyListReadOptions options;
    options.maxTokenLength = text.size();
    NRef<NObject> value = NPropertyList::propertyListWithXMLData(
        dataOf("<plist><dict><key>k</key><string>" + text + "</string></dict></plist>").get(), options);
    NDictionary* dictionary = ncast<NDictionary>(value.get());
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(unitsOf(dictionary->stringForKey(str("k").get()).get()), expected);
}

}  // namespace
