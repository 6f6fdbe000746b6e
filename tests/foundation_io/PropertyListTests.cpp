#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>

#include "PlistTestSupport.h"
#include "foundation/containers/NSet.h"
#include "foundation/io/NPropertyList.h"

using namespace plisttest;

namespace {

enum class Form { binary, binaryUnique, xml };

NRef<NData> writeIn(Form form, MObject* graph) {
    switch (form) {
        case Form::binary:
            return NPropertyList::dataWithPropertyListFlagged(graph, 0);
        case Form::binaryUnique:
            return NPropertyList::dataWithPropertyListFlagged(graph, kNPropertyListWriteUnique);
        case Form::xml:
            return NPropertyList::XMLDataWithPropertyList(graph);
    }
    return nullptr;
}

NRef<NObject> roundTrip(Form form, MObject* graph) {
    NRef<NData> data = writeIn(form, graph);
    if (!data) return nullptr;
    return NPropertyList::propertyListWithData(data.get());
}

class EveryForm : public testing::TestWithParam<Form> {};

INSTANTIATE_TEST_SUITE_P(PropertyList, EveryForm,
                         testing::Values(Form::binary, Form::binaryUnique, Form::xml),
                         [](const testing::TestParamInfo<Form>& paramInfo) {
                             return std::string(paramInfo.param == Form::binary         ? "Binary"
                                                : paramInfo.param == Form::binaryUnique ? "BinaryUnique"
                                                                                        : "XML");
                         });

TEST_P(EveryForm, TheSampleGraphComesBackEqual) {
    NRef<NDictionary> graph = sampleGraph();
    NRef<NObject> back = roundTrip(GetParam(), graph.get());
    ASSERT_TRUE(back);
    EXPECT_TRUE(graph->isEqual(back.get()));
}

// Each kind of value alone at the root, and its type after the trip.
TEST_P(EveryForm, EachValueKeepsItsKind) {
    const struct {
        NRef<NObject> value;
        NNumberType type;  // for numbers
    } cases[] = {
        {NNumber::trueNumber(), NNumberTypeBool},
        {NNumber::falseNumber(), NNumberTypeBool},
        {NNumber::numberWithInt(-7), NNumberTypeInt},
        {NNumber::numberWithLongLong(INT64_MIN), NNumberTypeLongLong},
        {NNumber::numberWithLongLong(int64_t(1) << 40), NNumberTypeLongLong},
        {NNumber::numberWithUnsignedInt(3000000000u), NNumberTypeUnsignedInt},
        {NNumber::numberWithUnsignedLongLong(UINT64_MAX), NNumberTypeUnsignedLongLong},
        {NNumber::numberWithDouble(-0.5), NNumberTypeDouble},
        {NNumber::numberWithDouble(1e-310), NNumberTypeDouble},  // subnormal
        {NNumber::numberWithDouble(HUGE_VAL), NNumberTypeDouble},
        {NNumber::numberWithDouble(-HUGE_VAL), NNumberTypeDouble},
        {str("text"), NNumberTypeBool},
        {dataOf(std::string("\0\1\2", 3)), NNumberTypeBool},
        {utcDate(1969, 7, 20, 20, 17, 40), NNumberTypeBool},
        {NArray::array(), NNumberTypeBool},
        {NDictionary::dictionary(), NNumberTypeBool},
    };
    for (const auto& c : cases) {
        NRef<NObject> back = roundTrip(GetParam(), c.value.get());
        ASSERT_TRUE(back) << utf8(c.value->description().get());
        EXPECT_TRUE(c.value->isEqual(back.get()))
            << utf8(c.value->description().get()) << " came back as " << utf8(back->description().get());
        EXPECT_STREQ(back->className(), ncast<NNumber>(c.value.get()) ? "NNumber" : back->className());
        if (NNumber* n = ncast<NNumber>(c.value.get())) {
            NNumber* b = ncast<NNumber>(back.get());
            ASSERT_TRUE(b);
            // An unsigned 32-bit value reads back as a 64-bit one (the form has one integer kind).
            NNumberType expected = c.type == NNumberTypeUnsignedInt ? NNumberTypeLongLong : c.type;
            EXPECT_EQ(b->numberType(), expected) << utf8(n->description().get());
        }
    }
}

TEST_P(EveryForm, NaNComesBackAsNaN) {
    NRef<NObject> back = roundTrip(GetParam(), NNumber::numberWithDouble(std::nan("")).get());
    NNumber* n = ncast<NNumber>(back.get());
    ASSERT_TRUE(n);
    EXPECT_TRUE(std::isnan(n->doubleValue()));
}

TEST_P(EveryForm, StringsKeepEveryUnit) {
    const char16_t* texts[] = {u"",
                               u"a",
                               u"\u00e9t\u00e9",
                               u"\u65e5\u672c",
                               u"\U0001F600 smile",
                               u"cr\r lf\n crlf\r\n",
                               u"<tag attr=\"v\">&amp;</tag>",
                               u"]]>",
                               u"\t indented \t"};
    for (const char16_t* t : texts) {
        NRef<NString> s = NString::stringWithWideString(t);
        NRef<NObject> back = roundTrip(GetParam(), NArray::arrayWithObject(s.get()).get());
        ASSERT_TRUE(back);
        NRef<NObject> element = ncast<NArray>(back.get())->objectAtIndex(0);
        EXPECT_TRUE(s->isEqual(element.get())) << utf8(s.get());
    }
}

TEST_P(EveryForm, DatesAroundTheReferenceDate) {
    for (double seconds : {-978307200.0 - 86400.0 * 365 * 400, -1.0, 0.0, 1.0, 86399.0, 4102444800.0}) {
        NRef<NDate> date = NDate::dateWithTimeIntervalSinceReferenceDate(seconds);
        NRef<NObject> back = roundTrip(GetParam(), date.get());
        ASSERT_TRUE(back) << seconds;
        EXPECT_TRUE(date->isEqual(back.get())) << seconds;
    }
}

TEST(PropertyList, BinaryDatesKeepFractionsXMLDropsThem) {
    NRef<NDate> date = NDate::dateWithTimeIntervalSinceReferenceDate(-12345.75);
    EXPECT_TRUE(date->isEqual(roundTrip(Form::binary, date.get()).get()));
    NRef<NDate> back = ncast<NDate>(roundTrip(Form::xml, date.get()));
    ASSERT_TRUE(back);
    // Whole seconds, rounded toward the past.
    EXPECT_EQ(back->secondsSinceReferenceDate(), -12346.0);
}

TEST(PropertyList, FloatsStayFloatsInBinaryAndKeepTheirValueInXML) {
    NRef<NNumber> f = NNumber::numberWithFloat(0.1f);
    NRef<NNumber> binary = ncast<NNumber>(roundTrip(Form::binary, f.get()));
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->numberType(), NNumberTypeFloat);
    EXPECT_EQ(binary->floatValue(), 0.1f);
    NRef<NNumber> xml = ncast<NNumber>(roundTrip(Form::xml, f.get()));
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml->numberType(), NNumberTypeDouble);
    EXPECT_EQ(xml->doubleValue(), double(0.1f));
}

