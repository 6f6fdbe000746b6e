#include "gateway/QDGSMessage.h"

#include "foundation/NRandomStream.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NJSON.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NString.h"
#include "http/NHTTPConnection.h"
#include "http/NHTTPCookie.h"
#include "http/NHTTPCredential.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"

namespace {

constexpr char kQDGSMessageTag[] = "QDGSMessage";
constexpr int32_t kHTTPStatusUnauthorized = 401;

// Parameter and reply keys whose values are never logged: secrets, and "body", the text of chat
// messages, which belongs to the people chatting.
const char* const kSecretKeys[] = {"session_id", "ticket",          "password",      "access_token",
                                   "token",      "refresh_token",   "config_token",  "cryptkey",
                                   "push_token", "reconnect_token", "client_secret", "assertion",
                                   "body"};

bool isSecretKey(NObject* key) {
    NString* text = ncast<NString>(key);
    if (!text) return false;
    for (const char* secret : kSecretKeys) {
        if (text->compareCString(secret, NStringEncodingUTF8) == 0) return true;
    }
    return false;
}

// "/" joined with the name when the path is empty, else the path joined with it: directly after a
// trailing "/" or "\", else after "/" when the path holds one, else after "\".
NRef<NString> joinedPath(NString* path, NString* name) {
    if (!path || path->length() == 0) return NString::stringWithFormat(NSTR("/%N"), name);
    if (path->hasSuffix(NSTR("/")) || path->hasSuffix(NSTR("\\"))) return path->stringByAppendingString(name);
    const bool slash = path->rangeOfString(NSTR("/")).location != NNotFound;
    return path->stringByAppendingFormat(NSTR("%s%N"), slash ? "/" : "\\", name);
}

NRef<NString> correlationToken() {
    uint8_t bytes[4] = {};
    uint64_t count = 0;
    NRef<NRandomStream> random = NRandomStream::create();
    if (!random || random->read(bytes, sizeof(bytes), &count).failed() || count != sizeof(bytes))
        return NString::stringWithUTF8String(kQDGSNoCorrelationToken);
    return NString::stringWithCFormat("%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3]);
}

bool isMime(NString* mime, const char* expected) {
    return mime && mime->compareCString(expected, NStringEncodingUTF8) == 0;
}

}  // namespace

QDGSMessage::QDGSMessage(NURL* baseURL, MQDGSMessageSession* session, NString* name, NDictionary* parameters,
                         bool longPoll, NString* userAgent)
    : session_(session),
      url_(messageURL(baseURL, name)),
      body_(NMutableData::data()),
      name_(name),
      parameters_(parameters),
      longPoll_(longPoll),
      userAgent_(userAgent) {}

NRef<QDGSMessage> QDGSMessage::initWithConnection(NURL* baseURL, MQDGSMessageSession* session, NString* name,
                                                  NDictionary* parameters, bool longPoll,
                                                  NString* userAgent) {
    return nnew<QDGSMessage>(baseURL, session, name, parameters, longPoll, userAgent);
}

QDGSMessage::~QDGSMessage() {
    cancel();
}

void* QDGSMessage::cast(const char* token) {
    N_CAST_AS(QDGSMessage)
    return NObject::cast(token);
}

NRef<NURL> QDGSMessage::messageURL(NURL* baseURL, NString* name) {
    if (!baseURL || !name) return nullptr;
    NRef<NString> path = joinedPath(baseURL->path().get(), name);
    return NURL::URLWithComponents(baseURL->scheme().get(), baseURL->host().get(), baseURL->port().get(),
                                   path.get(), nullptr, nullptr, nullptr);
}

int32_t QDGSMessage::disconnectKindForCode(int32_t code) {
    if (code == NResultSSLSelfSignedCertificate.code() || code == NResultSSLInvalidCertificateChain.code() ||
        code == NResultSSLNegotiationFailed.code())
        return kQDGSReconnectTLSFailure;
    if (code <= NResultProxyInvalidResponse.code() && code >= NResultProxyInvalidAuthType.code())
        return kQDGSReconnectProxyFailure;
    if (code == NResultGSNoUsableReply.code()) return kQDGSReconnectServerError;
    return kQDGSReconnectConnectionLost;
}

namespace {

// A copy of a value with the secrets of the dictionaries inside it (at any depth, arrays included)
// replaced; other values are kept as they are.
NRef<NObject> gsMessageRedactedValue(NObject* value) {
    if (NDictionary* dictionary = ncast<NDictionary>(value)) return QDGSMessage::redactedCopy(dictionary);
    NArray* array = ncast<NArray>(value);
    if (!array) return NRef<NObject>(value);
    NRef<NMutableArray> copy = NMutableArray::array();
    for (uint64_t i = 0; i < array->count(); ++i)
        copy->addObject(gsMessageRedactedValue(array->objectAtIndexNoRetain(i)).get());
    return copy;
}

}  // namespace

NRef<NDictionary> QDGSMessage::redactedCopy(NDictionary* dictionary) {
    if (!dictionary) return nullptr;
    NRef<NMutableDictionary> copy = NMutableDictionary::dictionary();
    NRef<NArray> keys = dictionary->allKeys();
    for (uint64_t i = 0; i < keys->count(); ++i) {
        NRef<NObject> key = keys->objectAtIndex(i);
        NRef<NObject> value = dictionary->objectForKey(key.get());
        if (isSecretKey(key.get()))
            value = NString::stringWithUTF8String(kNLogRedacted);
        else if (value)
            value = gsMessageRedactedValue(value.get());
        copy->setObjectForKey(value.get(), key.get());
    }
    return copy;
}

NRef<NMutableHTTPRequest> QDGSMessage::makeRequest() {
    NRef<NData> body;
    if (parameters_) {
        NRef<NDictionary> shown = redactedCopy(parameters_.get());
        nlog(kQDGSMessageTag, this, kNLogLevelDebug, "params: %N", shown.get());
        body = NPropertyList::dataWithPropertyListFlagged(parameters_.get(), kNPropertyListWriteUnique);
    }
    NRef<NMutableHTTPRequest> request =
        NMutableHTTPRequest::requestWithURL(url_.get(), NSTR("POST"), nullptr, nullptr, nullptr);
    NRef<NHTTPHeader> header = request->header();
    if (body) {
        header->setContentType(NString::stringWithUTF8String(kQDGSMimePlist).get());
        request->setBody(body.get());
    }
    NRef<NString> token = session_ ? session_->cloudAccessToken() : nullptr;
    if (token)
        header->setValueForField(NSTR("Authorization"),
                                 NString::stringWithFormat(NSTR("bearer %N"), token.get()).get());
    if (userAgent_) header->setValueForField(NSTR("User-Agent"), userAgent_.get());
    NRef<NString> correlation = correlationToken();
    header->setValueForField(NSTR("X-Corr-Token"), correlation.get());
    nlog(kQDGSMessageTag, this, kNLogLevelDebug, "msg [%N], corr token [%N].", name_.get(),
         correlation.get());
    return request;
}

void QDGSMessage::send() {
    isSent_ = true;
    body_ = NMutableData::data();
    NRef<NMutableHTTPRequest> request = makeRequest();
    if (http_) http_->cancel();
    http_ = NHTTPConnection::connectionWithFlags(request.get(), 0);
    if (!http_) {
        didFailHTTPWithError(NResultNotImplemented.code());
        return;
    }
    if (timeout_ > 0) http_->setTimeout(timeout_);
    if (session_) {
        http_->setRunLoop(session_->runLoop().get());
        http_->setCookieManager(session_->cookieManager().get());
        if (NRef<NString> trusted = session_->trustedCertificatesFile())
            http_->setTrustedCertificatesFile(trusted.get());
    }
    http_->responseHandlers().addMethod(this, &QDGSMessage::didReceiveResponse);
    http_->dataHandlers().addMethod(this, &QDGSMessage::didReceiveData);
    http_->finishHandlers().addMethod(this, &QDGSMessage::didFinish);
    http_->errorHandlers().addMethod(this, &QDGSMessage::didFail);
    http_->authChallengeHandlers().addMethod(this, &QDGSMessage::didReceiveChallenge);
    http_->setRedirectHandler([this](NHTTPConnection*, NHTTPRequest* proposed, NHTTPResponse*) {
        if (proposed) url_ = proposed->URL();
        return NRef<NHTTPRequest>(proposed);
    });
    if (NResult started = http_->start(); started.failed()) didFailHTTPWithError(started.code());
}

void QDGSMessage::cancel() {
    if (http_) {
        http_->cancel();
        http_ = nullptr;
    }
    leaveSession();
}

void QDGSMessage::answerChallenge(NString* user, NString* password) {
    if (!http_ || !challenge_) return;
    NRef<NHTTPCredential> credential = NHTTPCredential::credentialWithUser(user, password);
    http_->applyCredential(credential.get(), challenge_.get());
}

void QDGSMessage::didReceiveResponse(NRef<NHTTPConnection>, NRef<NHTTPResponse> response) {
    response_ = std::move(response);
}

void QDGSMessage::didReceiveData(NRef<NHTTPConnection>, NRef<NMutableData> data) {
    if (data) body_->appendBytes(data->bytes(), data->length());
}

void QDGSMessage::didReceiveChallenge(NRef<NHTTPConnection>, NRef<NObject> challenge) {
    challenge_ = std::move(challenge);
    NRef<QDGSMessage> keep(this);
    challengeListeners_.perform(keep);
}

NRef<NObject> QDGSMessage::decodeReply() {
    if (body_->length() == 0) {
        nlog(kQDGSMessageTag, this, kNLogLevelWarn, "no data!");
        nlogObject(kQDGSMessageTag, this, kNLogLevelWarn, response_.get());
        return nullptr;
    }
    NRef<NString> mime = response_ ? response_->header()->mimeType() : nullptr;
    if (isMime(mime.get(), kQDGSMimePlist) || isMime(mime.get(), kQDGSMimePlistAlternative))
        return NPropertyList::propertyListWithData(body_.get());
    if (isMime(mime.get(), kQDGSMimeJSON)) {
        NRef<NObject> object = NJSON::objectWithData(body_.get());
        if (!object) nlog(kQDGSMessageTag, this, kNLogLevelWarn, "Failed to parse json %N", mime.get());
        return object;
    }
    if (isMime(mime.get(), kQDGSMimeHTML)) {
        // The page itself may echo what was sent: only its size is logged.
        nlog(kQDGSMessageTag, this, kNLogLevelWarn, "text/html mime type");
        nlog(kQDGSMessageTag, this, kNLogLevelWarn, "%s (%llu bytes)", kNLogRedacted,
             (unsigned long long)body_->length());
        return nullptr;
    }
    nlog(kQDGSMessageTag, this, kNLogLevelWarn, "Unknown mime type %N, assuming it's plist", mime.get());
    return NPropertyList::propertyListWithData(body_.get());
}

void QDGSMessage::didFinish(NRef<NHTTPConnection>) {
    http_ = nullptr;
    status_ = NResultGSNoUsableReply.code();
    if (response_ && response_->statusCode() == kHTTPStatusUnauthorized)
        status_ = NResultHTTPUnauthorized.code();
    NRef<NObject> object = decodeReply();
    NRef<NDictionary> reply = ncast<NDictionary>(object);
    NRef<NNumber> status = reply ? ncast<NNumber>(reply->objectForKey(NSTR("status"))) : nullptr;
    if (status) {
        status_ = status->intValue();
    } else {
        nlog(kQDGSMessageTag, this, kNLogLevelWarn, object ? "no dict!" : "no obj!");
        nlogObject(kQDGSMessageTag, this, kNLogLevelWarn, response_.get());
        nlog(kQDGSMessageTag, this, kNLogLevelWarn, "%s (%llu bytes)", kNLogRedacted,
             (unsigned long long)body_->length());
    }
    takeOutcome(reply.get());
}

void QDGSMessage::takeOutcome(NDictionary* reply) {
    NRef<QDGSMessage> keep(this);  // a listener may let the message go
    if (status_ == NResultOK.code()) {
        finishListeners_.perform(keep, NRef<NDictionary>(reply));
    } else if (status_ == NResultGSWrongSession.code()) {
        nlog(kQDGSMessageTag, this, kNLogLevelInfo, "session expired, waiting for GS to reconnect");
        if (session_) session_->notifySessionExpired();
        joinSession();
    } else if (status_ == NResultHTTPUnauthorized.code()) {
        nlog(kQDGSMessageTag, this, kNLogLevelInfo, "unauthorized, waiting for GS to reauth");
        joinSession();
        if (session_) session_->notifyUnauthorized();
    } else if (status_ == NResultGSUpgradeRequired.code()) {
        nlog(kQDGSMessageTag, this, kNLogLevelWarn, "upgrade required");
        if (session_) session_->notifyUpgradeRequired();
    } else {
        logBadMessage();
        didFailHTTPWithError(status_);
    }
}

void QDGSMessage::logBadMessage() {
    const int32_t httpStatus = response_ ? response_->statusCode() : -1;
    const int64_t length = response_ ? response_->header()->contentLength() : 0;
    nlog(kQDGSMessageTag, this, kNLogLevelWarn, "bad message, status %d, length %lld", httpStatus,
         (long long)length);
    NRef<NDictionary> shownParameters = redactedCopy(parameters_.get());
    nlog(kQDGSMessageTag, this, kNLogLevelWarn, "request params:");
    nlogObject(kQDGSMessageTag, this, kNLogLevelWarn, shownParameters.get());
    nlog(kQDGSMessageTag, this, kNLogLevelWarn, "response:");
    nlogObject(kQDGSMessageTag, this, kNLogLevelWarn, response_.get());
    nlog(kQDGSMessageTag, this, kNLogLevelWarn, "response content:");
    NRef<NObject> content = NPropertyList::propertyListWithData(body_.get());
    if (NRef<NDictionary> dictionary = ncast<NDictionary>(content)) {
        NRef<NDictionary> shown = redactedCopy(dictionary.get());
        nlogObject(kQDGSMessageTag, this, kNLogLevelWarn, shown.get());
    } else {
        nlog(kQDGSMessageTag, this, kNLogLevelWarn, "%s (%llu bytes)", kNLogRedacted,
             (unsigned long long)body_->length());
    }
}

void QDGSMessage::didFail(NRef<NHTTPConnection>, NRef<NError> error) {
    http_ = nullptr;
    const int32_t code = error ? error->code().code() : NResultFail.code();
    nlog(kQDGSMessageTag, this, kNLogLevelWarn, "failed with error %d", code);
    status_ = code;
    didFailHTTPWithError(code);
}

void QDGSMessage::didFailHTTPWithError(int32_t code) {
    nlog(kQDGSMessageTag, this, kNLogLevelWarn, "didFailHTTPWithError msg [%N], err %s (%d).", name_.get(),
         nresultName(NResult(code)), code);
    NRef<QDGSMessage> keep(this);
    if (!failureListeners_.isEmpty()) {
        failureListeners_.perform(keep, code);
    } else if (longPoll_ && code == NResultTimeout.code()) {
        timeoutListeners_.perform(keep);
    } else {
        nlog(kQDGSMessageTag, this, kNLogLevelInfo, "notifying disconnect %d", code);
        if (session_) session_->notifyDisconnect(disconnectKindForCode(code));
    }
}

void QDGSMessage::joinSession() {
    if (observing_ || !session_) return;
    session_->joinStateObservers(this);
    observing_ = true;
}

void QDGSMessage::leaveSession() {
    if (!observing_) return;
    if (session_) session_->leaveStateObservers(this);
    observing_ = false;
}

void QDGSMessage::sessionStateChanged() {
    if (!session_) return;
    NRef<QDGSMessage> keep(this);
    const int32_t state = session_->connectionState();
    if (state == kQDGSConnected) {
        nlog(kQDGSMessageTag, this, kNLogLevelInfo, "GS reconnected");
        leaveSession();
        send();
    } else if (state == kQDGSUpgradeRequired) {
        nlog(kQDGSMessageTag, this, kNLogLevelInfo, "GS upgrade required");
        leaveSession();
        failureListeners_.perform(keep, NResultGSUpgradeRequired.code());
    } else if (state == kQDGSServerError) {
        nlog(kQDGSMessageTag, this, kNLogLevelInfo, "GS server error");
        leaveSession();
        failureListeners_.perform(keep, NResultGSServerErrorWhileWaiting.code());
    }
}
