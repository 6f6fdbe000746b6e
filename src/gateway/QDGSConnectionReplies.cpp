// The replies to the session's own messages, the login status, and the account's credentials with
// the refresh of an expired access token.
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NJSON.h"
#include "foundation/text/NString.h"
#include "gateway/QDGSConnection.h"
#include "gateway/QDGSMessage.h"
#include "http/NHTTPCookie.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "http/NHTTPURLLoader.h"
#include "security/NMD5.h"

namespace {

constexpr char kQDGSConnectionRepliesTag[] = "QDGSConnection";
constexpr int32_t kHTTPStatusOK = 200;

// Login status values of the register reply.
constexpr int32_t kLoginStatusLoggedIn = 1;
constexpr int32_t kLoginStatusExpired = -1;
constexpr int32_t kLoginStatusHalf = -2;

bool isName(NString* name, const char* expected) {
    return name && name->compareCString(expected, NStringEncodingUTF8) == 0;
}

template <class T>
NRef<T> valueOfClass(NDictionary* reply, const char* key) {
    NRef<NString> name = NString::stringWithUTF8String(key);
    return ncast<T>(reply->objectForKey(name.get()));
}

}  // namespace

NRef<NString> QDGSConnection::shortSessionId(NString* sessionId) {
    if (!sessionId) return nullptr;
    if (sessionId->length() > kQDGSShortSessionIdLength)
        return sessionId->substringToIndex(kQDGSShortSessionIdLength);
    return NRef<NString>(sessionId);
}

void QDGSConnection::httpFinish(NRef<QDGSMessage> message, NRef<NDictionary> reply) {
    NRef<QDGSConnection> keep(this);
    reconnectDelay_ = kQDGSReconnectDelay;
    NRef<NString> name = message->name();
    nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "httpfinish: %N", name.get());
    const int32_t status = message->status();
    if (isName(name.get(), "register")) {
        if (reply) takeRegisterReply(message.get(), reply.get());
    } else if (isName(name.get(), "pushtokenupdate")) {
        if (status != 0) {
            nlog(kQDGSConnectionRepliesTag, this, kNLogLevelWarn, "pushtokenupdate status %d", status);
            scheduleReconnect(kQDGSReconnectServerError);
        }
    } else if (isName(name.get(), "login")) {
        if (status != 0) {
            nlog(kQDGSConnectionRepliesTag, this, kNLogLevelWarn, "login status %d", status);
            scheduleReconnect(kQDGSReconnectServerError);
        } else {
            nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "logged in");
            setStates(kQDGSConnected, kQDGSLoggedIn);
        }
    } else if (isName(name.get(), "logout")) {
        takeLogoutReply(message.get());
    }
}

void QDGSConnection::takeLogoutReply(QDGSMessage* message) {
    if (message->status() != 0) {
        nlog(kQDGSConnectionRepliesTag, this, kNLogLevelWarn, "login status %d", message->status());
        scheduleReconnect(kQDGSReconnectServerError);
        return;
    }
    nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "logged out");
    setStates(kQDGSNoConnection, kQDGSNoLogin);
    reconnectIfIdle();
}

bool QDGSConnection::takeSessionId(QDGSMessage* message, NDictionary* reply) {
    NRef<NURL> url = message->URL();
    NRef<NHTTPCookie> cookie =
        (cookieManager_ && url) ? cookieManager_->cookieForHostAndPath(url->host().get(), url->path().get())
                                : nullptr;
    NRef<NString> fromCookie =
        cookie ? ncast<NString>(cookie->cookies()->objectForKey(NSTR("sessionid"))) : nullptr;
    if (fromCookie) {
        sessionId_ = fromCookie;
        nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "got session '%N'",
             shortSessionId(fromCookie.get()).get());
    }
    if (!sessionId_) {
        sessionId_ = valueOfClass<NString>(reply, "session_id");
        if (sessionId_)
            nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "got session '%N'",
                 shortSessionId(sessionId_.get()).get());
    }
    return sessionId_ != nullptr;
}

