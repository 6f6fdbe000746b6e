#include "http/NMIMENode.h"

#include <cstring>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"
#include "foundation/text/NString.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPText.h"

namespace {

constexpr const char* kNMIMENodeTag = "NMIMENode";
constexpr int kBoundaryLength = 8;
constexpr uint32_t kBoundaryLetters = 25;  // "a" to "y"

void appendText(NMutableData* out, NString* text) {
    const std::string bytes = nhttpUTF8(text);
    out->appendBytes(bytes.data(), bytes.size());
}

void appendCString(NMutableData* out, const char* text) {
    out->appendBytes(text, strlen(text));
}

// The first match of the pattern at or after `from`, or NNotFound.
uint64_t find(NData* data, const std::string& pattern, uint64_t from) {
    if (from > data->length()) return NNotFound;
    return data->rangeOfBytesInRange(pattern.data(), pattern.size(), 0, NRange{from, data->length() - from})
        .location;
}

bool bodyContains(NArray* parts, NString* boundary) {
    const std::string pattern = nhttpUTF8(boundary);
    for (uint64_t i = 0; i < parts->count(); ++i) {
        NMIMENode* part = ncast<NMIMENode>(parts->objectAtIndexNoRetain(i));
        NRef<NData> body = part ? part->body() : nullptr;
        if (body && find(body.get(), pattern, 0) != NNotFound) return true;
    }
    return false;
}

}  // namespace

NMIMENode::NMIMENode() : fields_(NMutableDictionary::dictionary()) {}

NRef<NMIMENode> NMIMENode::node() {
    return nnew<NMIMENode>();
}

NRef<NMIMENode> NMIMENode::textPartWithName(NString* name, NString* text) {
    NRef<NMIMENode> node = nnew<NMIMENode>();
    const std::string bytes = nhttpUTF8(text);
    node->body_ = NData::dataWithBytes(bytes.data(), bytes.size());
    node->setContentType(NSTR("text/plain; charset=utf-8"));
    node->setName(name);
    return node;
}

void* NMIMENode::cast(const char* token) {
    N_CAST_AS(NMIMENode)
    return NObject::cast(token);
}

NRef<NMutableDictionary> NMIMENode::headerFields() {
    return fields_;
}

void NMIMENode::setHeaderField(NString* value, NString* name) {
    fields_->setObjectForKey(value, name);
}

NRef<NString> NMIMENode::contentType() {
    return fields_->stringForKey(NSTR("content-type"));
}

void NMIMENode::setContentType(NString* type) {
    fields_->setObjectForKey(type, NSTR("content-type"));
}

void NMIMENode::setBody(NData* body) {
    body_ = NRef<NData>(body);
    // A part built in code may have no disposition yet: its name and file name stay as set.
    if (!fields_->stringForKey(NSTR("content-disposition"))) return;
    name_ = dispositionParameter(NSTR("name"));
    filename_ = dispositionParameter(NSTR("filename"));
}

void NMIMENode::setName(NString* name) {
    name_ = NRef<NString>(name);
}

void NMIMENode::setFilename(NString* filename) {
    filename_ = NRef<NString>(filename);
}

NRef<NString> NMIMENode::dispositionParameter(NString* parameter) {
    NRef<NString> disposition = fields_->stringForKey(NSTR("content-disposition"));
    if (!disposition || !parameter) return nullptr;
    NRef<NMutableString> prefix = parameter->mutableCopyString();
    prefix->appendUTF8String("=");
    NRef<NMutableArray> pieces = nhttpSplitOutsideQuotes(disposition.get(), u';');
    for (uint64_t i = 0; i < pieces->count(); ++i) {
        NRef<NMutableString> piece = nhttpTrim(ncast<NString>(pieces->objectAtIndexNoRetain(i)));
        if (!nhttpHasPrefixIgnoringCase(piece.get(), prefix.get())) continue;
        NRef<NString> value = piece->substringFromIndex(prefix->length());
        return nhttpUnquote(value.get());
    }
    return nullptr;
}

bool NMIMENode::parseHeaderFields(NString* headerText) {
    if (!headerText) return false;
    uint64_t at = 0;
    while (true) {
        const NRange rest{at, headerText->length() - at};
        const NRange end = headerText->rangeOfStringOptionsRange(NSTR("\r\n"), 0, rest);
        if (end.location == NNotFound) return false;
        NRef<NString> line = headerText->substringWithRange(NRange{at, end.location - at});
        at = end.location + 2;
        if (line->length() == 0) return true;
        const NRange colon = line->rangeOfString(NSTR(":"));
        if (colon.location == NNotFound) return false;
        NRef<NMutableString> name = nhttpLowercase(line->substringToIndex(colon.location).get());
        fields_->setObjectForKey(nhttpTrim(line->substringFromIndex(colon.location + 1).get()).get(),
                                 name.get());
    }
}

// ---- writing ----

