#include "http/NHTTPRequest.h"

#include <algorithm>
#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NBase64.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NJSON.h"
#include "foundation/text/NString.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPMessage.h"
#include "http/NHTTPText.h"
#include "http/NMIMENode.h"

namespace {

constexpr const char* kNHTTPRequestTag = "NHTTPRequest";
constexpr char kBoundaryParameter[] = "boundary=";

NRef<NMutableArray> copyOfParts(NArray* parts) {
    return parts ? NMutableArray::arrayWithArray(parts) : nullptr;
}

// The body's bytes as UTF-8 text, or null.
NRef<NString> bodyText(NData* body) {
    return body ? NString::stringWithData(body, NStringEncodingUTF8) : nullptr;
}

void addQueryParameters(NMutableDictionary* result, NString* query) {
    if (!query) return;
    NRef<NMutableArray> components = query->componentsSeparatedByString(NSTR("&"));
    for (uint64_t i = 0; i < components->count(); ++i) {
        NString* component = ncast<NString>(components->objectAtIndexNoRetain(i));
        if (!component || component->length() == 0) continue;
        const NRange equals = component->rangeOfString(NSTR("="));
        if (equals.location == NNotFound) {
            NRef<NString> key = NHTTPRequest::decodeFormComponent(component);
            if (key) result->setObjectForKey(NNull::null().get(), key.get());
            continue;
        }
        NRef<NString> key =
            NHTTPRequest::decodeFormComponent(component->substringToIndex(equals.location).get());
        NRef<NString> value =
            NHTTPRequest::decodeFormComponent(component->substringFromIndex(equals.location + 1).get());
        if (key && value) result->setObjectForKey(value.get(), key.get());
    }
}

}  // namespace

NHTTPRequest::NHTTPRequest(NURL* url, NString* method, NString* version, NHTTPHeader* header, NData* body,
                           NArray* parts)
    : url_(url),
      method_(method),
      version_(version),
      header_(header ? header->headerCopy() : NHTTPHeader::header()),
      body_(body),
      parts_(copyOfParts(parts)) {
    if (!header && url) header_->setValueForField(NSTR("Host"), hostFieldValue(url).get());
}

NHTTPRequest::~NHTTPRequest() = default;

NRef<NHTTPRequest> NHTTPRequest::requestWithURL(NURL* url, NString* method) {
    return nnew<NHTTPRequest>(url, method ? method : NSTR("GET"), NSTR("HTTP/1.1"), nullptr, nullptr,
                              nullptr);
}

NRef<NString> NHTTPRequest::hostFieldValue(NURL* url) {
    NRef<NMutableString> value = NMutableString::string();
    value->appendString(url->host().get());
    if (NRef<NNumber> port = url->port()) value->appendCFormat(":%d", port->intValue());
    return value;
}

NRef<NHTTPRequest> NHTTPRequest::requestFromMessage(NHTTPMessage* message) {
    if (!message || !message->isRequest()) return nullptr;
    NRef<NString> target = message->path();
    if (!target) return nullptr;
    NRef<NURL> url;
    if (target->hasPrefix(NSTR("http://")) || target->hasPrefix(NSTR("https://"))) {
        url = NURL::URLWithString(target.get());
    } else {
        // Only a path may follow the host: anything else would run into it and name another host.
        NRef<NString> host = message->header()->valueForField(NSTR("Host"));
        if (!host || !target->hasPrefix(NSTR("/"))) return nullptr;
        NRef<NMutableString> text = NMutableString::stringWithCString("http://", NStringEncodingUTF8);
        text->appendString(host.get());
        text->appendString(target.get());
        url = NURL::URLWithString(text.get());
    }
    if (!url) return nullptr;
    return nnew<NHTTPRequest>(url.get(), message->method().get(), message->version().get(),
                              message->header().get(), message->body().get(), nullptr);
}

void* NHTTPRequest::cast(const char* token) {
    N_CAST_AS(NHTTPRequest)
    return NObject::cast(token);
}

NRef<NString> NHTTPRequest::description() {
    NRef<NHTTPMessage> built = message(false);
    if (!built) return NString::stringWithUTF8String("NHTTPRequest");
    NRef<NMutableString> text = built->description()->mutableCopyString();
    if (NRef<NData> bytes = built->body(); bytes && bytes->length() > 0) {
        NRef<NString> body = bodyText(bytes.get());
        if (!body) return NString::stringWithUTF8String("NHTTPRequest");
        text->appendString(body.get());
    }
    return text;
}

NRef<NObject> NHTTPRequest::copy() {
    return nnew<NHTTPRequest>(url_.get(), method_.get(), version_.get(), header_.get(), body_.get(),
                              parts_.get());
}

NRef<NObject> NHTTPRequest::mutableCopy() {
    return nnew<NMutableHTTPRequest>(url_.get(), method_.get(), version_.get(), header_.get(), body_.get(),
                                     parts_.get());
}

