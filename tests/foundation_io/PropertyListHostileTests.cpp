// Property lists come from files and the network: every malformed or hostile input gets null and a
// log line, never a crash, a hang or an allocation the input did not pay for.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "PlistTestSupport.h"
#include "foundation/io/NPropertyList.h"

using namespace plisttest;

namespace {

// A string of a literal's bytes, zero bytes included.
template <size_t N>
std::string B(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

std::string bigEndian(uint64_t v, unsigned n) {
    std::string out;
    for (unsigned i = n; i-- > 0;) out.push_back(char(uint8_t(v >> (8 * i))));
    return out;
}

// A binary list from raw object bytes: header, the objects in order, the offset table and a trailer
// naming the given sizes, object count and top object.
std::string bplist(const std::vector<std::string>& objects, unsigned refSize = 1, unsigned offsetSize = 1,
                   uint64_t top = 0) {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const std::string& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    uint64_t table = out.size();
    for (uint64_t o : offsets) out += bigEndian(o, offsetSize);
    out += std::string(6, '\0');
    out.push_back(char(offsetSize));
    out.push_back(char(refSize));
    out += bigEndian(objects.size(), 8) + bigEndian(top, 8) + bigEndian(table, 8);
    return out;
}

// The same list with one trailer field (at its offset within the 32 bytes) replaced.
std::string withTrailerField(std::string list, int offset, uint64_t value, unsigned size = 8) {
    list.replace(list.size() - 32 + offset, size, bigEndian(value, size));
    return list;
}

NRef<NObject> readBinary(const std::string& bytes) {
    return NPropertyList::binaryPropertyListWithBytes(bytes.data(), bytes.size());
}

TEST(PropertyListHostile, TheBuilderMakesListsThatRead) {
    // ["a", 5] and {"k": "a"}: the table's bad cases below are these with one thing wrong.
    NRef<NObject> array = readBinary(bplist({"\xA2\x01\x02",
                                             "\x51"
                                             "a",
                                             "\x10\x05"}));
    ASSERT_TRUE(array);
    EXPECT_TRUE(NArray::arrayWithObjects(str("a"), NNumber::numberWithInt(5))->isEqual(array.get()));
    NRef<NObject> dict = readBinary(bplist({"\xD1\x01\x02", "\x51k",
                                            "\x51"
                                            "a"}));
    EXPECT_TRUE(NDictionary::dictionaryWithObjectForKey(str("a").get(), str("k").get())->isEqual(dict.get()));
    // One object shared by two references is read once and shared.
    NRef<NObject> shared = readBinary(bplist({"\xA2\x01\x01",
                                              "\x53"
                                              "abc"}));
    ASSERT_TRUE(shared);
    NArray* items = ncast<NArray>(shared.get());
    EXPECT_EQ(items->objectAtIndexNoRetain(0), items->objectAtIndexNoRetain(1));
}

TEST(PropertyListHostile, MalformedBinaryListsAnswerNull) {
    const std::string good = bplist({"\xA2\x01\x02",
                                     "\x51"
                                     "a",
                                     "\x10\x05"});
    std::string deep;
    {
        // 100000 arrays, each holding the next.
        std::vector<std::string> objects;
        for (uint64_t i = 0; i + 1 < 100000; ++i) objects.push_back("\xA1" + bigEndian(i + 1, 4));
        objects.push_back("\xA0");
        deep = bplist(objects, 4, 4);
    }
    std::string laughs;
    {
        // 200 levels of [next, next]: 2^200 elements once expanded.
        std::vector<std::string> objects;
        for (uint64_t i = 0; i + 1 < 200; ++i)
            objects.push_back("\xA2" + bigEndian(i + 1, 1) + bigEndian(i + 1, 1));
        objects.push_back("\x51x");
        laughs = bplist(objects, 1, 2);
    }
    const struct {
        const char* what;
        std::string bytes;
        const char* why;  // in the log line
    } cases[] = {
        {"empty", "", "no data"},
        {"header only", "bplist00", "too short"},
        {"38 bytes", "bplist00" + std::string(30, '\0'), "too short"},
        {"truncated trailer", good.substr(0, good.size() - 1), ""},
        {"trailer cut in half", good.substr(0, good.size() - 16), ""},
        {"another header", "bplist15" + good.substr(8), "no binary header"},
        {"offset size 0", withTrailerField(good, 6, 0, 1), "bad sizes"},
        {"offset size 9", withTrailerField(good, 6, 9, 1), "bad sizes"},
        {"reference size 0", withTrailerField(good, 7, 0, 1), "bad sizes"},
        {"no objects", withTrailerField(good, 8, 0), "bad object count"},
        {"object count 2^63", withTrailerField(good, 8, uint64_t(1) << 63), "offset table past its end"},
        {"top object past the count", withTrailerField(good, 16, 3), "bad object count"},
        {"offset table past the end", withTrailerField(good, 24, good.size()), "offset table outside"},
        {"offset table in the header", withTrailerField(good, 24, 4), "offset table outside"},
        {"offset table at 2^64 - 1", withTrailerField(good, 24, ~uint64_t(0)), "offset table outside"},
        {"object offset past the end",
         bplist({"\xA1\x01",
                 "\x51"
                 "a"})
             .replace(12, 1, "\xF0"),
         "object offset"},
        {"object offset in the header",
         bplist({"\xA1\x01",
                 "\x51"
                 "a"})
             .replace(12, 1, "\x03"),
         "object offset"},
        {"reference past the objects",
         bplist({"\xA1\x07",
                 "\x51"
                 "a"}),
         "reference out of range"},
        {"self-referencing array", bplist({B("\xA1\x00")}), "cycle"},
        {"cycle through a dictionary", bplist({"\xA1\x01", B("\xD1\x02\x00"), "\x51k"}), "cycle"},
        {"array count 10^9", bplist({B("\xAF\x12\x3B\x9A\xCA\x00")}), "count larger than the data"},
        {"data count 10^9", bplist({B("\x4F\x12\x3B\x9A\xCA\x00")}), "count larger than the data"},
        {"string count 2^64 - 1", bplist({"\x5F\x13" + bigEndian(~uint64_t(0), 8)}), "count larger"},
        {"dictionary count 2^62", bplist({"\xDF\x13" + bigEndian(uint64_t(1) << 62, 8)}), "count larger"},
        {"UTF-16 string short",
         bplist({B("\x62\x00"
                   "a")}),
         "count larger than the data"},
        {"string into the offset table",
         bplist({"\x55"
                 "ab"}),
         "count larger than the data"},
        {"count marker not an integer",
         bplist({"\x5F\x51"
                 "a"}),
         "bad count"},
        {"count marker cut", bplist({"\x5F"}), "count past the end"},
        {"integer of 32 bytes", bplist({"\x15" + std::string(32, '\1')}), "bad integer size"},
        {"integer cut", bplist({B("\x13\x00\x01")}), "integer past the end"},
        {"integer above 64 bits", bplist({"\x14" + bigEndian(1, 8) + bigEndian(0, 8)}),
         "integer out of range"},
        {"real of 2 bytes", bplist({B("\x21\x00\x00")}), "bad real"},
        {"date cut", bplist({B("\x33\x00\x00")}), "bad date"},
        {"fill byte", bplist({"\x0F"}), "unknown object type"},
        {"type 7",
         bplist({"\x71"
                 "a"}),
         "unknown object type"},
        {"type E", bplist({"\xE0"}), "unknown object type"},
        {"null", bplist({B("\x00")}), "unknown object type"},
        {"uid", bplist({B("\x80\x01")}), "uid values are not read"},
        {"number as a key",
         bplist({"\xD1\x01\x02", "\x10\x01",
                 "\x51"
                 "a"}),
         "key is no string"},
        {"100000 levels deep", deep, "nesting too deep"},
        {"shared arrays 2^200 wide", laughs, "tree too large"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(readBinary(c.bytes)) << c.what;
        EXPECT_FALSE(NPropertyList::propertyListWithData(dataOf(c.bytes).get())) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
        EXPECT_TRUE(log.contains("refusing binary property list")) << c.what;
        EXPECT_TRUE(log.contains(c.why)) << c.what << ": " << (log.lines().empty() ? "" : log.lines().back());
    }
}

TEST(PropertyListHostile, HostileXMLAnswersNull) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    const struct {
        const char* what;
        std::string xml;
        const char* why;
    } cases[] = {
        {"entity bomb",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY a \"aaaaaaaaaa\">\n"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
         "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
         "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n<!ENTITY i "
         "\"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n]>\n"
         "<plist><string>&i;</string></plist>",
         "entity declarations are not accepted"},
        {"one internal entity", "<!DOCTYPE plist [<!ENTITY x \"y\">]><plist><string>&x;</string></plist>",
         "entity declarations are not accepted"},
        {"external entity",
         "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><plist><string>&x;</string></plist>",
         "entity declarations are not accepted"},
        {"parameter entity",
         "<!DOCTYPE plist [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> "
         "%p;]><plist><string>a</string></plist>",
         "entity declarations are not accepted"},
        {"undeclared entity with an external DTD",
         "<!DOCTYPE plist SYSTEM \"file:///etc/passwd\"><plist><string>&x;</string></plist>",
         "undeclared entity"},
        {"100000 levels deep", "<plist>" + deep, "nesting too deep"},
        {"binary through the XML entry",
         bplist({"\x51"
                 "a"}),
         ""},
    };
    for (const auto& c : cases) {
        LogCapture log;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(NPropertyList::propertyListWithXMLData(dataOf(c.xml).get())) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
        EXPECT_TRUE(log.contains("refusing")) << c.what;
        EXPECT_TRUE(log.contains(c.why)) << c.what << ": " << (log.lines().empty() ? "" : log.lines().back());
    }
    // An external document type is allowed and never loaded.
    NRef<NObject> value = NPropertyList::propertyListWithXMLData(
        dataOf("<!DOCTYPE plist SYSTEM \"file:///nonexistent.dtd\"><plist><string>ok</string></plist>")
            .get());
    EXPECT_TRUE(str("ok")->isEqual(value.get()));
}

// Every prefix and many one-byte changes of a real list: null or a graph that writes back, never a
// crash.
TEST(PropertyListHostile, DamagedCopiesOfARealListNeverCrash) {
    NRef<NData> binary =
        NPropertyList::dataWithPropertyListFlagged(sampleGraph().get(), kNPropertyListWriteUnique);
    NRef<NData> xml = NPropertyList::XMLDataWithPropertyList(sampleGraph().get());
    ASSERT_TRUE(binary && xml);
    std::mt19937 random(12345);
    for (NData* data : {binary.get(), xml.get()}) {
        std::string original = bytesOf(data);
        LogCapture quiet;
        // Every shorter copy of the binary list loses its trailer.
        for (size_t n = 0; n < original.size(); n += (data == binary.get() ? 1 : 7)) {
            NRef<NObject> value = NPropertyList::propertyListWithBytes(original.data(), n);
            if (data == binary.get()) {
                EXPECT_FALSE(value) << n;
            }
        }
        for (int round = 0; round < 3000; ++round) {
            std::string damaged = original;
            int changes = 1 + int(random() % 3);
            for (int k = 0; k < changes; ++k) damaged[random() % damaged.size()] = char(random() & 0xFF);
            NRef<NObject> value = NPropertyList::propertyListWithBytes(damaged.data(), damaged.size());
            if (value) {
                NRef<NData> again = NPropertyList::dataWithPropertyList(value.get());
                EXPECT_TRUE(again) << round;
            }
        }
    }
}

}  // namespace

TEST(PropertyListLimits, AValueLongerThanTheLimitIsRefused) {
    auto plist = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
    };
    const struct {
        std::string body;
        bool accepted;
    } cases[] = {
        {"<string>12345678</string>", true},
        {"<string>123456789</string>", false},
        {"<dict><key>12345678</key><true/></dict>", true},
        {"<dict><key>123456789</key><true/></dict>", false},
        {"<data>AAAAAAA=</data>", true},
        {"<data>AAAA AAA=</data>", false},  // the base64 text as written, white space included
        {"<integer>12345678</integer>", true},
        {"<integer>000000001</integer>", false},
        {"<array><string>12345678</string><string>12345678</string></array>", true},
        {"<string>&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;</string>", true},  // counted as decoded
    };
    NPropertyListReadOptions options;
    options.maxTokenLength = 8;
    for (const auto& c : cases) {
        std::string xml = plist(c.body);
        LogCapture log;
        NRef<NObject> fromXML = NPropertyList::propertyListWithXMLData(dataOf(xml).get(), options);
        NRef<NObject> fromEither = NPropertyList::propertyListWithData(dataOf(xml).get(), options);
        EXPECT_EQ(bool(fromXML), c.accepted) << c.body;
        EXPECT_EQ(bool(fromEither), c.accepted) << c.body;
        if (!c.accepted) {
            EXPECT_TRUE(log.contains("longer than the limit of 8 bytes")) << c.body;
        }
        // The default limit takes them all.
        EXPECT_TRUE(NPropertyList::propertyListWithXMLData(dataOf(xml).get())) << c.body;
    }
    EXPECT_EQ(NPropertyListReadOptions().maxTokenLength, kNPropertyListDefaultMaxTokenLength);
}

TEST(PropertyListLimits, LongValuesReadWhole) {
    // Several long values in a row, each longer than a piece of input and than the room the reader
    // keeps between values.
    std::string a(5u << 20, 'k'), b(200000, 's');
    a.back() = '!';
    std::string xml = "<plist><dict><key>" + a + "</key><string>" + b + "</string><key>x</key><data>" +
                      std::string(400000, 'A') + "\n</data></dict></plist>";
    NPropertyListReadOptions options;
    options.maxTokenLength = a.size() + 1;
    NRef<NObject> value = NPropertyList::propertyListWithXMLData(dataOf(xml).get(), options);
    NDictionary* dictionary = ncast<NDictionary>(value.get());
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(utf8(dictionary->stringForKey(str(a.c_str()).get()).get()), b);
    NRef<NObject> blob = dictionary->objectForKey(str("x").get());
    NData* data = ncast<NData>(blob.get());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->length(), 300000u);
}
