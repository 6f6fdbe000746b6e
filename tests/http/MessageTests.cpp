// HTTP messages: the incremental parser (whole and one byte at a time), its limits, header fields and
// the wire form of built messages.
#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NDataStreams.h"
#include "http/HTTPTestSupport.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPMessage.h"

namespace {

using State = NHTTPMessage::ParseState;

struct ParseCase {
    const char* name;
    bool request;
    std::string input;
    bool headerOnly;
    int32_t result;
    uint64_t consumed;  // of a successful parse
    State state;
    std::string body;
};

const std::string kOK5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

const ParseCase kParseCases[] = {
    {"ResponseWithBody", false, kOK5, false, 0, 43, State::complete, "hello"},
    {"ResponseHeaderOnly", false, kOK5, true, 0, 38, State::body, ""},
    {"BareLineFeeds", false, "HTTP/1.1 200 OK\nContent-Length: 5\n\nhello", false, 0, 40, State::complete,
     "hello"},
    {"NoLengthLeavesFollowingBytes", false, "HTTP/1.1 204 No Content\r\n\r\nEXTRA", false, 0, 27,
     State::complete, ""},
    {"ZeroLengthCompletes", false, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, 0, 38,
     State::complete, ""},
    {"ZeroLengthHeaderOnly", false, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, 0, 38, State::body,
     ""},
    {"LowerCaseLengthFrames", false, "HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabcXYZ", false, 0, 41,
     State::complete, "abc"},
    {"LengthWithSpaces", false, "HTTP/1.1 200 OK\r\nContent-Length:   2  \r\n\r\nab", false, 0, 44,
     State::complete, "ab"},
    {"LargestLength", false, "HTTP/1.1 200 OK\r\nContent-Length: 4294967295\r\n\r\n", true, 0, 47,
     State::body, ""},
    {"LengthTooLarge", false, "HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n", false, -603, 0,
     State::headerFields, ""},
    {"LengthOverflowing", false, "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", false,
     -603, 0, State::headerFields, ""},
    {"NegativeLength", false, "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", false, -603, 0,
     State::headerFields, ""},
    {"LengthNotANumber", false, "HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n", false, -1, 0,
     State::headerFields, ""},
    {"TwoLengthsThatDisagree", false, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\ncontent-length: 4\r\n\r\nabcd",
     false, -1, 0, State::headerFields, ""},
    {"TwoLengthsThatAgree", false, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\ncontent-length: 3\r\n\r\nabc",
     false, 0, 60, State::complete, "abc"},
    {"StatusLineWithOneSpace", false, "HTTP/1.1 200\r\n\r\n", false, -1, 0, State::startLine, ""},
    {"StatusCodeNotANumber", false, "HTTP/1.1 abc Weird\r\n\r\n", false, 0, 22, State::complete, ""},
    {"EmptyReasonPhrase", false, "HTTP/1.1 200 \r\n\r\n", false, 0, 17, State::complete, ""},
    {"FieldWithoutColon", false, "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", false, -1, 0, State::headerFields, ""},
    {"LineNotUTF8", false, "HTTP/1.1 200 OK\r\nX-A: \xff\xfe\r\n\r\n", false, -1, 0, State::headerFields, ""},
    {"Request", true, "GET /a?b=1 HTTP/1.1\r\nHost: h:80\r\n\r\n", false, 0, 35, State::complete, ""},
    {"RequestWithBody", true, "POST /f HTTP/1.1\r\nContent-Length: 4\r\n\r\nab\ncTAIL", false, 0, 43,
     State::complete, "ab\nc"},
    {"RequestLineWithOneSpace", true, "GET /\r\n\r\n", false, -1, 0, State::startLine, ""},
    {"EmptyLineBeforeRequest", true, "\r\nGET / HTTP/1.1\r\n\r\n", false, -1, 0, State::startLine, ""},
};

class ParseTable : public testing::TestWithParam<ParseCase> {};

NRef<NHTTPMessage> emptyMessage(bool request) {
    return request ? NHTTPMessage::emptyRequestMessage() : NHTTPMessage::emptyResponseMessage();
}

// Feeds the bytes one per call until a call fails or takes nothing; answers the last result.
NResult feedByteByByte(NHTTPMessage* message, const std::string& input, bool headerOnly, uint64_t* consumed) {
    *consumed = 0;
    for (char byte : input) {
        if (message->isComplete()) break;
        uint64_t taken = 0;
        NResult result = message->appendBytes(&byte, 1, &taken, headerOnly);
        if (result != NResultOK) return result;
        if (taken == 0) break;
        *consumed += taken;
    }
    return NResultOK;
}

std::string caseName(const testing::TestParamInfo<ParseCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Messages, ParseTable, testing::ValuesIn(kParseCases), caseName);

TEST_P(ParseTable, WholeAndByteByByteAgree) {
    const ParseCase& c = GetParam();
    NRef<NHTTPMessage> whole = emptyMessage(c.request);
    uint64_t consumed = 12345;
    NResult result = whole->appendBytes(c.input.data(), c.input.size(), &consumed, c.headerOnly);
    EXPECT_EQ(result.code(), c.result);
    EXPECT_EQ(whole->parseState(), c.state);
    NRef<NHTTPMessage> single = emptyMessage(c.request);
    uint64_t singleConsumed = 0;
    EXPECT_EQ(feedByteByByte(single.get(), c.input, c.headerOnly, &singleConsumed).code(), c.result);
    if (c.result != 0) return;
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(bytes(whole->body().get()), c.body);

    EXPECT_EQ(singleConsumed, c.consumed);
    EXPECT_EQ(single->parseState(), c.state);
    EXPECT_EQ(bytes(single->body().get()), c.body);
    EXPECT_EQ(text(single->header()->description().get()), text(whole->header()->description().get()));
    EXPECT_EQ(single->statusCode(), whole->statusCode());
}

TEST(Messages, StartLinePartsAndKinds) {
    NRef<NHTTPMessage> response = NHTTPMessage::emptyResponseMessage();
    const std::string status = "HTTP/1.1 404 Not Found Here\r\n\r\n";
    ASSERT_EQ(response->appendBytes(status.data(), status.size(), nullptr, false), NResultOK);
    EXPECT_EQ(text(response->version().get()), "HTTP/1.1");
    EXPECT_EQ(response->statusCode(), 404);
    EXPECT_EQ(text(response->reasonPhrase().get()), "Not Found Here");
    EXPECT_EQ(response->kind(), NHTTPMessage::Kind::response);

    NRef<NHTTPMessage> request = NHTTPMessage::emptyRequestMessage();
    const std::string line = "OPTIONS * HTTP/1.1 and more\r\n\r\n";
    ASSERT_EQ(request->appendBytes(line.data(), line.size(), nullptr, false), NResultOK);
    EXPECT_EQ(text(request->method().get()), "OPTIONS");
    EXPECT_EQ(text(request->path().get()), "*");
    EXPECT_EQ(text(request->version().get()), "HTTP/1.1 and more");
    EXPECT_EQ(request->kind(), NHTTPMessage::Kind::request);

    // A completed message takes nothing more.
    uint64_t consumed = 99;
    EXPECT_EQ(request->appendBytes("x", 1, &consumed, false), NResultFail);
    EXPECT_EQ(consumed, 99u);
}

TEST(Messages, PipelinedSecondRequestParsesFromHeldOverBytes) {
    const std::string first = "GET /one HTTP/1.1\r\nHost: h\r\n\r\n";
    const std::string second = "POST /two HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nxyz";
    const std::string wire = first + second;
    NRef<NHTTPMessage> one = NHTTPMessage::emptyRequestMessage();
    uint64_t consumed = 0;
    ASSERT_EQ(one->appendBytes(wire.data(), wire.size(), &consumed, false), NResultOK);
    ASSERT_TRUE(one->isComplete());
    ASSERT_EQ(consumed, first.size());
    EXPECT_EQ(text(one->path().get()), "/one");

    NRef<NHTTPMessage> two = NHTTPMessage::emptyRequestMessage();
    ASSERT_EQ(two->appendBytes(wire.data() + consumed, wire.size() - consumed, &consumed, false), NResultOK);
    EXPECT_TRUE(two->isComplete());
    EXPECT_EQ(consumed, second.size());
    EXPECT_EQ(text(two->method().get()), "POST");
    EXPECT_EQ(bytes(two->body().get()), "xyz");
}

TEST(Messages, UnfinishedLineLimit) {
    // Held over between calls: 16,384 bytes pass, one more fails (and every byte counts as taken).
    for (uint64_t length : {kNHTTPMaxLineLength, kNHTTPMaxLineLength + 1}) {
        NRef<NHTTPMessage> message = NHTTPMessage::emptyRequestMessage();
        const std::string line = "GET /" + std::string(length - 5, 'a');
        uint64_t consumed = 0;
        NResult result = message->appendBytes(line.data(), line.size(), &consumed, false);
        EXPECT_EQ(result.code(), length > kNHTTPMaxLineLength ? NResultHTTPLineTooLong.code() : 0) << length;
        EXPECT_EQ(consumed, line.size());
    }
    // A long line finished within one call is not held over and passes.
    NRef<NHTTPMessage> message = NHTTPMessage::emptyRequestMessage();
    const std::string wire = "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n";
    EXPECT_EQ(message->appendBytes(wire.data(), wire.size(), nullptr, false), NResultOK);
    EXPECT_TRUE(message->isComplete());
}

TEST(Messages, WholeHeaderLimit) {
    NRef<NHTTPMessage> message = NHTTPMessage::emptyResponseMessage();
    const std::string status = "HTTP/1.1 200 OK\r\n";
    ASSERT_EQ(message->appendBytes(status.data(), status.size(), nullptr, false), NResultOK);
    const std::string field = "X-Filler: " + std::string(1000, 'f') + "\r\n";
    NResult result = NResultOK;
    uint64_t sent = status.size();
    while (result == NResultOK && sent <= kNHTTPMaxHeaderLength + field.size()) {
        result = message->appendBytes(field.data(), field.size(), nullptr, false);
        sent += field.size();
    }
    EXPECT_EQ(result, NResultHTTPLineTooLong);
    EXPECT_GT(sent, kNHTTPMaxHeaderLength);
}

TEST(Messages, FieldLinesAreChargedAndCountedAgainstTheLimits) {
    // "GET / HTTP/1.1\r\n" (16 bytes), the fields, and the empty line (2 bytes).
    constexpr uint64_t kStart = 16, kEnd = 2;
    struct Case {
        const char* what;
        uint64_t maxLength;
        uint64_t maxFields;
        uint64_t fields;
        uint64_t line;  // bytes of each field line
        bool accepted;
    };
    const Case cases[] = {
        {"short lines count as the charge", kStart + 10 * kNHTTPFieldLineCharge + kEnd, 0, 10, 10, true},
        {"one short line more", kStart + 10 * kNHTTPFieldLineCharge + kEnd, 0, 11, 10, false},
        {"long lines count as their length", kStart + 3 * 100 + kEnd, 0, 3, 100, true},
        {"one byte over", kStart + 3 * 100 + kEnd - 1, 0, 3, 100, false},
        {"at the most fields", kNHTTPMaxHeaderLength, 5, 5, 10, true},
        {"one field over", kNHTTPMaxHeaderLength, 5, 6, 10, false},
        {"a limit above the greatest is the greatest", kNHTTPMaxHeaderLength * 2, 0,
         kNHTTPMaxHeaderLength / kNHTTPFieldLineCharge, 10, false},
    };
    for (const Case& c : cases) {
        std::string wire = "GET / HTTP/1.1\r\n";
        for (uint64_t i = 0; i < c.fields; ++i) {
            const std::string name = "F" + std::to_string(i);
            wire += name + ": " + std::string(c.line - name.size() - 4, 'v') + "\r\n";
        }
        wire += "\r\n";
        for (bool byteByByte : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (byteByByte ? ", one byte at a time" : ""));
            NRef<NHTTPMessage> message = NHTTPMessage::emptyRequestMessage();
            message->setHeaderLimits(c.maxLength, c.maxFields);
            NResult result = NResultOK;
            for (uint64_t at = 0; at < wire.size() && result == NResultOK; at += byteByByte ? 1 : wire.size())
                result = message->appendBytes(wire.data() + at, byteByByte ? 1 : wire.size(), nullptr, false);
            EXPECT_EQ(result, c.accepted ? NResultOK : NResultHTTPLineTooLong);
            EXPECT_EQ(message->isComplete(), c.accepted);
        }
    }
}

