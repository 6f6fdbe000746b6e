#include <gtest/gtest.h>

#include <unistd.h>

#include <QString>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "support/DebugCapture.h"

namespace {

std::string encodedBytesOf(NString* s, NStringEncoding encoding, bool* ok) {
    std::string out;
    *ok = s->encodedBytes(encoding, &out);
    return out;
}

TEST(StringStorage, EmptyStringsHoldSixteenUnits) {
    NRef<NString> immutable = NString::string();
    NRef<NMutableString> mutableString = NMutableString::string();
    for (NString* s : {immutable.get(), static_cast<NString*>(mutableString.get())}) {
        EXPECT_EQ(s->length(), 0u);
        EXPECT_EQ(s->capacity(), 16u);
        ASSERT_NE(s->characters(), nullptr);
        EXPECT_EQ(s->characters()[0], 0);
    }
    EXPECT_FALSE(immutable->isMutable());
    EXPECT_TRUE(mutableString->isMutable());
}

TEST(StringStorage, MutableStringsGrowInPowersOfTwoAndCopiesTakeExactRoom) {
    NRef<NMutableString> s = NMutableString::string();
    for (int i = 0; i < 15; ++i) s->appendCharacter(u'x');
    EXPECT_EQ(s->capacity(), 16u);
    s->appendCharacter(u'y');
    EXPECT_EQ(s->length(), 16u);
    EXPECT_EQ(s->capacity(), 32u);
    EXPECT_EQ(s->characters()[16], 0);

    NRef<NString> copy = s->copyString();
    EXPECT_EQ(copy->capacity(), 17u);
    EXPECT_FALSE(copy->isMutable());
    EXPECT_TRUE(copy->isEqual(s.get()));
    NRef<NMutableString> mutableCopy = copy->mutableCopyString();
    EXPECT_EQ(mutableCopy->capacity(), 32u);
    EXPECT_TRUE(mutableCopy->isMutable());

    // Shortening never gives memory back; the text stays terminated.
    s->deleteCharactersInRange(NRange{2, 14});
    EXPECT_EQ(s->length(), 2u);
    EXPECT_EQ(s->capacity(), 32u);
    EXPECT_EQ(s->characters()[2], 0);
}

struct DecodeCase {
    NStringEncoding encoding;
    std::string bytes;
    std::u16string units;
    uint64_t immutableCapacity;
    uint64_t mutableCapacity;
};

TEST(StringEncodings, BytesDecodeInEveryEncoding) {
    const DecodeCase cases[] = {
        {NStringEncodingUTF8, "h\xC3\xA9", u"h\x00E9", 16, 16},
        {NStringEncodingUTF8, "0123456789", u"0123456789", 21, 32},  // two units per byte set aside
        {NStringEncodingASCII, "a\xC3\xA9", u"a\x00E9", 16, 16},     // decoded exactly like UTF-8
        {NStringEncodingUTF16, std::string("A\0\xAC\x20", 4), u"A\x20AC", 16, 16},
        {NStringEncodingUTF16LE, std::string("A\0B\0C", 5), u"AB", 16, 16},  // odd last byte ignored
        {NStringEncodingUTF16LE, std::string("A\0A\0A\0A\0A\0A\0A\0A\0A\0A\0A\0A\0A\0A\0A\0A\0", 32),
         std::u16string(16, u'A'), 17, 32},
        {NStringEncodingUTF16BE, std::string("\0A\x20\xAC", 4), u"A\x20AC", 16, 16},
        {NStringEncodingUTF32LE, std::string("A\0\0\0\0\xF6\x01\0", 8), u"A\xF600", 16,
         16},  // low 16 bits only
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.encoding << " " << c.bytes);
        NRef<NString> s = NString::stringWithBytes(c.bytes.data(), c.bytes.size(), c.encoding);
        ASSERT_TRUE(s);
        EXPECT_EQ(unitsOf(s.get()), c.units);
        EXPECT_EQ(s->capacity(), c.immutableCapacity);
        EXPECT_FALSE(s->isMutable());
        EXPECT_EQ(s->characters()[s->length()], 0);

        NRef<NMutableString> m = NMutableString::stringWithBytes(c.bytes.data(), c.bytes.size(), c.encoding);
        ASSERT_TRUE(m);
        EXPECT_EQ(unitsOf(m.get()), c.units);
        EXPECT_TRUE(m->isMutable());
        EXPECT_EQ(m->capacity(), c.mutableCapacity);  // a power of two
    }
}

