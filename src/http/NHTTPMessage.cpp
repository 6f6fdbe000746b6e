#include "http/NHTTPMessage.h"

#include <algorithm>
#include <cstring>

#include "foundation/NStream.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPText.h"

namespace {

// The white space stringByTrimmingWhitespace drops.
bool isWhitespace(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r';
}

// A line of nothing but carriage returns: the empty line that ends a header.
bool isBlankLine(NData* line) {
    const uint8_t* bytes = line->bytes();
    for (uint64_t i = 0; i < line->length(); ++i)
        if (bytes[i] != '\r') return false;
    return true;
}

}  // namespace

NHTTPMessage::NHTTPMessage(Kind kind) : kind_(kind), header_(NHTTPHeader::header()) {
    if (isParsing()) {
        lineBuffer_ = NMutableData::data();
        body_ = NMutableData::data();
    }
}

NRef<NHTTPMessage> NHTTPMessage::requestMessage(NString* method, NString* requestTarget, NString* version) {
    NRef<NHTTPMessage> message = nnew<NHTTPMessage>(Kind::request);
    message->setMethod(method);
    message->setPath(requestTarget);
    message->setVersion(version);
    return message;
}

NRef<NHTTPMessage> NHTTPMessage::responseMessage(int32_t statusCode, NString* reasonPhrase,
                                                 NString* version) {
    NRef<NHTTPMessage> message = nnew<NHTTPMessage>(Kind::response);
    message->setStatusCode(statusCode);
    message->setReasonPhrase(reasonPhrase);
    message->setVersion(version);
    return message;
}

NRef<NHTTPMessage> NHTTPMessage::emptyRequestMessage() {
    return nnew<NHTTPMessage>(Kind::parsingRequest);
}

NRef<NHTTPMessage> NHTTPMessage::emptyResponseMessage() {
    return nnew<NHTTPMessage>(Kind::parsingResponse);
}

void* NHTTPMessage::cast(const char* token) {
    N_CAST_AS(NHTTPMessage)
    return NObject::cast(token);
}

NRef<NString> NHTTPMessage::description() {
    if (isParsing() && !hasHeader()) return NString::stringWithUTF8String("NHTTPMessage");
    NRef<NMutableString> text = startLineString();
    header_->appendRedactedFieldLines(text.get());
    text->appendUTF8String("\r\n");
    return text;
}

void NHTTPMessage::setMethod(NString* method) {
    method_ = NRef<NString>(method);
}

void NHTTPMessage::setPath(NString* target) {
    target_ = NRef<NString>(target);
}

void NHTTPMessage::setVersion(NString* version) {
    version_ = NRef<NString>(version);
}

void NHTTPMessage::setReasonPhrase(NString* phrase) {
    reason_ = NRef<NString>(phrase);
}

void NHTTPMessage::setHeader(NHTTPHeader* header) {
    if (header) header_ = header->headerCopy();
}

void NHTTPMessage::setBody(NData* data) {
    if (!data || isParsing()) return;
    body_ = NMutableData::dataWithBytes(data->bytes(), data->length());
}

void NHTTPMessage::setHeaderLimits(uint64_t maxLength, uint64_t maxFields) {
    maxHeaderLength_ = std::min(maxLength, kNHTTPMaxHeaderLength);
    maxFields_ = maxFields;
}

void NHTTPMessage::markComplete() {
    parseState_ = ParseState::complete;
    if (kind_ == Kind::parsingRequest) kind_ = Kind::request;
    if (kind_ == Kind::parsingResponse) kind_ = Kind::response;
}

// ---- parsing ----

