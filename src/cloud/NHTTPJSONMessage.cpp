#include "cloud/NHTTPJSONMessage.h"

#include <string>

#include "foundation/containers/NError.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NJSON.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/thread/NRunLoop.h"
#include "http/NHTTPConnection.h"
#include "http/NHTTPCookie.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"

namespace {

constexpr char kHTTPJSONMessageTag[] = "NHTTPJSONMessage";

#define kOwnArgumentField NSTR("Quendal-API-Arg")
#define kOwnResultField NSTR("quendal-api-result")
#define kDropboxArgumentField NSTR("Dropbox-API-Arg")
#define kDropboxResultField NSTR("dropbox-api-result")
#define kArgumentTypeField NSTR("Arg-Type")
#define kJSONType NSTR("application/json")
#define kOctetStreamType NSTR("application/octet-stream")

bool isText(NString* text, const char* expected) {
    return text && text->compareCString(expected, NStringEncodingUTF8) == 0;
}

// A dotted IPv4 text whose first part is 127 (four decimal parts of at most 255).
bool isLoopbackIPv4(const std::string& text) {
    int parts = 0;
    size_t at = 0;
    int first = -1;
    while (at <= text.size()) {
        size_t end = text.find('.', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int value = std::stoi(part);
        if (value > 255) return false;
        if (parts == 0) first = value;
        ++parts;
        at = end + 1;
    }
    return parts == 4 && first == 127;
}

}  // namespace

NHTTPJSONMessage::NHTTPJSONMessage(NString* url, NDictionary* arguments, NString* token, int32_t kind)
    : url_(url ? NURL::URLWithString(url) : nullptr),
      responseBody_(NMutableData::data()),
      arguments_(arguments ? NRef<NDictionary>(arguments) : NDictionary::dictionary()),
      token_(token),
      kind_(kind) {
    ownService_ = isOwnServiceHost(url_.get());
}

NRef<NHTTPJSONMessage> NHTTPJSONMessage::messageWithService(NString* url, NDictionary* arguments,
                                                            NString* token, int32_t kind) {
    return nnew<NHTTPJSONMessage>(url, arguments, token, kind);
}

NHTTPJSONMessage::~NHTTPJSONMessage() {
    // The connection's records name this message without holding it: nothing may reach it now.
    if (connection_) connection_->cancel();
}

void* NHTTPJSONMessage::cast(const char* token) {
    N_CAST_AS(NHTTPJSONMessage)
    return NObject::cast(token);
}

void NHTTPJSONMessage::setRunLoop(NRunLoop* runLoop) {
    runLoop_ = NRef<NRunLoop>(runLoop);
}

void NHTTPJSONMessage::setCookieManager(NHTTPCookieManager* manager) {
    cookieManager_ = NRef<NHTTPCookieManager>(manager);
}

void NHTTPJSONMessage::setTrustedCertificatesFile(NString* path) {
    trustedCertificatesFile_ = NRef<NString>(path);
}

bool NHTTPJSONMessage::isOwnServiceHost(NURL* url) {
    NRef<NString> host = url ? url->host() : nullptr;
    return !host || host->rangeOfString(NSTR("dropbox")).location == NNotFound;
}

bool NHTTPJSONMessage::mayCarryToken(NURL* url) {
    if (!url) return false;
    NRef<NString> scheme = url->scheme();
    if (isText(scheme.get(), "https")) return true;
    if (!isText(scheme.get(), "http")) return false;
    NRef<NString> host = url->host();
    if (!host) return false;
    const std::string text = host->lowercaseString()->stdString(NStringEncodingUTF8);
    return text == "localhost" || text == "::1" || text == "[::1]" || isLoopbackIPv4(text);
}

int32_t NHTTPJSONMessage::resultForHTTPStatus(int32_t statusCode) {
    switch (statusCode) {
        case 200:
            return NResultOK;
        case 400:
            return NResultCloudHTTPBadRequest;
        case 401:
            return NResultCloudHTTPUnauthorized;
        default:
            nlog(kHTTPJSONMessageTag, nullptr, kNLogLevelDebug, "Unknown http response %d", statusCode);
            return NResultCloudHTTPFailure;
    }
}

// ---- sending ----

void NHTTPJSONMessage::send() {
    if (!url_) {
        nlog(kHTTPJSONMessageTag, this, kNLogLevelInfo, "no usable URL, not sending.");
        failLater(NResultInvalidArguments);
        return;
    }
    if (token_ && !mayCarryToken(url_.get())) {
        NRef<NString> host = url_->host();
        nlog(kHTTPJSONMessageTag, this, kNLogLevelWarn,
             "refusing to send a bearer token in plain text to [%N].", host.get());
        failLater(NResultNoPermission);
        return;
    }
    NRef<NMutableHTTPRequest> request =
        NMutableHTTPRequest::requestWithURL(url_.get(), NSTR("POST"), nullptr, nullptr, nullptr);
    NRef<NHTTPHeader> header = request->header();
    if (token_) {
        NRef<NString> authorization = NString::stringWithCFormat("Bearer %N", token_.get());
        header->addValueForField(NSTR("Authorization"), authorization.get());
    }
    NRef<NString> argumentText = NJSON::stringWithObjectOrNull(arguments_.get());
    if (!argumentText) {
        nlog(kHTTPJSONMessageTag, this, kNLogLevelInfo, "arguments cannot be written as JSON, not sending.");
        failLater(NResultInvalidArguments);
        return;
    }
    if (kind_ == kNHTTPJSONMessageCall) {
        header->setContentType(kJSONType);
        NRef<NData> body = argumentText->dataUsingEncoding(NStringEncodingUTF8);
        request->setBody(body.get());
    } else {
        if (ownService_) {
            header->addValueForField(kArgumentTypeField, kJSONType);
            header->addValueForField(kOwnArgumentField, argumentText.get());
        } else {
            header->addValueForField(kDropboxArgumentField, argumentText.get());
        }
        if (bodyData_) {
            header->setContentType(kOctetStreamType);
            request->setBody(bodyData_.get());
        }
    }
    if (connection_) connection_->cancel();
    connection_ = NHTTPConnection::connectionWithFlags(request.get(), 0);
    if (!connection_) {
        failLater(NResultNotImplemented);
        return;
    }
    if (timeout_ > 0) connection_->setTimeout(timeout_);
    connection_->setRunLoop(runLoop_.get());
    if (cookieManager_) connection_->setCookieManager(cookieManager_.get());
    if (trustedCertificatesFile_) connection_->setTrustedCertificatesFile(trustedCertificatesFile_.get());
    connection_->socketHandlers().addMethod(this, &NHTTPJSONMessage::onSocket);
    connection_->responseHandlers().addMethod(this, &NHTTPJSONMessage::onResponseHead);
    connection_->dataHandlers().addMethod(this, &NHTTPJSONMessage::onData);
    connection_->finishHandlers().addMethod(this, &NHTTPJSONMessage::onResponse);
    connection_->errorHandlers().addMethod(this, &NHTTPJSONMessage::onFailure);
    NResult started = connection_->start();
    if (started.failed()) failLater(started.code());
}

void NHTTPJSONMessage::cancel() {
    if (connection_) connection_->cancel();
    answered_ = true;  // a failure posted before the cancel is dropped too
}

void NHTTPJSONMessage::failLater(int32_t transportStatus) {
    NRef<NVoidSelector> call = NSelectorWithTarget::initWithFunctionAndArguments(
        this, &NHTTPJSONMessage::deliverFailure, transportStatus);
    NRunLoop::performSelector(call.get(), runLoop_.get(), false);
}

void NHTTPJSONMessage::deliverFailure(NHTTPJSONMessage* message, int32_t transportStatus) {
    message->answer(nullptr, NResultCloudHTTPFailure, transportStatus);
}

// ---- the connection's events ----

void NHTTPJSONMessage::onSocket(NRef<NHTTPConnection>, NRef<NSocket>) {}

void NHTTPJSONMessage::onResponseHead(NRef<NHTTPConnection>, NRef<NHTTPResponse> response) {
    response_ = std::move(response);
}

void NHTTPJSONMessage::onData(NRef<NHTTPConnection> connection, NRef<NMutableData> data) {
    if (answered_ || !data) return;
    if (responseBody_->length() + data->length() > kNHTTPJSONMessageMaxBodyLength) {
        nlog(kHTTPJSONMessageTag, this, kNLogLevelWarn, "response body too long, giving up.");
        connection->cancel();
        const int32_t serviceStatus =
            response_ ? resultForHTTPStatus(response_->statusCode()) : NResultCloudHTTPFailure.code();
        answer(nullptr, serviceStatus, NResultOverflow);
        return;
    }
    responseBody_->appendBytes(data->bytes(), data->length());
}

NRef<NObject> NHTTPJSONMessage::readReply(int32_t kind, NString* contentType, NString* resultHeader,
                                          NData* body, int32_t* transportStatus) {
    *transportStatus = NResultOK;
    if (kind == kNHTTPJSONMessageDownload) {
        if (!resultHeader) return nullptr;
        NRef<NObject> parsed;
        *transportStatus = NJSON::parse(resultHeader, &parsed).code();
        return parsed;
    }
    if (!contentType) return NRef<NObject>(body);
    if (isText(contentType, "application/json")) {
        NRef<NString> text = body ? NString::stringWithData(body, NStringEncodingUTF8) : NString::string();
        if (!text) {
            *transportStatus = NResultFail;
            return nullptr;
        }
        NRef<NObject> parsed;
        *transportStatus = NJSON::parse(text.get(), &parsed).code();
        return parsed;
    }
    if (isText(contentType, "application/x-plist") || isText(contentType, "application/plist"))
        return body ? NPropertyList::propertyListWithData(body) : nullptr;
    return body ? NString::stringWithData(body, NStringEncodingUTF8) : NString::string();
}

int32_t NHTTPJSONMessage::serviceStatusOf(bool ownService, NObject* reply, int32_t httpStatus) {
    if (!ownService) return resultForHTTPStatus(httpStatus);
    NDictionary* dictionary = ncast<NDictionary>(reply);
    NRef<NNumber> status = dictionary ? dictionary->numberForKey(NSTR("status")) : nullptr;
    if (status) return status->intValue();
    // An error page of a proxy or a failing server says nothing of the request's outcome: it must not
    // pass for success (an upload would count as done).
    if (httpStatus < 200 || httpStatus > 299) {
        nlog(kHTTPJSONMessageTag, nullptr, kNLogLevelDebug, "http status %d without a service status",
             httpStatus);
        return NResultCloudHTTPFailure;
    }
    return NResultOK.code();
}

void NHTTPJSONMessage::onResponse(NRef<NHTTPConnection>) {
    if (answered_) return;
    NRef<NHTTPHeader> header = response_ ? response_->header() : nullptr;
    NRef<NString> contentType = header ? header->contentType() : nullptr;
    NRef<NString> resultHeader;
    if (kind_ == kNHTTPJSONMessageDownload && header)
        resultHeader = header->valueForField(ownService_ ? kOwnResultField : kDropboxResultField);
    int32_t transportStatus = NResultOK;
    NRef<NObject> reply =
        readReply(kind_, contentType.get(), resultHeader.get(), responseBody_.get(), &transportStatus);
    const int32_t serviceStatus =
        serviceStatusOf(ownService_, reply.get(), response_ ? response_->statusCode() : 0);
    answer(reply.get(), serviceStatus, transportStatus);
}

void NHTTPJSONMessage::onFailure(NRef<NHTTPConnection>, NRef<NError> error) {
    if (answered_) return;
    const int32_t transportStatus = error ? error->code().code() : NResultFail.code();
    const int32_t serviceStatus =
        response_ ? resultForHTTPStatus(response_->statusCode()) : NResultCloudHTTPFailure.code();
    answer(nullptr, serviceStatus, transportStatus < 0 ? transportStatus : NResultFail.code());
}

void NHTTPJSONMessage::answer(NObject* reply, int32_t serviceStatus, int32_t transportStatus) {
    if (answered_) return;
    answered_ = true;
    NRef<NHTTPJSONMessage> keep(this);  // a callback may drop the owner's reference
    callbacks_.perform(keep, NRef<NObject>(reply), serviceStatus, transportStatus);
}
