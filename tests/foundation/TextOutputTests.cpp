#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/NStream.h"
#include "foundation/text/MTextOutput.h"
#include "support/DebugCapture.h"

namespace {

// An output stream that records each write, and can be told to fail.
class RecordingStream : public NOutputStream {
    N_OBJECT(RecordingStream)
public:
    NResult write(const void* bytes, uint64_t length) override {
        if (failWith < 0) return failWith;
        writes.emplace_back(static_cast<const char*>(bytes), length);
        return NResultOK;
    }
    std::string all() const {
        std::string text;
        for (const std::string& w : writes) text += w;
        return text;
    }
    std::vector<std::string> writes;
    NResult failWith = 0;
};

struct TextToStreamTest : testing::Test {
    void SetUp() override {
        stream = nnew<RecordingStream>();
        output = nnew<NTextToStream>();
        EXPECT_EQ(output->setStream(stream.get()), NResultOK);
    }
    NRef<RecordingStream> stream;
    NRef<NTextToStream> output;
};

TEST_F(TextToStreamTest, UnitsBecomeUTF8) {
    EXPECT_EQ(output->writeCharacters(u"\x00E4\x20AC", 2), 0);
    EXPECT_EQ(stream->all(), "\xC3\xA4\xE2\x82\xAC");
}

TEST_F(TextToStreamTest, LongTextGoesOutIn170UnitChunks) {
    std::u16string text(400, u'a');
    EXPECT_EQ(output->writeCharacters(text.data(), text.size()), 0);
    ASSERT_EQ(stream->writes.size(), 3u);
    EXPECT_EQ(stream->writes[0].size(), 170u);
    EXPECT_EQ(stream->writes[1].size(), 170u);
    EXPECT_EQ(stream->writes[2].size(), 60u);
}

TEST_F(TextToStreamTest, SurrogatePairAtAChunkBoundaryStaysWhole) {
    std::u16string text(169, u'a');
    text += u"\xD83D\xDE00";  // units 169 and 170 straddle the first boundary
    text += std::u16string(100, u'b');
    EXPECT_EQ(output->writeCharacters(text.data(), text.size()), 0);
    ASSERT_EQ(stream->writes.size(), 2u);
    EXPECT_EQ(stream->writes[0], std::string(169, 'a'));
    EXPECT_EQ(stream->writes[1], "\xF0\x9F\x98\x80" + std::string(100, 'b'));

    // Pairs across several boundaries: nothing is lost.
    stream->writes.clear();
    std::u16string pairs;
    for (int i = 0; i < 300; ++i) pairs += u"\xD83D\xDE00";
    pairs = u"x" + pairs;
    EXPECT_EQ(output->writeCharacters(pairs.data(), pairs.size()), 0);
    std::string expected = "x";
    for (int i = 0; i < 300; ++i) expected += "\xF0\x9F\x98\x80";
    EXPECT_EQ(stream->all(), expected);
}

TEST_F(TextToStreamTest, LoneSurrogateStopsAfterTheTextBeforeIt) {
    EXPECT_EQ(output->writeCharacters(u"ab\xD800", 3), -1);
    EXPECT_EQ(stream->all(), "ab");
    stream->writes.clear();
    EXPECT_EQ(output->writeCharacters(u"\xDC00z", 2), -1);
    EXPECT_TRUE(stream->writes.empty());
}

TEST_F(TextToStreamTest, CStringsStringsAndFormats) {
    EXPECT_EQ(output->writeCString("c\xC3\xA9", NStringEncodingUTF8), 0);
    EXPECT_EQ(output->writeUTF8String("|u8"), 0);
    EXPECT_EQ(output->writeString(NSTR("|str")), 0);
    EXPECT_EQ(output->writeSubstring(NSTR("0123456"), NRange{2, 3}), 0);
    EXPECT_EQ(output->writeUTF8Bytes("|bytes", 3), 0);
    EXPECT_EQ(output->writeCharacter(u'!'), 0);
    EXPECT_EQ(output->writeCFormat("[%d]", 7), 0);
    EXPECT_EQ(output->writeFormat(NSTR("[%N]"), NSTR("n")), 0);
    EXPECT_EQ(stream->all(), "c\xC3\xA9|u8|str234|by![7][n]");

    stream->writes.clear();
    EXPECT_EQ(output->writeCString("wide", NStringEncodingUTF16), NResultNotImplemented);
    EXPECT_EQ(output->writeCString("ascii", NStringEncodingASCII), NResultNotImplemented);
    EXPECT_TRUE(stream->writes.empty());
}

TEST_F(TextToStreamTest, RepeatedCharacters) {
    EXPECT_EQ(output->writeCharacterRepeated(u'-', 0), 0);
    EXPECT_TRUE(stream->writes.empty());
    EXPECT_EQ(output->writeCharacterRepeated(u'\x00E9', 3), 0);
    EXPECT_EQ(stream->writes.size(), 3u);
    EXPECT_EQ(stream->all(), "\xC3\xA9\xC3\xA9\xC3\xA9");
}

TEST_F(TextToStreamTest, StreamFailuresComeBack) {
    stream->failWith = -500;
    EXPECT_EQ(output->writeCharacters(u"x", 1), NResultFileIOError);
    EXPECT_EQ(output->writeUTF8Bytes("x", 1), NResultFileIOError);
    EXPECT_EQ(output->writeCString("x", NStringEncodingUTF8), NResultFileIOError);
    EXPECT_EQ(output->writeCharacterRepeated(u'x', 5), NResultFileIOError);
    // Formatted writes report success even when a write inside failed.
    EXPECT_EQ(output->writeCFormat("%d", 1), 0);
}

TEST(TextToStream, WithoutAStreamIsNotReady) {
    NRef<NTextToStream> output = nnew<NTextToStream>();
    EXPECT_EQ(output->writeCString("x", NStringEncodingUTF8), NResultNotReady);
    EXPECT_EQ(output->stream(), nullptr);
}

TEST(TextToStream, HoldsItsStreamAndCastsToTheInterface) {
    NRef<RecordingStream> stream = nnew<RecordingStream>();
    {
        NRef<NTextToStream> output = nnew<NTextToStream>();
        EXPECT_EQ(output->setStream(stream.get()), 0);
        EXPECT_EQ(stream->retainCount(), 2u);
        NRef<RecordingStream> other = nnew<RecordingStream>();
        EXPECT_EQ(output->setStream(other.get()), NResultOK);
        EXPECT_EQ(stream->retainCount(), 1u);
        EXPECT_EQ(output->setStream(stream.get()), NResultOK);
        EXPECT_EQ(output->stream(), stream.get());

        MTextOutput* text = ncast<MTextOutput>(output.get());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->self(), output.get());
        EXPECT_EQ(ncast<NTextToStream>(text), output.get());
        EXPECT_STREQ(output->className(), "NTextToStream");
        EXPECT_EQ(text->writeCFormat("%s", "via interface"), NResultOK);
    }
    EXPECT_EQ(stream->retainCount(), 1u);
    EXPECT_EQ(stream->all(), "via interface");
}

