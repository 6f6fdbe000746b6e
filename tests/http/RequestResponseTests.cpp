// Requests and responses: "Host", request targets, body framing, requests from parsed messages,
// parameters, and the wire form of responses with the reason-phrase table.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "http/HTTPTestSupport.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPMessage.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "http/NMIMENode.h"
#include "support/LogCapture.h"

namespace {

NRef<NURL> checkedURL(const char* text) {
    NRef<NURL> parsed = NURL::URLWithString(str(text).get());
    EXPECT_TRUE(parsed) << text;
    return parsed;
}

NRef<NHTTPMessage> parsedRequest(const std::string& wire) {
    NRef<NHTTPMessage> message = NHTTPMessage::emptyRequestMessage();
    EXPECT_EQ(message->appendBytes(wire.data(), wire.size(), nullptr, false), NResultOK) << wire;
    return message;
}

}  // namespace

TEST(Requests, HostCarriesThePortEvenWhenItIsTheDefault) {
    struct Case {
        const char* url;
        const char* host;
    } cases[] = {
        {"https://example.com/a", "example.com:443"},
        {"http://example.com", "example.com:80"},
        {"http://example.com:8080/x", "example.com:8080"},
        {"ws://[::1]:9000/", "[::1]:9000"},
    };
    for (const Case& c : cases) {
        NRef<NHTTPRequest> request = NHTTPRequest::requestWithURL(checkedURL(c.url).get(), nullptr);
        EXPECT_EQ(text(request->header()->fields()->stringForKey(NSTR("Host")).get()), c.host) << c.url;
        EXPECT_EQ(text(request->method().get()), "GET");
        EXPECT_EQ(text(request->version().get()), "HTTP/1.1");
    }
}

TEST(Requests, GivenHeaderGetsHostOnlyInTheMutableRequest) {
    NRef<NHTTPHeader> header = NHTTPHeader::header();
    header->setValueForField(NSTR("Accept"), NSTR("*/*"));
    NRef<NURL> target = checkedURL("http://h.example/");
    NRef<NHTTPRequest> plain =
        nnew<NHTTPRequest>(target.get(), NSTR("GET"), NSTR("HTTP/1.1"), header.get(), nullptr, nullptr);
    EXPECT_FALSE(plain->header()->valueForField(NSTR("Host")));

    header->setValueForField(NSTR("Host"), NSTR("other"));
    header->setValueForField(NSTR("host"), NSTR("kept"));
    NRef<NMutableHTTPRequest> mutableRequest =
        NMutableHTTPRequest::requestWithURL(target.get(), nullptr, nullptr, header.get(), nullptr);
    EXPECT_EQ(text(mutableRequest->header()->fields()->stringForKey(NSTR("Host")).get()), "h.example:80");
    EXPECT_EQ(text(mutableRequest->header()->fields()->stringForKey(NSTR("host")).get()), "kept");
    // The caller's header is copied, not shared.
    EXPECT_EQ(text(header->fields()->stringForKey(NSTR("Host")).get()), "other");
    mutableRequest->setURL(checkedURL("http://elsewhere/").get());
    EXPECT_EQ(text(mutableRequest->header()->fields()->stringForKey(NSTR("Host")).get()), "h.example:80");
}

TEST(Requests, RequestTargets) {
    struct Case {
        const char* method;
        const char* url;
        bool absolute;
        const char* target;
    } cases[] = {
        {"GET", "http://h.example", false, "/"},
        {"GET", "http://h.example/a%20b?q=1&r=2#frag", false, "/a%20b?q=1&r=2"},
        {"GET", "http://user:secret@h.example:8080/p?q=1#frag", true, "http://h.example:8080/p?q=1"},
        {"GET", "https://h.example/", true, "https://h.example/"},
        {"CONNECT", "https://h.example:443/", false, "h.example:443"},
        {"connect", "http://h.example:8443", true, "h.example:8443"},
    };
    for (const Case& c : cases) {
        NRef<NHTTPRequest> request =
            NHTTPRequest::requestWithURL(checkedURL(c.url).get(), str(c.method).get());
        EXPECT_EQ(text(request->requestTarget(c.absolute).get()), c.target) << c.url;
        const std::string wire = bytes(request->serializedData(c.absolute).get());
        EXPECT_EQ(wire.substr(0, wire.find("\r\n")), std::string(c.method) + " " + c.target + " HTTP/1.1");
    }
}