TEST(PropertyList, SetsRoundTripInBinary) {
    NRef<NSet> set = NSet::setWithObjects(str("a"), NNumber::numberWithInt(5), dataOf("x"));
    NRef<NObject> back = roundTrip(Form::binary, set.get());
    ASSERT_TRUE(back);
    EXPECT_TRUE(set->isEqual(back.get()));
}

// ---- the binary form's bytes ----

uint64_t trailerField(NData* data, int offset) {
    const uint8_t* t = data->bytes() + data->length() - 32;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | t[offset + i];
    return v;
}

TEST(PropertyList, IntegersTakeTheSmallestWidth) {
    const struct {
        NRef<NNumber> value;
        std::string bytes;  // the object at offset 8
    } cases[] = {
        {NNumber::numberWithInt(0), std::string("\x10\x00", 2)},
        {NNumber::numberWithInt(255), "\x10\xff"},
        {NNumber::numberWithInt(256), std::string("\x11\x01\x00", 3)},
        {NNumber::numberWithInt(65536), std::string("\x12\x00\x01\x00\x00", 5)},
        {NNumber::numberWithUnsignedInt(4294967295u), "\x12\xff\xff\xff\xff"},
        {NNumber::numberWithLongLong(int64_t(1) << 32),
         std::string("\x13\x00\x00\x00\x01\x00\x00\x00\x00", 9)},
        {NNumber::numberWithInt(-1), "\x13\xff\xff\xff\xff\xff\xff\xff\xff"},
        {NNumber::numberWithUnsignedLongLong(uint64_t(1) << 63),
         std::string("\x14\x00\x00\x00\x00\x00\x00\x00\x00\x80\x00\x00\x00\x00\x00\x00\x00", 17)},
        {NNumber::trueNumber(), "\x09"},
        {NNumber::falseNumber(), "\x08"},
        {NNumber::numberWithFloat(1.0f), std::string("\x22\x3f\x80\x00\x00", 5)},
        {NNumber::numberWithDouble(1.0), std::string("\x23\x3f\xf0\x00\x00\x00\x00\x00\x00", 9)},
    };
    for (const auto& c : cases) {
        NRef<NData> data = NPropertyList::dataWithPropertyList(c.value.get());
        ASSERT_TRUE(data);
        std::string bytes = bytesOf(data.get());
        EXPECT_EQ(bytes.substr(0, 8), "bplist00");
        EXPECT_EQ(bytes.substr(8, c.bytes.size()), c.bytes) << utf8(c.value->description().get());
        EXPECT_EQ(trailerField(data.get(), 8), 1u);  // one object
    }
}

