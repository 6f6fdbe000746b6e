#include "http/NHTTPConnection.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "http/NHTTPAuthChallenge.h"
#include "http/NHTTPCookie.h"
#include "http/NHTTPCredential.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "http/NHTTPSimpleConnection.h"
#include "net/NProxyInfo.h"
#include "net/NProxySettings.h"
#include "net/NSocket.h"

namespace {

const char kNHTTPConnectionTag[] = "NHTTPConnection";
constexpr int32_t kStatusSeeOther = 303;
constexpr int32_t kStatusUnauthorized = 401;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool isRedirectStatus(int32_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// True when the value starts with the authentication scheme (compared without regard to case).
bool startsWithScheme(NString* value, const char* scheme) {
    const std::string text = lower(nutf8(value));
    const std::string name = lower(scheme);
    return text.compare(0, name.size(), name) == 0 &&
           (text.size() == name.size() || text[name.size()] == ' ');
}

// The first "WWW-Authenticate" value offering the scheme, or null.
NRef<NString> challengeValue(NHTTPResponse* response, const char* scheme) {
    NRef<NMutableArray> values = response->header()->valuesForField(NSTR("WWW-Authenticate"));
    for (uint64_t i = 0; i < values->count(); ++i) {
        NString* value = ncast<NString>(values->objectAtIndexNoRetain(i));
        if (value && startsWithScheme(value, scheme)) return NRef<NString>(value);
    }
    return nullptr;
}

// Drops every field of the name, in any letter case.
void removeFieldAnyCase(NHTTPHeader* header, const char* name) {
    NRef<NArray> keys = header->fields()->allKeys();
    for (uint64_t i = 0; i < keys->count(); ++i) {
        NString* key = ncast<NString>(keys->objectAtIndexNoRetain(i));
        if (key && lower(nutf8(key)) == name) header->removeField(key);
    }
}

bool sameOrigin(NURL* a, NURL* b) {
    return lower(nutf8(a->scheme().get())) == lower(nutf8(b->scheme().get())) &&
           lower(nutf8(a->host().get())) == lower(nutf8(b->host().get())) && a->port() && b->port() &&
           a->port()->intValue() == b->port()->intValue();
}

}  // namespace

// Carries the wire connection's events to the connection's run loop. The wire's records keep the relay
// alive, never the connection: the connection detaches itself when cancelled or destroyed, and events
// that arrive later find nobody.
class NHTTPConnectionRelay : public NObject {
    N_OBJECT(NHTTPConnectionRelay)
public:
    NHTTPConnectionRelay(NHTTPConnectionGeneric* owner, NRunLoop* runLoop)
        : owner_(owner), runLoop_(runLoop) {}
    void* cast(const char* token) override {
        N_CAST_AS(NHTTPConnectionRelay)
        return NObject::cast(token);
    }
    void detach() {
        std::lock_guard<std::mutex> guard(lock_);
        owner_ = nullptr;
    }
    NRef<NHTTPConnectionGeneric> owner() {
        std::lock_guard<std::mutex> guard(lock_);
        return NRef<NHTTPConnectionGeneric>(owner_);
    }

