// The two-step exchange of the cloud identity service (QDGSCloudAccess.h).
#include "gateway/QDGSCloudAccess.h"

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NResult.h"
#include "foundation/io/NJSON.h"
#include "gateway/QDGSAddress.h"
#include "gateway/QDGSMessage.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPRequest.h"

namespace {

constexpr char kQDGSCloudAccessTag[] = "GSCloudAccess";
constexpr int32_t kQDGSCloudAccessHTTPOK = 200;
constexpr char kQDGSCloudAccessFormType[] = "application/x-www-form-urlencoded";
constexpr char kQDGSCloudAccessClientCredentials[] = "grant_type=client_credentials";
constexpr char kQDGSCloudAccessJWTBearerGrant[] =
    "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer";
constexpr int32_t kQDGSCloudAccessFailed = -1;

}  // namespace

QDGSCloudAccess::QDGSCloudAccess(NURL* url, NString* clientId, NString* clientSecret)
    : url_(url), clientId_(clientId), clientSecret_(clientSecret) {}

NRef<QDGSCloudAccess> QDGSCloudAccess::initWithURL(NURL* url, NString* clientId, NString* clientSecret) {
    return nnew<QDGSCloudAccess>(url, clientId, clientSecret);
}

QDGSCloudAccess::~QDGSCloudAccess() {
    cancel();
    listeners_.removeAll();
}

void* QDGSCloudAccess::cast(const char* token) {
    N_CAST_AS(QDGSCloudAccess)
    return NObject::cast(token);
}

NRef<NURL> QDGSCloudAccess::requestURL(NURL* base, const char* suffix) {
    if (!base) return nullptr;
    NRef<NMutableString> path = NMutableString::string();
    if (NRef<NString> basePath = base->path(); basePath && basePath->length() > 0) {
        path->appendString(basePath.get());
        // The suffix brings its own "/".
        while (path->length() > 0 && path->hasSuffix(NSTR("/")))
            path->deleteCharactersInRange({path->length() - 1, 1});
    }
    path->appendUTF8String(suffix);
    return NURL::URLWithComponents(base->scheme().get(), base->host().get(), base->port().get(), path.get(),
                                   nullptr, nullptr, nullptr);
}

NRef<NString> QDGSCloudAccess::tokenFromBody(NData* body) {
    if (!body || body->length() == 0) return nullptr;
    NRef<NDictionary> answer = ncast<NDictionary>(NJSON::objectWithData(body));
    return answer ? ncast<NString>(answer->objectForKey(NSTR("access_token"))) : nullptr;
}

void QDGSCloudAccess::start() {
    nlog(kQDGSCloudAccessTag, this, kNLogLevelInfo, "Running within Corvend DC, authenticating");
    NRef<NString> form = NString::stringWithUTF8String(kQDGSCloudAccessClientCredentials);
    (void)send(kQDGSCloudAccessSecurityTokenPath, form.get(), true,
               &QDGSCloudAccess::didReceiveSecurityToken);  // a failure has reached the listeners
}

void QDGSCloudAccess::cancel() {
    if (request_) request_->cancel();
    request_ = nullptr;
}

