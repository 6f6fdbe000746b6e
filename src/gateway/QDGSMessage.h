// One request to the cloud gateway and its reply.
//
// A message is an HTTP POST to the gateway URL with the message name appended to its path; its body
// is the parameter dictionary written as a binary property list ("application/x-plist"). The reply
// is a dictionary whose "status" number decides the outcome:
// - 0: the finish listeners are called with (message, reply);
// - NResultGSWrongSession: the session is told its session expired and the message waits among
//   the session's state observers; NResultHTTPUnauthorized (HTTP 401 without a usable reply) does
//   the same through the session's unauthorized notice. When the session is `Connected` again the
//   message sends itself again; when it goes to `UpgradeRequired` or `ServerError` the failure
//   listeners hear NResultGSUpgradeRequired or NResultGSServerErrorWhileWaiting;
// - NResultGSUpgradeRequired: the session is told; no listener of the message is called;
// - anything else, HTTP failures included: the failure listeners, or, without them, the time-out
//   listeners of a long poll that timed out, or else the session's disconnect notice with the
//   reconnect kind of the code (`disconnectKindForCode`).
//
// The message takes no lock: it, its HTTP connection's events and the session's state changes run on
// the session's run loop. Whoever wants the outcome keeps a reference until a listener was called;
// the message cancels its request when it goes. Parameters, tokens and reply dumps are logged with
// their secrets and chat texts replaced by "<REDACTED>".
#pragma once

#include <cstdint>

#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"
#include "http/NHTTPConnection.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"

class NHTTPCookieManager;
class NRunLoop;
class QDGSMessage;

// No usable reply: no response, an empty body, no dictionary, or no numeric "status".
constexpr NResult NResultGSNoUsableReply = -601;
// HTTP 401 and no numeric "status" in the reply.
constexpr NResult NResultHTTPUnauthorized = -604;
// The gateway no longer knows the session.
constexpr NResult NResultGSWrongSession = -10005;
// The gateway asks for a newer client.
constexpr NResult NResultGSUpgradeRequired = -10009;
// The session went to `ServerError` while the message waited for it.
constexpr NResult NResultGSServerErrorWhileWaiting = -10051;

// Connection states of the gateway session.
enum : int32_t {
    kQDGSNoConnection = 0,
    kQDGSConnecting = 1,
    kQDGSConnected = 2,
    kQDGSUpgradeRequired = 3,
    kQDGSServerError = 4,
    kQDGSSSLError = 5,
    kQDGSProxyError = 6,
    kQDGSSessionExpired = 7,
};

// Reconnect kinds: what a failure tells the session about the way to the gateway.
enum : int32_t {
    kQDGSReconnectConnectionLost = 0,
    kQDGSReconnectTLSFailure = 1,
    kQDGSReconnectProxyFailure = 2,
    kQDGSReconnectServerError = 3,
};

// The media types of replies the message decodes.
constexpr char kQDGSMimePlist[] = "application/x-plist";
constexpr char kQDGSMimePlistAlternative[] = "application/plist";
constexpr char kQDGSMimeJSON[] = "application/json";
constexpr char kQDGSMimeHTML[] = "text/html";
// The correlation token when no random bytes can be had.
constexpr char kQDGSNoCorrelationToken[] = "XXXXXXXX";

// What a message needs of the session that made it (the gateway session, QDGSConnection.h).
class MQDGSMessageSession : public virtual MObject {
    N_INTERFACE(MQDGSMessageSession)
public:
    // The bearer token of the requests (null: none), read at every send.
    virtual NRef<NString> cloudAccessToken() = 0;
    virtual int32_t connectionState() const = 0;
    // Where the HTTP events are delivered (null: the main run loop).
    virtual NRef<NRunLoop> runLoop() = 0;
    virtual NRef<NHTTPCookieManager> cookieManager() = 0;
    virtual NRef<NString> trustedCertificatesFile() = 0;
    // The message's `sessionStateChanged` is called on every state change until it leaves.
    virtual void joinStateObservers(QDGSMessage* message) = 0;
    virtual void leaveStateObservers(QDGSMessage* message) = 0;
    virtual void notifySessionExpired() = 0;
    virtual void notifyUnauthorized() = 0;
    virtual void notifyUpgradeRequired() = 0;
    virtual void notifyDisconnect(int32_t kind) = 0;
};