    // Appends one forwarding record to each list of the wire connection.
    static void attach(NHTTPConnectionRelay* relay, NHTTPSimpleConnection* wire) {
        NRef<NHTTPConnectionRelay> keep(relay);
        wire->socketHandlers().addSelector(
            NSelectorBase::selectorWithFunction(relay,
                                                &forward<&NHTTPConnectionGeneric::wireSocket, NRef<NSocket>>)
                ->bindArguments(keep)
                .get());
        wire->responseHandlers().addSelector(
            NSelectorBase::selectorWithFunction(
                relay, &forward<&NHTTPConnectionGeneric::handleResponseHeader, NRef<NHTTPResponse>>)
                ->bindArguments(keep)
                .get());
        wire->dataHandlers().addSelector(
            NSelectorBase::selectorWithFunction(
                relay, &forward<&NHTTPConnectionGeneric::wireData, NRef<NMutableData>>)
                ->bindArguments(keep)
                .get());
        wire->finishHandlers().addSelector(
            NSelectorBase::selectorWithFunction(relay, &forward<&NHTTPConnectionGeneric::wireFinish>)
                ->bindArguments(keep)
                .get());
        wire->errorHandlers().addSelector(
            NSelectorBase::selectorWithFunction(relay,
                                                &forward<&NHTTPConnectionGeneric::wireError, NRef<NError>>)
                ->bindArguments(keep)
                .get());
    }

protected:
    ~NHTTPConnectionRelay() override = default;

private:
    template <auto Method, class... A>
    static void forward(NHTTPConnectionRelay* self, NRef<NHTTPConnectionRelay> keep,
                        NRef<NHTTPSimpleConnection> wire, A... args) {
        NRef<NVoidSelector> call = NSelectorWithTarget::initWithFunctionAndArguments(
            self, &deliver<Method, A...>, std::move(keep), std::move(wire), std::move(args)...);
        NRunLoop::performSelector(call.get(), self->runLoop_.get(), false);
    }
    template <auto Method, class... A>
    static void deliver(NHTTPConnectionRelay* self, NRef<NHTTPConnectionRelay>,
                        NRef<NHTTPSimpleConnection> wire, A... args) {
        NRef<NHTTPConnectionGeneric> owner = self->owner();
        if (owner) (owner.get()->*Method)(wire.get(), std::move(args)...);
    }

    std::mutex lock_;
    NHTTPConnectionGeneric* owner_;  // not retained; cleared by the owner
    NRef<NRunLoop> runLoop_;
};

// ---- NHTTPConnection ----

void* NHTTPConnection::cast(const char* token) {
    N_CAST_AS(NHTTPConnection)
    return NObject::cast(token);
}

NRef<NHTTPConnection> NHTTPConnection::connectionWithFlags(NHTTPRequest* request, uint32_t flags) {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    NRef<NProxySettings> settings = NProxySettings::currentSettings();
    const bool wantsSystemProxy =
        !(flags & kNHTTPConnectionNoSystemProxy) && (!settings || settings->isSystem());
    const int32_t count = factory->implementationCount(kClass);
    NRef<NHTTPConnection> chosen;
    for (int32_t i = 0; i < count && !chosen; ++i) {
        NRef<NHTTPConnection> candidate = factory->createObjectAs<NHTTPConnection>(kClass, i);
        if (!candidate) continue;
        const bool prefers = candidate->prefersSystemProxySettings();
        const bool fits = (flags & kNHTTPConnectionExplicitEndpoint) ? !prefers : prefers == wantsSystemProxy;
        if (count == 1 || fits) chosen = candidate;
    }
    if (!chosen) return nullptr;
    chosen->setRequest(request);
    chosen->setKeepAlive(!(flags & kNHTTPConnectionNoKeepAlive));
    chosen->setUsesSystemProxy(!(flags & kNHTTPConnectionNoSystemProxy));
    chosen->setVerifiesServerCertificate(!(flags & kNHTTPConnectionNoCertificateCheck));
    return chosen;
}

// ---- NHTTPConnectionGeneric: settings ----

NHTTPConnectionGeneric::NHTTPConnectionGeneric() : cookieManager_(NHTTPCookieManager::sharedManager()) {}

NHTTPConnectionGeneric::~NHTTPConnectionGeneric() {
    cancel();
}

void* NHTTPConnectionGeneric::cast(const char* token) {
    N_CAST_AS(NHTTPConnectionGeneric)
    return NHTTPConnection::cast(token);
}

void NHTTPConnectionGeneric::setRequest(NHTTPRequest* request) {
    // The connection sets "Authorization" on its own copy, never on the caller's request.
    request_ = request ? ncast<NMutableHTTPRequest>(request->mutableCopy()) : nullptr;
}

void NHTTPConnectionGeneric::setCookieManager(NHTTPCookieManager* manager) {
    cookieManager_ = NRef<NHTTPCookieManager>(manager);
}

void NHTTPConnectionGeneric::setCredentialStorage(NHTTPCredentialStorage* storage) {
    credentialStorage_ = NRef<NHTTPCredentialStorage>(storage);
}

NResult NHTTPConnectionGeneric::setEndpoint(NObject* endpoint) {
    explicitEndpoint_ = NRef<NObject>(endpoint);
    return NResultOK;
}

void NHTTPConnectionGeneric::setTimeout(double seconds) {
    timeout_ = seconds;
    if (wire_) wire_->setTimeout(seconds);
}

void NHTTPConnectionGeneric::setRunLoop(NRunLoop* runLoop) {
    runLoop_ = NRef<NRunLoop>(runLoop);
}

void NHTTPConnectionGeneric::setProxy(NProxyInfo* proxy) {
    proxy_ = NRef<NProxyInfo>(proxy);
}

void NHTTPConnectionGeneric::setTrustedCertificatesFile(NString* path) {
    trustedCertificatesFile_ = NRef<NString>(path);
}

NRef<NHTTPRequest> NHTTPConnectionGeneric::currentRequest() {
    if (inRedirect_ && redirectRequest_) return redirectRequest_;
    return NRef<NHTTPRequest>(request_);
}

NResult NHTTPConnectionGeneric::start() {
    if (started_) return NResultOK;
    if (!request_) return NResultNotReady;
    started_ = true;
    createWire();
    return NResultOK;
}

void NHTTPConnectionGeneric::restart() {
    if (cancelled_ || !request_) return;
    createWire();
}

void NHTTPConnectionGeneric::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    if (relay_) relay_->detach();
    if (wire_) wire_->cancel();
    wire_ = nullptr;
}