TEST(PropertyList, LongStringsAndContainersCarryTheirCountAsAnInteger) {
    NRef<NString> fifteen = str("123456789012345");
    std::string bytes = bytesOf(NPropertyList::dataWithPropertyList(fifteen.get()).get());
    EXPECT_EQ(bytes.substr(8, 3), std::string("\x5f\x10\x0f", 3));
    NRef<NString> wide = NString::stringWithWideString(u"\u00e9");
    bytes = bytesOf(NPropertyList::dataWithPropertyList(wide.get()).get());
    EXPECT_EQ(bytes.substr(8, 3), std::string("\x61\x00\xe9", 3));
}

TEST(PropertyList, TheUniqueFlagWritesEqualStringsAndNumbersOnce) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (int i = 0; i < 50; ++i) {
        array->addObject(NString::stringWithCFormat("same").get());  // equal, distinct objects
        array->addObject(NNumber::numberWithInt(1000).get());
        array->addObject(NNumber::numberWithLongLong(1000).get());  // equal to the int
        array->addObject(dataOf("blob").get());                     // data is not shared
    }
    array->addObject(NNumber::numberWithFloat(1.5f).get());
    array->addObject(NNumber::numberWithDouble(1.5).get());  // equal as numbers, but another width
    array->addObject(NNumber::trueNumber().get());
    array->addObject(NNumber::numberWithInt(1).get());  // not the same as true

    NRef<NData> plain = NPropertyList::dataWithPropertyListFlagged(array.get(), 0);
    NRef<NData> unique = NPropertyList::dataWithPropertyListFlagged(array.get(), kNPropertyListWriteUnique);
    ASSERT_TRUE(plain && unique);
    EXPECT_EQ(trailerField(plain.get(), 8), 1u + 200u + 4u);
    // The array, "same", 1000, 50 data, the float, the double, true and 1.
    EXPECT_EQ(trailerField(unique.get(), 8), 1u + 1u + 1u + 50u + 4u);
    EXPECT_LT(unique->length(), plain->length());

    NRef<NObject> back = NPropertyList::propertyListWithData(unique.get());
    ASSERT_TRUE(back);
    EXPECT_TRUE(array->isEqual(back.get()));
    NArray* items = ncast<NArray>(back.get());
    EXPECT_EQ(ncast<NNumber>(items->objectAtIndexNoRetain(200))->numberType(), NNumberTypeFloat);
    EXPECT_EQ(ncast<NNumber>(items->objectAtIndexNoRetain(201))->numberType(), NNumberTypeDouble);
    EXPECT_EQ(ncast<NNumber>(items->objectAtIndexNoRetain(203))->numberType(), NNumberTypeInt);
}

