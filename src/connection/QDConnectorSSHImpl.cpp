#include "connection/QDConnectorSSHImpl.h"

#include "connection/NSSHSession.h"
#include "connection/NSSHSocketTunnel.h"
#include "connection/NSSHStreams.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRange.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "net/NSocket.h"
#include "net/NSocketEndpoint.h"
#include "settings/RFBServerSettings.h"
#include "settings/SSHServerSettings.h"

namespace {

constexpr const char kQDConnectorSSHImplTag[] = "QDConnectorSSHTunnel";
constexpr double kHandshakeTimeout = 60.0;
constexpr double kOpenRetryInterval = 0.01;
constexpr int32_t kStoreAsSettingsSay = -1;
constexpr uint32_t kLocalLoopback = 0x0100007f;  // 127.0.0.1 in network order

bool arrayHolds(NArray* array, const char* text) {
    if (!array) return false;
    NRef<NString> needle = NString::stringWithUTF8String(text);
    return array->containsObject(needle.get());
}

bool isEmpty(NString* text) {
    return !text || text->length() == 0;
}

}  // namespace

QDConnectorSSHImpl::QDConnectorSSHImpl() = default;

QDConnectorSSHImpl::~QDConnectorSSHImpl() {
    if (forwarding_) forwarding_->stop();
}

void* QDConnectorSSHImpl::cast(const char* token) {
    N_CAST_AS(QDConnectorSSHImpl)
    N_CAST_AS(QDConnectorSSH)
    return NObject::cast(token);
}

NResult QDConnectorSSHImpl::connect(RFBServerSettings* settings, SSHServerSettings* tunnel, NSocket* socket,
                                    bool useTunnelSettings, bool quiet) {
    NLockGuard guard(lock_);
    settings_ = NRef<RFBServerSettings>(settings);
    tunnel_ = NRef<SSHServerSettings>(tunnel);
    useTunnelSettings_ = useTunnelSettings && tunnel;
    if (useTunnelSettings_) {
        user_ = tunnel->sshTunnelUsername();
        authType_ = tunnel->sshTunnelAuthType();
        privateKey_ = tunnel->sshTunnelPrivateKeyPathContent();
    }
    const NResult result = connectLocked(guard, socket, quiet);
    privateKey_ = nullptr;
    if (cancelled_) return NResultCancelled;
    return result;
}

NResult QDConnectorSSHImpl::connectLocked(NLockGuard& guard, NSocket* socket, bool quiet) {
    if (!quiet) {
        ConnectorList establishing = establishing_;
        guard.unlock();
        establishing.perform(NRef<QDConnectorSSHImpl>(this));
        guard.relock();
    }
    session_ = NSSHSession::sessionWithSocket(socket);
    if (!session_) return NResultSSHFailed;
    NRef<NSSHSession> session = session_;
    session->setBlocking(true);
    session->setTimeout(kHandshakeTimeout);
    guard.unlock();
    NResult result = session->handshake();
    guard.relock();
    if (cancelled_) return NResultCancelled;
    if (result.failed()) {
        nlog(kQDConnectorSSHImplTag, this, kNLogLevelDebug, "[ssh handshake] error: %d.", result.code());
        return result;
    }
    NRef<NString> fingerprint = session->hostKeyFingerprint();
    nlog(kQDConnectorSSHImplTag, this, kNLogLevelDebug, "SSH host fingerprint [%s]",
         fingerprint ? fingerprint->UTF8String() : "");
    result = checkHostKey(guard);
    if (result.failed()) return result;
    guard.unlock();
    NRef<NArray> methods = session->authMethods(user_.get());
    guard.relock();
    if (cancelled_) return NResultCancelled;
    if (!methods) return result;  // the server wants no authentication
    result = authenticate(guard, methods.get());
    if (cancelled_) return NResultCancelled;
    if (result.failed())
        nlog(kQDConnectorSSHImplTag, this, kNLogLevelDebug, "[ssh auth] error: %d.", result.code());
    return result;
}