NRef<NString> NHTTPRequest::requestTarget(bool absoluteForm) {
    if (!url_) return nullptr;
    if (nhttpEqualsIgnoringCase(method_.get(), NSTR("CONNECT"))) return hostFieldValue(url_.get());
    if (absoluteForm) {
        // No user information and no fragment: neither belongs on the wire.
        NRef<NURL> bare =
            NURL::URLWithComponents(url_->scheme().get(), url_->host().get(), url_->port().get(),
                                    url_->path().get(), url_->query().get(), nullptr, nullptr);
        return bare ? bare->absoluteString() : nullptr;
    }
    NRef<NString> target = url_->pathAndQuery();
    const NRange fragment = target->rangeOfString(NSTR("#"));
    return fragment.location == NNotFound ? target : target->substringToIndex(fragment.location);
}

NRef<NHTTPMessage> NHTTPRequest::message(bool absoluteForm) {
    NRef<NString> target = requestTarget(absoluteForm);
    if (!target) return nullptr;
    NRef<NHTTPMessage> message = NHTTPMessage::requestMessage(method_.get(), target.get(), version_.get());
    message->setHeader(header_.get());
    NRef<NHTTPHeader> fields = message->header();
    if (body_) {
        message->setBody(body_.get());
        const int64_t declared = header_->contentLength();
        const uint64_t length = body_->length();
        // The body's own length frames it: a smaller declared length would leave its rest to be read
        // as the next request, a larger one would hold the peer waiting.
        if (declared > 0 && static_cast<uint64_t>(declared) != length)
            nlog(kNHTTPRequestTag, this, kNLogLevelDebug, "mismatched content length %lld vs %llu",
                 (long long)declared, (unsigned long long)length);
        fields->setContentLength(static_cast<int64_t>(length));
    }
    if (parts_) {
        NRef<NString> boundary;
        NRef<NMutableData> multipart = NMIMENode::serializeParts(parts_.get(), &boundary);
        if (!multipart) return nullptr;
        message->setBody(multipart.get());
        NRef<NMutableString> type =
            NMutableString::stringWithCString("multipart/form-data; boundary=", NStringEncodingUTF8);
        type->appendString(boundary.get());
        fields->setContentType(type.get());
        fields->setContentLength(static_cast<int64_t>(multipart->length()));
    }
    return message;
}

NRef<NData> NHTTPRequest::serializedData(bool absoluteForm) {
    NRef<NHTTPMessage> built = message(absoluteForm);
    return built ? built->serializedData() : nullptr;
}

NRef<NMutableDictionary> NHTTPRequest::parameters() {
    NRef<NMutableDictionary> result = NMutableDictionary::dictionary();
    NRef<NString> query = url_ ? url_->query() : nullptr;
    if (method_ && method_->isEqual(NSTR("POST")) && !parts_) {
        NRef<NString> text = bodyText(body_.get());
        NRef<NString> type = header_->fields()->stringForKey(NSTR("Content-Type"));
        if (type && type->isEqual(NSTR("application/json"))) {
            NRef<NObject> object;
            if (text && NJSON::parse(text.get(), &object) == NResultOK)
                if (NDictionary* dictionary = ncast<NDictionary>(object.get()))
                    result->addEntriesFromDictionary(dictionary);
        } else if (text && text->length() > 0) {
            query =
                query ? query->stringByAppendingString(NSTR("&"))->stringByAppendingString(text.get()) : text;
        }
    }
    addQueryParameters(result.get(), query.get());
    for (uint64_t i = 0; parts_ && i < parts_->count(); ++i) {
        NMIMENode* part = ncast<NMIMENode>(parts_->objectAtIndexNoRetain(i));
        if (!part || !part->name()) continue;
        if (part->filename()) {
            result->setObjectForKey(part, part->name().get());
        } else if (NRef<NString> value = bodyText(part->body().get())) {
            result->setObjectForKey(value.get(), part->name().get());
        }
    }
    return result;
}

NRef<NString> NHTTPRequest::decodeFormComponent(NString* component) {
    if (!component) return nullptr;
    NRef<NMutableString> text = NMutableString::string();
    const uint64_t n = component->length();
    for (uint64_t i = 0; i < n; ++i) {
        const char16_t unit = component->characterAtIndex(i);
        if (unit == u'+') {
            text->appendCharacter(u' ');
        } else if (unit == u'%' && i + 2 < n) {
            text->appendCharacter(u'%');
            for (int k = 1; k <= 2; ++k) {
                char16_t digit = component->characterAtIndex(i + k);
                if (digit >= u'A' && digit <= u'Z') digit = char16_t(digit + (u'a' - u'A'));
                text->appendCharacter(digit);
            }
            i += 2;
        } else {
            text->appendCharacter(unit);
        }
    }
    if (nremovePercentEscapes(text.get(), NStringEncodingUTF8) != NResultOK) return nullptr;
    return text;
}