TEST(PropertyList, ManyObjectsWidenReferencesAndOffsets) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (int i = 0; i < 70000; ++i) array->addObject(NString::stringWithCFormat("item %d", i).get());
    NRef<NData> data = NPropertyList::dataWithPropertyList(array.get());
    ASSERT_TRUE(data);
    const uint8_t* t = data->bytes() + data->length() - 32;
    EXPECT_EQ(t[6], 4);  // offsets beyond 65535
    EXPECT_EQ(t[7], 4);  // references beyond 65535
    EXPECT_TRUE(array->isEqual(NPropertyList::propertyListWithData(data.get()).get()));
}

TEST(PropertyList, AContainerInSeveralPlacesIsWrittenOnce) {
    // 20 levels of [x, x]: a tree of two million elements made of 21 objects.
    NRef<NObject> level = str("leaf");
    for (int i = 0; i < 20; ++i) level = NRef<NObject>(NArray::arrayWithObjects(level, level));
    NRef<NData> data = NPropertyList::dataWithPropertyList(level.get());
    ASSERT_TRUE(data);
    EXPECT_EQ(trailerField(data.get(), 8), 22u);  // the leaf string twice, each array once
    data = NPropertyList::dataWithPropertyListFlagged(level.get(), kNPropertyListWriteUnique);
    EXPECT_EQ(trailerField(data.get(), 8), 21u);
    NRef<NObject> back = NPropertyList::propertyListWithData(data.get());
    ASSERT_TRUE(back);
    NObject* walk = back.get();
    for (int i = 0; i < 20; ++i) {
        NArray* array = ncast<NArray>(walk);
        ASSERT_TRUE(array);
        ASSERT_EQ(array->count(), 2u);
        EXPECT_EQ(array->objectAtIndexNoRetain(0), array->objectAtIndexNoRetain(1));
        walk = array->objectAtIndexNoRetain(0);
    }
    EXPECT_TRUE(str("leaf")->isEqual(walk));
}

// ---- what cannot be written ----