TEST(Requests, WireBytesOfAGetAreExact) {
    NRef<NHTTPRequest> request =
        NHTTPRequest::requestWithURL(checkedURL("http://h.example/p?q=1").get(), nullptr);
    EXPECT_EQ(bytes(request->serializedData(false).get()),
              "GET /p?q=1 HTTP/1.1\r\nHost: h.example:80\r\n\r\n");
}

TEST(Requests, BodyIsFramedByItsOwnLength) {
    struct Case {
        const char* declared;  // null: no field
        bool logged;
    } cases[] = {{nullptr, false}, {"10", false}, {"0", false}, {"5", true}, {"50", true}};
    for (const Case& c : cases) {
        NRef<NHTTPHeader> header = NHTTPHeader::header();
        if (c.declared) header->setValueForField(NSTR("Content-Length"), str(c.declared).get());
        NRef<NMutableHTTPRequest> request = NMutableHTTPRequest::requestWithURL(
            checkedURL("http://h/up").get(), NSTR("POST"), nullptr, header.get(), data("0123456789").get());
        LogCapture log;
        const std::string wire = bytes(request->serializedData(false).get());
        EXPECT_NE(wire.find("Content-Length: 10\r\n"), std::string::npos) << wire;
        EXPECT_EQ(wire.substr(wire.size() - 14), "\r\n\r\n0123456789");
        EXPECT_EQ(log.mentions(std::string("mismatched content length ") + (c.declared ? c.declared : "") +
                               " vs 10"),
                  c.logged)
            << (c.declared ? c.declared : "none");
    }
    NRef<NHTTPRequest> get = NHTTPRequest::requestWithURL(checkedURL("http://h/").get(), nullptr);
    EXPECT_EQ(bytes(get->serializedData(false).get()).find("Content-Length"), std::string::npos);
}

