// The session's side of the login: which credentials answer the server's offered types (a token
// after a reconnect, a shared credential, the stored settings, or the user), the session choice, the
// dialog's answers and the mapping of login failures to session errors.
#include "connection/QDConnectionOptions.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "qdp/QDPClientAsync.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "settings/QDCommonCredential.h"
#include "settings/QDPSettings.h"
#include "settings/QDRemoteConnectionInitArgs.h"

namespace {

constexpr char kQDRemoteConnectionQDPLoginTag[] = "RemoteConnQDP";

bool offers(NArray* types, int32_t type) {
    if (!types) return false;
    for (uint64_t i = 0; i < types->count(); ++i) {
        NNumber* number = ncast<NNumber>(types->objectAtIndexNoRetain(i));
        if (number && number->intValue() == type) return true;
    }
    return false;
}

bool hasText(NString* text) {
    return text && text->length() > 0;
}

NRef<QDPClientAuthCredentials> answer(int32_t type, NString* user, NString* secret) {
    NRef<QDPClientAuthCredentials> credentials = nnew<QDPClientAuthCredentials>(type);
    credentials->setUsernameAndPassword(user, secret);
    return credentials;
}

struct LoginFailure {
    int32_t clientCode;
    int32_t sessionCode;
};

// The login failure codes of the handshake client and the session's codes for them (-1 and -5 depend
// on the session and are mapped apart).
constexpr LoginFailure kLoginFailures[] = {
    {-2, -10134},  {-3, -10109},  {-4, -10151},  {-6, -10119}, {-7, -10121},  {-8, -10129},  {-9, -10131},
    {-10, -10132}, {-11, -10138}, {-13, -10142}, {-14, -13},   {-15, -10146}, {-16, -10150},
};

constexpr int32_t kSharedCredentialRefused = -2062;
constexpr int32_t kLoginRefused = -2050;

}  // namespace

void QDRemoteConnectionQDP::onAuthTypes(QDRemoteConnectionQDP* self, NRef<NArray> types) {
    NRef<QDRemoteConnectionQDP> keep(self);
    self->post([keep, types] { keep->authenticate(types.get()); });
}

void QDRemoteConnectionQDP::onSessions(QDRemoteConnectionQDP* self, NRef<NArray> sessions) {
    NRef<QDRemoteConnectionQDP> keep(self);
    self->post([keep, sessions] { keep->requestSessionSelect(sessions.get()); });
}

void QDRemoteConnectionQDP::onAuthError(QDRemoteConnectionQDP* self, int32_t code, NRef<NString> text,
                                        NRef<NArray>) {
    NRef<QDRemoteConnectionQDP> keep(self);
    self->post([keep, code, text] { keep->handleAuthFailure(code, text.get()); });
}

// On the session thread with the session lock held.
void QDRemoteConnectionQDP::authenticate(NArray* types) {
    nlog(kQDRemoteConnectionQDPLoginTag, this, kNLogLevelDebug, "client requesting auth type: %N", types);
    NRef<QDPClientAuthCredentials> credentials;
    if (reconnecting_ && sessionToken_ && offers(types, kQDPAuthSessionToken)) {
        nlog(kQDRemoteConnectionQDPLoginTag, this, kNLogLevelDebug, "auth using session token");
        credentials = nnew<QDPClientAuthCredentials>(kQDPAuthSessionToken);
        credentials->setToken(sessionToken_.get());
    } else if (sharedCredential()) {
        bool answered = false;
        credentials = credentialsFromSharedCredential(types, &answered);
        if (!credentials)
            return callbacks().initFinished.perform(Ref(this), NResultQDPCredentialUnusable.code());
    } else {
        credentials = credentialsFromSettings(types);
    }
    if (credentials) return client_->setCredentials(credentials.get());
    if (reconnecting_) return failCompletely(NResultOK);
    if (!types || types->count() == 0)
        return callbacks().initFinished.perform(Ref(this), NResultQDPNoAuthTypes.code());
    NRef<NMutableArray> offered = types->mutableArrayCopy();
    NRef<NNumber> token = NNumber::numberWithInt(kQDPAuthSessionToken);
    offered->removeObject(token.get());
    credentialRequests_.perform(NRef<MQDRemoteConnectionQDP>(this), NRef<NArray>(offered.get()));
}

NRef<QDPClientAuthCredentials> QDRemoteConnectionQDP::credentialsFromSharedCredential(NArray* types,
                                                                                      bool* answered) {
    NRef<QDCommonCredential> shared = sharedCredential();
    nlog(kQDRemoteConnectionQDPLoginTag, this, kNLogLevelDebug, "using common credential %N",
         shared->name().get());
    NRef<NString> user = shared->username();
    NRef<NString> secret = shared->password();
    *answered = false;
    if (hasText(user.get())) {
        if (offers(types, kQDPAuthSystemLogon)) return answer(kQDPAuthSystemLogon, user.get(), secret.get());
        nlog(kQDRemoteConnectionQDPLoginTag, this, kNLogLevelDebug, "but we don't have system auth");
    } else if (hasText(secret.get())) {
        if (offers(types, kQDPAuthAccessCode)) return answer(kQDPAuthAccessCode, nullptr, secret.get());
        nlog(kQDRemoteConnectionQDPLoginTag, this, kNLogLevelDebug, "but we don't have ac");
    }
    return nullptr;
}

