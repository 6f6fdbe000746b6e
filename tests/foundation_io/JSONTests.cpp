#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "PlistTestSupport.h"
#include "foundation/containers/NSet.h"
#include "foundation/io/NJSON.h"
#include "support/PeakMemory.h"

using namespace plisttest;

namespace {

NRef<NObject> parseJSON(const char* text, NResult* status = nullptr) {
    NRef<NObject> result;
    NResult s = NJSON::parse(NString::stringWithUTF8String(text).get(), &result);
    if (status) *status = s;
    return result;
}

std::string json(MObject* graph) {
    return utf8(NJSON::stringWithObjectOrNull(graph).get());
}

TEST(JSON, ParsesEveryKindOfValue) {
    const struct {
        const char* text;
        NRef<NObject> expected;
    } cases[] = {
        {"0", NNumber::numberWithInt(0)},
        {"-12", NNumber::numberWithInt(-12)},
        {" 9223372036854775807 ", NNumber::numberWithLongLong(INT64_MAX)},
        {"-9223372036854775808", NNumber::numberWithLongLong(INT64_MIN)},
        {"18446744073709551615", NNumber::numberWithUnsignedLongLong(UINT64_MAX)},
        {"18446744073709551616", NNumber::numberWithDouble(18446744073709551616.0)},
        {"1.5", NNumber::numberWithDouble(1.5)},
        {"-0.0", NNumber::numberWithDouble(-0.0)},
        {"2e3", NNumber::numberWithDouble(2000)},
        {"1E-2", NNumber::numberWithDouble(0.01)},
        {"true", NNumber::trueNumber()},
        {"false", NNumber::falseNumber()},
        {"null", NNull::null()},
        {"\"\"", str("")},
        {"\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", str("a\"b\\c/d\b\f\n\r\t")},
        {"\"\\u00e9\\u65E5\\ud83d\\ude00\"", NString::stringWithWideString(u"\u00e9\u65e5\U0001F600")},
        {"\"caf\xc3\xa9\"", str("caf\xc3\xa9")},
        {"[]", NArray::array()},
        {"{}", NDictionary::dictionary()},
        {"[1, \"two\", [3], {\"four\": 4}, null]",
         NArray::arrayWithObjects(
             NNumber::numberWithInt(1), str("two"), NArray::arrayWithObject(NNumber::numberWithInt(3).get()),
             NDictionary::dictionaryWithObjectForKey(NNumber::numberWithInt(4).get(), str("four").get()),
             NNull::null())},
        {"{\"a\": 1, \"a\": 2}",
         NDictionary::dictionaryWithObjectForKey(NNumber::numberWithInt(2).get(), str("a").get())},
        {"\t\r\n {\"k\" : [ true , false ] } \n",
         NDictionary::dictionaryWithObjectForKey(
             NArray::arrayWithObjects(NNumber::trueNumber(), NNumber::falseNumber()).get(), str("k").get())},
    };
    for (const auto& c : cases) {
        NResult status = 1;
        NRef<NObject> value = parseJSON(c.text, &status);
        EXPECT_EQ(status, NResultOK) << c.text;
        ASSERT_TRUE(value) << c.text;
        EXPECT_TRUE(c.expected->isEqual(value.get()))
            << c.text << " gave " << utf8(value->description().get());
        if (NNumber* expected = ncast<NNumber>(c.expected.get())) {
            EXPECT_EQ(ncast<NNumber>(value.get())->numberType(), expected->numberType()) << c.text;
        }
    }
    NRef<NObject> z = parseJSON("-0.0");
    EXPECT_TRUE(std::signbit(ncast<NNumber>(z.get())->doubleValue()));
}

TEST(JSON, SyntaxErrorsAnswerAFailureAndNull) {
    std::string deep(100000, '[');
    const char* cases[] = {
        "",
        " ",
        "{",
        "}",
        "[1,]",
        "[,1]",
        "{\"a\" 1}",
        "{\"a\":}",
        "{a:1}",
        "{'a':1}",
        "{\"a\":1,}",
        "01",
        "1.",
        ".5",
        "+1",
        "-",
        "1e",
        "1e+",
        "0x10",
        "NaN",
        "Infinity",
        "1e999",
        "\"abc",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\u12G4\"",
        "\"tab\there\"",
        "\"line\nbreak\"",
        "nul",
        "tru",
        "True",
        "[1] 2",
        "{} {}",
        "[1 2]",
        "\"a\" :",
        deep.c_str(),
    };
    for (const char* text : cases) {
        LogCapture log;
        NRef<NObject> value = str("stale");
        NResult status = NJSON::parse(NString::stringWithUTF8String(text).get(), &value);
        EXPECT_EQ(status, NResultFail) << text;
        EXPECT_FALSE(value) << text;
        EXPECT_TRUE(log.contains("syntax error at offset")) << text;
        EXPECT_FALSE(NJSON::objectWithData(dataOf(text).get())) << text;
    }
    NRef<NObject> value;
    EXPECT_EQ(NJSON::parse(nullptr, &value), NResultInvalidArguments);
}

TEST(JSON, ReadsUTF8Data) {
    NRef<NObject> value = NJSON::objectWithData(dataOf("\xef\xbb\xbf{\"n\":\"\xc3\xa9\"}").get());
    EXPECT_TRUE(NDictionary::dictionaryWithObjectForKey(NString::stringWithWideString(u"\u00e9").get(),
                                                        str("n").get())
                    ->isEqual(value.get()));
    LogCapture log;
    EXPECT_FALSE(NJSON::objectWithData(dataOf("\"\xff\"").get()));
    EXPECT_FALSE(NJSON::objectWithData(dataOf("").get()));
    EXPECT_FALSE(NJSON::objectWithData(nullptr));
}

TEST(JSON, WritesCompactASCII) {
    EXPECT_EQ(
        json(NArray::arrayWithObjects(
                 NNumber::numberWithInt(1), NNumber::numberWithDouble(2.5), NNumber::numberWithDouble(2),
                 NNumber::trueNumber(), NNull::null(), str("x"), NNumber::numberWithLongLong(INT64_MIN),
                 NNumber::numberWithUnsignedLongLong(UINT64_MAX), NNumber::numberWithFloat(0.5f),
                 NArray::array(), NDictionary::dictionary())
                 .get()),
        "[1,2.5,2.0,true,null,\"x\",-9223372036854775808,18446744073709551615,0.5,[],{}]");
    EXPECT_EQ(json(NString::stringWithWideString(u"q\"b\\s/\b\f\n\r\t\u0001\u007f\u00e9\U0001F600").get()),
              "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u007f\\u00e9\\ud83d\\ude00\"");
    EXPECT_EQ(json(NDictionary::dictionaryWithObjectForKey(NArray::arrayWithObject(str("v").get()).get(),
                                                           str("k").get())
                       .get()),
              "{\"k\":[\"v\"]}");
    NRef<NData> data = NJSON::dataWithObject(NNumber::numberWithInt(7).get());
    EXPECT_EQ(bytesOf(data.get()), "7");
}

// A caller writing a larger text appends to it: strings as the writer writes them, escapes anywhere in
// them, null as the empty string; a graph the writer refuses reports the failure.
TEST(JSON, AppendsToACallersText) {
    const std::u16string strings[] = {u"", u"plain text", u"\"first", u"last\n", u"mid\u00e9dle", u"\\"};
    for (const std::u16string& text : strings) {
        NRef<NString> string = NString::stringWithWideString(text.c_str());
        std::string out = "[1,";
        NJSON::appendString(out, string.get());
        EXPECT_EQ(out, "[1," + json(string.get()));
    }
    std::string out = "x";
    NJSON::appendString(out, nullptr);
    EXPECT_EQ(out, "x\"\"");
    NRef<NDictionary> graph = NDictionary::dictionaryWithObjectForKey(str("v").get(), str("k").get());
    out = "[";
    EXPECT_EQ(NJSON::appendObject(out, graph.get()), NResultOK);
    EXPECT_EQ(out, "[" + json(graph.get()));
    EXPECT_TRUE(NJSON::appendObject(out, NSet::set().get()).failed());
}

TEST(JSON, RoundTripsKeepValuesAndNumberKinds) {
    NRef<NDictionary> graph = NDictionary::dictionaryWithObjectsAndKeys(
        NArray::arrayWithObjects(NNumber::numberWithDouble(0.1), NNumber::numberWithDouble(1e300),
                                 NNumber::numberWithDouble(5e-324), NNumber::numberWithDouble(-3.0),
                                 NNumber::numberWithLongLong(int64_t(1) << 40),
                                 NNumber::numberWithUnsignedLongLong(UINT64_MAX), NNumber::numberWithInt(-1)),
        str("numbers"), NString::stringWithWideString(u"\u65e5\U0001F600 \"quoted\"\n"), str("text"),
        NNull::null(), str("nothing"),
        NDictionary::dictionaryWithObjectForKey(NArray::array().get(), str("empty").get()), str("nested"));
    NRef<NString> text = NJSON::stringWithObjectOrNull(graph.get());
    ASSERT_TRUE(text);
    NRef<NObject> back;
    ASSERT_EQ(NJSON::parse(text.get(), &back), NResultOK);
    EXPECT_TRUE(graph->isEqual(back.get())) << utf8(text.get());
    NArray* numbers = ncast<NDictionary>(back.get())->arrayForKey(str("numbers").get()).get();
    EXPECT_EQ(ncast<NNumber>(numbers->objectAtIndexNoRetain(3))->numberType(), NNumberTypeDouble);
    EXPECT_EQ(ncast<NNumber>(numbers->objectAtIndexNoRetain(4))->numberType(), NNumberTypeLongLong);
    EXPECT_EQ(ncast<NNumber>(numbers->objectAtIndexNoRetain(5))->numberType(), NNumberTypeUnsignedLongLong);
    // Through UTF-8 data too.
    EXPECT_TRUE(graph->isEqual(NJSON::objectWithData(NJSON::dataWithObject(graph.get()).get()).get()));
}

TEST(JSON, ObjectsWithoutAJSONFormAreRefused) {
    NRef<NMutableArray> cycle = NMutableArray::array();
    cycle->addObject(cycle.get());
    NRef<NMutableDictionary> numericKey = NMutableDictionary::dictionary();
    numericKey->setObjectForKey(str("v").get(), NNumber::numberWithInt(1).get());
    NRef<NObject> deep = NArray::array();
    for (int i = 0; i < kNJSONMaxDepth + 1; ++i) deep = NRef<NObject>(NArray::arrayWithObject(deep.get()));

    const struct {
        NRef<NObject> graph;
        const char* logged;
    } cases[] = {
        {NArray::arrayWithObject(NDate::date().get()), "don't know how to jsonize NDate:"},
        {NDictionary::dictionaryWithObjectForKey(dataOf("x").get(), str("k").get()),
         "don't know how to jsonize <data: 78>"},
        {NSet::setWithObject(str("a").get()), "don't know how to jsonize {s: a }"},
        {numericKey, "don't know how to jsonize 1"},
        {NNumber::numberWithDouble(std::nan("")), "can't jsonize the number"},
        {NNumber::numberWithDouble(HUGE_VAL), "can't jsonize the number"},
        {cycle, "a container holds itself"},
        {deep, "nesting too deep"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        NRef<NString> text = str("stale");
        EXPECT_LT(NJSON::stringWithObject(c.graph.get(), &text), 0) << c.logged;
        EXPECT_FALSE(text) << c.logged;
        EXPECT_FALSE(NJSON::stringWithObjectOrNull(c.graph.get())) << c.logged;
        EXPECT_FALSE(NJSON::dataWithObject(c.graph.get())) << c.logged;
        EXPECT_TRUE(log.contains(c.logged))
            << c.logged << ": " << (log.lines().empty() ? "" : log.lines().back());
    }
    cycle->removeAllObjects();
}

}  // namespace

namespace {

// Reads the text both ways a caller can: as UTF-8 data and as a string.
struct BothReads {
    NRef<NObject> fromData;
    NRef<NObject> fromText;
};

BothReads readBoth(const std::string& text, uint64_t maxTokenLength) {
    NJSONReadOptions options;
    options.maxTokenLength = maxTokenLength;
    BothReads out;
    out.fromData = NJSON::objectWithData(dataOf(text).get(), options);
    NResult status = NJSON::parse(str(text.c_str()).get(), &out.fromText, options);
    EXPECT_EQ(status == NResultOK, bool(out.fromText)) << text;
    return out;
}

}  // namespace

TEST(JSONLimits, AStringLongerThanTheLimitIsRefusedAsAValueAndAsAKey) {
    // The limit counts the string as written between its quotes (escapes included).
    const struct {
        std::string text;
        uint64_t limit;
        bool accepted;
    } cases[] = {
        {"\"abcdefgh\"", 8, true},
        {"\"abcdefghi\"", 8, false},
        {"{\"abcdefgh\":1}", 8, true},
        {"{\"abcdefghi\":1}", 8, false},
        {"[\"\\u00e9\\n\"]", 8, true},
        {"[\"\\u00e9\\n!\"]", 8, false},
        {"\"\"", 0, true},
        {"\"a\"", 0, false},
        {"\"caf\xc3\xa9\"", 5, true},  // the limit of data counts bytes
        {"\"caf\xc3\xa9\"", 4, false},
    };
    for (const auto& c : cases) {
        LogCapture log;
        BothReads r = readBoth(c.text, c.limit);
        EXPECT_EQ(bool(r.fromData), c.accepted) << c.text;
        if (!c.accepted) {
            EXPECT_TRUE(log.contains("refused at offset")) << c.text;
        }
    }
    // The default limit lets ordinary text through.
    EXPECT_EQ(NJSONReadOptions().maxTokenLength, kNJSONDefaultMaxTokenLength);
    EXPECT_TRUE(NJSON::objectWithData(dataOf("\"" + std::string(100000, 'x') + "\"").get()));
}

// Dictionaries of a list of records usually spell their keys alike and in the same order, which the
// reader uses; keys that only look alike (a prefix, an escape, another depth) must still read as
// written, and a key over the limit must still be refused.
TEST(JSONLimits, KeysAlikeInSuccessiveDictionariesReadAsWritten) {
    auto record = [](std::initializer_list<std::pair<const char*, int>> entries) {
        NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
        for (const auto& e : entries)
            d->setObjectForKey(NNumber::numberWithInt(e.second).get(), str(e.first).get());
        return NRef<NObject>(d);
    };
    const struct {
        std::string text;
        uint64_t limit;
        NRef<NObject> expected;  // null: refused
    } cases[] = {
        {R"([{"ab":1,"abc":2},{"abc":3,"ab":4},{"ab\u0063":5,"a":6},{"ab":7},{"abx":8},{"ab":9,"ab":10}])",
         kNJSONDefaultMaxTokenLength,
         NArray::arrayWithObjects(record({{"ab", 1}, {"abc", 2}}), record({{"abc", 3}, {"ab", 4}}),
                                  record({{"abc", 5}, {"a", 6}}), record({{"ab", 7}}), record({{"abx", 8}}),
                                  record({{"ab", 10}}))},
        {R"([{"k":1},{"k\"":2},{"k":3}])", kNJSONDefaultMaxTokenLength,
         NArray::arrayWithObjects(record({{"k", 1}}), record({{"k\"", 2}}), record({{"k", 3}}))},
        {R"({"a":{"a":1,"b":{"a":2}},"b":[{"a":3},{"b":4}]})", kNJSONDefaultMaxTokenLength,
         NDictionary::dictionaryWithObjectsAndKeys(
             NDictionary::dictionaryWithObjectsAndKeys(NNumber::numberWithInt(1), str("a"),
                                                       record({{"a", 2}}), str("b")),
             str("a"), NArray::arrayWithObjects(record({{"a", 3}}), record({{"b", 4}})), str("b"))},
        {R"([{"abc":1},{"abc":2}])", 3, NArray::arrayWithObjects(record({{"abc", 1}}), record({{"abc", 2}}))},
        {R"([{"abc":1},{"abc":2},{"abcd":3}])", 3, nullptr},
    };
    for (const auto& c : cases) {
        LogCapture log;
        BothReads r = readBoth(c.text, c.limit);
        ASSERT_EQ(bool(r.fromData), bool(c.expected)) << c.text;
        ASSERT_EQ(bool(r.fromText), bool(c.expected)) << c.text;
        if (!c.expected) continue;
        EXPECT_TRUE(c.expected->isEqual(r.fromData.get())) << c.text << " read as " << json(r.fromData.get());
        EXPECT_TRUE(c.expected->isEqual(r.fromText.get())) << c.text << " read as " << json(r.fromText.get());
    }
}