TEST(Requests, FormPartsBecomeAMultipartBody) {
    NRef<NMutableHTTPRequest> request = NMutableHTTPRequest::requestWithURL(
        checkedURL("http://h/misc/upload").get(), NSTR("POST"), nullptr, nullptr, nullptr);
    request->addBodyPart(NMIMENode::textPartWithName(NSTR("report"), NSTR("text")).get());
    NRef<NMIMENode> bare = NMIMENode::node();
    bare->setName(NSTR("blob"));
    bare->setBody(data("xyz").get());  // without a disposition field the name stays
    request->addBodyPart(bare.get());
    const std::string wire = bytes(request->serializedData(false).get());
    std::smatch match;
    ASSERT_TRUE(std::regex_search(wire, match,
                                  std::regex("Content-Type: multipart/form-data; boundary=([a-y]{8})\r\n")))
        << wire;
    const std::string boundary = match[1];
    const std::string body = wire.substr(wire.find("\r\n\r\n") + 4);
    EXPECT_NE(wire.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(body, "--" + boundary +
                        "\r\nContent-Disposition: form-data; name=\"report\"\r\nContent-Type: text/plain; "
                        "charset=utf-8\r\n\r\ntext\r\n--" +
                        boundary + "\r\nContent-Disposition: form-data; name=\"blob\"\r\n\r\nxyz\r\n--" +
                        boundary + "--\r\n\r\n");
}

TEST(Requests, FromParsedMessages) {
    NRef<NHTTPRequest> relative = NHTTPRequest::requestFromMessage(
        parsedRequest("GET /p?q=1 HTTP/1.1\r\nhost: h.example:81\r\n\r\n").get());
    ASSERT_TRUE(relative);
    EXPECT_EQ(text(relative->URL()->absoluteString().get()), "http://h.example:81/p?q=1");
    EXPECT_FALSE(relative->header()->fields()->stringForKey(NSTR("Host")));  // only the message's "host"

    NRef<NHTTPRequest> absolute =
        NHTTPRequest::requestFromMessage(parsedRequest("GET https://a.example/x HTTP/1.1\r\n\r\n").get());
    ASSERT_TRUE(absolute);
    EXPECT_EQ(text(absolute->URL()->host().get()), "a.example");

    const char* refused[] = {
        "GET /p HTTP/1.1\r\n\r\n",                            // no Host
        "GET evil.example/p HTTP/1.1\r\nHost: h\r\n\r\n",     // would run into the host
        "GET .evil.example/ HTTP/1.1\r\nHost: good\r\n\r\n",  // the same
    };
    for (const char* wire : refused)
        EXPECT_FALSE(NHTTPRequest::requestFromMessage(parsedRequest(wire).get())) << wire;
    NRef<NHTTPMessage> response = NHTTPMessage::responseMessage(200, NSTR("OK"), NSTR("HTTP/1.1"));
    EXPECT_FALSE(NHTTPRequest::requestFromMessage(response.get()));

    // The request shares the body that the message still fills.
    NRef<NHTTPMessage> message = NHTTPMessage::emptyRequestMessage();
    const std::string head = "POST /f HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nab";
    ASSERT_EQ(message->appendBytes(head.data(), head.size(), nullptr, false), NResultOK);
    NRef<NHTTPRequest> early = NHTTPRequest::requestFromMessage(message.get());
    ASSERT_EQ(message->appendBytes("cd", 2, nullptr, false), NResultOK);
    EXPECT_EQ(bytes(early->body().get()), "abcd");
}

TEST(Requests, FormComponentDecoding) {
    struct Case {
        const char* component;
        const char* decoded;  // null: does not decode
    } cases[] = {
        {"a+b", "a b"},         {"%C3%A9t%C3%A9", "\xc3\xa9t\xc3\xa9"},
        {"%c3%a9", "\xc3\xa9"}, {"plain", "plain"},
        {"%zz", nullptr},       {"%C3", nullptr},
    };
    for (const Case& c : cases) {
        NRef<NString> decoded = NHTTPRequest::decodeFormComponent(str(c.component).get());
        if (c.decoded)
            EXPECT_EQ(text(decoded.get()), c.decoded) << c.component;
        else
            EXPECT_FALSE(decoded) << c.component;
    }
}

TEST(Requests, ParametersFromQueryFormJsonAndParts) {
    NRef<NMutableHTTPRequest> get = NMutableHTTPRequest::requestWithURL(
        checkedURL("http://h/x?a=1&flag&b=x+y&a=2").get(), nullptr, nullptr, nullptr, nullptr);
    NRef<NMutableDictionary> query = get->parameters();
    EXPECT_EQ(text(query->stringForKey(NSTR("a")).get()), "2");
    EXPECT_EQ(text(query->stringForKey(NSTR("b")).get()), "x y");
    EXPECT_TRUE(ncast<NNull>(query->objectForKey(NSTR("flag")).get()));

    NRef<NMutableHTTPRequest> form = NMutableHTTPRequest::requestWithURL(
        checkedURL("http://h/x?a=1").get(), NSTR("POST"), nullptr, nullptr, data("c=3&d=%41").get());
    NRef<NMutableDictionary> formParameters = form->parameters();
    EXPECT_EQ(text(formParameters->stringForKey(NSTR("a")).get()), "1");
    EXPECT_EQ(text(formParameters->stringForKey(NSTR("d")).get()), "A");

    NRef<NHTTPHeader> jsonHeader = NHTTPHeader::header();
    jsonHeader->setContentType(NSTR("application/json"));
    NRef<NMutableHTTPRequest> json =
        NMutableHTTPRequest::requestWithURL(checkedURL("http://h/x").get(), NSTR("POST"), nullptr,
                                            jsonHeader.get(), data("{\"n\": 5, \"s\": \"t\"}").get());
    NRef<NMutableDictionary> jsonParameters = json->parameters();
    EXPECT_EQ(jsonParameters->intForKey(NSTR("n")), 5);
    EXPECT_EQ(text(jsonParameters->stringForKey(NSTR("s")).get()), "t");

    NRef<NMutableHTTPRequest> parts = NMutableHTTPRequest::requestWithURL(
        checkedURL("http://h/x").get(), NSTR("POST"), nullptr, nullptr, nullptr);
    parts->addBodyPart(NMIMENode::textPartWithName(NSTR("field"), NSTR("value")).get());
    NRef<NMIMENode> file = NMIMENode::textPartWithName(NSTR("upload"), NSTR("contents"));
    file->setFilename(NSTR("a.txt"));
    parts->addBodyPart(file.get());
    NRef<NMutableDictionary> partParameters = parts->parameters();
    EXPECT_EQ(text(partParameters->stringForKey(NSTR("field")).get()), "value");
    EXPECT_EQ(partParameters->objectForKey(NSTR("upload")).get(), static_cast<NObject*>(file.get()));
}

TEST(Requests, DescriptionHidesSecrets) {
    NRef<NMutableHTTPRequest> request = NMutableHTTPRequest::requestWithURL(
        checkedURL("http://h/").get(), nullptr, nullptr, nullptr, nullptr);
    request->header()->setBasicAuthorization(NSTR("user"), NSTR("hunter2"));
    request->header()->setValueForField(NSTR("Cookie"), NSTR("sid=secret"));
    const std::string description = text(request->description().get());
    EXPECT_EQ(description.find("hunter2"), std::string::npos);
    EXPECT_EQ(description.find("dXNlcjpodW50ZXIy"), std::string::npos);
    EXPECT_EQ(description.find("secret"), std::string::npos);
    EXPECT_NE(description.find("Authorization: <REDACTED>"), std::string::npos) << description;
    NRef<NObject> copy = request->copy();
    EXPECT_TRUE(ncast<NHTTPRequest>(copy.get()));
    EXPECT_FALSE(ncast<NMutableHTTPRequest>(copy.get()));
    EXPECT_TRUE(ncast<NMutableHTTPRequest>(request->mutableCopy().get()));
}

// ---- responses ----

TEST(Responses, ReasonPhraseTable) {
    const std::pair<int32_t, const char*> table[] = {
        {101, "Switching Protocols"},
        {200, "OK"},
        {204, "No Content"},
        {206, "Partial Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {307, "Temporary Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {408, "Request Timeout"},
        {411, "Length Required"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {201, "Unknown"},
        {304, "Unknown"},
        {405, "Unknown"},
        {0, "Unknown"},
        {-1, "Unknown"},
    };
    for (const auto& [code, phrase] : table) {
        EXPECT_EQ(text(NHTTPResponse::reasonPhraseForStatusCode(code).get()), phrase) << code;
        NRef<NHTTPResponse> response = NHTTPResponse::responseWithStatus(code, nullptr, nullptr, nullptr);
        EXPECT_EQ(bytes(response->serializedData().get()),
                  "HTTP/1.1 " + std::to_string(code) + " " + phrase + "\r\n\r\n");
    }
    NRef<NHTTPResponse> own = NHTTPResponse::responseWithStatus(200, NSTR("Fine"), NSTR("HTTP/1.0"), nullptr);
    EXPECT_EQ(bytes(own->serializedData().get()), "HTTP/1.0 200 Fine\r\n\r\n");
}

TEST(Responses, WireBytes) {
    EXPECT_EQ(bytes(NHTTPResponse::responseWithBody(NSTR("hello"))->serializedData().get()),
              "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(
        bytes(
            NHTTPResponse::responseWithBodyAndStatus(str("caf\xc3\xa9").get(), 404)->serializedData().get()),
        "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\ncaf\xc3\xa9");
    EXPECT_EQ(
        bytes(NHTTPResponse::responseWithBodyTypeAndStatus(data("{}").get(), NSTR("application/json"), 200)
                  ->serializedData()
                  .get())
                .find("Content-Type: application/json\r\n") != std::string::npos,
        true);

    // The caller's own "Content-Length" stands.
    NRef<NHTTPResponse> declared = NHTTPResponse::responseWithBody(NSTR("0123456789"));
    declared->header()->setContentLength(3);
    EXPECT_EQ(bytes(declared->serializedData().get()),
              "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n0123456789");

    // One body at a time.
    NRef<NHTTPResponse> both = NHTTPResponse::response();
    both->setBodyData(data("data").get());
    both->appendBodyText(NSTR("text"));
    EXPECT_FALSE(both->bodyData());
    EXPECT_EQ(bytes(both->body().get()), "text");
    both->setBodyData(data("data").get());
    EXPECT_FALSE(both->bodyText());
    EXPECT_EQ(bytes(both->body().get()), "data");
}

TEST(Responses, FromParsedMessage) {
    NRef<NHTTPMessage> message = NHTTPMessage::emptyResponseMessage();
    const std::string wire = "HTTP/1.0 302 Moved Over There\r\nLocation: /next\r\n\r\n";
    ASSERT_EQ(message->appendBytes(wire.data(), wire.size(), nullptr, false), NResultOK);
    NRef<NHTTPResponse> response = NHTTPResponse::responseFromMessage(message.get());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 302);
    EXPECT_EQ(text(response->reasonPhrase().get()), "Moved Over There");
    EXPECT_EQ(text(response->version().get()), "HTTP/1.0");
    EXPECT_EQ(text(response->header()->valueForField(NSTR("location")).get()), "/next");
    EXPECT_FALSE(response->body());
    EXPECT_FALSE(NHTTPResponse::responseFromMessage(nullptr));
    EXPECT_FALSE(NHTTPResponse::responseFromMessage(NHTTPMessage::emptyRequestMessage().get()));
}
