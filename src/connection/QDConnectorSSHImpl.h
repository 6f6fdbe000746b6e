// The SSH tunnel connector: on a socket already connected to the SSH server it runs the SSH
// handshake, checks the server's host key and authenticates, then opens one direct TCP/IP channel
// to the computer (its streams) or starts a local listener on 127.0.0.1 that forwards through the
// session.
//
// Host key: the SHA-256 fingerprint is pinned in the SSH server's settings
// ("ssh.tunnelHostKeyFingerprint"). A server without a pinned key is trusted on first use: the
// host-key callbacks are asked (an answer comes through provideHostKeyDecision) and the key is pinned
// when trusted; without a host-key callback the key is pinned at once. A key that differs from the
// pinned one is refused with NResultSSHHostKeyChanged.
//
// Secrets: a password or pass phrase the user types is kept in the settings (and saved to the
// keychain) only when storing was asked ("ssh.tunnelNeedStoreAuth", or the store flag of the
// answer); otherwise it serves this connection only.
//
// Callbacks run on the connecting thread, outside the connector's lock; answers and `cancel` may come
// from any thread. The waits for an answer end only with the answer or `cancel`. A prompt that no
// callback is registered for cannot be answered and counts as no answer.
//
// Log tag "QDConnectorSSHTunnel".
#pragma once

#include <cstdint>

#include "connection/QDConnectorInterfaces.h"
#include "foundation/core/NCondition.h"
#include "foundation/core/NLock.h"
#include "foundation/thread/NSelectorList.h"

class NArray;
class NData;
class NSSHSession;
class NSSHSocketTunnel;
class NSocketEndpoint;

class QDConnectorSSHImpl : public NObject, public QDConnectorSSH {
    N_OBJECT(QDConnectorSSHImpl)
public:
    using ConnectorList = NCallbackList<NRef<QDConnectorSSHImpl>>;
    using ErrorList = NCallbackList<NRef<QDConnectorSSHImpl>, int32_t>;
    using HostKeyList = NCallbackList<NRef<QDConnectorSSHImpl>, NRef<NString>>;

    QDConnectorSSHImpl();
    void* cast(const char* token) override;

    NResult connect(RFBServerSettings* settings, SSHServerSettings* tunnel, NSocket* socket,
                    bool useTunnelSettings, bool quiet) override;
    NResult directTCPIP(NRef<NInputStream>* input, NRef<NOutputStream>* output) override;
    // Starts the forwarding listener on 127.0.0.1 and a free port: 0 with its endpoint, NResultFail
    // when it cannot listen.
    NResult startLocalForwarding(NRef<NSocketEndpoint>* endpoint) override;
    NRef<NSSHSession> session();
    void removeAllObservers() override;
    void cancel() override;

    // The user's answers. Without `store` the settings' "ssh.tunnelNeedStoreAuth" decides.
    void providePassword(NString* text) override;
    void providePassword(NString* text, bool store);
    void providePassphrase(NString* text) override;
    void providePassphrase(NString* text, bool store);
    // The answer to a host-key callback: true trusts (and pins) the key.
    void provideHostKeyDecision(bool trusted);

    // The callback lists; change them before `connect`, or under no other thread's use.
    ConnectorList& establishingCallbacks() { return establishing_; }
    ConnectorList& passphraseCallbacks() { return passphrase_; }
    ConnectorList& passwordCallbacks() { return password_; }
    ErrorList& errorCallbacks() { return errors_; }
    HostKeyList& hostKeyCallbacks() { return hostKey_; }

    // The last code the forwarding listener reported.
    int32_t lastError();

protected:
    ~QDConnectorSSHImpl() override;

private:
    NResult connectLocked(NLockGuard& guard, NSocket* socket, bool quiet);
    NResult checkHostKey(NLockGuard& guard);
    NResult authenticate(NLockGuard& guard, NArray* methods);
    NResult authenticateWithKey(NLockGuard& guard);
    NResult authenticateWithPassword(NLockGuard& guard, NArray* methods);
    // Calls the callbacks with the lock left and waits for an answer: 0, NResultCancelled, or
    // NResultNotFound when nobody can answer.
    NResult askAndWait(NLockGuard& guard, ConnectorList& callbacks);
    // `store`: 1 keeps the answer, 0 does not, -1 as the settings say.
    void storeAnswer(NString* text, int32_t store, bool passphrase);
    void answerKeyboardInteractive(NString* name, NString* instruction, NArray* prompts,
                                   NRef<NArray>* answers);
    static void keyboardInteractiveResponder(QDConnectorSSHImpl* connector, NString* name,
                                             NString* instruction, NArray* prompts, NRef<NArray>* answers);
    static void tunnelDidFail(QDConnectorSSHImpl* connector, int32_t code);
    // The stored password (or the user's answer of this connection).
    NRef<NString> knownPassword();

    ConnectorList establishing_;
    ConnectorList passphrase_;
    ConnectorList password_;
    ErrorList errors_;
    HostKeyList hostKey_;
    NRecursiveLock lock_;
    NConditionEvent answerEvent_;
    bool useTunnelSettings_ = false;
    NRef<RFBServerSettings> settings_;
    NRef<SSHServerSettings> tunnel_;
    bool cancelled_ = false;
    NRef<NSSHSocketTunnel> forwarding_;
    NRef<NSSHSession> session_;
    int32_t lastError_ = 0;
    NRef<NString> answer_;
    bool answered_ = false;
    bool hostKeyTrusted_ = false;
    NRef<NString> user_;
    NRef<NString> authType_;
    NRef<NData> privateKey_;
};