TEST(StringEncodings, UnknownEncodingsAndBadBytesGiveNull) {
    EXPECT_FALSE(NString::stringWithBytes("abc", 3, 7));
    EXPECT_FALSE(NMutableString::stringWithBytes("abc", 3, 0x12345678));
    // Nothing to decode: empty, whatever the encoding number.
    for (NStringEncoding encoding : {NStringEncodingUTF8, NStringEncodingUTF32LE, NStringEncoding{7}}) {
        NRef<NString> s = NString::stringWithBytes("", 0, encoding);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->length(), 0u);
    }
    DebugCapture quiet;
    EXPECT_FALSE(NString::stringWithUTF8String("bad \xC0\x80 bytes"));
    EXPECT_FALSE(NString::stringWithCString("\xFF", NStringEncodingASCII));
    EXPECT_FALSE(NString::stringWithCString(nullptr, NStringEncodingUTF8));
    NRef<NString> one = NString::stringWithBytes("abc", 3, NStringEncodingUTF16LE);
    EXPECT_EQ(one->length(), 1u);
}

TEST(StringEncodings, TextEncodesInEveryOutputEncoding) {
    NRef<NString> text = NString::stringWithUTF8String("A\xC3\xA9\xF0\x9F\x98\x80");
    bool ok = false;
    EXPECT_EQ(encodedBytesOf(text.get(), NStringEncodingUTF8, &ok), "A\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_TRUE(ok);
    EXPECT_EQ(encodedBytesOf(text.get(), NStringEncodingUTF16LE, &ok),
              std::string("A\0\xE9\0\x3D\xD8\x00\xDE", 8));
    EXPECT_TRUE(ok);
    EXPECT_EQ(encodedBytesOf(text.get(), NStringEncodingUTF16BE, &ok),
              std::string("\0A\0\xE9\xD8\x3D\xDE\x00", 8));
    EXPECT_TRUE(ok);
    EXPECT_EQ(encodedBytesOf(text.get(), NStringEncodingASCII, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(encodedBytesOf(text.get(), NStringEncodingUTF16, &ok), "");  // refused: byte order not stated
    EXPECT_FALSE(ok);
    EXPECT_EQ(encodedBytesOf(text.get(), NStringEncodingUTF32LE, &ok), "");  // input only
    EXPECT_FALSE(ok);

    NRef<NString> a = NString::stringWithUTF8String("A");
    EXPECT_EQ(encodedBytesOf(a.get(), NStringEncodingUTF16BE, &ok), std::string("\0A", 2));
    EXPECT_EQ(encodedBytesOf(a.get(), NStringEncodingASCII, &ok), "A");
    EXPECT_TRUE(ok);
}

// ASCII texts of every length around a step of four, and texts whose ASCII run ends early, encode
// to the same bytes in UTF-8 and ASCII.
TEST(StringEncodings, AsciiTextsEncodeToThemselves) {
    const std::string path = "/tmp/folder/servers/0000-AAAA.qdserver";
    for (uint64_t n = 0; n <= path.size(); ++n) {
        SCOPED_TRACE(n);
        NRef<NString> text = NString::stringWithUTF8String(path.substr(0, n).c_str());
        bool ok = false;
        EXPECT_EQ(encodedBytesOf(text.get(), NStringEncodingUTF8, &ok), path.substr(0, n));
        EXPECT_TRUE(ok);
        EXPECT_EQ(encodedBytesOf(text.get(), NStringEncodingASCII, &ok), path.substr(0, n));
        EXPECT_TRUE(ok);
    }
    NRef<NString> mixed = NString::stringWithUTF8String("abcdefg\xC3\xA9hij");
    bool ok = false;
    EXPECT_EQ(encodedBytesOf(mixed.get(), NStringEncodingUTF8, &ok), "abcdefg\xC3\xA9hij");
    EXPECT_TRUE(ok);
    EXPECT_EQ(encodedBytesOf(mixed.get(), NStringEncodingASCII, &ok), "");
    EXPECT_FALSE(ok);
}

TEST(StringEncodings, OtherCreators) {
    EXPECT_EQ(utf8(NString::stringWithWideString(u"w\x00E9").get()), "w\xC3\xA9");
    EXPECT_EQ(utf8(NString::stringWithCharacters(u"abcdef", 3).get()), "abc");
    EXPECT_EQ(utf8(NString::stringWithStdString(std::string("std\0tail", 8), NStringEncodingUTF8).get()),
              "std");
    EXPECT_EQ(utf8(NMutableString::stringWithCString("m\xC3\xA9", NStringEncodingUTF8).get()), "m\xC3\xA9");

    NRef<NString> source = NString::stringWithUTF8String("src");
    NRef<NMutableString> m = NMutableString::stringWithString(source.get());
    m->appendUTF8String("!");
    EXPECT_EQ(utf8(m.get()), "src!");
    EXPECT_EQ(utf8(source.get()), "src");
}

TEST(StringEncodings, ContentsOfFile) {
    char name[] = "/tmp/quendal-string-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const char content[] = "line \xC3\xA9\n";
    ASSERT_EQ(write(fd, content, sizeof content - 1), static_cast<ssize_t>(sizeof content - 1));
    close(fd);
    NRef<NString> path = NString::stringWithUTF8String(name);
    EXPECT_EQ(utf8(NString::stringWithContentsOfFile(path.get(), NStringEncodingUTF8).get()),
              "line \xC3\xA9\n");
    EXPECT_EQ(NString::stringWithContentsOfFile(path.get(), NStringEncodingUTF16LE)->length(), 4u);
    unlink(name);
    EXPECT_FALSE(NString::stringWithContentsOfFile(path.get(), NStringEncodingUTF8));
    EXPECT_FALSE(NString::stringWithContentsOfFile(nullptr, NStringEncodingUTF8));
    // A path with a zero unit in it names no file.
    NRef<NString> cut = NString::stringWithCharacters(u"/etc/hostname\0x", 15);
    EXPECT_FALSE(NString::stringWithContentsOfFile(cut.get(), NStringEncodingUTF8));
}

TEST(StringCache, UTF8BytesAreCachedUntilAnEdit) {
    NRef<NMutableString> s = NMutableString::stringWithCString("\xC3\xA9", NStringEncodingUTF8);
    const char* first = s->UTF8String();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first), "\xC3\xA9");
    EXPECT_EQ(s->UTF8String(), first);  // same cached block

    s->appendUTF8String("x");
    EXPECT_EQ(std::string(s->UTF8String()), "\xC3\xA9x");
    // UTF-16LE answers the units themselves.
    EXPECT_EQ(s->cStringUsingEncoding(NStringEncodingUTF16LE),
              reinterpret_cast<const char*>(s->characters()));
}

TEST(StringCache, CacheRemembersItsEncoding) {
    NRef<NString> accented = NString::stringWithCharacters(u"\x00E9", 1);
    const char* bytes = accented->cStringUsingEncoding(NStringEncodingUTF8);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes), "\xC3\xA9");
    // Non-ASCII text has no ASCII form, whatever was cached before.
    EXPECT_EQ(accented->cStringUsingEncoding(NStringEncodingASCII), nullptr);
    EXPECT_EQ(accented->cStringUsingEncoding(NStringEncodingUTF16), nullptr);  // treated as ASCII
    EXPECT_EQ(accented->cStringUsingEncoding(0x777), nullptr);
    // ... and the UTF-8 bytes handed out before stay valid.
    EXPECT_EQ(accented->cStringUsingEncoding(NStringEncodingUTF8), bytes);
    EXPECT_EQ(std::string(bytes), "\xC3\xA9");

    NRef<NString> plain = NString::stringWithUTF8String("plain");
    const char* ascii = plain->cStringUsingEncoding(NStringEncodingASCII);
    ASSERT_NE(ascii, nullptr);
    EXPECT_EQ(plain->UTF8String(), ascii);  // ASCII bytes are UTF-8 bytes too
    EXPECT_EQ(plain->cStringUsingEncoding(NStringEncodingASCII), ascii);

    NRef<NString> lone = NString::stringWithCharacters(u"a\xD800", 2);
    EXPECT_EQ(lone->UTF8String(), nullptr);
    EXPECT_EQ(lone->cStringUsingEncoding(NStringEncodingASCII), nullptr);
    EXPECT_EQ(lone->stdString(NStringEncodingUTF8), "");
    EXPECT_EQ(accented->stdString(NStringEncodingASCII), "");
    EXPECT_EQ(accented->stdString(NStringEncodingUTF8), "\xC3\xA9");
}

