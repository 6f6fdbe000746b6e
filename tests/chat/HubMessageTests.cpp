// The hub messages: the chunk hash against vectors made with python's hashlib, the cutting of text at
// code-point boundaries, and the shapes of the messages the client builds.
#include <gtest/gtest.h>

#include <string>

#include "chat/ChatTestSupport.h"
#include "chat/QDChatHub.h"

using namespace chattest;

namespace {

TEST(ChatHub, ChunkHashMatchesIndependentVectors) {
    // hashlib.md5((chunk + "%f" % t).encode()).hexdigest().upper()
    struct Case {
        const char* chunk;
        double time;
        const char* hash;
    } cases[] = {
        {"hello", 0.0, "0CA42F8C050FD3FC84ECF62E215BC146"},
        {"hello", 757000000.5, "2370392BBF9B0FD41955F35192956A33"},
        {"h\xC3\xA9llo w\xC3\xB6rld", 757000000.123456, "A75BB6ED84F373951426BCBC53711AC3"},
        {"\xF0\x9F\x98\x80 ok", 1000000000.25, "F3C87C17272572670855D341C31F0D7B"},
        {"", 12.0, "1608D557B396EDB8852C3BBE9D943D8B"},
        {"a\nb", -3.75, "331E0A9D48259656B8E55E1D49C3D3E0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hash, sv(QDChatHub::chunkHash(ns(c.chunk).get(), c.time).get()))
            << c.chunk << " " << c.time;
}

TEST(ChatHub, ChunkHashOfATextWithALoneSurrogateIsStillMade) {
    // A lone high surrogate has no UTF-8 form; the hash is taken with U+FFFD in its place.
    const char16_t lone[] = {u'a', 0xD83D, u'b'};
    NRef<NString> text = NString::stringWithCharacters(lone, 3);
    NRef<NMutableString> hash = QDChatHub::chunkHash(text.get(), 1.0);
    ASSERT_TRUE(hash);
    // hashlib.md5(("a\ufffdb" + "%f" % 1.0).encode()).hexdigest().upper()
    EXPECT_EQ("8AFD74594B4FD2DA1D5BC3E0DE5B35A0", sv(hash.get()));
}

TEST(ChatHub, PiecesNeverSplitASurrogatePair) {
    const char16_t face[] = {0xD83D, 0xDE00};  // U+1F600
    auto textOf = [&](const std::u16string& units) {
        return NString::stringWithCharacters(units.data(), units.size());
    };
    const std::u16string pair(face, 2);
    struct Case {
        const char* name;
        std::u16string text;
        uint64_t offset, limit, length;
    } cases[] = {
        {"short text whole", u"abc", 0, 10, 3},
        {"cut inside plain text", u"abcdef", 0, 4, 4},
        {"pair straddles the end: left for the next piece", u"abc" + pair + u"d", 0, 4, 3},
        {"pair ends exactly at the end", u"ab" + pair + u"d", 0, 4, 4},
        {"pair at the offset", u"a" + pair + pair, 1, 3, 2},
        {"lone high surrogate at the end of the text", u"ab" + std::u16string(1, face[0]), 0, 3, 3},
        {"a limit of one still moves on", pair, 0, 1, 1},
        {"offset past the end", u"ab", 2, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.length, QDChatHub::pieceLength(textOf(c.text).get(), c.offset, c.limit)) << c.name;
}

TEST(ChatHub, OutgoingMessagesHaveTheirShapes) {
    struct Case {
        NRef<NDictionary> message;
        const char* expected;
    } cases[] = {
        {QDChatHub::simpleQueryMessage(kQDChatQueryGetChats),
         R"({"content": [{"query": "get-chats"}], "tag": "iq"})"},
        {QDChatHub::simpleQueryMessage(kQDChatQueryGetUndelivered),
         R"({"content": [{"query": "get-undelivered"}], "tag": "iq"})"},
        {QDChatHub::historyMessage(NSTR("A"), NNumber::numberWithInt(0).get()),
         R"({"content": [{"chatuid": "A", "count": 30, "from": 0, "query": "get-history"}], "tag": "iq"})"},
        {QDChatHub::historyMessage(NSTR("A"), nullptr),
         R"({"content": [{"chatuid": "A", "count": 30, "query": "get-history"}], "tag": "iq"})"},
        {QDChatHub::presenceMessage(NSTR("A"), kQDChatTypeTyping, nullptr),
         R"({"chatuid": "A", "content": [{"type": "typing"}], "tag": "presence"})"},
        {QDChatHub::presenceMessage(NSTR("A"), kQDChatTypeRead, array("[4, 5]").get()),
         R"({"chatuid": "A", "content": [{"type": "read", "uids": [4, 5]}], "tag": "presence"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, jsonText(c.message.get()));
}

}  // namespace