void NHTTPConnectionGeneric::releaseWire() {
    wire_ = nullptr;
}

bool NHTTPConnectionGeneric::isCurrent(NHTTPSimpleConnection* wire) const {
    return !cancelled_ && wire && wire == wire_.get();
}

void NHTTPConnectionGeneric::createWire() {
    if (wire_) wire_->cancel();  // a previous attempt says nothing more
    if (relay_) relay_->detach();
    relay_ = nnew<NHTTPConnectionRelay>(this, runLoop_.get());
    wire_ = nnew<NHTTPSimpleConnection>(request_.get(), keepAlive_);
    wire_->setTimeout(timeout_);
    wire_->setCookieManager(cookieManager_.get());
    wire_->setUsesSystemProxy(usesSystemProxy_);
    wire_->setVerifiesServerCertificate(verifiesServerCertificate_);
    wire_->setProxy(proxy_.get());
    wire_->setTrustedCertificatesFile(trustedCertificatesFile_.get());
    (void)wire_->setEndpoint(explicitEndpoint_.get());  // not started yet: always 0
    NHTTPConnectionRelay::attach(relay_.get(), wire_.get());
    inRedirect_ = false;
    inAuthentication_ = false;
    wire_->start();
}

void NHTTPConnectionGeneric::fail(NResult code) {
    releaseWire();
    errorHandlers_.perform(NRef<NHTTPConnection>(this), NError::errorWithCode(code, nullptr));
}

// ---- NHTTPConnectionGeneric: events ----

void NHTTPConnectionGeneric::wireSocket(NHTTPSimpleConnection* wire, NRef<NSocket> socket) {
    if (!isCurrent(wire)) return;
    socketHandlers_.perform(NRef<NHTTPConnection>(this), std::move(socket));
}

void NHTTPConnectionGeneric::handleResponseHeader(NHTTPSimpleConnection* wire, NRef<NHTTPResponse> response) {
    if (!isCurrent(wire)) return;
    inRedirect_ = false;
    inAuthentication_ = false;
    const int32_t status = response->statusCode();
    if (redirectHandler_ && isRedirectStatus(status)) {
        decideRedirect(response.get());
        return;
    }
    if (!authChallengeHandlers_.isEmpty() && status == kStatusUnauthorized &&
        isAuthChallenge(response.get())) {
        nlog(kNHTTPConnectionTag, nullptr, kNLogLevelDebug, "in auth");
        inAuthentication_ = true;
        challengeResponse_ = response;
        return;
    }
    responseHandlers_.perform(NRef<NHTTPConnection>(this), std::move(response));
}