NResult NHTTPMessage::appendBytes(const void* bytes, uint64_t length, uint64_t* consumed, bool headerOnly) {
    if (!isParsing()) return NResultFail;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint64_t taken = 0;
    NResult status = NResultOK;
    while (status == NResultOK) {
        if (parseState_ == ParseState::startLine || parseState_ == ParseState::headerFields) {
            const void* lineFeed = taken < length ? memchr(p + taken, '\n', length - taken) : nullptr;
            if (!lineFeed) {
                lineBuffer_->appendBytes(p + taken, length - taken);
                taken = length;
                // Only what is held over to the next call is bounded here; the header as a whole is
                // bounded below.
                if (lineBuffer_->length() > kNHTTPMaxLineLength ||
                    headerLength_ + lineBuffer_->length() > maxHeaderLength_)
                    status = NResultHTTPLineTooLong;
                break;
            }
            const uint64_t i = static_cast<const uint8_t*>(lineFeed) - (p + taken);
            lineBuffer_->appendBytes(p + taken, i);
            uint64_t lineLength = lineBuffer_->length() + 1;
            // A field line is charged for the bookkeeping of its field, not only for its text.
            if (parseState_ == ParseState::headerFields && !isBlankLine(lineBuffer_.get()))
                lineLength = std::max(lineLength, kNHTTPFieldLineCharge);
            if (headerLength_ + lineLength > maxHeaderLength_) {
                status = NResultHTTPLineTooLong;
                break;
            }
            status = parseLine();
            if (status != NResultOK) break;
            headerLength_ += lineLength;
            lineBuffer_->setLength(0);
            taken += i + 1;
        } else {
            if (parseState_ == ParseState::body && !headerOnly)
                taken += appendBody(p + taken, length - taken);
            break;
        }
    }
    if (consumed) *consumed = taken;
    return status;
}

uint64_t NHTTPMessage::appendBody(const uint8_t* bytes, uint64_t length) {
    if (length >= static_cast<uint64_t>(remainingBodyLength_)) {
        const uint64_t rest = static_cast<uint64_t>(remainingBodyLength_);
        body_->appendBytes(bytes, rest);
        remainingBodyLength_ = 0;
        markComplete();
        return rest;
    }
    body_->appendBytes(bytes, length);
    remainingBodyLength_ -= static_cast<int64_t>(length);
    return length;
}

NResult NHTTPMessage::parseLine() {
    NRef<NMutableString> line =
        NMutableString::stringWithBytes(lineBuffer_->bytes(), lineBuffer_->length(), NStringEncodingUTF8);
    if (!line) return NResultFail;
    uint64_t end = line->length();
    while (end > 0 && (line->characterAtIndex(end - 1) == u'\r' || line->characterAtIndex(end - 1) == u'\n'))
        --end;
    line->deleteCharactersInRange(NRange{end, line->length() - end});
    if (parseState_ == ParseState::startLine) return parseStartLine(line.get());
    if (parseState_ != ParseState::headerFields) return NResultFail;
    return line->length() == 0 ? endOfHeader() : parseFieldLine(line.get());
}

NResult NHTTPMessage::parseStartLine(NString* line) {
    const NRange first = line->rangeOfString(NSTR(" "));
    if (first.location == NNotFound) return NResultFail;
    const uint64_t afterFirst = first.location + 1;
    const NRange second =
        line->rangeOfStringOptionsRange(NSTR(" "), 0, NRange{afterFirst, line->length() - afterFirst});
    if (second.location == NNotFound) return NResultFail;
    NRef<NString> middle = line->substringWithRange(NRange{afterFirst, second.location - afterFirst});
    NRef<NString> rest = line->substringFromIndex(second.location + 1);
    if (isRequest()) {
        method_ = line->substringToIndex(first.location);
        target_ = middle;
        version_ = rest;
    } else {
        version_ = line->substringToIndex(first.location);
        statusCode_ = middle->intValue();
        reason_ = rest;
    }
    parseState_ = ParseState::headerFields;
    return NResultOK;
}

NResult NHTTPMessage::parseFieldLine(NString* line) {
    const NRange colon = line->rangeOfString(NSTR(":"));
    if (colon.location == NNotFound) return NResultFail;
    if (maxFields_ > 0 && fieldCount_ >= maxFields_) return NResultHTTPLineTooLong;
    ++fieldCount_;
    NRef<NString> name = line->substringToIndex(colon.location);
    // The value without the white space around it, as a string of its own size.
    uint64_t start = colon.location + 1, end = line->length();
    while (start < end && isWhitespace(line->characterAtIndex(start))) ++start;
    while (end > start && isWhitespace(line->characterAtIndex(end - 1))) --end;
    NRef<NString> value = line->substringWithRange(NRange{start, end - start});
    header_->addValueForField(name.get(), value.get());
    return NResultOK;
}