void QDGSConnection::takeRegisterReply(QDGSMessage* message, NDictionary* reply) {
    machineUID_ = valueOfClass<NString>(reply, "machineuid");
    if (machineUID_) {
        nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "Computer ID: %N", machineUID_.get());
        updateUserAgent();
    }
    machineName_ = valueOfClass<NString>(reply, "machine_name");
    sessionId_ = nullptr;
    loginStatus_ = nullptr;
    aclToSend_ = nullptr;
    if (!takeSessionId(message, reply)) {
        nlog(kQDGSConnectionRepliesTag, this, kNLogLevelWarn, "no session id");
        scheduleReconnect(kQDGSReconnectServerError);
        return;
    }
    loginStatus_ = valueOfClass<NNumber>(reply, "login_status");
    if (!loginStatus_) loginStatus_ = NNumber::numberWithInt(kLoginStatusLoggedIn);
    takeAccountValues(reply);
    evaluateLoginStatus();
    sendPushTokenIfNeeded();
}

void QDGSConnection::takeAccountValues(NDictionary* reply) {
    hubInfo_ = valueOfClass<NDictionary>(reply, "hub_info");
    if (hubInfo_) nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "hub info: %N.", hubInfo_.get());
    validatedACL_ = valueOfClass<NArray>(reply, "validated_acl");
    if (validatedACL_)
        nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "validated acl %N", validatedACL_.get());
    teams_ = valueOfClass<NArray>(reply, "teams");
    if (teams_) nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "teams: %N.", teams_.get());
    permissions_ = valueOfClass<NDictionary>(reply, "permissions");
    if (permissions_)
        nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "permissions %N", permissions_.get());
    tokenInfo_ = valueOfClass<NDictionary>(reply, "token_info");
    userInfo_ = valueOfClass<NDictionary>(reply, "user_info");
    userPermissions_ = valueOfClass<NArray>(reply, "user_permissions");
    agents_ = valueOfClass<NArray>(reply, "agents");
    NRef<NNumber> multiview = valueOfClass<NNumber>(reply, "multiview");
    multiview_ = multiview && multiview->numberType() == NNumberTypeBool && multiview->boolValue();
}

void QDGSConnection::evaluateLoginStatus() {
    int32_t login = kQDGSNoLogin;
    if (loginStatus_) {
        const int32_t status = loginStatus_->intValue();
        if (status == kLoginStatusLoggedIn) {
            login = kQDGSLoggedIn;
        } else if (status == kLoginStatusExpired) {
            if (accessToken_ && refreshToken_) {
                expiredAccessToken_ = std::move(accessToken_);
                nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo,
                     "access token expired, trying to refresh");
                refreshAccessToken();
                return;
            }
            if (expiredAccessToken_) {
                nlog(kQDGSConnectionRepliesTag, this, kNLogLevelWarn,
                     "already have expired token, refresh failed?");
                login = kQDGSWrongLogin;
            }
        } else if (status == kLoginStatusHalf) {
            nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "half login state");
            login = kQDGSHalfLogin;
        } else {
            nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "login result %d", status);
            expiredAccessToken_ = nullptr;
            accessToken_ = nullptr;
            refreshToken_ = nullptr;
        }
    }
    setStates(kQDGSConnected, login);
}

// ---- credentials ----

void QDGSConnection::setLogin(NString* login, NString* passwordHash) {
    login_ = NRef<NString>(login);
    if (!passwordHash || passwordHash->length() == 0) return;
    passwordHash_ = NRef<NString>(passwordHash);
    if (started_) start();
}

void QDGSConnection::setLoginWithPassword(NString* login, NString* password) {
    // The gateway's protocol takes the MD5 of the password; it is sent over TLS only.
    NRef<NMutableString> hash =
        (password && password->length() > 0) ? NMD5::hexStringWithString(password, false) : nullptr;
    setLogin(login, hash.get());
}

void QDGSConnection::setTokens(NString* accessToken, NString* refreshToken) {
    accessToken_ = NRef<NString>(accessToken);
    refreshToken_ = NRef<NString>(refreshToken);
    expiredAccessToken_ = nullptr;
    nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "setTokens");
    if (started_) start();
}

NRef<NString> QDGSConnection::tokenEndpoint() {
    return tokenInfo_ ? ncast<NString>(tokenInfo_->objectForKey(NSTR("token"))) : nullptr;
}