TEST(Messages, RepeatedFieldsJoinOnlyWithTheSameSpelling) {
    NRef<NHTTPMessage> message = NHTTPMessage::emptyResponseMessage();
    const std::string wire = "HTTP/1.1 200 OK\r\nVia: a\r\nVia: b\r\nvia: c\r\n\r\n";
    ASSERT_EQ(message->appendBytes(wire.data(), wire.size(), nullptr, false), NResultOK);
    NRef<NHTTPHeader> header = message->header();
    EXPECT_EQ(text(header->fields()->stringForKey(NSTR("Via")).get()), "a, b");
    EXPECT_EQ(text(header->fields()->stringForKey(NSTR("via")).get()), "c");
    EXPECT_EQ(header->valuesForField(NSTR("VIA"))->count(), 3u);
}

TEST(Messages, SetCookieLinesStaySeparate) {
    NRef<NHTTPMessage> message = NHTTPMessage::emptyResponseMessage();
    const std::string wire =
        "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Expires=Wed, 09-Jun-2021 10:18:14 GMT\r\nSet-Cookie: "
        "b=2\r\n\r\n";
    ASSERT_EQ(message->appendBytes(wire.data(), wire.size(), nullptr, false), NResultOK);
    NRef<NMutableArray> lines = message->header()->valuesForField(NSTR("set-cookie"));
    ASSERT_EQ(lines->count(), 2u);
    EXPECT_EQ(text(ncast<NString>(lines->objectAtIndexNoRetain(0))),
              "a=1; Expires=Wed, 09-Jun-2021 10:18:14 GMT");
    EXPECT_EQ(text(ncast<NString>(lines->objectAtIndexNoRetain(1))), "b=2");
    // Written again, each line is a line of its own.
    NRef<NHTTPMessage> copy = NHTTPMessage::responseMessage(200, NSTR("OK"), NSTR("HTTP/1.1"));
    copy->setHeader(message->header().get());
    EXPECT_EQ(bytes(copy->serializedData().get()),
              "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Expires=Wed, 09-Jun-2021 10:18:14 GMT\r\nSet-Cookie: "
              "b=2\r\n\r\n");
}

