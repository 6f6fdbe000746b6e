// The hand-over message: what a second start sends arrives as exactly the same arguments, and the
// reader refuses every malformed message without reading past its input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/QDHandOverMessage.h"

namespace {

using Arguments = std::vector<std::string>;

QDHandOverParse parseHandOverBytes(const std::vector<uint8_t>& bytes, QDHandOverMessage* message,
                                   size_t* consumed) {
    return qdParseHandOver(bytes.data(), bytes.size(), message, consumed);
}

std::vector<uint8_t> handOverBytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(HandOverMessage, ArgumentsArriveUnchangedAndEveryPrefixIsIncomplete) {
    const std::vector<Arguments> cases = {
        {"a", "b"},
        {"say \"hi\"", "C:\\path\\with\\", "two  blanks ", "line\nbreak\r\n",
         "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"", "--appcast=http://127.0.0.1/feed?x=1&y=\"2\"", "'single' quotes"},
        {std::string(70000, 'x')},
    };
    for (const Arguments& arguments : cases) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(qdEncodeHandOver(arguments, &bytes));
        QDHandOverMessage message;
        size_t consumed = 0;
        ASSERT_EQ(parseHandOverBytes(bytes, &message, &consumed), QDHandOverParse::kComplete);
        EXPECT_EQ(consumed, bytes.size());
        EXPECT_EQ(message.kind, kQDHandOverKindArguments);
        EXPECT_EQ(message.arguments, arguments);
        // A message that arrives in pieces is never taken for a bad one.
        for (size_t length = 0; length < bytes.size(); length += (length < 64 ? 1 : 997)) {
            QDHandOverMessage partial;
            EXPECT_EQ(qdParseHandOver(bytes.data(), length, &partial, &consumed),
                      QDHandOverParse::kIncomplete)
                << "prefix " << length;
        }
    }
    // Nothing yet, as a reader holds it before the first byte: no bytes at all.
    QDHandOverMessage none;
    size_t consumed = 0;
    EXPECT_EQ(qdParseHandOver(nullptr, 0, &none, &consumed), QDHandOverParse::kIncomplete);
}

TEST(HandOverMessage, NoArgumentsIsAnActivation) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(qdEncodeHandOver({}, &bytes));
    QDHandOverMessage message;
    size_t consumed = 0;
    ASSERT_EQ(parseHandOverBytes(bytes, &message, &consumed), QDHandOverParse::kComplete);
    EXPECT_EQ(message.kind, kQDHandOverKindActivate);
    EXPECT_TRUE(message.arguments.empty());
}

TEST(HandOverMessage, ArgumentsThatCannotTravelAreNotSent) {
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(qdEncodeHandOver({std::string("a\0b", 3)}, &bytes));
    EXPECT_FALSE(qdEncodeHandOver({"\xC3"}, &bytes));  // cut short
    EXPECT_FALSE(qdEncodeHandOver({std::string(kQDHandOverMaxMessageBytes, 'x')}, &bytes));
    EXPECT_FALSE(qdEncodeHandOver(Arguments(kQDHandOverMaxArguments + 1, "x"), &bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(HandOverMessage, MalformedMessagesAreRefused) {
    std::vector<uint8_t> good;
    ASSERT_TRUE(qdEncodeHandOver({"ab"}, &good));
    auto changed = [&](size_t offset, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[offset] = value;
        return bytes;
    };
    std::string header = std::string("QDHO\x01\x01", 6);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"wrong magic", changed(0, 'X')},
        {"wrong magic, first byte only", handOverBytes("X")},
        {"unknown version", changed(4, 2)},
        {"unknown kind", changed(5, 9)},
        {"activation with arguments", changed(5, kQDHandOverKindActivate)},
        {"arguments without any", handOverBytes(header + std::string("\0\0\0\0", 4))},
        {"too many arguments", handOverBytes(header + std::string("\x00\x00\x10\x01", 4))},
        {"argument longer than a message",
         handOverBytes(header + std::string("\0\0\0\x01\x00\x10\x00\x00", 8))},
        {"invalid UTF-8", changed(good.size() - 1, 0xFF)},
        {"overlong UTF-8", handOverBytes(header + std::string("\0\0\0\x01\0\0\0\x02\xC0\xAF", 10))},
        {"surrogate", handOverBytes(header + std::string("\0\0\0\x01\0\0\0\x03\xED\xA0\x80", 11))},
        {"zero byte", changed(good.size() - 1, 0)},
    };
    for (const auto& entry : cases) {
        QDHandOverMessage message;
        size_t consumed = 0;
        EXPECT_EQ(parseHandOverBytes(entry.second, &message, &consumed), QDHandOverParse::kMalformed)
            << entry.first;
    }
}

}  // namespace