TEST(JSONLimits, DataAndTextReadTheSameValues) {
    const char* cases[] = {
        "\"\"",
        "\"plain ascii\"",
        "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80 end\"",
        "\"\\u00e9\\ud83d\\ude00\\\"\\\\\\/\\b\\f\\n\\r\\t\"",
        "\"mixed \xc3\xa9\\n\xf0\x9f\x98\x80\\u0041\"",
        "{\"k\xc3\xa9y\":[\"\xe6\x97\xa5\",{\"\":\"\\u0000\"}]}",
    };
    for (const char* text : cases) {
        BothReads r = readBoth(text, kNJSONDefaultMaxTokenLength);
        ASSERT_TRUE(r.fromData) << text;
        ASSERT_TRUE(r.fromText) << text;
        EXPECT_TRUE(r.fromData->isEqual(r.fromText.get())) << text;
    }
    NRef<NObject> s = NJSON::objectWithData(dataOf("\"a\xf0\x9f\x98\x80\\u00e9\"").get());
    EXPECT_TRUE(NString::stringWithWideString(u"a\U0001F600\u00e9")->isEqual(s.get()));
}

TEST(JSONLimits, ErrorOffsetsCountUnitsForDataAsForText) {
    // "é" is two bytes but one unit; the offset after it is the same for both inputs.
    for (const char* text : {"[\"\xc3\xa9\", x]", "[\"\xf0\x9f\x98\x80\" 1]"}) {
        LogCapture fromData;
        EXPECT_FALSE(NJSON::objectWithData(dataOf(text).get())) << text;
        std::vector<std::string> dataLines = fromData.lines();
        LogCapture fromText;
        NRef<NObject> value;
        EXPECT_EQ(NJSON::parse(str(text).get(), &value), NResultFail) << text;
        ASSERT_FALSE(dataLines.empty());
        EXPECT_TRUE(fromText.contains(dataLines.back().substr(dataLines.back().find("syntax error"))))
            << text << ": " << dataLines.back();
    }
}

TEST(JSONLimits, ALongStringIsHeldAboutOnce) {
    // 4 MiB of ASCII becomes an 8 MiB string; building it unit by unit in a growing buffer and
    // converting the whole text first needed several times that.
    const uint64_t length = 4u << 20;
    std::string text = "[\"" + std::string(length, 'q') + "\"]";
    NRef<NData> data = dataOf(text);
    text.clear();
    text.shrink_to_fit();
    PeakMemoryGrowth peak;
    if (!peak.start()) GTEST_SKIP() << "the peak resident size cannot be reset here";
    NRef<NObject> value = NJSON::objectWithData(data.get());
    uint64_t growth = peak.growth();
    ASSERT_TRUE(value);
    EXPECT_EQ(ncast<NString>(ncast<NArray>(value.get())->objectAtIndexNoRetain(0))->length(), length);
    EXPECT_LE(growth, 3 * length) << "peak grew by " << growth << " bytes";
}