TEST(Messages, ReadFromStreamStopsAtTheFirstBodyByte) {
    NRef<NDataInputStream> stream = NDataInputStream::streamWithData(data(kOK5 + "NEXT").get());
    NRef<NHTTPMessage> message = NHTTPMessage::emptyResponseMessage();
    ASSERT_EQ(message->readFromStream(stream.get()), NResultOK);
    EXPECT_EQ(message->parseState(), State::body);
    char rest[16] = {};
    uint64_t count = 0;
    ASSERT_EQ(stream->read(rest, sizeof(rest), &count), NResultOK);
    EXPECT_EQ(std::string(rest, count), "helloNEXT");

    NRef<NDataInputStream> whole = NDataInputStream::streamWithData(data(kOK5 + "NEXT").get());
    NRef<NHTTPMessage> complete = NHTTPMessage::emptyResponseMessage();
    ASSERT_EQ(complete->readCompleteFromStream(whole.get()), NResultOK);
    EXPECT_EQ(bytes(complete->body().get()), "hello");

    NRef<NDataInputStream> cut = NDataInputStream::streamWithData(data("HTTP/1.1 200 OK\r\nA: b").get());
    EXPECT_EQ(NHTTPMessage::emptyResponseMessage()->readFromStream(cut.get()), NResultEOF);
}