TEST(StringCache, ManyThreadsAskOneStringAtOnce) {
    NRef<NString> shared = NString::stringWithUTF8String("shared \xE2\x82\xAC text");
    std::vector<std::thread> threads;
    std::vector<const char*> answers(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) answers[t] = shared->UTF8String();
        });
    for (std::thread& t : threads) t.join();
    for (const char* answer : answers) EXPECT_EQ(answer, answers[0]);
    EXPECT_EQ(std::string(answers[0]), "shared \xE2\x82\xAC text");
}

TEST(StringEquality, HashIsDjb2OverUnits) {
    EXPECT_EQ(NString::stringWithCharacters(u"a", 1)->hash(), 177670u);
    EXPECT_EQ(NString::string()->hash(), 5381u);
    uint64_t h = 5381;
    for (char16_t u : std::u16string(u"h\x00E9llo\xD83D\xDE00")) h = h * 33 + u;
    EXPECT_EQ(NString::stringWithUTF8String("h\xC3\xA9llo\xF0\x9F\x98\x80")->hash(), h);
    // Wrapping 64-bit arithmetic on long texts.
    std::u16string longText(200, u'\xFFFF');
    uint64_t wrapped = 5381;
    for (char16_t u : longText) wrapped = wrapped * 33 + u;
    EXPECT_EQ(NString::stringWithCharacters(longText.data(), longText.size())->hash(), wrapped);
}