TEST(PropertyList, WritersRefuseWhatNoFormCanHold) {
    NRef<NMutableArray> cycle = NMutableArray::array();
    cycle->addObject(str("x").get());
    cycle->addObject(
        NDictionary::dictionaryWithObjectForKey(cycle.get(), str("back").get()).get());  // holds itself
    NRef<NMutableDictionary> numericKey = NMutableDictionary::dictionary();
    numericKey->setObjectForKey(str("v").get(), NNumber::numberWithInt(1).get());
    NRef<NMutableDictionary> nullValue = NMutableDictionary::dictionary();
    nullValue->setObjectForKey(nullptr, str("k").get());
    NRef<NObject> deep = NArray::array();
    for (int i = 0; i < kNPropertyListMaxDepth + 1; ++i)
        deep = NRef<NObject>(NArray::arrayWithObject(deep.get()));
    NRef<NObject> notDeep = NArray::array();
    for (int i = 0; i < kNPropertyListMaxDepth - 1; ++i)
        notDeep = NRef<NObject>(NArray::arrayWithObject(notDeep.get()));

    const struct {
        NRef<NObject> graph;
        const char* why;
    } cases[] = {
        {NNull::null(), "has no property-list form"},
        {NArray::arrayWithObject(NRef<NObject>::adoptNew(new NObject()).get()),
         "class NObject has no property-list form"},
        {numericKey, "key is no string"},
        {nullValue, "value is null"},
        {cycle, "holds itself"},
        {deep, "nesting too deep"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_FALSE(NPropertyList::dataWithPropertyListFlagged(c.graph.get(), kNPropertyListWriteUnique))
            << c.why;
        EXPECT_FALSE(NPropertyList::XMLDataWithPropertyList(c.graph.get())) << c.why;
        EXPECT_TRUE(log.contains("can't write property list")) << c.why;
        EXPECT_TRUE(log.contains(c.why)) << c.why;
        NRef<NMutableData> out = NMutableData::dataWithBytes("keep", 4);
        EXPECT_LT(NPropertyList::writeToData(c.graph.get(), out.get()), 0);
        EXPECT_EQ(bytesOf(out.get()), "keep");
    }
    EXPECT_TRUE(roundTrip(Form::binary, notDeep.get()));
    EXPECT_TRUE(roundTrip(Form::xml, notDeep.get()));
    cycle->removeAllObjects();
}

TEST(PropertyList, XMLRefusesWhatXMLCannotCarry) {
    const char16_t control[] = {u'a', 0x01, 0};
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    const char16_t trail[] = {0xDC00, 0};
    const char16_t nonCharacter[] = {0xFFFF, 0};
    NRef<NObject> refused[] = {
        NString::stringWithWideString(control), NString::stringWithWideString(lone),
        NString::stringWithWideString(trail),   NString::stringWithWideString(nonCharacter),
        NSet::setWithObject(str("a").get()),    NDate::dateWithTimeIntervalSince1970(1e15),
    };
    for (const auto& graph : refused) {
        EXPECT_FALSE(NPropertyList::XMLDataWithPropertyList(graph.get())) << utf8(graph->description().get());
        // The binary form holds them all.
        NRef<NObject> back = roundTrip(Form::binary, graph.get());
        ASSERT_TRUE(back);
        EXPECT_TRUE(graph->isEqual(back.get()));
    }
}

TEST(PropertyList, XMLOutputLooksAsExpected) {
    NRef<NDictionary> graph = NDictionary::dictionaryWithObjectForKey(
        NArray::arrayWithObjects(str("a&b"), NNumber::numberWithInt(-3), NNumber::trueNumber(), dataOf("hi"),
                                 utcDate(2001, 1, 1, 0, 0, 1), NNumber::numberWithDouble(0.5),
                                 NArray::array())
            .get(),
        str("k<").get());
    std::string xml = bytesOf(NPropertyList::XMLDataWithPropertyList(graph.get()).get());
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>k&lt;</key>\n"
              "\t<array>\n"
              "\t\t<string>a&amp;b</string>\n"
              "\t\t<integer>-3</integer>\n"
              "\t\t<true/>\n"
              "\t\t<data>\n\t\taGk=\n\t\t</data>\n"
              "\t\t<date>2001-01-01T00:00:01Z</date>\n"
              "\t\t<real>0.5</real>\n"
              "\t\t<array/>\n"
              "\t</array>\n"
              "</dict>\n"
              "</plist>\n");
}

// ---- reading XML ----

NRef<NObject> readXML(const std::string& body) {
    return NPropertyList::propertyListWithXMLData(dataOf(body).get());
}

std::string plist(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + inner + "</plist>";
}