NRef<QDPClientAuthCredentials> QDRemoteConnectionQDP::credentialsFromSettings(NArray* types) {
    NRef<NObject> stored = qdpSettings_->objectForKey(kQDPKeyAuthType);
    NNumber* number = ncast<NNumber>(stored.get());
    if (!number || !offers(types, number->intValue()))
        return offers(types, kQDPAuthNone) ? answer(kQDPAuthNone, nullptr, nullptr) : nullptr;
    int32_t type = number->intValue();
    nlog(kQDRemoteConnectionQDPLoginTag, this, kNLogLevelDebug, "auth by %d", type);
    NRef<NString> user(ncast<NString>(qdpSettings_->objectForKey(kQDPKeyUsername).get()));
    NRef<NString> secret(ncast<NString>(qdpSettings_->objectForKey(kQDPKeyPassword).get()));
    NRef<QDPClientAuthCredentials> credentials;
    switch (type) {
        case kQDPAuthNone:
        case kQDPAuthAskObserve:
        case kQDPAuthAskControl:
        case kQDPAuthAskFileTransfer:
            credentials = answer(type, nullptr, nullptr);
            break;
        case kQDPAuthAccessCode:
            if (secret) credentials = answer(type, nullptr, secret.get());
            break;
        case kQDPAuthSystemLogon:
            if (hasText(user.get()) && secret) credentials = answer(type, user.get(), secret.get());
            break;
        default:
            break;
    }
    if (credentials && type != kQDPAuthNone) credentials->flag = qdpSettings_->needStoreAuth();
    return credentials;
}

// The credential dialog's answer; any thread, without the session lock (it only reads the client and
// writes the settings). The flag of the answer is whether the user asked to store the credentials:
// it is set before the secrets so that they never reach the keychain unless asked.
void QDRemoteConnectionQDP::setCredentials(QDPClientAuthCredentials* credentials) {
    NRef<QDPClientAsync> handshake = client();
    if (!handshake || !credentials) {
        nlog(kQDRemoteConnectionQDPLoginTag, this, kNLogLevelDebug,
             "qdp client died before we finished auth");
        return;
    }
    NRef<QDPSettings> stored(ncast<QDPSettings>(settings().get()));
    if (stored) {
        int32_t type = credentials->authType();
        (void)stored->setObjectForKey(NNumber::numberWithBool(credentials->flag).get(), kQDPKeyNeedStoreAuth);
        (void)stored->setObjectForKey(NNumber::numberWithInt(type).get(), kQDPKeyAuthType);
        bool system = type == kQDPAuthSystemLogon;
        bool accessCode = type == kQDPAuthAccessCode;
        (void)stored->setObjectForKey(system ? credentials->username().get() : nullptr, kQDPKeyUsername);
        (void)stored->setObjectForKey(system || accessCode ? credentials->password().get() : nullptr,
                                      kQDPKeyPassword);
    }
    handshake->setCredentials(credentials);
}

void QDRemoteConnectionQDP::requestSessionSelect(NArray* sessions) {
    nlog(kQDRemoteConnectionQDPLoginTag, this, kNLogLevelDebug, "requestSessionSelect %N", sessions);
    if (reconnecting_) {
        nlog(kQDRemoteConnectionQDPLoginTag, this, kNLogLevelDebug, "using default sessin");
        return client_->selectSessionAndResume(nullptr);
    }
    nlog(kQDRemoteConnectionQDPLoginTag, this, kNLogLevelDebug, "asking user");
    sessionChoices_.perform(NRef<MQDRemoteConnectionQDP>(this), NRef<NArray>(sessions));
}

void QDRemoteConnectionQDP::selectSession(NString* sessionID) {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (!cancelled_ && client_) client_->selectSessionAndResume(sessionID);
}

void QDRemoteConnectionQDP::setObserveOnly(bool observeOnly) {
    NLockGuard guard(sessionLock_->recursiveLock());
    observeOnly_ = observeOnly;
    if (client_) (void)client_->sendNotifyObserve(observeOnly);
}

NResult QDRemoteConnectionQDP::sessionCodeForLoginFailure(int32_t code) {
    if (code == -1) return NResult(sharedCredential() ? kSharedCredentialRefused : kLoginRefused);
    if (code == -5)
        return NResult((options() & kQDConnectionOptionFileTransferOnly) ? kQDPSessionDeclinedInFileTransfer
                                                                         : kQDPSessionDeclinedByUser);
    for (const LoginFailure& failure : kLoginFailures)
        if (failure.clientCode == code) return NResult(failure.sessionCode);
    return NResultFail;
}

void QDRemoteConnectionQDP::handleAuthFailure(int32_t code, NString* text) {
    NResult mapped = sessionCodeForLoginFailure(code);
    if (mapped == NResultQDPWrongSession)
        nlog(kQDRemoteConnectionQDPLoginTag, this, kNLogLevelDebug,
             "wrong session, probably session expired, reconnecting with default auth");
    if (mapped.code() == -10138)
        nlog(kQDRemoteConnectionQDPLoginTag, this, kNLogLevelDebug, "auth fail: session limit");
    if (reconnecting_) {
        if (mapped != NResultQDPWrongSession) return failCompletely(mapped);
        sessionToken_ = nullptr;
        pendingError_ = true;
        pendingErrorCode_ = mapped;
        return;
    }
    lastServerMessage_ = NRef<NString>(text);
    callbacks().initFinished.perform(Ref(this), mapped.code());
    reportLoginFailure(mapped.code());
}