// The hash of the units as a fresh string computes it.
uint64_t djb2(NString* s) {
    uint64_t h = 5381;
    for (uint64_t i = 0; i < s->length(); ++i) h = h * 33 + s->characterAtIndex(i);
    return h;
}

TEST(StringEquality, KeptHashIsForgottenAtEveryEdit) {
    struct Edit {
        const char* name;
        void (*apply)(NMutableString* s);
    };
    const Edit edits[] = {
        {"appendString", [](NMutableString* s) { s->appendString(NSTR("+tail")); }},
        {"appendUTF8String", [](NMutableString* s) { s->appendUTF8String("\xC3\xA9"); }},
        {"appendCharacter", [](NMutableString* s) { s->appendCharacter(u'!'); }},
        {"appendCharacterRepeated", [](NMutableString* s) { s->appendCharacterRepeated(3, u'z'); }},
        {"appendCFormat", [](NMutableString* s) { s->appendCFormat("%d", 42); }},
        {"replaceCharactersInRange",
         [](NMutableString* s) {
             s->replaceCharactersInRange({1, 2}, NSTR("XY"));
         }},
        {"deleteCharactersInRange",
         [](NMutableString* s) {
             s->deleteCharactersInRange({0, 1});
         }},
        {"insertStringAtIndex", [](NMutableString* s) { s->insertStringAtIndex(NSTR("in"), 2); }},
        {"setString", [](NMutableString* s) { s->setString(NSTR("other text")); }},
        {"makeUppercase", [](NMutableString* s) { s->makeUppercase(); }},
        {"makeLowercase", [](NMutableString* s) { s->makeLowercase(); }},
        {"trimWhitespace", [](NMutableString* s) { s->trimWhitespace(); }},
        {"replaceOccurrencesOfString",
         [](NMutableString* s) { s->replaceOccurrencesOfString(NSTR("e"), NSTR("E")); }},
        {"appendPathComponent", [](NMutableString* s) { s->appendPathComponent(NSTR("dir")); }},
        {"deleteLastPathComponent", [](NMutableString* s) { s->deleteLastPathComponent(); }},
        {"removeAllCharacters", [](NMutableString* s) { s->removeAllCharacters(); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        NRef<NMutableString> s = NMutableString::stringWithCString(" Some/text here ", NStringEncodingUTF8);
        NRef<NString> before = s->copyString();
        EXPECT_EQ(s->hash(), before->hash());  // kept now
        edit.apply(s.get());
        ASSERT_FALSE(s->isEqual(before.get()));
        EXPECT_EQ(s->hash(), djb2(s.get()));
        // Equal text found equal whatever either side kept: the stale hash must not answer.
        NRef<NString> same = s->copyString();
        (void)same->hash();
        EXPECT_TRUE(s->isEqual(same.get()));
        EXPECT_TRUE(same->isEqual(s.get()));
    }
}

TEST(StringEquality, ManyThreadsHashOneStringAtOnce) {
    // The first hash of a shared string is computed by whichever threads ask first.
    NRef<NString> shared = NString::stringWithUTF8String("a shared key \xE2\x82\xAC of some length");
    uint64_t expected = djb2(shared.get());
    std::vector<std::thread> threads;
    std::vector<uint64_t> answers(8);
    for (size_t t = 0; t < answers.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) answers[t] = shared->hash();
        });
    for (std::thread& t : threads) t.join();
    for (uint64_t answer : answers) EXPECT_EQ(answer, expected);
}