TEST(PropertyList, XMLReaderTakesTheFormsOthersWrite) {
    const struct {
        std::string xml;
        NRef<NObject> expected;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" "
         "\"http://example.invalid/plist.dtd\">\n<plist version=\"1.0\"><string>x</string></plist>",
         str("x")},
        {"<dict><key>a</key><integer>1</integer></dict>",
         NDictionary::dictionaryWithObjectForKey(NNumber::numberWithInt(1).get(),
                                                 str("a").get())},  // no <plist>
        {plist("<array></array>"), NArray::array()},
        {plist("<dict/>"), NDictionary::dictionary()},
        {plist("<string></string>"), str("")},
        {plist("<string/>"), str("")},
        {plist("<string>  two  spaces </string>"), str("  two  spaces ")},
        {plist("<string>&lt;&#233;&#x1F600;<![CDATA[<raw>]]></string>"),
         NString::stringWithWideString(u"<\u00e9\U0001F600<raw>")},
        {plist("<integer> 0x1F </integer>"), NNumber::numberWithInt(31)},
        {plist("<integer>-0x10</integer>"), NNumber::numberWithInt(-16)},
        {plist("<integer>+5</integer>"), NNumber::numberWithInt(5)},
        {plist("<integer>18446744073709551615</integer>"), NNumber::numberWithUnsignedLongLong(UINT64_MAX)},
        {plist("<integer>-9223372036854775808</integer>"), NNumber::numberWithLongLong(INT64_MIN)},
        {plist("<real>1</real>"), NNumber::numberWithDouble(1)},
        {plist("<real>+infinity</real>"), NNumber::numberWithDouble(HUGE_VAL)},
        {plist("<real>-inf</real>"), NNumber::numberWithDouble(-HUGE_VAL)},
        {plist("<real>2.5E-3</real>"), NNumber::numberWithDouble(2.5e-3)},
        {plist("<true></true>"), NNumber::trueNumber()},
        {plist("<data>\n\taGVs\n\tbG8=\n</data>"), dataOf("hello")},
        {plist("<data></data>"), dataOf("")},
        {plist("<date>2001Z</date>"), utcDate(2001, 1, 1)},
        {plist("<date>2001-02Z</date>"), utcDate(2001, 2, 1)},
        {plist("<date>2001-02-03T04Z</date>"), utcDate(2001, 2, 3, 4)},
        {plist("<date>1899-12-31T23:59:59Z</date>"), utcDate(1899, 12, 31, 23, 59, 59)},
        {plist("<dict><key>k</key><string>1</string><key>k</key><string>2</string></dict>"),
         NDictionary::dictionaryWithObjectForKey(str("2").get(), str("k").get())},  // the last of equal keys
        {"\xef\xbb\xbf" + plist("<string>bom</string>"), str("bom")},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>\xe9</string></plist>",
         NString::stringWithWideString(u"\u00e9")},
    };
    for (const auto& c : cases) {
        NRef<NObject> value = readXML(c.xml);
        ASSERT_TRUE(value) << c.xml;
        EXPECT_TRUE(c.expected->isEqual(value.get()))
            << c.xml << " gave " << utf8(value->description().get());
    }
    // UTF-16 with a byte-order mark.
    std::u16string text = u"\ufeff<plist><string>\u65e5</string></plist>";
    std::string utf16(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    NRef<NObject> value = readXML(utf16);
    EXPECT_TRUE(NString::stringWithWideString(u"\u65e5")->isEqual(value.get()));
}

TEST(PropertyList, XMLReaderRefusesMalformedLists) {
    const char* cases[] = {
        "",
        "not xml at all",
        "<plist>",                                               // not well-formed
        "<plist></plist>",                                       // no value
        "<plist><string>a</string><string>b</string></plist>",   // two values
        "<plist><foo/></plist>",                                 // unknown element
        "<rss><channel/></rss>",                                 // another document
        "<plist><dict><key>a</key></dict></plist>",              // key without value
        "<plist><dict><string>a</string></dict></plist>",        // value without key
        "<plist><dict><key>a</key><key>b</key></dict></plist>",  // two keys
        "<plist><array><key>a</key></array></plist>",            // key in an array
        "<plist><key>a</key></plist>",                           // key at the top
        "<plist><dict>text</dict></plist>",                      // text in a container
        "<plist><array><string>a</string>x</array></plist>",
        "<plist><string>a<b/></string></plist>",  // element in a value
        "<plist><true>yes</true></plist>",
        "<plist><integer></integer></plist>",
        "<plist><integer>12a</integer></plist>",
        "<plist><integer>1.5</integer></plist>",
        "<plist><integer>18446744073709551616</integer></plist>",  // too large
        "<plist><integer>-9223372036854775809</integer></plist>",
        "<plist><integer>--1</integer></plist>",
        "<plist><real>abc</real></plist>",
        "<plist><real>1e999</real></plist>",
        "<plist><real></real></plist>",
        "<plist><data>a*b=</data></plist>",
        "<plist><data>Zg=a</data></plist>",
        "<plist><date>2001-13-01T00:00:00Z</date></plist>",
        "<plist><date>2001-02-29T00:00:00Z</date></plist>",
        "<plist><date>2001-01-01T24:00:00Z</date></plist>",
        "<plist><date>2001-01-01T00:00:00</date></plist>",  // no Z
        "<plist><date>2001-01-01 00:00:00Z</date></plist>",
        "<plist><date>01-01-01T00:00:00Z</date></plist>",
        "<plist><string>&undefined;</string></plist>",
        "<plist><string>a</string></plist><plist/>",  // junk after the root
        "<plist><string>\xff</string></plist>",       // not UTF-8
    };
    for (const char* xml : cases) {
        LogCapture log;
        EXPECT_FALSE(readXML(xml)) << xml;
        EXPECT_FALSE(NPropertyList::propertyListWithData(dataOf(xml).get())) << xml;
        EXPECT_TRUE(log.contains("refusing XML property list")) << xml;
    }
}