void QDGSConnection::refreshAccessToken() {
    NRef<NString> endpoint = tokenEndpoint();
    NRef<NMutableDictionary> query = NMutableDictionary::dictionary();
    query->setObjectForKey(productId_.get(), NSTR("client_id"));
    query->setObjectForKey(expiredAccessToken_.get(), NSTR("access_token"));
    query->setObjectForKey(refreshToken_.get(), NSTR("refresh_token"));
    query->setObjectForKey(NSTR("refresh_token"), NSTR("grant_type"));
    NRef<NString> text = endpoint ? endpoint->stringByAppendingFormat(
                                        NSTR("?%N"), NURL::queryStringWithDictionary(query.get()).get())
                                  : nullptr;
    NRef<NURL> url = text ? NURL::URLWithString(text.get()) : nullptr;
    // The query holds the tokens: only the endpoint is logged.
    nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "refreshing access token at %N?%s", endpoint.get(),
         kNLogRedacted);
    if (!url || !isAcceptableServerURL(url.get())) {
        // The query carries both tokens: they go only over TLS (or to a loopback test server).
        if (url)
            nlog(kQDGSConnectionRepliesTag, this, kNLogLevelWarn, "refusing token endpoint without TLS.");
        didRefreshAccessToken(nullptr, NResultInvalidArguments.code(), nullptr, nullptr);
        return;
    }
    NRef<NHTTPRequest> request = NHTTPRequest::requestWithURL(url.get(), nullptr);
    pendingRefresh_ = NHTTPURLLoader::loaderWithRequest(request.get());
    pendingRefresh_->setRunLoop(runLoop_.get());
    if (trustedCertificatesFile_) pendingRefresh_->setTrustedCertificatesFile(trustedCertificatesFile_.get());
    pendingRefresh_->completionCallbacks().addMethod(this, &QDGSConnection::didRefreshAccessToken);
    if (NResult started = pendingRefresh_->start(kQDGSRefreshTimeout); started.failed())
        didRefreshAccessToken(pendingRefresh_, started.code(), nullptr, nullptr);
}

void QDGSConnection::didRefreshAccessToken(NRef<NHTTPURLLoader>, int32_t status, NRef<NHTTPResponse> response,
                                           NRef<NData> body) {
    NRef<QDGSConnection> keep(this);
    pendingRefresh_ = nullptr;
    NRef<NDictionary> answer;
    if (status == 0 && response && response->statusCode() == kHTTPStatusOK && body && body->length() > 0)
        answer = ncast<NDictionary>(NJSON::objectWithData(body.get()));
    if (!answer) {
        notifyDisconnect(kQDGSReconnectConnectionLost);
        return;
    }
    NRef<NNumber> result = valueOfClass<NNumber>(answer.get(), "status");
    if (!result || result->intValue() != 0) {
        if (!result)
            nlog(kQDGSConnectionRepliesTag, this, kNLogLevelWarn, "Refresh token bad status from server");
        else
            nlog(kQDGSConnectionRepliesTag, this, kNLogLevelWarn, "Refresh token status %d",
                 result->intValue());
        setStates(kQDGSConnected, kQDGSWrongLogin);
        return;
    }
    accessToken_ = valueOfClass<NString>(answer.get(), "access_token");
    expiredAccessToken_ = nullptr;
    refreshToken_ = valueOfClass<NString>(answer.get(), "refresh_token");
    nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "refresh: accesstoken %s\nrefreshtoken %s",
         kNLogRedacted, kNLogRedacted);
    tokenObservers_.perform();
    start();
}

void QDGSConnection::didReceiveLoginRequest(NRef<QDGSMessage> message) {
    if (loginChallengeAnswered_) {
        nlog(kQDGSConnectionRepliesTag, this, kNLogLevelWarn, "didReceiveLoginRequest: bad login");
        loginChallengeAnswered_ = false;
        setStates(connectionState_, kQDGSWrongLogin);
        message->cancel();
        return;
    }
    nlog(kQDGSConnectionRepliesTag, this, kNLogLevelInfo, "didReceiveLoginRequest: attempting login");
    if (login_ && login_->length() > 0 && passwordHash_) {
        loginChallengeAnswered_ = true;
        message->answerChallenge(login_.get(), passwordHash_.get());
        return;
    }
    setStates(connectionState_, kQDGSNoLogin);
    message->cancel();
}