class QDGSMessage : public NObject {
    N_OBJECT(QDGSMessage)
public:
    using FinishListeners = NSelectorList<NRef<QDGSMessage>, NRef<NDictionary>>;
    using ChallengeListeners = NSelectorList<NRef<QDGSMessage>>;
    using TimeoutListeners = NSelectorList<NRef<QDGSMessage>>;
    using FailureListeners = NSelectorList<NRef<QDGSMessage>, int32_t>;

    // A new message for the session (a plain back reference) to base URL's scheme, host and port
    // and the path of the base URL joined with the name. Parameters are kept as given.
    QDGSMessage(NURL* baseURL, MQDGSMessageSession* session, NString* name, NDictionary* parameters,
                bool longPoll, NString* userAgent);
    static NRef<QDGSMessage> initWithConnection(NURL* baseURL, MQDGSMessageSession* session, NString* name,
                                                NDictionary* parameters, bool longPoll, NString* userAgent);
    void* cast(const char* token) override;

    // The URL of a message: base's scheme, host and port with the base path joined with the name.
    static NRef<NURL> messageURL(NURL* baseURL, NString* name);
    // The reconnect kind the session takes for a failure code.
    static int32_t disconnectKindForCode(int32_t code);
    // A copy of the dictionary (and of the dictionaries inside it, in arrays too) with every secret
    // value and every chat text ("body") "<REDACTED>".
    static NRef<NDictionary> redactedCopy(NDictionary* dictionary);

    // Seconds for the next send; 0 or less keeps the HTTP client's own time-out.
    void setTimeout(double seconds) { timeout_ = seconds; }
    // Builds and starts a new request (a new correlation token, the session's bearer token of now).
    void send();
    // Cancels the request and stops waiting for the session.
    void cancel();
    // Answers the last authentication challenge with these credentials.
    void answerChallenge(NString* user, NString* password);

    // The session that made the message (ncast<QDGSConnection> for the gateway session).
    MQDGSMessageSession* connection() const { return session_; }
    NRef<NString> name() { return name_; }
    NRef<NURL> URL() { return url_; }
    int32_t status() const { return status_; }
    NRef<NHTTPResponse> response() { return response_; }
    NRef<NDictionary> parameters() { return parameters_; }
    bool isSent() const { return isSent_; }
    bool isLongPoll() const { return longPoll_; }
    bool isObserving() const { return observing_; }

    FinishListeners& finishListeners() { return finishListeners_; }
    ChallengeListeners& challengeListeners() { return challengeListeners_; }
    TimeoutListeners& timeoutListeners() { return timeoutListeners_; }
    FailureListeners& failureListeners() { return failureListeners_; }

    // The HTTP connection's events.
    void didReceiveResponse(NRef<NHTTPConnection> connection, NRef<NHTTPResponse> response);
    void didReceiveData(NRef<NHTTPConnection> connection, NRef<NMutableData> data);
    void didFinish(NRef<NHTTPConnection> connection);
    void didFail(NRef<NHTTPConnection> connection, NRef<NError> error);
    void didReceiveChallenge(NRef<NHTTPConnection> connection, NRef<NObject> challenge);
    // The session's state observer while waiting.
    void sessionStateChanged();

protected:
    ~QDGSMessage() override;

private:
    NRef<NMutableHTTPRequest> makeRequest();
    NRef<NObject> decodeReply();
    void takeOutcome(NDictionary* reply);
    void logBadMessage();
    void didFailHTTPWithError(int32_t code);
    void joinSession();
    void leaveSession();

    bool isSent_ = false;
    MQDGSMessageSession* session_;  // not retained
    double timeout_ = -1.0;
    NRef<NURL> url_;
    NRef<NHTTPConnection> http_;
    NRef<NMutableData> body_;
    NRef<NString> name_;
    NRef<NHTTPResponse> response_;
    NRef<NDictionary> parameters_;
    int32_t status_ = NResultGSNoUsableReply.code();
    NRef<NObject> challenge_;
    bool longPoll_;
    NRef<NString> userAgent_;
    bool observing_ = false;
    FinishListeners finishListeners_;
    ChallengeListeners challengeListeners_;
    TimeoutListeners timeoutListeners_;
    FailureListeners failureListeners_;
};