// Chooses the request a redirect leads to (null when it is not followed); the response is not delivered.
void NHTTPConnectionGeneric::decideRedirect(NHTTPResponse* response) {
    inRedirect_ = true;
    redirectRequest_ = nullptr;
    redirectFailure_ = NResultHTTPBadRedirect;
    NRef<NString> location = response->header()->valueForField(NSTR("location"));
    if (!location) return;
    if (redirects_ >= kNHTTPMaxRedirects) {
        nlog(kNHTTPConnectionTag, nullptr, kNLogLevelDebug, "too many redirects (%d), failing", redirects_);
        return;
    }
    NRef<NMutableHTTPRequest> proposed =
        makeRedirectRequest(request_.get(), response->statusCode(), location.get());
    if (proposed) {
        const std::string from = lower(nutf8(request_->URL()->scheme().get()));
        const std::string to = lower(nutf8(proposed->URL()->scheme().get()));
        if ((to != "http" && to != "https") || (from == "https" && to == "http")) {
            nlog(kNHTTPConnectionTag, nullptr, kNLogLevelDebug, "refusing a redirect from %s to %s",
                 from.c_str(), to.c_str());
            return;
        }
    }
    redirectRequest_ = redirectHandler_(this, proposed.get(), response);
}

void NHTTPConnectionGeneric::wireData(NHTTPSimpleConnection* wire, NRef<NMutableData> data) {
    if (!isCurrent(wire) || inRedirect_ || inAuthentication_) return;
    dataHandlers_.perform(NRef<NHTTPConnection>(this), std::move(data));
}

void NHTTPConnectionGeneric::wireFinish(NHTTPSimpleConnection* wire) {
    if (!isCurrent(wire)) return;
    // The wire's worker raised this as its last call: once it has ended (its TLS state freed with
    // it), the owner hears of the end and may let everything go, the process included.
    wire->joinWorker();
    if (inRedirect_) {
        if (!redirectRequest_) {
            nlog(kNHTTPConnectionTag, nullptr, kNLogLevelDebug,
                 "we're in redirect, but don't have proper redirect request, failing");
            fail(redirectFailure_);
            return;
        }
        ++redirects_;
        request_ = ncast<NMutableHTTPRequest>(redirectRequest_->mutableCopy());
        redirectRequest_ = nullptr;
        createWire();
        return;
    }
    if (inAuthentication_) {
        const NResult result = prepareAuthentication(challengeResponse_.get());
        if (result < 0) fail(result);
        return;
    }
    releaseWire();
    finishHandlers_.perform(NRef<NHTTPConnection>(this));
}

void NHTTPConnectionGeneric::wireError(NHTTPSimpleConnection* wire, NRef<NError> error) {
    if (!isCurrent(wire)) return;
    wire->joinWorker();
    releaseWire();
    errorHandlers_.perform(NRef<NHTTPConnection>(this), std::move(error));
}

// ---- redirects ----

NRef<NMutableHTTPRequest> NHTTPConnectionGeneric::makeRedirectRequest(NHTTPRequest* request, int32_t status,
                                                                      NString* location) {
    NRef<NMutableHTTPRequest> proposed = ncast<NMutableHTTPRequest>(request->mutableCopy());
    NRef<NURL> base = request->URL();
    NRef<NURL> url = NURL::URLWithString(location);
    if (url && !url->scheme()) url = nullptr;
    if (!url) {
        const std::string text = nutf8(location);
        if (text.empty()) return nullptr;
        std::string path;
        if (text[0] == '/') {
            path = text;
        } else {
            path = nutf8(base->path().get());
            path = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
            if (path.empty()) path = "/";
            path += text;
        }
        // The location may carry its own query.
        const size_t mark = path.find('?');
        NRef<NString> query = mark == std::string::npos
                                  ? nullptr
                                  : NString::stringWithUTF8String(path.substr(mark + 1).c_str());
        if (mark != std::string::npos) path.resize(mark);
        url = NURL::URLWithComponents(base->scheme().get(), base->host().get(), base->port().get(),
                                      NString::stringWithUTF8String(path.c_str()).get(), query.get(), nullptr,
                                      nullptr);
    }
    if (!url) return nullptr;
    proposed->setURL(url.get());
    NRef<NHTTPHeader> header = proposed->header();
    header->setValueForField(NSTR("Host"), NHTTPRequest::hostFieldValue(url.get()).get());
    if (!sameOrigin(base.get(), url.get())) {
        removeFieldAnyCase(header.get(), "authorization");
        removeFieldAnyCase(header.get(), "cookie");
    }
    if (status == kStatusSeeOther && nutf8(proposed->method().get()) != "HEAD") {
        proposed->setMethod(NSTR("GET"));
        proposed->setBody(nullptr);
        proposed->setBodyParts(nullptr);
        removeFieldAnyCase(header.get(), "content-length");
        removeFieldAnyCase(header.get(), "content-type");
    }
    return proposed;
}