NResult QDConnectorSSHImpl::checkHostKey(NLockGuard& guard) {
    NRef<NString> seen = session_->hostKeySHA256Fingerprint();
    if (!seen) return NResultSSHFailed;
    NRef<NString> pinned = tunnel_ ? tunnel_->sshTunnelHostKeyFingerprint() : nullptr;
    if (pinned) {
        if (pinned->isEqual(seen.get())) return NResultOK;
        nlog(kQDConnectorSSHImplTag, this, kNLogLevelWarn,
             "the SSH server's host key changed [%s], pinned [%s]; refusing it.", seen->UTF8String(),
             pinned->UTF8String());
        return NResultSSHHostKeyChanged;
    }
    if (!hostKey_.isEmpty()) {
        answered_ = false;
        hostKeyTrusted_ = false;
        HostKeyList callbacks = hostKey_;
        guard.unlock();
        callbacks.perform(NRef<QDConnectorSSHImpl>(this), seen);
        guard.relock();
        while (!answered_ && !cancelled_)
            (void)answerEvent_.waitWithTimeout(lock_, -1);  // ends when signalled
        if (cancelled_) return NResultCancelled;
        if (!hostKeyTrusted_) {
            nlog(kQDConnectorSSHImplTag, this, kNLogLevelInfo,
                 "the SSH server's host key [%s] was not trusted.", seen->UTF8String());
            return NResultSSHHostKeyChanged;
        }
    }
    nlog(kQDConnectorSSHImplTag, this, kNLogLevelInfo, "pinning the SSH server's host key [%s].",
         seen->UTF8String());
    if (tunnel_) tunnel_->setSSHTunnelHostKeyFingerprint(seen.get());
    return NResultOK;
}

NResult QDConnectorSSHImpl::authenticate(NLockGuard& guard, NArray* methods) {
    NRef<NString> publicKeyType = NString::stringWithUTF8String("ssh.tunnelAuthType.publickey");
    if (authType_ && authType_->isEqual(publicKeyType.get()) && arrayHolds(methods, "publickey"))
        return authenticateWithKey(guard);
    NRef<NString> passwordType = NString::stringWithUTF8String("ssh.tunnelAuthType.passwordOrInteractive");
    // An absent auth type is password mode, as the settings read it.
    if (authType_ && !authType_->isEqual(passwordType.get())) return NResultSSHAuthenticationUnsupported;
    return authenticateWithPassword(guard, methods);
}

NResult QDConnectorSSHImpl::authenticateWithKey(NLockGuard& guard) {
    nlog(kQDConnectorSSHImplTag, this, kNLogLevelDebug, "trying to auth with public key.");
    if (!privateKey_) return NResultSSHNoPrivateKey;
    NRef<NSSHSession> session = session_;
    NRef<NData> key = privateKey_;
    NRef<NString> passphrase = tunnel_ ? tunnel_->sshTunnelPublicKeyPassphrase() : nullptr;
    if (isEmpty(passphrase.get())) {
        nlog(kQDConnectorSSHImplTag, this, kNLogLevelDebug, "SSH attempt with empty key passphrase");
        guard.unlock();
        const NResult result = session->authPublicKeyFromMemory(user_.get(), nullptr, key.get(), nullptr);
        guard.relock();
        if (cancelled_) return NResultCancelled;
        if (result.isOK()) {
            nlog(kQDConnectorSSHImplTag, this, kNLogLevelDebug,
                 "SSH attempt with empty key passphrase: succeeded");
            return result;
        }
        const NResult asked = askAndWait(guard, passphrase_);
        if (asked == NResultNotFound) return result;
        if (asked.failed()) return asked;
        passphrase = answer_;
    }
    guard.unlock();
    const NResult result =
        session->authPublicKeyFromMemory(user_.get(), nullptr, key.get(), passphrase.get());
    guard.relock();
    return result;
}