NResult NHTTPMessage::framingLength(int64_t* length) {
    *length = -1;
    NRef<NString> found;
    NRef<NMutableArray> names = header_->fields()->allKeys();
    for (uint64_t i = 0; i < names->count(); ++i) {
        NString* name = ncast<NString>(names->objectAtIndexNoRetain(i));
        if (!nhttpEqualsIgnoringCase(name, NSTR("Content-Length"))) continue;
        NRef<NString> value = header_->fields()->stringForKey(name);
        if (!value) return NResultFail;
        if (found && !found->isEqual(value.get())) return NResultFail;  // two framings: refuse both
        found = value;
    }
    if (!found) return NResultOK;
    int64_t value = 0;
    NResult read = found->getLongLongValue(10, &value);
    if (read == NResultOverflow) return NResultHTTPContentLengthTooLarge;
    if (read != NResultOK) return NResultFail;
    if (value < 0 || value > kNHTTPMaxContentLength) return NResultHTTPContentLengthTooLarge;
    *length = value;
    return NResultOK;
}

NResult NHTTPMessage::endOfHeader() {
    int64_t length = -1;
    NResult result = framingLength(&length);
    if (result != NResultOK) return result;
    if (length < 0) {
        markComplete();
        return NResultOK;
    }
    remainingBodyLength_ = length;
    parseState_ = ParseState::body;
    return NResultOK;
}

NResult NHTTPMessage::readFromStream(NInputStream* stream) {
    if (!stream) return NResultInvalidArguments;
    while (true) {
        uint8_t byte = 0;
        NResult result = stream->readFully(&byte, 1);
        if (result != NResultOK) return result;
        result = appendBytes(&byte, 1, nullptr, false);
        if (result != NResultOK) return result;
        if (hasHeader()) return NResultOK;
    }
}

NResult NHTTPMessage::readCompleteFromStream(NInputStream* stream) {
    if (!stream) return NResultInvalidArguments;
    while (!isComplete()) {
        uint8_t byte = 0;
        NResult result = stream->readFully(&byte, 1);
        if (result != NResultOK) return result;
        result = appendBytes(&byte, 1, nullptr, false);
        if (result != NResultOK) return result;
    }
    return NResultOK;
}

// ---- writing ----

NRef<NMutableString> NHTTPMessage::startLineString() {
    NRef<NMutableString> text = NMutableString::string();
    if (isRequest()) {
        text->appendString(method_.get());
        text->appendUTF8String(" ");
        text->appendString(target_.get());
        text->appendUTF8String(" ");
        text->appendString(version_.get());
    } else {
        text->appendString(version_.get());
        text->appendCFormat(" %d ", statusCode_);
        text->appendString(reason_.get());
    }
    text->appendUTF8String("\r\n");
    return text;
}

NRef<NMutableString> NHTTPMessage::headerString() {
    if (isParsing() && !hasHeader()) return nullptr;
    NString* parts[] = {method_.get(), target_.get(), version_.get(), reason_.get()};
    for (NString* part : parts)
        if (!NHTTPHeader::isSafeFieldText(part)) return nullptr;
    NRef<NMutableString> text = startLineString();
    if (header_->appendFieldLines(text.get()) != NResultOK) return nullptr;
    text->appendUTF8String("\r\n");
    return text;
}

NRef<NData> NHTTPMessage::serializedData() {
    NRef<NMutableString> text = headerString();
    if (!text) return nullptr;
    const std::string head = nhttpUTF8(text.get());
    NRef<NMutableData> bytes = NMutableData::dataWithBytes(head.data(), head.size());
    if (body_ && body_->length() > 0) bytes->appendData(body_.get());
    return bytes;
}
