#include "http/NHTTPResponse.h"

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPMessage.h"
#include "http/NHTTPText.h"

namespace {

struct ReasonPhrase {
    int32_t code;
    const char* text;
};

constexpr ReasonPhrase kReasonPhrases[] = {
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
};

}  // namespace

NHTTPResponse::NHTTPResponse(int32_t statusCode, NString* reasonPhrase, NString* version, NHTTPHeader* header)
    : statusCode_(statusCode),
      version_(version ? NRef<NString>(version) : NString::constantString("HTTP/1.1")),
      reason_(reasonPhrase ? NRef<NString>(reasonPhrase) : reasonPhraseForStatusCode(statusCode)),
      header_(header ? header->headerCopy() : NHTTPHeader::header()) {}

NRef<NHTTPResponse> NHTTPResponse::response() {
    return nnew<NHTTPResponse>(200, nullptr, nullptr, nullptr);
}

NRef<NHTTPResponse> NHTTPResponse::responseWithStatus(int32_t statusCode, NString* reasonPhrase,
                                                      NString* version, NHTTPHeader* header) {
    return nnew<NHTTPResponse>(statusCode, reasonPhrase, version, header);
}

NRef<NHTTPResponse> NHTTPResponse::responseWithBody(NString* text) {
    return responseWithBodyAndStatus(text, 200);
}

NRef<NHTTPResponse> NHTTPResponse::responseWithBodyAndStatus(NString* text, int32_t statusCode) {
    NRef<NHTTPResponse> response = nnew<NHTTPResponse>(statusCode, nullptr, nullptr, nullptr);
    response->appendBodyText(text);
    return response;
}

NRef<NHTTPResponse> NHTTPResponse::responseWithBodyTypeAndStatus(NData* data, NString* contentType,
                                                                 int32_t statusCode) {
    NRef<NHTTPResponse> response = nnew<NHTTPResponse>(statusCode, nullptr, nullptr, nullptr);
    response->header_->setContentType(contentType);
    response->setBodyData(data);
    return response;
}

NRef<NHTTPResponse> NHTTPResponse::responseFromMessage(NHTTPMessage* message) {
    if (!message || message->isRequest()) return nullptr;
    return nnew<NHTTPResponse>(message->statusCode(), message->reasonPhrase().get(), message->version().get(),
                               message->header().get());
}

NRef<NString> NHTTPResponse::reasonPhraseForStatusCode(int32_t statusCode) {
    for (const ReasonPhrase& entry : kReasonPhrases)
        if (entry.code == statusCode) return NString::constantString(entry.text);
    return NString::constantString("Unknown");
}

void* NHTTPResponse::cast(const char* token) {
    N_CAST_AS(NHTTPResponse)
    return NObject::cast(token);
}

void NHTTPResponse::setReasonPhrase(NString* phrase) {
    reason_ = NRef<NString>(phrase);
}

void NHTTPResponse::setVersion(NString* version) {
    version_ = NRef<NString>(version);
}

void NHTTPResponse::appendBodyText(NString* text) {
    data_ = nullptr;
    if (!text_) text_ = NMutableString::string();
    text_->appendString(text);
}

void NHTTPResponse::setBodyData(NData* data) {
    text_ = nullptr;
    data_ = NRef<NData>(data);
}

NRef<NData> NHTTPResponse::body() {
    if (data_) return data_;
    if (text_ && text_->length() > 0) {
        const std::string bytes = nhttpUTF8(text_.get());
        return NData::dataWithBytes(bytes.data(), bytes.size());
    }
    return nullptr;
}

NRef<NHTTPMessage> NHTTPResponse::message() {
    NRef<NHTTPMessage> message = NHTTPMessage::responseMessage(statusCode_, reason_.get(), version_.get());
    // Every field of the caller's with its own value; a caller's "Content-Length" stands in place of
    // the computed one.
    NRef<NHTTPHeader> fields = header_->headerCopy();
    NRef<NData> bytes = body();
    if (bytes) {
        message->setBody(bytes.get());
        if (!fields->fields()->objectForKey(NSTR("Content-Length")))
            fields->setContentLength(static_cast<int64_t>(bytes->length()));
    }
    message->setHeader(fields.get());
    return message;
}

NRef<NData> NHTTPResponse::serializedData() {
    return message()->serializedData();
}

NRef<NString> NHTTPResponse::description() {
    NRef<NHTTPMessage> built = message();
    NRef<NMutableString> text = built->description()->mutableCopyString();
    NRef<NData> bytes = built->body();
    if (bytes && bytes->length() > 0) {
        NRef<NString> bodyText = NString::stringWithData(bytes.get(), NStringEncodingUTF8);
        if (!bodyText) return nullptr;
        text->appendString(bodyText.get());
    }
    return text;
}