bool QDGSCloudAccess::send(const char* suffix, NString* form, bool withClientCredentials,
                           Completion completion) {
    NRef<NURL> url = requestURL(url_.get(), suffix);
    NRef<NHTTPHeader> header = NHTTPHeader::header();
    header->setValueForField(NSTR("Content-Type"),
                             NString::stringWithUTF8String(kQDGSCloudAccessFormType).get());
    if (withClientCredentials) header->setBasicAuthorization(clientId_.get(), clientSecret_.get());
    NRef<NData> body = form->dataUsingEncoding(NStringEncodingUTF8);
    NRef<NMutableHTTPRequest> request =
        url ? NMutableHTTPRequest::requestWithURL(url.get(), NSTR("POST"), nullptr, header.get(), body.get())
            : nullptr;
    // The body and the authorization are secrets: the log names the method and the address only.
    const char* what = withClientCredentials ? "security" : "access";
    nlog(kQDGSCloudAccessTag, this, kNLogLevelInfo, "sending %s token request: POST %N", what, url.get());
    if (!request || !qdgsIsAcceptableAddress(url.get())) {
        // The client secret and the tokens go only over TLS (or to a loopback test server).
        if (request)
            nlog(kQDGSCloudAccessTag, this, kNLogLevelWarn, "refusing identity service without TLS.");
        finish(kQDGSCloudAccessFailed, nullptr);
        return false;
    }
    NRef<NHTTPURLLoader> loader = NHTTPURLLoader::loaderWithRequest(request.get());
    loader->setRunLoop(runLoop_.get());
    if (trustedCertificatesFile_) loader->setTrustedCertificatesFile(trustedCertificatesFile_.get());
    loader->completionCallbacks().addMethod(this, completion);
    NRef<NHTTPURLLoader> previous = std::move(request_);
    request_ = loader;
    if (previous) previous->cancel();
    if (NResult started = loader->start(kQDGSCloudAccessTimeout); started.failed()) {
        nlog(kQDGSCloudAccessTag, this, kNLogLevelWarn, "request did not start [%d].", started.code());
        request_ = nullptr;
        finish(kQDGSCloudAccessFailed, nullptr);
        return false;
    }
    return true;
}

NRef<NString> QDGSCloudAccess::tokenOfAnswer(int32_t status, NHTTPResponse* response, NData* body) {
    nlog(kQDGSCloudAccessTag, this, kNLogLevelDebug, "response [%d]: %N", status, response);
    NRef<NDictionary> answer =
        body && body->length() > 0 ? ncast<NDictionary>(NJSON::objectWithData(body)) : nullptr;
    if (answer) {
        NRef<NDictionary> shown = QDGSMessage::redactedCopy(answer.get());
        nlog(kQDGSCloudAccessTag, this, kNLogLevelDebug, "body: %N", shown.get());
    } else {
        nlog(kQDGSCloudAccessTag, this, kNLogLevelDebug, "body: %s (%llu bytes)", kNLogRedacted,
             static_cast<unsigned long long>(body ? body->length() : 0));
    }
    if (status < 0 || !response || response->statusCode() != kQDGSCloudAccessHTTPOK || !answer)
        return nullptr;
    return ncast<NString>(answer->objectForKey(NSTR("access_token")));
}

void QDGSCloudAccess::didReceiveSecurityToken(NRef<NHTTPURLLoader>, int32_t status,
                                              NRef<NHTTPResponse> response, NRef<NData> body) {
    NRef<QDGSCloudAccess> keep(this);
    request_ = nullptr;
    NRef<NString> securityToken = tokenOfAnswer(status, response.get(), body.get());
    if (!securityToken) {
        nlog(kQDGSCloudAccessTag, this, kNLogLevelWarn, "Failed to obtain security token");
        finish(kQDGSCloudAccessFailed, nullptr);
        return;
    }
    nlog(kQDGSCloudAccessTag, this, kNLogLevelInfo, "Obtained security token");
    // The token goes as received: the identity service issues it in a form-safe alphabet.
    NRef<NMutableString> form = NMutableString::string();
    form->appendUTF8String("assertion=");
    form->appendString(securityToken.get());
    form->appendUTF8String(kQDGSCloudAccessJWTBearerGrant);
    (void)send(kQDGSCloudAccessAccessTokenPath, form.get(), false,
               &QDGSCloudAccess::didReceiveAccessToken);  // a failure has reached the listeners
}

void QDGSCloudAccess::didReceiveAccessToken(NRef<NHTTPURLLoader>, int32_t status,
                                            NRef<NHTTPResponse> response, NRef<NData> body) {
    NRef<QDGSCloudAccess> keep(this);
    request_ = nullptr;
    NRef<NString> token = tokenOfAnswer(status, response.get(), body.get());
    if (!token) {
        nlog(kQDGSCloudAccessTag, this, kNLogLevelWarn, "Failed to obtain access token");
        finish(kQDGSCloudAccessFailed, nullptr);
        return;
    }
    nlog(kQDGSCloudAccessTag, this, kNLogLevelInfo, "Obtained access token");
    finish(0, token.get());
}

void QDGSCloudAccess::finish(int32_t status, NString* token) {
    listeners_.perform(status, NRef<NString>(token));
}