// ---- NMutableHTTPRequest ----

NMutableHTTPRequest::NMutableHTTPRequest(NURL* url, NString* method, NString* version, NHTTPHeader* header,
                                         NData* body, NArray* parts)
    : NHTTPRequest(url, method, version, header, body, parts) {
    if (url) header_->setValueForField(NSTR("Host"), hostFieldValue(url).get());
}

NRef<NMutableHTTPRequest> NMutableHTTPRequest::requestWithURL(NURL* url, NString* method, NString* version,
                                                              NHTTPHeader* header, NData* body) {
    return nnew<NMutableHTTPRequest>(url, method ? method : NSTR("GET"), version ? version : NSTR("HTTP/1.1"),
                                     header, body, nullptr);
}

void* NMutableHTTPRequest::cast(const char* token) {
    N_CAST_AS(NMutableHTTPRequest)
    return NHTTPRequest::cast(token);
}

void NMutableHTTPRequest::setURL(NURL* url) {
    url_ = NRef<NURL>(url);
}

void NMutableHTTPRequest::setMethod(NString* method) {
    method_ = NRef<NString>(method);
}

void NMutableHTTPRequest::setVersion(NString* version) {
    version_ = NRef<NString>(version);
}

NRef<NString> NMutableHTTPRequest::multipartBoundary(NString* contentType) {
    if (!contentType) return nullptr;
    NRef<NMutableArray> pieces = nhttpSplitOutsideQuotes(contentType, u';');
    if (pieces->count() < 2) return nullptr;
    NRef<NMutableString> type = nhttpTrim(ncast<NString>(pieces->objectAtIndexNoRetain(0)));
    if (!nhttpEqualsIgnoringCase(type.get(), NSTR("multipart/form-data"))) return nullptr;
    for (uint64_t i = 1; i < pieces->count(); ++i) {
        NRef<NMutableString> piece = nhttpTrim(ncast<NString>(pieces->objectAtIndexNoRetain(i)));
        if (!nhttpHasPrefixIgnoringCase(piece.get(), NString::constantStringNoRetain(kBoundaryParameter)))
            continue;
        NRef<NString> boundary =
            nhttpUnquote(piece->substringFromIndex(sizeof(kBoundaryParameter) - 1).get());
        return boundary->length() > 0 ? boundary : nullptr;
    }
    return nullptr;
}

void NMutableHTTPRequest::setBody(NData* body) {
    body_ = NRef<NData>(body);
    if (!body) return;
    NRef<NString> boundary = multipartBoundary(header_->valueForField(NSTR("Content-Type")).get());
    if (!boundary) return;
    if (NRef<NMutableArray> parts = NMIMENode::partsFromData(body, boundary.get())) parts_ = parts;
}

void NMutableHTTPRequest::addBodyPart(NMIMENode* part) {
    if (!part) return;
    if (!parts_) parts_ = NMutableArray::array();
    parts_->addObject(part);
}

void NMutableHTTPRequest::setBodyParts(NMutableArray* parts) {
    parts_ = NRef<NMutableArray>(parts);
}

// ---- Basic credentials ----

namespace {

// "Basic" and the one character that separates it from the credentials.
constexpr uint64_t kBasicSchemeLength = 5;
constexpr uint64_t kBasicCredentialsStart = 6;

// True when the texts are equal, in a time that depends on their lengths only.
bool equalInConstantTime(const std::string& a, const std::string& b) {
    uint8_t difference = a.size() == b.size() ? 0 : 1;
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const uint8_t x = i < a.size() ? static_cast<uint8_t>(a[i]) : 0;
        const uint8_t y = i < b.size() ? static_cast<uint8_t>(b[i]) : 0;
        difference |= static_cast<uint8_t>(x ^ y);
    }
    return difference == 0;
}

}  // namespace

bool NHTTPRequest::isAuthorizedBasic(NString* user, NString* password, bool openWithoutCredentials) {
    if (!user || !password) return openWithoutCredentials;
    NRef<NString> value = header_->valueForField(NSTR("Authorization"));
    if (!value) return false;
    std::string given = value->stdString(NStringEncodingUTF8);
    if (given.compare(0, kBasicSchemeLength, "Basic") != 0 || given.size() <= kBasicCredentialsStart)
        return false;
    std::string pair = user->stdString(NStringEncodingUTF8) + ":" + password->stdString(NStringEncodingUTF8);
    NRef<NMutableString> expected = NBase64::stringWithBytes(pair.data(), pair.size());
    std::string expectedText = expected->stdString(NStringEncodingUTF8);
    const bool equal = equalInConstantTime(given.substr(kBasicCredentialsStart), expectedText);
    std::fill(pair.begin(), pair.end(), '\0');
    std::fill(expectedText.begin(), expectedText.end(), '\0');
    std::fill(given.begin(), given.end(), '\0');
    return equal;
}
