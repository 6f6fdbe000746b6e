// Multipart form bodies: written here and read back by python3's email parser (an independent
// reader), read by our own parser, the boundary choice, and refused header injection.
#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NBase64.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NRandom.h"
#include "http/HTTPTestSupport.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPRequest.h"
#include "http/NMIMENode.h"

namespace {

// Reads a multipart body (argv[1]) with its content type (argv[2]) and prints one line per part:
// name, file name, the content type field, the extra field and the body in base64, separated by tabs.
const char* const kReader = R"(
import base64, sys
from email import policy
from email.parser import BytesParser
body = open(sys.argv[1], 'rb').read()
message = BytesParser(policy=policy.HTTP).parsebytes(b'Content-Type: ' + sys.argv[2].encode() + b'\r\n\r\n' + body)
assert message.is_multipart() and not message.defects, message.defects
def content_type(part):
    if 'content-type' not in part:
        return '-'
    charset = part.get_param('charset')
    return part.get_content_type() + ('; charset=' + charset if charset else '')
for part in message.iter_parts():
    assert not part.defects, part.defects
    fields = [part.get_param('name', header='content-disposition'), part.get_filename() or '-',
              content_type(part), part.get('x-custom', '-'),
              base64.b64encode(part.get_payload(decode=True)).decode()]
    print('\t'.join(fields))
)";

struct Part {
    std::string name;
    std::string filename;  // empty: none
    std::string type;      // empty: none
    std::string body;
    std::string custom;  // an extra field "x-custom", empty: none
};

NRef<NMIMENode> node(const Part& p) {
    NRef<NMIMENode> part = NMIMENode::node();
    part->setBody(data(p.body).get());
    part->setName(str(p.name).get());
    if (!p.filename.empty()) part->setFilename(str(p.filename).get());
    if (!p.type.empty()) part->setContentType(str(p.type).get());
    if (!p.custom.empty()) part->setHeaderField(str(p.custom).get(), NSTR("x-custom"));
    return part;
}

const Part kParts[] = {
    {"report", "", "text/plain; charset=utf-8", "crash text\nline two", ""},
    {"na\"me\\x", "quo\"te\\back;semi r\xc3\xa9sum\xc3\xa9.txt", "application/octet-stream",
     std::string("\x00\x01\r\n--\r\n\r\n\xff", 11), ""},
    {"untyped", "", "", "no content type", "extra value"},
    {"empty", "e.bin", "application/octet-stream", "", ""},
};

NRef<NMutableArray> sampleParts() {
    NRef<NMutableArray> parts = NMutableArray::array();
    for (const Part& p : kParts) parts->addObject(node(p).get());
    return parts;
}

// A random source whose 32-bit words (little-endian) are 0 for the first `gZeroWords` words and 1 after.
uint64_t gRandomBytesServed = 0;
uint64_t gZeroWords = 0;
ssize_t steppedRandom(void* buffer, size_t length, unsigned int) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < length; ++i, ++gRandomBytesServed)
        out[i] = gRandomBytesServed % 4 == 0 && gRandomBytesServed / 4 >= gZeroWords ? 1 : 0;
    return static_cast<ssize_t>(length);
}

}  // namespace

TEST(Multipart, PythonEmailParserReadsTheBodyBack) {
    NRef<NString> boundary;
    NRef<NMutableData> body = NMIMENode::serializeParts(sampleParts().get(), &boundary);
    ASSERT_TRUE(body);
    TempFolder folder("multipart");
    ASSERT_TRUE(writeFile(folder.file("reader.py"), kReader));
    ASSERT_TRUE(writeFile(folder.file("body"), bytes(body.get())));
    std::string output;
    ASSERT_EQ(runTool({"/usr/bin/python3", folder.file("reader.py"), folder.file("body"),
                       "multipart/form-data; boundary=" + text(boundary.get())},
                      &output),
              0)
        << output;
    std::string expected;
    for (const Part& p : kParts) {
        NRef<NString> encoded = NBase64::stringWithBytes(p.body.data(), p.body.size());
        expected += p.name + "\t" + (p.filename.empty() ? "-" : p.filename) + "\t" +
                    (p.type.empty() ? "-" : p.type) + "\t" + (p.custom.empty() ? "-" : p.custom) + "\t" +
                    text(encoded.get()) + "\n";
    }
    EXPECT_EQ(output, expected);
}

TEST(Multipart, OwnParserReadsTheBodyBack) {
    NRef<NString> boundary;
    NRef<NMutableData> body = NMIMENode::serializeParts(sampleParts().get(), &boundary);
    NRef<NMutableArray> parts = NMIMENode::partsFromData(body.get(), boundary.get());
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->count(), std::size(kParts));
    for (uint64_t i = 0; i < parts->count(); ++i) {
        NMIMENode* part = ncast<NMIMENode>(parts->objectAtIndexNoRetain(i));
        EXPECT_EQ(text(part->name().get()), kParts[i].name);
        EXPECT_EQ(part->filename() ? text(part->filename().get()) : "", kParts[i].filename);
        EXPECT_EQ(part->contentType() ? text(part->contentType().get()) : "", kParts[i].type);
        EXPECT_EQ(bytes(part->body().get()), kParts[i].body);
    }
}

