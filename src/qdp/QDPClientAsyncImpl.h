// The client end of the QDP control channel: the handshake as a state machine driven by the
// transport source's control messages (`handleControlMessage`) and by the session's answers
// (`setCredentials`, `selectSessionAndResume`), and afterwards the control endpoint of the
// connection (open confirmations, round-trip reports, echo, server errors, close).
//
// Handshake: hello and version (1.3 framing above 1.2) → auth types → auth request → the
// Diffie-Hellman login (QDPClientAuthDH2) → auth result → encryption of both directions with the
// connection's key or the login's → client and server information → session choice → packet mode.
// The message bodies are QDPControlMessages; the framing is the transport's.
//
// Sound forms kept on purpose: a login whose parameters are refused or whose arithmetic fails ends
// the handshake instead of sending empty login data, and an encryption reply without a key fails
// the handshake instead of going on in the clear.
//
// Threads: every operation and the message handler take the client's recursive lock; callbacks are
// called with it held. Log tag "QDPClient"; secrets never reach the log.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/MCancellable.h"
#include "foundation/core/NLock.h"
#include "qdp/QDPClientAsync.h"
#include "qdp/QDPControlMessages.h"

class QDPClientAuthDH2;
class QDPClientAuthCredentials;

class QDPClientAsyncImpl : public NObject, public QDPClientAsync, public MCancellable {
    N_OBJECT(QDPClientAsyncImpl)
public:
    enum State : int32_t {
        kStateNew = 0,
        kStateHello = 1,          // waiting for ServerHello
        kStateAuthTypes = 2,      // waiting for AuthTypes, then for the session's credentials
        kStateLogin = 3,          // DHParameters, AuthResult
        kStateEncryption = 4,     // waiting for EncryptionReply
        kStateServerInfo = 5,     // waiting for ServerInfo
        kStateSessions = 6,       // waiting for Sessions, then for the session's choice
        kStateSessionSelect = 7,  // waiting for SessionSelectResult
        kStateRunning = 8,
        kStateError = 9,  // everything but echo requests and server errors is ignored
    };
    static constexpr double kCloseReleaseDelay = 5.0;  // seconds the client lives on after Close

    QDPClientAsyncImpl();
    static NObject* create();
    void* cast(const char* token) override;

    // QDPClientBase
    void setStreams(NInputStream* input, NOutputStream* output, NObject* connectionInfo) override;
    NRef<NObject> connectionInfo() override;
    bool isCancelled() override;
    std::vector<int32_t> serverVersion() override;
    // MCancellable
    void cancel() override;
    // QDPClientAsync
    AuthTypesCallbacks& authTypesCallbacks() override { return authTypesCallbacks_; }
    AuthErrorCallbacks& authErrorCallbacks() override { return authErrorCallbacks_; }
    SessionsCallbacks& sessionsCallbacks() override { return sessionsCallbacks_; }
    ReadyCallbacks& readyCallbacks() override { return readyCallbacks_; }
    ErrorCallbacks& errorCallbacks() override { return errorCallbacks_; }
    NRef<QDPTransportSrc> transportSource() override;
    NRef<QDPTransportDest> transportDestination() override;
    void setClientCapabilities(const std::vector<int64_t>& codes) override;
    NResult sendClientHello(uint8_t sessionKind, NString* configURL, QDPTransportSrc* source,
                            QDPTransportDest* destination) override;
    NResult closeWithReason(int64_t reason) override;
    NRef<NData> sessionToken() override;
    NRef<NInputStream> inputStream() override;
    NRef<NOutputStream> outputStream() override;
    NRef<NString> serverPlatform() override;
    NRef<NString> serverOSVersion() override;
    std::vector<int64_t> serverCapabilities() override;
    std::vector<int64_t> serverControlMessages() override;
    int64_t lastRoundTripTime() override;
    void setCredentials(NObject* credentials) override;
    void selectSessionAndResume(NString* sessionID) override;
    NResult sendControlValue63(int64_t value) override;
    NResult sendNotifyObserve(bool observe) override;
    NRef<NString> serverErrorText() override;
    void handleControlMessage(int32_t type, const uint8_t* bytes, uint64_t length) override;
    int32_t handshakeState() override;
    // The stream key in use (16 bytes), or null: for the session's reconnect and for tests.
    NRef<NData> streamKey();

protected:
    ~QDPClientAsyncImpl() override;

private:
    static void controlListener(QDPClientAsyncImpl* self, int32_t type, NRef<NData> body);
    void cancelInternal();
    NResult writeControlMessage(int32_t type, const QDPBytes& body);
    void failWithError(NResult code);
    void reportServerError(int32_t code, NString* text);
    void unexpectedMessage(int32_t type);

    void handleServerError(const uint8_t* bytes, uint64_t length);
    void handleServerHello(const uint8_t* bytes, uint64_t length);
    void enableVarintFraming();
    void requestAuthTypes();
    void handleAuthTypes(const uint8_t* bytes, uint64_t length);
    void requestAuth();
    void handleDHParameters(const uint8_t* bytes, uint64_t length);
    void handleAuthResult(const uint8_t* bytes, uint64_t length);
    void didAuthenticate();
    void requestEncryption();
    void handleEncryptionReply(const uint8_t* bytes, uint64_t length);
    NResult switchOnEncryption(NData* key);
    void writeClientInfo();
    void handleServerInfo(const uint8_t* bytes, uint64_t length);
    void handleSessions(const uint8_t* bytes, uint64_t length);
    void selectSession(NString* sessionID);
    void handleSessionSelectResult(const uint8_t* bytes, uint64_t length);
    void finishHandshake();
    void handleRunning(int32_t type, const uint8_t* bytes, uint64_t length);
    void handleOpenConfirm(const uint8_t* bytes, uint64_t length);
    void handleRoundTripReport(const uint8_t* bytes, uint64_t length);

    AuthTypesCallbacks authTypesCallbacks_;
    AuthErrorCallbacks authErrorCallbacks_;
    SessionsCallbacks sessionsCallbacks_;
    ReadyCallbacks readyCallbacks_;
    ErrorCallbacks errorCallbacks_;
    NRecursiveLock lock_;
    NRef<QDPTransportSrc> source_;
    NRef<QDPTransportDest> destination_;
    int32_t state_ = kStateNew;
    bool stopped_ = false;
    bool cancelled_ = false;
    int32_t version_[3] = {0, 0, 0};
    NRef<NInputStream> input_;
    NRef<NOutputStream> output_;
    NRef<NObject> connectionInfo_;
    NRef<NData> streamKey_;
    NRef<NString> configURL_;
    NRef<QDPClientAuthDH2> login_;
    NRef<QDPClientAuthCredentials> credentials_;
    NRef<NData> sessionToken_;
    std::vector<int64_t> clientCapabilities_;
    QDPControlMessageServerInfo serverInfo_;
    NRef<NArray> sessions_;
    NRef<NString> serverErrorText_;
    int64_t roundTripTime_ = 0;
    uint8_t sessionKind_ = kQDPSessionKindOrdinary;
    bool varintFraming_ = false;
    NRef<NArray> offeredAuthTypes_;
};