NRef<NString> NMIMENode::randomBoundary() {
    NRef<NMutableString> boundary = NMutableString::string();
    for (int i = 0; i < kBoundaryLength; ++i)
        boundary->appendCharacter(char16_t(u'a' + nrandomUInt32() % kBoundaryLetters));
    return boundary;
}

bool NMIMENode::appendHead(NMutableData* out, NString* boundary, bool first) {
    NString* texts[] = {name_.get(), filename_.get(), contentType().get()};
    for (NString* text : texts)
        if (!NHTTPHeader::isSafeFieldText(text)) return false;
    appendCString(out, first ? "--" : "\r\n--");
    appendText(out, boundary);
    appendCString(out, "\r\nContent-Disposition: form-data; name=");
    appendText(out, nhttpQuote(name_.get()).get());
    if (filename_) {
        appendCString(out, "; filename=");
        appendText(out, nhttpQuote(filename_.get()).get());
    }
    appendCString(out, "\r\n");
    if (NRef<NString> type = contentType()) {
        appendCString(out, "Content-Type: ");
        appendText(out, type.get());
        appendCString(out, "\r\n");
    }
    // The part's other fields, each with its own value.
    NRef<NMutableArray> names = fields_->allKeys();
    for (uint64_t i = 0; i < names->count(); ++i) {
        NString* name = ncast<NString>(names->objectAtIndexNoRetain(i));
        if (nhttpEqualsIgnoringCase(name, NSTR("content-type")) ||
            nhttpEqualsIgnoringCase(name, NSTR("content-disposition")))
            continue;
        NRef<NString> value = fields_->stringForKey(name);
        if (!NHTTPHeader::isSafeFieldText(name) || !NHTTPHeader::isSafeFieldText(value.get())) return false;
        appendText(out, name);
        appendCString(out, ": ");
        appendText(out, value.get());
        appendCString(out, "\r\n");
    }
    appendCString(out, "\r\n");
    return true;
}

NRef<NMutableData> NMIMENode::serializeParts(NArray* parts, NRef<NString>* boundary) {
    NRef<NArray> list = parts ? NRef<NArray>(parts) : NArray::array();
    NRef<NString> chosen = randomBoundary();
    while (bodyContains(list.get(), chosen.get())) chosen = randomBoundary();
    NRef<NMutableData> out = NMutableData::data();
    for (uint64_t i = 0; i < list->count(); ++i) {
        NMIMENode* part = ncast<NMIMENode>(list->objectAtIndexNoRetain(i));
        if (!part) continue;
        if (!part->appendHead(out.get(), chosen.get(), i == 0)) {
            nlog(kNMIMENodeTag, nullptr, kNLogLevelWarn,
                 "refusing a form part whose name or field holds a line break.");
            return nullptr;
        }
        if (part->body_) out->appendData(part->body_.get());
    }
    appendCString(out.get(), "\r\n--");
    appendText(out.get(), chosen.get());
    appendCString(out.get(), "--\r\n\r\n");
    if (boundary) *boundary = chosen;
    return out;
}

// ---- reading ----

NRef<NMutableArray> NMIMENode::partsFromData(NData* body, NString* boundary) {
    if (!body || !boundary || boundary->length() == 0) return nullptr;
    const std::string delimiter = "--" + nhttpUTF8(boundary);
    const std::string next = "\r\n" + delimiter;
    if (find(body, delimiter, 0) != 0) return nullptr;
    uint64_t delimiterEnd = delimiter.size();
    uint64_t nextDelimiter = find(body, next, delimiterEnd);
    if (nextDelimiter == NNotFound) return nullptr;
    NRef<NMutableArray> parts = NMutableArray::array();
    const uint8_t* bytes = body->bytes();
    while (true) {
        const uint64_t headerEnd = find(body, "\r\n\r\n", delimiterEnd);
        if (headerEnd == NNotFound || headerEnd + 4 > nextDelimiter) return nullptr;
        NRef<NMIMENode> node = nnew<NMIMENode>();
        const uint64_t headerStart = delimiterEnd + 2;
        NRef<NString> headerText =
            NString::stringWithBytes(bytes + headerStart, headerEnd + 4 - headerStart, NStringEncodingUTF8);
        if (!headerText) return nullptr;
        (void)node->parseHeaderFields(headerText.get());  // a part keeps the fields that did read
        const uint64_t bodyStart = headerEnd + 4;
        node->setBody(NData::dataWithBytes(bytes + bodyStart, nextDelimiter - bodyStart).get());
        parts->addObject(node.get());
        delimiterEnd = nextDelimiter + next.size();
        if (delimiterEnd + 4 <= body->length() && memcmp(bytes + delimiterEnd, "--\r\n", 4) == 0)
            return parts;
        nextDelimiter = find(body, next, delimiterEnd);
        if (nextDelimiter == NNotFound) return nullptr;
    }
}