NResult QDConnectorSSHImpl::authenticateWithPassword(NLockGuard& guard, NArray* methods) {
    NRef<NSSHSession> session = session_;
    if (!arrayHolds(methods, "password")) {
        if (!arrayHolds(methods, "keyboard-interactive")) return NResultSSHAuthenticationUnsupported;
        NRef<NSSHSession::Responder> responder =
            NSelectorBase::selectorWithFunction(this, &QDConnectorSSHImpl::keyboardInteractiveResponder);
        guard.unlock();
        const NResult result = session->authKeyboardInteractive(user_.get(), responder.get());
        guard.relock();
        return result;
    }
    NRef<NString> password = knownPassword();
    if (isEmpty(password.get())) {
        const NResult asked = askAndWait(guard, password_);
        if (asked == NResultNotFound) return NResultSSHAuthenticationFailed;
        if (asked.failed()) return asked;
        password = answer_;
    }
    guard.unlock();
    const NResult result = session->authPassword(user_.get(), password.get());
    guard.relock();
    return result;
}

NResult QDConnectorSSHImpl::askAndWait(NLockGuard& guard, ConnectorList& callbacks) {
    if (callbacks.isEmpty()) return NResultNotFound;
    answered_ = false;
    answer_ = nullptr;
    ConnectorList copy = callbacks;
    guard.unlock();
    copy.perform(NRef<QDConnectorSSHImpl>(this));
    guard.relock();
    while (!answered_ && !cancelled_) (void)answerEvent_.waitWithTimeout(lock_, -1);  // ends when signalled
    return cancelled_ ? NResultCancelled : NResultOK;
}

void QDConnectorSSHImpl::keyboardInteractiveResponder(QDConnectorSSHImpl* connector, NString* name,
                                                      NString* instruction, NArray* prompts,
                                                      NRef<NArray>* answers) {
    connector->answerKeyboardInteractive(name, instruction, prompts, answers);
}

void QDConnectorSSHImpl::answerKeyboardInteractive(NString*, NString*, NArray* prompts,
                                                   NRef<NArray>* answers) {
    NLockGuard guard(lock_);
    if (!prompts || prompts->count() != 1) return;
    NString* prompt = ncast<NString>(prompts->objectAtIndexNoRetain(0));
    NRef<NString> marker = NString::stringWithUTF8String("password:");
    if (!prompt || prompt->rangeOfStringOptions(marker.get(), kNStringCaseInsensitive).location == NNotFound)
        return;
    NRef<NString> password = knownPassword();
    if (isEmpty(password.get())) {
        if (askAndWait(guard, password_).failed()) return;
        password = answer_;
    }
    if (password) *answers = NArray::arrayWithObject(password.get());
}

NRef<NString> QDConnectorSSHImpl::knownPassword() {
    NRef<NString> stored = useTunnelSettings_ ? tunnel_->sshTunnelPassword() : nullptr;
    if (!isEmpty(stored.get())) return stored;
    return answer_;
}

NResult QDConnectorSSHImpl::directTCPIP(NRef<NInputStream>* input, NRef<NOutputStream>* output) {
    NLockGuard guard(lock_);
    if (!session_ || !settings_) return NResultFail;
    NRef<NSSHSession> session = session_;
    NRef<NString> host = settings_->address();
    const int32_t port = static_cast<int32_t>(settings_->port());
    session->setBlocking(false);
    NRef<NSSHChannel> channel;
    NResult result;
    while ((result = session->openDirectTCPIP(host.get(), port, &channel)) == NResultSocketInProgress &&
           !cancelled_) {
        guard.unlock();
        NThread::sleepForTimeInterval(kOpenRetryInterval);
        guard.relock();
    }
    if (cancelled_) return NResultCancelled;
    if (result.failed()) {
        nlog(kQDConnectorSSHImplTag, this, kNLogLevelDebug, "[directTCPIP] error: %d.", result.code());
        return result;
    }
    if (input) *input = NSSHInputStream::streamWithChannel(channel.get());
    if (output) *output = NSSHOutputStream::streamWithChannel(channel.get());
    return NResultOK;
}