TEST(TextToString, AppendsEverythingAndFollowsTheOwnersString) {
    NRef<NTextToString> output = nnew<NTextToString>();
    EXPECT_EQ(output->writeCString("dropped", NStringEncodingUTF8), 0);  // no string yet
    NRef<NMutableString> first = NMutableString::string();
    output->setString(first.get());
    EXPECT_EQ(output->writeCString("a", NStringEncodingUTF8), 0);
    EXPECT_EQ(output->writeCString(reinterpret_cast<const char*>(u"\x00E9"), NStringEncodingUTF16), 0);
    EXPECT_EQ(output->writeString(NSTR("b")), 0);
    EXPECT_EQ(output->writeSubstring(NSTR("xcx"), NRange{1, 1}), 0);
    EXPECT_EQ(output->writeUTF8Bytes("d\xE2\x82\xAC", 4), 0);
    EXPECT_EQ(output->writeCharacters(u"ef", 2), 0);
    EXPECT_EQ(output->writeCharacter(u'g'), 0);
    EXPECT_EQ(output->writeCharacterRepeated(u'.', 2), 0);
    EXPECT_EQ(output->writeFormat(NSTR("%d"), 1), 0);
    EXPECT_EQ(output->writeCFormat("%s", "2"), 0);
    EXPECT_EQ(utf8(first.get()),
              "a\xC3\xA9"
              "bcd\xE2\x82\xAC"
              "efg..12");

    NRef<NMutableString> second = NMutableString::string();
    output->setString(second.get());
    EXPECT_EQ(first->retainCount(), 1u);
    EXPECT_EQ(output->writeUTF8String("new"), NResultOK);
    EXPECT_EQ(utf8(second.get()), "new");
    EXPECT_EQ(utf8(first.get()),
              "a\xC3\xA9"
              "bcd\xE2\x82\xAC"
              "efg..12");
    EXPECT_NE(ncast<MTextOutput>(output.get()), nullptr);
    EXPECT_STREQ(output->className(), "NTextToString");
}

TEST(OutputStream, BaseClassTokensAndCancellation) {
    NRef<RecordingStream> stream = nnew<RecordingStream>();
    EXPECT_EQ(ncast<NOutputStream>(stream.get()), stream.get());
    EXPECT_EQ(ncast<NStream>(stream.get()), stream.get());
    MCancellable* cancellable = ncast<MCancellable>(stream.get());
    ASSERT_NE(cancellable, nullptr);
    EXPECT_FALSE(stream->isCancelled());
    cancellable->cancel();
    EXPECT_TRUE(stream->isCancelled());
    EXPECT_EQ(stream->timeout(), 60.0);
    stream->setTimeout(2.5);
    EXPECT_EQ(stream->timeout(), 2.5);
}

}  // namespace