// ---- challenges ----

bool NHTTPConnectionGeneric::isAuthChallenge(NHTTPResponse* response) {
    return challengeValue(response, "Digest") || challengeValue(response, "Basic");
}

NResult NHTTPConnectionGeneric::prepareAuthentication(NHTTPResponse* response) {
    // A stored credential that drew another 401 is wrong: it goes, and the owner is asked next.
    if (credential_ && credentialFromStorage_ && protectionSpace_ && credentialStorage_)
        credentialStorage_->removeCredentialsForProtectionSpace(protectionSpace_.get());
    if (credentialFromStorage_) credential_ = nullptr;
    const bool retryFromStorage = !credentialFromStorage_;
    credentialFromStorage_ = false;
    NRef<NURL> url = request_->URL();
    protectionSpace_ = NHTTPProtectionSpace::spaceWithURL(url.get(), NSTR("httpdigest"));
    NRef<NString> value = challengeValue(response, "Digest");
    if (!value) return NResultFail;  // a Basic challenge: not answered here
    NRef<NMutableDictionary> params = NHTTPDigestAuthChallenge::parseChallengeParameters(value.get());
    const bool noRealm = !params || !params->objectForKey(NSTR("realm"));
    const bool noNonce = !params || !params->objectForKey(NSTR("nonce"));
    if (noRealm || noNonce) {
        nlog(kNHTTPConnectionTag, nullptr, kNLogLevelDebug,
             "wrong www-Authenticate header (realm is null = %d, nonce is null = %d).", noRealm ? 1 : 0,
             noNonce ? 1 : 0);
        return NResultFail;
    }
    NRef<NHTTPDigestAuthChallenge> challenge =
        NHTTPDigestAuthChallenge::challengeWithHeaderValue(protectionSpace_.get(), value.get());
    if (!challenge) return NResultFail;
    if (retryFromStorage && credentialStorage_) {
        NRef<NMutableDictionary> stored =
            credentialStorage_->credentialsForProtectionSpace(protectionSpace_.get());
        NRef<NMutableArray> credentials = stored ? stored->allValues() : nullptr;
        NHTTPCredential* credential = credentials && credentials->count() > 0
                                          ? ncast<NHTTPCredential>(credentials->objectAtIndexNoRetain(0))
                                          : nullptr;
        NRef<NString> authorization;
        if (credential && challenge->authorizationValue(request_->method().get(), url->pathAndQuery().get(),
                                                        credential, &authorization) == NResultOK) {
            credential_ = NRef<NHTTPCredential>(credential);
            credentialFromStorage_ = true;
            request_->header()->setValueForField(NSTR("Authorization"), authorization.get());
            createWire();
            return NResultOK;
        }
    }
    releaseWire();
    authChallengeHandlers_.perform(NRef<NHTTPConnection>(this), NRef<NObject>(challenge));
    return NResultOK;
}

void NHTTPConnectionGeneric::applyCredential(NHTTPCredential* credential, NObject* challenge) {
    if (cancelled_ || !request_) return;
    credential_ = NRef<NHTTPCredential>(credential);
    credentialFromStorage_ = false;
    if (credentialStorage_ && protectionSpace_ && credential)
        credentialStorage_->setCredentialForProtectionSpace(credential, protectionSpace_.get());
    NRef<NString> value;
    NResult result = NResultFail;
    NRef<NURL> url = request_->URL();
    if (NHTTPDigestAuthChallenge* digest = ncast<NHTTPDigestAuthChallenge>(challenge))
        result = digest->authorizationValue(request_->method().get(), url->pathAndQuery().get(), credential,
                                            &value);
    else if (NHTTPBasicAuthChallenge* basic = ncast<NHTTPBasicAuthChallenge>(challenge))
        result = basic->authorizationValue(credential, &value);
    if (result != NResultOK || !value) {
        // Nothing to send: end here rather than wait for ever.
        nlog(kNHTTPConnectionTag, nullptr, kNLogLevelDebug,
             "no authorization value for the challenge, failing");
        fail(NResultFail);
        return;
    }
    request_->header()->setValueForField(NSTR("Authorization"), value.get());
    createWire();
}