TEST(StringEquality, EqualityIsOrdinalAcrossMutability) {
    NRef<NString> immutable = NString::stringWithUTF8String("same");
    NRef<NMutableString> mutableString = NMutableString::stringWithCString("same", NStringEncodingUTF8);
    EXPECT_TRUE(immutable->isEqual(mutableString.get()));
    EXPECT_TRUE(mutableString->isEqual(immutable.get()));
    EXPECT_EQ(immutable->hash(), mutableString->hash());
    EXPECT_FALSE(immutable->isEqual(NString::stringWithUTF8String("Same").get()));
    EXPECT_FALSE(immutable->isEqual(NString::stringWithUTF8String("sam").get()));
    EXPECT_FALSE(immutable->isEqual(nullptr));
    NRef<NObject> object = nnew<NObject>();
    EXPECT_FALSE(immutable->isEqual(object.get()));
    EXPECT_TRUE(NString::string()->isEqual(NMutableString::string().get()));
}

TEST(StringObject, ClassTokensAndObjectOperations) {
    NRef<NString> s = NString::stringWithUTF8String("obj");
    EXPECT_STREQ(s->className(), "NMutableStringPosix");
    EXPECT_EQ(s->className(), NMutableStringPosix::kClass);
    EXPECT_EQ(ncast<NString>(s.get()), s.get());
    EXPECT_EQ(ncast<NMutableString>(s.get()), s.get());
    EXPECT_EQ(ncast<NMutableStringPosix>(s.get()), s.get());
    EXPECT_EQ(ncast<NObject>(s.get()), s.get());
    EXPECT_NE(ncast<MObject>(s.get()), nullptr);
    static const char otherToken[] = "NString";
    EXPECT_EQ(s->cast(otherToken), nullptr);

    EXPECT_EQ(s->description().get(), s.get());
    NRef<NObject> copy = s->copy();
    EXPECT_NE(copy.get(), static_cast<NObject*>(s.get()));
    EXPECT_TRUE(copy->isEqual(s.get()));
    EXPECT_FALSE(ncast<NString>(copy.get())->isMutable());
    NRef<NObject> mutableCopy = s->mutableCopy();
    EXPECT_TRUE(ncast<NString>(mutableCopy.get())->isMutable());
}