TEST(Multipart, BoundaryIsDrawnAgainWhileABodyHoldsIt) {
    // The first boundary drawn is "aaaaaaaa" (zero bytes), the next "bbbbbbbb".
    gRandomBytesServed = 0;
    gZeroWords = 8;
    NRandomSource former = nrandomSetSourceForTesting(&steppedRandom);
    NRef<NString> boundary;
    NRef<NMutableData> body = NMIMENode::serializeParts(
        NArray::arrayWithObject(node({"f", "", "", "xxaaaaaaaaxx", ""}).get()).get(), &boundary);
    (void)nrandomSetSourceForTesting(former);  // answers ours
    EXPECT_EQ(text(boundary.get()), "bbbbbbbb");
    EXPECT_EQ(bytes(body.get()),
              "--bbbbbbbb\r\nContent-Disposition: form-data; "
              "name=\"f\"\r\n\r\nxxaaaaaaaaxx\r\n--bbbbbbbb--\r\n\r\n");
    EXPECT_EQ(bytes(NMIMENode::serializeParts(NArray::array().get(), nullptr).get()).substr(0, 4), "\r\n--");
}

TEST(Multipart, ParsingTable) {
    const std::string twoParts =
        "--B\r\nContent-Disposition: form-data; name=\"one\"\r\nCONTENT-TYPE: text/plain\r\n\r\nfirst\r\n"
        "--B\r\ncontent-disposition: form-data; name=\"two\"; "
        "filename=\"t.txt\"\r\n\r\nsecond\r\n--B--\r\nepilogue";
    struct Case {
        const char* what;
        std::string body;
        int parts;  // -1: refused
    } cases[] = {
        {"two parts", twoParts, 2},
        {"preamble", "junk\r\n" + twoParts, -1},
        {"no closing dashes", "--B\r\n\r\nx\r\n--B\r\n", -1},
        {"no end of part header", "--B\r\nA: b\r\n--B--\r\n", -1},
        {"no second delimiter", "--B\r\n\r\nx", -1},
        {"empty part", "--B\r\n\r\n\r\n--B--\r\n", 1},
    };
    for (const Case& c : cases) {
        NRef<NMutableArray> parts = NMIMENode::partsFromData(data(c.body).get(), NSTR("B"));
        EXPECT_EQ(parts ? static_cast<int>(parts->count()) : -1, c.parts) << c.what;
    }
    NRef<NMutableArray> parts = NMIMENode::partsFromData(data(twoParts).get(), NSTR("B"));
    NMIMENode* first = ncast<NMIMENode>(parts->objectAtIndexNoRetain(0));
    NMIMENode* second = ncast<NMIMENode>(parts->objectAtIndexNoRetain(1));
    EXPECT_EQ(text(first->name().get()), "one");
    EXPECT_FALSE(first->filename());
    EXPECT_EQ(text(first->headerFields()->stringForKey(NSTR("content-type")).get()), "text/plain");
    EXPECT_EQ(text(second->filename().get()), "t.txt");
    EXPECT_EQ(bytes(second->body().get()), "second");
}

TEST(Multipart, DispositionParameters) {
    struct Case {
        const char* disposition;
        const char* name;
        const char* filename;
    } cases[] = {
        {"form-data; name=\"a\"; filename=\"b.txt\"", "a", "b.txt"},
        {"form-data; filename=\"only\"", nullptr, "only"},
        {"form-data; name=plain", "plain", nullptr},
        {"form-data; name=\"semi;colon\"; filename=\"q\\\"uote\"", "semi;colon", "q\"uote"},
        {"form-data; NAME=\"upper\"", "upper", nullptr},
        {"form-data; names=\"not this\"; name=\"\"", "", nullptr},
    };
    for (const Case& c : cases) {
        NRef<NMIMENode> part = NMIMENode::node();
        part->setHeaderField(str(c.disposition).get(), NSTR("content-disposition"));
        part->setBody(data("x").get());
        EXPECT_EQ(part->name() ? text(part->name().get()) : "(none)", c.name ? c.name : "(none)")
            << c.disposition;
        EXPECT_EQ(part->filename() ? text(part->filename().get()) : "(none)",
                  c.filename ? c.filename : "(none)")
            << c.disposition;
    }
}

TEST(Multipart, RequestBodyIsReadIntoParts) {
    const std::string body = "--x y\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--x y--\r\n";
    struct Case {
        const char* contentType;
        bool parsed;
    } cases[] = {
        {"multipart/form-data; boundary=\"x y\"", true},
        {"Multipart/Form-Data; charset=utf-8; boundary=\"x y\"", true},
        {"multipart/form-data", false},
        {"text/plain; boundary=\"x y\"", false},
    };
    for (const Case& c : cases) {
        NRef<NHTTPHeader> header = NHTTPHeader::header();
        header->setValueForField(NSTR("content-type"), str(c.contentType).get());
        NRef<NMutableHTTPRequest> request = NMutableHTTPRequest::requestWithURL(
            NURL::URLWithString(NSTR("http://h/")).get(), NSTR("POST"), nullptr, header.get(), nullptr);
        request->setBody(data(body).get());
        EXPECT_EQ(request->bodyParts() != nullptr, c.parsed) << c.contentType;
        EXPECT_EQ(bytes(request->body().get()), body);
    }
}

TEST(Multipart, LineBreaksInNamesAndFieldsAreRefused) {
    const Part injected[] = {
        {"a\r\nContent-Type: text/html", "", "", "x", ""},
        {"a", "f\n.txt", "", "x", ""},
        {"a", "", "text/plain\r\nX-Injected: 1", "x", ""},
        {"a", "", "", "x", "v\r\n\r\nbody"},
    };
    for (const Part& p : injected) {
        EXPECT_FALSE(NMIMENode::serializeParts(NArray::arrayWithObject(node(p).get()).get(), nullptr))
            << p.name;
        NRef<NMutableHTTPRequest> request = NMutableHTTPRequest::requestWithURL(
            NURL::URLWithString(NSTR("http://h/")).get(), NSTR("POST"), nullptr, nullptr, nullptr);
        request->addBodyPart(node(p).get());
        EXPECT_FALSE(request->serializedData(false)) << p.name;
    }
}