// ---- header fields ----

TEST(HeaderFields, TypedAccessorsUseTheExactSpelling) {
    NRef<NHTTPHeader> header = NHTTPHeader::header();
    header->setValueForField(NSTR("content-length"), NSTR("7"));
    header->setValueForField(NSTR("Content-Type"), NSTR("text/html ; charset=utf-8"));
    EXPECT_EQ(header->contentLength(), -1);
    EXPECT_EQ(text(header->valueForField(NSTR("CONTENT-LENGTH")).get()), "7");
    EXPECT_EQ(text(header->mimeType().get()), "text/html ");
    header->setContentLength(12);
    EXPECT_EQ(header->contentLength(), 12);
    header->setValueForField(NSTR("Content-Length"), NSTR(" -5 "));
    EXPECT_EQ(header->contentLength(), -5);
    header->setContentType(NSTR("application/json"));
    EXPECT_EQ(text(header->mimeType().get()), "application/json");
    EXPECT_FALSE(NHTTPHeader::header()->mimeType());
}

TEST(HeaderFields, BasicAuthorizationPerRFC7617) {
    struct Case {
        const char* user;
        const char* password;
        const char* value;
    } cases[] = {
        {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},  // RFC 7617, section 2
        {"test", "123\xc2\xa3", "Basic dGVzdDoxMjPCow=="},                 // RFC 7617, section 2.1 (UTF-8)
        {"user", "", "Basic dXNlcjo="},
    };
    for (const Case& c : cases) {
        NRef<NHTTPHeader> header = NHTTPHeader::header();
        header->setBasicAuthorization(str(c.user).get(), str(c.password).get());
        EXPECT_EQ(text(header->fields()->stringForKey(NSTR("Authorization")).get()), c.value) << c.user;
        // Never in a description.
        EXPECT_EQ(text(header->description().get()), "Authorization: <REDACTED>\r\n");
    }
}

TEST(HeaderFields, MutableCopyIsIndependent) {
    NRef<NHTTPHeader> header = NHTTPHeader::header();
    header->setValueForField(NSTR("A"), NSTR("1"));
    NRef<NHTTPHeader> copy = header->headerCopy();
    copy->setValueForField(NSTR("A"), NSTR("2"));
    EXPECT_EQ(text(header->valueForField(NSTR("a")).get()), "1");
    EXPECT_FALSE(header->copy());
}