TEST(StringInterning, OneStringPerLiteralAddress) {
    static const char first[] = "interned text";
    static const char second[] = "interned text";  // equal text at another address
    ASSERT_NE(static_cast<const void*>(first), static_cast<const void*>(second));
    NString* a = NString::constantStringNoRetain(first);
    NString* again = NString::constantStringNoRetain(first);
    NString* b = NString::constantStringNoRetain(second);
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->isEqual(b));
    EXPECT_EQ(utf8(a), "interned text");
    EXPECT_FALSE(a->isMutable());

    uint32_t count = a->retainCount();
    {
        NRef<NString> retained = NString::constantString(first);
        EXPECT_EQ(retained.get(), a);
        EXPECT_EQ(a->retainCount(), count + 1);
    }
    EXPECT_EQ(a->retainCount(), count);
    EXPECT_EQ(NString::constantStringNoRetain(nullptr), nullptr);
}

TEST(StringInterning, ThreadsInterningTheSameLiteralsGetTheSameObjects) {
    static const char* const literals[] = {"t-one", "t-two", "t-three", "t-four", "t-five", "t-six"};
    std::vector<std::thread> threads;
    std::vector<std::vector<NString*>> seen(6);
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                for (const char* literal : literals)
                    seen[t].push_back(NString::constantStringNoRetain(literal));
        });
    for (std::thread& t : threads) t.join();
    for (const std::vector<NString*>& list : seen) EXPECT_EQ(list, seen[0]);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(utf8(seen[0][i]), literals[i]);
}

TEST(StringInterning, InvalidLiteralStillGetsAString) {
    static const char bad[] = "\xC0\x80";
    DebugCapture quiet;
    NString* s = NString::constantStringNoRetain(bad);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length(), 0u);
    EXPECT_EQ(NString::constantStringNoRetain(bad), s);
}

TEST(StringEditing, AppendsOfEveryKind) {
    NRef<NMutableString> s = NMutableString::stringWithCString("a", NStringEncodingUTF8);
    s->appendUTF8Bytes("\xF0\x9F\x98\x80", 4);
    EXPECT_EQ(unitsOf(s.get()), u"a\xD83D\xDE00");
    s->appendCString(reinterpret_cast<const char*>(u"wide"), NStringEncodingUTF16);
    s->appendCString("-\xC3\xA9", NStringEncodingASCII);  // bytes read as UTF-8
    s->appendCharacters(u"xyz", 2);
    s->appendCharacters(u"ignored", 0);
    s->appendSubstring(NSTR("0123456789"), NRange{3, 2});
    s->appendCharacterRepeated(3, u'.');
    s->appendCharacterRepeated(0, u'!');
    s->appendString(nullptr);
    EXPECT_EQ(unitsOf(s.get()), u"a\xD83D\xDE00wide-\x00E9xy34...");
    EXPECT_EQ(s->characters()[s->length()], 0);
}

TEST(StringEditing, InvalidUTF8KeepsTheFormerText) {
    NRef<NMutableString> s = NMutableString::stringWithCString("kept", NStringEncodingUTF8);
    const char* cached = s->UTF8String();
    ASSERT_NE(cached, nullptr);
    DebugCapture capture;
    s->appendUTF8Bytes("ok\xE2\x82", 4);
    EXPECT_EQ(utf8(s.get()), "kept");
    EXPECT_EQ(s->characters()[4], 0);
    s->appendUTF8Bytes("\xC0\xAF", 2);
    EXPECT_EQ(utf8(s.get()), "kept");
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);  // message and hex dump, twice
    EXPECT_EQ(lines[0].substr(13), "len utf8 fail2\n");
    EXPECT_EQ(lines[1], "0000  6F6BE282  ok..\n");
    EXPECT_EQ(lines[2].substr(13), "len utf8 fail overlong\n");
}