NResult QDConnectorSSHImpl::startLocalForwarding(NRef<NSocketEndpoint>* endpoint) {
    NLockGuard guard(lock_);
    if (!session_ || !settings_) return NResultFail;
    NRef<NHostEndpoint> target =
        NHostEndpoint::endpointWithHost(settings_->address().get(), static_cast<int32_t>(settings_->port()));
    NRef<NSocketEndpoint> local = NSocketEndpoint::endpointWithIPv4(kLocalLoopback, 0);
    NRef<NSSHSocketTunnel> tunnel =
        NSSHSocketTunnel::tunnelWithSession(session_.get(), target.get(), local.get());
    if (!tunnel) return NResultFail;
    tunnel->addFailureListener(this, &QDConnectorSSHImpl::tunnelDidFail);
    if (forwarding_) forwarding_->stop();
    forwarding_ = tunnel;
    tunnel->start();
    if (endpoint) *endpoint = tunnel->localEndpoint();
    return NResultOK;
}

void QDConnectorSSHImpl::tunnelDidFail(QDConnectorSSHImpl* connector, int32_t code) {
    NLockGuard guard(connector->lock_);
    nlog(kQDConnectorSSHImplTag, connector, kNLogLevelDebug, "ssh error %d", code);
    connector->lastError_ = code;
    if (connector->cancelled_) return;
    ErrorList errors = connector->errors_;
    guard.unlock();
    errors.perform(NRef<QDConnectorSSHImpl>(connector), code);
}

int32_t QDConnectorSSHImpl::lastError() {
    NLockGuard guard(lock_);
    return lastError_;
}

NRef<NSSHSession> QDConnectorSSHImpl::session() {
    return session_;
}

void QDConnectorSSHImpl::removeAllObservers() {
    NLockGuard guard(lock_);
    establishing_.removeAll();
    passphrase_.removeAll();
    password_.removeAll();
    errors_.removeAll();
    hostKey_.removeAll();
}

void QDConnectorSSHImpl::cancel() {
    NRef<NSSHSocketTunnel> forwarding;
    {
        NLockGuard guard(lock_);
        cancelled_ = true;
        forwarding = forwarding_;
    }
    answerEvent_.signal();
    // Stopped outside the lock: the tunnel's thread may be in a listener that takes it.
    if (forwarding) forwarding->stop();
}

void QDConnectorSSHImpl::storeAnswer(NString* text, int32_t store, bool passphrase) {
    {
        NLockGuard guard(lock_);
        answer_ = NRef<NString>(text);
        answered_ = true;
        const bool keep = store == kStoreAsSettingsSay ? (tunnel_ && tunnel_->needStoreAuth()) : store != 0;
        if (keep && useTunnelSettings_) {
            if (passphrase) {
                tunnel_->setSSHTunnelPublicKeyPassphrase(text);
            } else {
                tunnel_->setSSHTunnelPassword(text);
            }
            tunnel_->saveSecrets();
        }
    }
    answerEvent_.signal();
}

void QDConnectorSSHImpl::providePassword(NString* text) {
    storeAnswer(text, kStoreAsSettingsSay, false);
}

void QDConnectorSSHImpl::providePassword(NString* text, bool store) {
    storeAnswer(text, store, false);
}

void QDConnectorSSHImpl::providePassphrase(NString* text) {
    storeAnswer(text, kStoreAsSettingsSay, true);
}

void QDConnectorSSHImpl::providePassphrase(NString* text, bool store) {
    storeAnswer(text, store, true);
}

void QDConnectorSSHImpl::provideHostKeyDecision(bool trusted) {
    {
        NLockGuard guard(lock_);
        hostKeyTrusted_ = trusted;
        answered_ = true;
    }
    answerEvent_.signal();
}
