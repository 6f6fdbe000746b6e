// The XML property-list reader reads the common shape of the form without expat and hands everything
// else to expat. Whichever way a document goes, the outcome must be expat's: the same refusal with the
// same reason, or the same value (compared as the bytes our writers make of it, which also holds the
// order the dictionaries' keys went in). Each case also says whether the document is accepted at all.
#include <gtest/gtest.h>

#include <string>

#include "PlistTestSupport.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/io/NPropertyListPrivate.h"

using namespace plisttest;

namespace {

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const char kDocumentType[] =
    "<!DOCTYPE plist PUBLIC \"-//Example//DTD PLIST 1.0//EN\" \"http://example.invalid/plist.dtd\">\n";

const char kWithNul[] = "<plist><string>a\0b</string></plist>";

std::string plist(const std::string& body) {
    return std::string(kDeclaration) + "<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

std::string repeated(const char* text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

struct Case {
    const char* what;
    std::string document;
    bool accepted;
};

const Case kCases[] = {
    // Inside the quick reader's shape.
    {"plain dictionary", plist("<dict>\n\t<key>name</key>\n\t<string>caf\xc3\xa9</string>\n</dict>"), true},
    {"references", plist("<string>a&amp;b&lt;c&gt;d&quot;e&apos;f &#13; &#x1F600; &#65;</string>"), true},
    {"empty elements", plist("<array><dict/><array/><string/><true/><false/></array>"), true},
    {"every leaf",
     plist("<array><integer> 0x1F </integer><real>-2.5e3</real><date>2001-01-01T00:00:00Z</date>"
           "<data>\n\tAAEC\n\tAw==\n\t</data></array>"),
     true},
    {"key outside a dictionary", plist("<key>x</key>"), false},
    {"outside definition named",
     std::string(kDeclaration) + kDocumentType + "<plist><string>x</string></plist>", true},
    {"no declaration", "<plist><dict><key>\xf0\x9f\x98\x80</key><string>\xc2\x85</string></dict></plist>",
     true},
    {"root without plist", std::string(kDeclaration) + "<array><integer>1</integer></array>", true},
    {"greater-than sign in text", plist("<string>a > b ]] c</string>"), true},
    // Outside it: expat reads them.
    {"carriage return", plist("<string>a\rb\r\nc</string>"), true},
    {"CDATA", plist("<string><![CDATA[<x> & y]]></string>"), true},
    {"comment", plist("<dict><!-- note --><key>k</key><true/></dict>"), true},
    {"processing instruction", plist("<array><?note x?></array>"), true},
    {"space inside tags", plist("<dict ><key >k</key ><string>v</string></dict>"), true},
    {"single-quoted version", "<plist version='1.0'><true/></plist>", true},
    {"byte-order mark", "\xef\xbb\xbf<plist><true/></plist>", true},
    {"other encoding",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>caf\xe9</string></plist>", true},
    {"comment after the root", "<plist><true/></plist><!-- end -->", true},
    // Refused, by either way.
    {"entity declared inside",
     std::string(kDeclaration) + "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist>&e;</plist>", false},
    {"undeclared entity", plist("<string>&nbsp;</string>"), false},
    {"reference to nothing", plist("<string>&#0;</string>"), false},
    {"reference to a surrogate", plist("<string>&#xD800;</string>"), false},
    {"reference past the last character", plist("<string>&#x110000;</string>"), false},
    {"U+FFFE", plist("<string>\xef\xbf\xbe</string>"), false},
    {"control character", plist("<string>a\x01</string>"), false},
    {"nul byte", std::string(kWithNul, sizeof kWithNul - 1), false},
    {"CDATA end in text", plist("<string>a]]>b</string>"), false},
    {"overlong UTF-8", plist("<string>\xc0\xaf</string>"), false},
    {"encoded surrogate", plist("<string>\xed\xa0\x80</string>"), false},
    {"cut sequence", plist("<string>\xe2\x82</string>"), false},
    {"mismatched end tag", plist("<dict></array>"), false},
    {"unclosed", std::string(kDeclaration) + "<plist><dict>", false},
    {"second root", "<plist><true/></plist><plist/>", false},
    {"text after the root", "<plist><true/></plist>x", false},
    {"white space before the declaration", std::string(" ") + kDeclaration + "<plist/>", false},
    {"empty", "", false},
    {"only white space", " \n\t", false},
    {"text in a dictionary", plist("<dict>x</dict>"), false},
    {"text in true", plist("<true>x</true>"), false},
    {"unknown element", plist("<set/>"), false},
    {"bad integer", plist("<array>\n<integer>12a</integer></array>"), false},
    {"value without a key", plist("<dict><string>v</string></dict>"), false},
    {"key without a value", plist("<dict><key>k</key></dict>"), false},
    {"two values in plist", plist("<true/><false/>"), false},
    {"nesting too deep", repeated("<array>", 600), false},
};

std::string written(NObject* graph, bool xml) {
    NRef<NData> data =
        xml ? NPropertyList::XMLDataWithPropertyList(graph) : NPropertyList::dataWithPropertyList(graph);
    return bytesOf(data.get());
}

TEST(PropertyListQuickXML, EveryDocumentReadsAsExpatReadsIt) {
    for (const Case& c : kCases) {
        const std::string& document = c.document;
        SCOPED_TRACE(c.what);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(document.data());
        std::string why, whyExpat;
        NRef<NObject> value =
            nplist::readXML(bytes, document.size(), kNPropertyListDefaultMaxTokenLength, &why);
        NRef<NObject> expat =
            nplist::readXMLWithExpat(bytes, document.size(), kNPropertyListDefaultMaxTokenLength, &whyExpat);
        EXPECT_EQ(bool(value), c.accepted) << why;
        ASSERT_EQ(bool(expat), bool(value)) << whyExpat;
        if (!value) {
            EXPECT_EQ(why, whyExpat);
            continue;
        }
        EXPECT_EQ(written(value.get(), true), written(expat.get(), true));
        EXPECT_EQ(written(value.get(), false), written(expat.get(), false));
    }
}

// A limit is applied the same way: the refusal names it, and the reason is expat's (with its line).
TEST(PropertyListQuickXML, LimitsRefuseWithExpatsReason) {
    std::string document = plist("<array>\n<string>" + std::string(100, 'x') + "</string></array>");
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(document.data());
    std::string why, whyExpat;
    EXPECT_FALSE(nplist::readXML(bytes, document.size(), 99, &why));
    EXPECT_FALSE(nplist::readXMLWithExpat(bytes, document.size(), 99, &whyExpat));
    EXPECT_EQ(why, whyExpat);
    EXPECT_NE(why.find("line 4: a value longer than the limit of 99 bytes"), std::string::npos) << why;
    EXPECT_TRUE(nplist::readXML(bytes, document.size(), 100, &why)) << why;
}

}  // namespace