TEST(StringEditing, ReplaceDeleteInsertAndSetString) {
    NRef<NMutableString> s = NMutableString::stringWithCString("hello world", NStringEncodingUTF8);
    s->replaceCharactersInRange(NRange{0, 5}, NSTR("goodbye"));  // grows
    EXPECT_EQ(utf8(s.get()), "goodbye world");
    s->replaceCharactersInRange(NRange{8, 5}, NSTR("all"));  // shrinks
    EXPECT_EQ(utf8(s.get()), "goodbye all");
    s->replaceCharactersInRange(NRange{0, 4}, NSTR("GOOD"));  // same length
    EXPECT_EQ(utf8(s.get()), "GOODbye all");
    s->insertStringAtIndex(NSTR(","), 7);
    EXPECT_EQ(utf8(s.get()), "GOODbye, all");
    s->deleteCharactersInRange(NRange{4, 3});
    EXPECT_EQ(utf8(s.get()), "GOOD, all");
    s->replaceCharactersInRange(NRange{4, 5}, nullptr);
    EXPECT_EQ(utf8(s.get()), "GOOD");
    s->setString(NSTR("fresh"));
    EXPECT_EQ(utf8(s.get()), "fresh");
    s->removeAllCharacters();
    EXPECT_EQ(s->length(), 0u);
    EXPECT_EQ(s->characters()[0], 0);
    // Ranges past the end are cut to the text.
    s->setString(NSTR("abc"));
    s->deleteCharactersInRange(NRange{1, 100});
    EXPECT_EQ(utf8(s.get()), "a");
    s->replaceCharactersInRange(NRange{50, 2}, NSTR("z"));
    EXPECT_EQ(utf8(s.get()), "az");
}

TEST(StringEditing, EditingWithItsOwnText) {
    NRef<NMutableString> s = NMutableString::stringWithCString("abcdefgh", NStringEncodingUTF8);
    s->appendString(s.get());  // the buffer moves while the source is itself
    EXPECT_EQ(utf8(s.get()), "abcdefghabcdefgh");
    s->appendSubstring(s.get(), NRange{0, 16});
    EXPECT_EQ(s->length(), 32u);
    s->setString(NSTR("xy"));
    s->replaceCharactersInRange(NRange{1, 0}, s.get());
    EXPECT_EQ(utf8(s.get()), "xxyy");
    s->appendCString(s->cStringUsingEncoding(NStringEncodingUTF16LE), NStringEncodingUTF16);
    EXPECT_EQ(utf8(s.get()), "xxyyxxyy");
    s->appendUTF8String(s->UTF8String());
    EXPECT_EQ(utf8(s.get()), "xxyyxxyyxxyyxxyy");
}

TEST(StringEditing, ImmutableStringsRefuseEveryEdit) {
    NString* literal = NSTR("never changes");
    NMutableString* forced = ncast<NMutableString>(literal);  // every string casts
    ASSERT_NE(forced, nullptr);
    forced->appendString(NSTR("!"));
    forced->appendUTF8String("!");
    forced->appendCString("!", NStringEncodingUTF8);
    forced->appendUTF8Bytes("!", 1);
    forced->appendCharacters(u"!", 1);
    forced->appendCharacter(u'!');
    forced->appendSubstring(NSTR("!!"), NRange{0, 1});
    forced->appendCharacterRepeated(4, u'!');
    EXPECT_EQ(forced->appendCFormat("%d", 1), 0);
    EXPECT_EQ(forced->appendFormat(NSTR("%d"), 1), 0);
    forced->replaceCharactersInRange(NRange{0, 5}, NSTR("X"));
    forced->deleteCharactersInRange(NRange{0, 5});
    forced->insertStringAtIndex(NSTR("X"), 0);
    forced->setString(NSTR("X"));
    forced->removeAllCharacters();
    EXPECT_EQ(utf8(literal), "never changes");
    EXPECT_EQ(literal->characters()[literal->length()], 0);

    NRef<NString> formatted = NString::stringWithCFormat("%d", 5);
    ncast<NMutableString>(formatted.get())->appendUTF8String("0");
    EXPECT_EQ(utf8(formatted.get()), "5");
}