// ---- the entry points ----

TEST(PropertyList, EachEntryTakesItsForms) {
    NRef<NDictionary> graph =
        NDictionary::dictionaryWithObjectForKey(str("vnc://host:5900").get(), str("URL").get());
    NRef<NData> binary = NPropertyList::dataWithPropertyList(graph.get());
    NRef<NData> xml = NPropertyList::XMLDataWithPropertyList(graph.get());
    ASSERT_TRUE(binary && xml);

    EXPECT_TRUE(graph->isEqual(NPropertyList::propertyListWithData(binary.get()).get()));
    EXPECT_TRUE(graph->isEqual(NPropertyList::propertyListWithData(xml.get()).get()));
    EXPECT_TRUE(
        graph->isEqual(NPropertyList::propertyListWithBytes(binary->bytes(), binary->length()).get()));
    EXPECT_TRUE(graph->isEqual(NPropertyList::propertyListWithBytes(xml->bytes(), xml->length()).get()));

    EXPECT_TRUE(graph->isEqual(NPropertyList::propertyListWithXMLData(xml.get()).get()));
    EXPECT_FALSE(NPropertyList::propertyListWithXMLData(binary.get()));

    EXPECT_TRUE(graph->isEqual(NPropertyList::binaryPropertyListWithData(binary.get()).get()));
    EXPECT_TRUE(
        graph->isEqual(NPropertyList::binaryPropertyListWithBytes(binary->bytes(), binary->length()).get()));
    EXPECT_FALSE(NPropertyList::binaryPropertyListWithData(xml.get()));

    EXPECT_FALSE(NPropertyList::propertyListWithData(nullptr));
    EXPECT_FALSE(NPropertyList::propertyListWithBytes(nullptr, 0));
    EXPECT_FALSE(NPropertyList::binaryPropertyListWithData(dataOf("").get()));
}

// Lists read one after the other on one thread may share their short strings; texts of the same
// length and the same hash ("k0b" and "k1A": '0' * 33 + 'b' == '1' * 33 + 'A') and the longest shared
// and the shortest unshared lengths still read back as written, in every order.
TEST(PropertyList, ListsReadInTurnKeepTheirOwnTexts) {
    const std::string longest(32, 'x');
    const std::string longer = longest + "y";
    const char* texts[] = {"k0b", "k1A", "k0b", longest.c_str(), longer.c_str(), "k1A", "", "k0b"};
    for (int round = 0; round < 2; ++round) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(text) + " round " + std::to_string(round));
            NRef<NMutableDictionary> record = NMutableDictionary::dictionary();
            record->setObjectForKey(NString::stringWithUTF8String(text).get(), NSTR("value"));
            record->setObjectForKey(NSTR("v"), NString::stringWithUTF8String(text).get());
            NRef<NObject> read =
                NPropertyList::propertyListWithData(writeIn(Form::binary, record.get()).get());
            ASSERT_TRUE(nisEqualObjects(read.get(), record.get()));
            NDictionary* dictionary = ncast<NDictionary>(read.get());
            NRef<NString> value = dictionary ? dictionary->stringForKey(NSTR("value")) : nullptr;
            ASSERT_TRUE(value);
            EXPECT_EQ(std::string(text), value->stdString(NStringEncodingUTF8));
            EXPECT_FALSE(value->isMutable());
        }
    }
}