// ---- writing ----

TEST(MessageWriting, BuiltRequestIsByteExact) {
    NRef<NHTTPMessage> request =
        NHTTPMessage::requestMessage(NSTR("GET"), NSTR("/find?q=1"), NSTR("HTTP/1.1"));
    request->header()->setValueForField(NSTR("Accept"), NSTR("*/*"));
    EXPECT_EQ(bytes(request->serializedData().get()), "GET /find?q=1 HTTP/1.1\r\nAccept: */*\r\n\r\n");

    NRef<NHTTPMessage> response = NHTTPMessage::responseMessage(200, NSTR("OK"), NSTR("HTTP/1.1"));
    response->header()->setContentLength(5);
    response->setBody(data("hello").get());
    EXPECT_EQ(bytes(response->serializedData().get()), kOK5);
}

TEST(MessageWriting, ParsedMessageWritesBackTheSameBytes) {
    for (const std::string& wire : {kOK5, std::string("GET /x HTTP/1.1\r\nHost: h:80\r\n\r\n")}) {
        NRef<NHTTPMessage> message =
            wire[0] == 'G' ? NHTTPMessage::emptyRequestMessage() : NHTTPMessage::emptyResponseMessage();
        ASSERT_EQ(message->appendBytes(wire.data(), wire.size(), nullptr, false), NResultOK);
        EXPECT_EQ(bytes(message->serializedData().get()), wire);
    }
}

TEST(MessageWriting, EachFieldWritesItsOwnValue) {
    NRef<NHTTPMessage> request = NHTTPMessage::requestMessage(NSTR("GET"), NSTR("/"), NSTR("HTTP/1.1"));
    request->header()->setValueForField(NSTR("X-Tag"), NSTR("upper"));
    request->header()->setValueForField(NSTR("x-tag"), NSTR("lower"));
    const std::string wire = bytes(request->serializedData().get());
    EXPECT_NE(wire.find("\r\nX-Tag: upper\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("\r\nx-tag: lower\r\n"), std::string::npos) << wire;
}

TEST(MessageWriting, LineBreaksAreRefused) {
    struct Case {
        const char* what;
        const char* name;
        const char* value;
        const char* target;
    } cases[] = {
        {"value with CR LF", "X-A", "1\r\nInjected: yes", "/"},
        {"value with bare LF", "X-A", "1\nInjected: yes", "/"},
        {"value with bare CR", "X-A", "1\rInjected: yes", "/"},
        {"name with LF", "X-A\nInjected", "1", "/"},
        {"target with CR LF", "X-A", "1", "/ HTTP/1.1\r\nInjected: yes\r\nX:"},
    };
    for (const Case& c : cases) {
        NRef<NHTTPMessage> request =
            NHTTPMessage::requestMessage(NSTR("GET"), str(c.target).get(), NSTR("HTTP/1.1"));
        request->header()->setValueForField(str(c.name).get(), str(c.value).get());
        EXPECT_FALSE(request->headerString()) << c.what;
        EXPECT_FALSE(request->serializedData()) << c.what;
    }
}

TEST(MessageWriting, IncompleteParsedHeaderHasNoText) {
    NRef<NHTTPMessage> message = NHTTPMessage::emptyRequestMessage();
    EXPECT_FALSE(message->headerString());
    EXPECT_EQ(text(message->description().get()), "NHTTPMessage");
}

TEST(HeaderFields, AddedValuesNeverChangeAValueSomeoneHolds) {
    NRef<NHTTPHeader> header = NHTTPHeader::header();
    header->addValueForField(NSTR("Via"), NSTR("a"));
    header->addValueForField(NSTR("Via"), NSTR("b"));
    NRef<NString> held = header->valueForField(NSTR("Via"));
    header->addValueForField(NSTR("Via"), NSTR("c"));
    EXPECT_EQ(text(held.get()), "a, b");
    EXPECT_EQ(text(header->valueForField(NSTR("Via")).get()), "a, b, c");
    EXPECT_EQ(header->valuesForField(NSTR("via"))->count(), 3u);
    // A value changed through the live dictionary is written as it is now.
    header->fields()->setObjectForKey(NSTR("d"), NSTR("Via"));
    EXPECT_EQ(header->valuesForField(NSTR("via"))->count(), 1u);
    EXPECT_EQ(text(header->description().get()), "Via: d\r\n");
}

}  // namespace