TEST(StringOperations, SubstringsAndAppendingCopies) {
    NRef<NString> s = NString::stringWithUTF8String("0123456789");
    EXPECT_EQ(utf8(s->substringWithRange(NRange{2, 3}).get()), "234");
    EXPECT_EQ(s->substringWithRange(NRange{2, 3})->capacity(), 4u);
    EXPECT_EQ(utf8(s->substringFromIndex(7).get()), "789");
    EXPECT_EQ(utf8(s->substringToIndex(2).get()), "01");
    EXPECT_EQ(utf8(s->substringWithRange(NRange{8, 10}).get()), "89");
    EXPECT_EQ(utf8(s->substringFromIndex(20).get()), "");

    NRef<NMutableString> appended = s->stringByAppendingString(NSTR("ab"));
    EXPECT_EQ(utf8(appended.get()), "0123456789ab");
    EXPECT_TRUE(appended->isMutable());
    EXPECT_EQ(utf8(s.get()), "0123456789");
    EXPECT_EQ(utf8(s->stringByAppendingFormat(NSTR("-%d-%s"), 7, "x").get()), "0123456789-7-x");
}

TEST(StringFormatCreation, FormattedStringsKeepAPowerOfTwoCapacity) {
    NRef<NString> s = NString::stringWithCFormat("%s=%d", "n", 42);
    EXPECT_EQ(utf8(s.get()), "n=42");
    EXPECT_FALSE(s->isMutable());
    EXPECT_EQ(s->capacity(), 16u);
    NRef<NString> wide = NString::stringWithFormat(NSTR("%N/%N"), NSTR("a"), NSTR("b"));
    EXPECT_EQ(utf8(wide.get()), "a/b");
    EXPECT_FALSE(wide->isMutable());
    NRef<NMutableString> m = NMutableString::stringWithFormat(NSTR("%05.1f"), 2.25);
    EXPECT_EQ(utf8(m.get()), " 02.3");
    EXPECT_TRUE(m->isMutable());
    EXPECT_EQ(m->appendCFormat(" %d%%", 9), 2);
    EXPECT_EQ(utf8(m.get()), " 02.3 9%");
    EXPECT_EQ(utf8(NString::stringWithCFormat(nullptr).get()), "");
}

TEST(StringQt, QtStringsCarryTheSameUnits) {
    NRef<NString> s = NString::stringWithUTF8String("Qt \xC3\xA9 \xF0\x9F\x98\x80");
    QString q = NStringQt::toQString(s.get());
    EXPECT_EQ(q.size(), static_cast<int>(s->length()));
    EXPECT_EQ(q, QString::fromUtf8("Qt \xC3\xA9 \xF0\x9F\x98\x80"));
    QString source = QStringLiteral("back \u00E9");
    NRef<NString> back = NStringQt::stringWithQString(std::move(source));
    EXPECT_EQ(utf8(back.get()), "back \xC3\xA9");
    EXPECT_FALSE(back->isMutable());
    EXPECT_TRUE(NStringQt::toQString(NString::string().get()).isEmpty());
    EXPECT_FALSE(NStringQt::toQString(NString::string().get()).isNull());
    EXPECT_TRUE(NStringQt::toQString(nullptr).isNull());
    EXPECT_EQ(NStringQt::toQString(s.get()), q);
}

}  // namespace
