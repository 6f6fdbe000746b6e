#include <gtest/gtest.h>

#include <string>

#include "PlistTestSupport.h"
#include "foundation/io/NXMLParser.h"

using namespace plisttest;

namespace {

NRef<NXMLElement> parseXML(const std::string& xml, NResult* status = nullptr) {
    NRef<NXMLParser> parser = NXMLParser::parserWithData(dataOf(xml).get());
    NRef<NXMLElement> root;
    NResult result = parser->parse(&root);
    if (status) *status = result;
    return root;
}

NXMLElement* child(NXMLElement* element, uint64_t index) {
    return ncast<NXMLElement>(element->children()->objectAtIndexNoRetain(index));
}

TEST(XMLParser, BuildsTheTreeOfAFeed) {
    const char* feed =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<rss version=\"2.0\" xmlns:sparkle=\"https://example.invalid/xml-namespaces/sparkle\">\n"
        "  <channel>\n"
        "    <title>Updates</title>\n"
        "    <item>\n"
        "      <title>Version 2 &amp; more</title>\n"
        "      <sparkle:releaseNotesLink>https://example.invalid/notes</sparkle:releaseNotesLink>\n"
        "      <enclosure url=\"https://example.invalid/setup.exe\" sparkle:version=\"1234\"\n"
        "                 sparkle:shortVersionString=\"2.0\" length=\"1048576\"/>\n"
        "      <description><![CDATA[<b>bold</b>]]></description>\n"
        "    </item>\n"
        "  </channel>\n"
        "</rss>\n";
    NResult status = 1;
    NRef<NXMLElement> rss = parseXML(feed, &status);
    ASSERT_EQ(status, NResultOK);
    ASSERT_TRUE(rss);
    EXPECT_EQ(utf8(rss->name()), "rss");
    EXPECT_EQ(utf8(rss->attributeNamed(NSTR("version")).get()), "2.0");
    EXPECT_EQ(utf8(rss->attributeNamed(NSTR("xmlns:sparkle")).get()),
              "https://example.invalid/xml-namespaces/sparkle");

    NRef<NXMLElement> channel = rss->firstChildNamed(NSTR("channel"));
    ASSERT_TRUE(channel);
    NRef<NXMLElement> item = channel->firstChildNamed(NSTR("item"));
    ASSERT_TRUE(item);
    ASSERT_EQ(item->children()->count(), 4u);
    EXPECT_EQ(utf8(child(item.get(), 0)->name()), "title");
    EXPECT_EQ(utf8(child(item.get(), 0)->text().get()), "Version 2 & more");
    EXPECT_EQ(utf8(child(item.get(), 1)->name()), "sparkle:releaseNotesLink");
    EXPECT_EQ(utf8(child(item.get(), 1)->text().get()), "https://example.invalid/notes");
    NXMLElement* enclosure = child(item.get(), 2);
    EXPECT_EQ(utf8(enclosure->name()), "enclosure");
    EXPECT_FALSE(enclosure->text());  // no character data at all
    EXPECT_EQ(enclosure->attributes()->count(), 4u);
    EXPECT_EQ(utf8(enclosure->attributeNamed(NSTR("sparkle:version")).get()), "1234");
    EXPECT_EQ(utf8(enclosure->attributeNamed(NSTR("length")).get()), "1048576");
    EXPECT_EQ(utf8(child(item.get(), 3)->text().get()), "<b>bold</b>");
    EXPECT_FALSE(item->firstChildNamed(NSTR("missing")));
    EXPECT_FALSE(enclosure->attributeNamed(NSTR("missing")));

    NRef<NXMLParser> parser = NXMLParser::parserWithData(dataOf(feed).get());
    EXPECT_EQ(parser->parse(nullptr), NResultOK);
    EXPECT_TRUE(parser->rootElement());
    EXPECT_FALSE(parser->errorDescription());
}

TEST(XMLParser, TextIsTheElementsOwnCharacterData) {
    NRef<NXMLElement> root = parseXML("<a>one<b>inner</b>two&#233;&#x1F600;</a>");
    ASSERT_TRUE(root);
    EXPECT_EQ(unitsOf(root->text().get()), u"onetwo\u00e9\U0001F600");
    EXPECT_EQ(utf8(child(root.get(), 0)->text().get()), "inner");
    EXPECT_EQ(utf8(parseXML("<a></a>")->text().get()), "<null>");
    EXPECT_EQ(utf8(parseXML("<a> </a>")->text().get()), " ");
}

TEST(XMLParser, ReadsOtherEncodings) {
    NRef<NXMLElement> latin = parseXML("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9</a>");
    ASSERT_TRUE(latin);
    EXPECT_EQ(unitsOf(latin->text().get()), u"\u00e9");
    std::u16string text = u"\ufeff<a x=\"\u65e5\">\u672c</a>";
    NRef<NXMLElement> utf16 =
        parseXML(std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    ASSERT_TRUE(utf16);
    EXPECT_EQ(unitsOf(utf16->text().get()), u"\u672c");
    EXPECT_EQ(unitsOf(utf16->attributeNamed(NSTR("x")).get()), u"\u65e5");
}

TEST(XMLParser, BadAndHostileDocumentsFail) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    const struct {
        const char* what;
        std::string xml;
        const char* why;
    } cases[] = {
        {"empty", "", "no element found"},
        {"unclosed", "<a><b></a>", "mismatched tag"},
        {"two roots", "<a/><b/>", "junk after document element"},
        {"bad character", "<a>\x01</a>", "not well-formed"},
        {"entity bomb",
         "<!DOCTYPE a [<!ENTITY x \"xxxxxxxxxxxxxxxxxxxx\"><!ENTITY y "
         "\"&x;&x;&x;&x;&x;&x;&x;&x;\">]><a>&y;</a>",
         "entity declarations are not accepted"},
        {"external entity", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
         "entity declarations are not accepted"},
        {"undeclared entity", "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&x;</a>", "undeclared entity"},
        {"100000 levels", deep, "nesting too deep"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        NRef<NXMLParser> parser = NXMLParser::parserWithData(dataOf(c.xml).get());
        NRef<NXMLElement> root = nnew<NXMLElement>(NSTR("stale"), NDictionary::dictionary().get());
        EXPECT_EQ(parser->parse(&root), NResultFail) << c.what;
        EXPECT_FALSE(root) << c.what;
        EXPECT_FALSE(parser->rootElement()) << c.what;
        ASSERT_TRUE(parser->errorDescription()) << c.what;
        EXPECT_NE(utf8(parser->errorDescription().get()).find(c.why), std::string::npos)
            << c.what << ": " << utf8(parser->errorDescription().get());
        EXPECT_TRUE(log.contains("xml parse failed")) << c.what;
    }
    EXPECT_EQ(NXMLParser::parserWithData(nullptr)->parse(nullptr), NResultFail);
}

}  // namespace

TEST(XMLParserLimits, AnAttributeOrTextLongerThanTheLimitFails) {
    const struct {
        std::string xml;
        uint64_t limit;
        bool accepted;
    } cases[] = {
        {"<r a=\"12345678\"/>", 8, true},
        {"<r a=\"123456789\"/>", 8, false},
        {"<r><c b=\"x\" a=\"123456789\"/></r>", 8, false},
        {"<r a=\"&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;\"/>", 8, true},  // counted as decoded
        {"<r>12345678</r>", 8, true},
        {"<r>123456789</r>", 8, false},
        {"<r>1234<c/>5678</r>", 8, true},
        {"<r>1234<c/>56789</r>", 8, false},  // an element's text counts together
        {"<r>12<![CDATA[345]]>6789</r>", 8, false},
        {"<r><c>12345678</c><c>12345678</c></r>", 8, true},
        {"<r>\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9</r>", 8, true},  // bytes of UTF-8
        {"<r>\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9</r>", 8, false},
    };
    for (const auto& c : cases) {
        LogCapture log;
        NRef<NXMLParser> parser = NXMLParser::parserWithData(dataOf(c.xml).get());
        parser->setMaxTokenLength(c.limit);
        NRef<NXMLElement> root;
        NResult status = parser->parse(&root);
        EXPECT_EQ(status == NResultOK, c.accepted) << c.xml;
        EXPECT_EQ(bool(root), c.accepted) << c.xml;
        if (!c.accepted) {
            EXPECT_TRUE(log.contains("longer than the limit of 8 bytes")) << c.xml;
            EXPECT_TRUE(utf8(parser->errorDescription().get()).find("longer than the limit") !=
                        std::string::npos);
        }
    }
    EXPECT_EQ(NXMLParser::parserWithData(nullptr)->maxTokenLength(), kNXMLDefaultMaxTokenLength);
}

TEST(XMLParserLimits, DocumentsLargerThanOnePieceOfInputReadWhole) {
    // The parser is fed in pieces of a few MiB; a document spanning several keeps every byte.
    std::string text(9u << 20, 'a');
    text[0] = 'b';
    text.back() = 'z';
    std::string xml = "<r v=\"" + text + "\"><c/>" + text + "<c/></r>";
    NRef<NXMLParser> parser = NXMLParser::parserWithData(dataOf(xml).get());
    parser->setMaxTokenLength(text.size());
    NRef<NXMLElement> root;
    ASSERT_EQ(parser->parse(&root), NResultOK);
    EXPECT_EQ(utf8(root->attributeNamed(str("v").get()).get()), text);
    EXPECT_EQ(utf8(root->text().get()), text);
    EXPECT_EQ(root->children()->count(), 2u);
}