TEST(PropertyList, WriteToDataAppends) {
    NRef<NMutableData> out = NMutableData::dataWithBytes("\x04\x00\x00\x00", 4);
    EXPECT_EQ(NPropertyList::writeToData(str("abc").get(), out.get()), NResultOK);
    EXPECT_TRUE(
        str("abc")->isEqual(NPropertyList::propertyListWithBytes(out->bytes() + 4, out->length() - 4).get()));
    EXPECT_EQ(NPropertyList::writeToData(str("abc").get(), nullptr), NResultInvalidArguments);
}

TEST(PropertyList, FilesAreWrittenWholeAndReadBack) {
    TempFolder folder("plist");
    NRef<NDictionary> graph = sampleGraph();
    NResult status = 1;
    EXPECT_EQ(NPropertyList::writeToFileFlagged(&status, graph.get(), folder.nfile("a.plist").get()),
              NResultOK);
    EXPECT_EQ(status, NResultOK);
    EXPECT_EQ(readFile(folder.file("a.plist")).substr(0, 8), "bplist00");
    EXPECT_TRUE(
        graph->isEqual(NPropertyList::propertyListWithContentsOfFile(folder.nfile("a.plist").get()).get()));

    EXPECT_EQ(NPropertyList::writeXMLToFile(nullptr, graph.get(), folder.nfile("b.plist").get()), NResultOK);
    EXPECT_EQ(readFile(folder.file("b.plist")).substr(0, 5), "<?xml");
    EXPECT_TRUE(
        graph->isEqual(NPropertyList::propertyListWithContentsOfFile(folder.nfile("b.plist").get()).get()));

    // Replacing keeps no temporary file behind.
    EXPECT_EQ(NPropertyList::writeToFile(nullptr, str("second").get(), folder.nfile("a.plist").get(), 0),
              NResultOK);
    EXPECT_TRUE(str("second")->isEqual(
        NPropertyList::propertyListWithContentsOfFile(folder.nfile("a.plist").get()).get()));
    std::string listing;
    runTool({"ls", "-A", folder.path()}, &listing);
    EXPECT_EQ(listing, "a.plist\nb.plist\n");

    // A replaced file keeps its permissions.
    ASSERT_EQ(chmod(folder.file("a.plist").c_str(), 0600), 0);
    EXPECT_EQ(NPropertyList::writeToFile(nullptr, str("third").get(), folder.nfile("a.plist").get(), 0),
              NResultOK);
    struct stat info;
    ASSERT_EQ(stat(folder.file("a.plist").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(folder.file("b.plist").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(NPropertyList::writeToFile(nullptr, str("second").get(), folder.nfile("a.plist").get(), 0),
              NResultOK);

    // A folder that does not exist; a graph that cannot be written (the file stays as it was).
    EXPECT_EQ(NPropertyList::writeToFile(&status, graph.get(), folder.nfile("missing/c.plist").get(), 0),
              NResultFail);
    EXPECT_EQ(status, NResultFail);
    EXPECT_LT(NPropertyList::writeToFile(&status, NNull::null().get(), folder.nfile("a.plist").get(), 0), 0);
    EXPECT_LT(status, 0);
    EXPECT_TRUE(str("second")->isEqual(
        NPropertyList::propertyListWithContentsOfFile(folder.nfile("a.plist").get()).get()));

    LogCapture log;
    EXPECT_FALSE(NPropertyList::propertyListWithContentsOfFile(folder.nfile("none.plist").get()));
    EXPECT_TRUE(log.contains("can't read file"));
    EXPECT_FALSE(NPropertyList::propertyListWithContentsOfFile(nullptr));
}

}  // namespace
