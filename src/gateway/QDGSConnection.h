// The client's session with the cloud gateway server.
//
// The session registers this computer (and the signed-in account, by login and password hash or by
// access token) with the gateway, keeps the session id and the account data of the reply, tracks a
// connection state and a login state, reconnects after failures with a growing delay, keeps a
// client-mode session alive with a "ping", and makes every gateway message (QDGSMessage.h) the
// program sends. It refreshes an expired access token, reads the account's values and permissions,
// registers a push token, and may sign in as a service with a cloud access token (from the cloud
// identity service, QDGSCloudAccess.h, or from an attached agent core). One instance is shared by
// the process (`sharedConnection`); others are made with `newConnection` (QDGSConnectionManager.h).
//
// Threads: the session takes no lock. It, its messages' HTTP events and every delayed step run on
// one run loop: the one given to `setRunLoop`, or the main run loop when none is given. Delays
// (reconnect, forced start, the ping interval) are multiplied by the time scale (1 unless a test
// sets another), so tests need not wait for them.
//
// The gateway URL must be "https"; "http" is accepted only for a loopback host (127.0.0.0/8, ::1,
// "localhost"), where test gateways run. Secrets (the password hash, tokens, session ids beyond their
// first characters) never reach the log.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NSelectorList.h"
#include "foundation/thread/NTimer.h"
#include "gateway/QDGSMessage.h"
#include "http/NHTTPCookie.h"
#include "http/NHTTPResponse.h"
#include "http/NHTTPURLLoader.h"
#include "net/NNetworkReachability.h"

class QDGSCloudAccess;

// Login states.
enum : int32_t {
    kQDGSNoLogin = 0,
    kQDGSWrongLogin = 1,
    kQDGSLoggingIn = 2,
    kQDGSLoggedIn = 3,
    kQDGSLoggingOut = 4,
    kQDGSHalfLogin = 5,  // a confirmation is still required; no name
};

// Modes of setServerURL: 0 (every caller's), or 1 and 2, which make lost connections lengthen the
// reconnect delay too.
constexpr int32_t kQDGSModeDefault = 0;
constexpr int32_t kQDGSModeBackOffAlways = 1;
constexpr int32_t kQDGSModeBackOffAlwaysAlternative = 2;

// Reconnect kinds of the cloud access token's failures (besides those of QDGSMessage.h): both give
// `NoConnection` and lengthen the delay.
constexpr int32_t kQDGSReconnectCloudAccessFailed = 4;
constexpr int32_t kQDGSReconnectAgentCoreFailed = 5;

// Reconnect delays, in seconds.
constexpr double kQDGSReconnectDelay = 5.0;
constexpr double kQDGSReconnectDelayMax = 120.0;
constexpr uint32_t kQDGSServerErrorDelaySpread = 60;
constexpr double kQDGSServerErrorDelayMin = 30.0;
// Seconds between client-mode pings.
constexpr double kQDGSPingInterval = 60.0;
// Time-out of the token refresh request, in seconds.
constexpr double kQDGSRefreshTimeout = 60.0;
// Session ids are logged cut to this many characters.
constexpr uint64_t kQDGSShortSessionIdLength = 20;
// The chat service's path on the gateway host.
constexpr char kQDGSChatServicePath[] = "/api/qarvo_chat_service/v1";
// Appended to a data centre's base address.
constexpr char kQDGSDataCenterPath[] = "/share/api/qarvo_desktop_service/v1/qa";

// Permission strings of the account's user permissions.
constexpr char kQDGSPermissionEditGroups[] = "edit_groups";
constexpr char kQDGSPermissionEditMachines[] = "edit_machines";
constexpr char kQDGSPermissionReports[] = "reports";
constexpr char kQDGSPermissionRemoteControl[] = "remote_control";
constexpr char kQDGSPermissionSystemActions[] = "system_actions";
constexpr char kQDGSPermissionChat[] = "chat";

// A local agent core: it reaches the gateway for the session and hands it the gateway address and a
// cloud access token, so the session counts as signed in without a register request. Its listeners
// are called on the session's run loop with (agent core, status).
class MQDGSAgentCore : public virtual MObject {
    N_INTERFACE(MQDGSAgentCore)
public:
    using Listeners = NSelectorList<MQDGSAgentCore*, int32_t>;

    virtual void connect() = 0;
    virtual void disconnect() = 0;
    // The gateway address to use ("https://host:port/..."), once connected.
    virtual NRef<NString> gatewayURLText() = 0;
    virtual NRef<NString> cloudAccessToken() = 0;
    // Called with the outcome of each `connect`.
    virtual Listeners& connectListeners() = 0;
    // Called when the agent core's key updater fails (NResultHTTPUnauthorized: the token is refused).
    virtual Listeners& jwksUpdaterListeners() = 0;
};

class QDGSConnection : public NObject, public MQDGSMessageSession {
    N_OBJECT(QDGSConnection)
public:
    using StateObservers = NSelectorList<NRef<QDGSConnection>>;
    using TokenObservers = NSelectorList<>;

    QDGSConnection();
    void* cast(const char* token) override;

    // The process-wide session (class-factory singleton "QDGSConnection"); null when not registered.
    static NRef<QDGSConnection> sharedConnection();
    // A new, separate session.
    static NRef<QDGSConnection> newConnection();

    // ---- where it runs ----
    // The run loop of the session's work (null: the main run loop). Set before `start`.
    void setRunLoop(NRunLoop* runLoop);
    NRef<NRunLoop> runLoop() override { return runLoop_; }
    // Every delay is multiplied by this factor (tests); 1 by default.
    void setTimeScale(double scale) { timeScale_ = scale; }
    // The cookie jar of the messages' requests and of the "sessionid" cookie (default: the shared jar).
    void setCookieManager(NHTTPCookieManager* manager);
    NRef<NHTTPCookieManager> cookieManager() override { return cookieManager_; }
    // A PEM file of certificates to trust besides the system's, for the messages' requests.
    void setTrustedCertificatesFile(NString* path);
    NRef<NString> trustedCertificatesFile() override { return trustedCertificatesFile_; }

    // ---- configuration ----
    // 0, or -1 (nothing stored) for a URL that is not "https" (or "http" on loopback) or a missing
    // device UID. Does not start the session.
    NResult setServerURL(NURL* url, NString* productId, NString* productCode, NString* productVersion,
                         int32_t mode, NDictionary* extraRegisterParameters, NString* deviceUID,
                         NString* deviceUIDSoftware);
    // True for a URL the session accepts as a gateway address, and as an address it sends the
    // account's tokens or the client secret to (the token endpoint, the identity service).
    static bool isAcceptableServerURL(NURL* url);
    void setForcedACL(NArray* acl, NDictionary* permissions, NArray* capabilities, NDictionary* agentConfig);
    void setClientToken(NString* token);
    void setCloudAccessToken(NString* token) { cloudAccessToken_ = NRef<NString>(token); }
    // The cloud identity service (its scheme, host, port and base path) with this client's id and
    // secret: with both set, `connect` first obtains a cloud access token there, then registers.
    void setCloudAccess(NURL* endpoint, NString* clientId, NString* clientSecret);
    // Attaches an agent core (null detaches): `connect` then signs in through it.
    void setAgentCoreConnection(MQDGSAgentCore* agentCore);

    // ---- credentials ----
    void setLogin(NString* login, NString* passwordHash);
    void setLoginWithPassword(NString* login, NString* password);
    void setTokens(NString* accessToken, NString* refreshToken);
    NRef<NString> tokenEndpoint();
    void refreshAccessToken();
    void didRefreshAccessToken(NRef<NHTTPURLLoader> loader, int32_t status, NRef<NHTTPResponse> response,
                               NRef<NData> body);
    void didReceiveLoginRequest(NRef<QDGSMessage> message);

    // ---- cloud access token ----
    void cloudAccessDidFinish(int32_t status, NRef<NString> token);
    void agentCoreDidConnect(MQDGSAgentCore* agentCore, int32_t status);
    void jwksUpdaterDidFail(MQDGSAgentCore* agentCore, int32_t status);
    void startWithCloudAccessToken();

    // ---- account: valid in every state, null (predicates: true) before a register reply ----
    // The user information's "email"; without user information, the login.
    NRef<NString> email();
    NRef<NString> userName();
    NRef<NData> profileImage();
    NRef<NString> authInfo();
    // True without a user-permission array, else whether it holds the permission.
    bool hasUserPermission(const char* permission);
    bool canEditGroups() { return hasUserPermission(kQDGSPermissionEditGroups); }
    bool canEditMachines() { return hasUserPermission(kQDGSPermissionEditMachines); }
    bool canViewReports() { return hasUserPermission(kQDGSPermissionReports); }
    bool canRemoteControl() { return hasUserPermission(kQDGSPermissionRemoteControl); }
    bool canRunSystemActions() { return hasUserPermission(kQDGSPermissionSystemActions); }
    bool canChat() { return hasUserPermission(kQDGSPermissionChat); }
    // Stores the push token and sends it once the session is connected; at most once per session.
    void setPushToken(NString* token, uint64_t notificationTypes);
    void sendPushTokenIfNeeded();
    void sendPushTokenUpdate(NString* token, uint64_t notificationTypes);
    bool isPushTokenSet() const { return pushTokenSet_; }
    bool isPushTokenSent() const { return pushTokenSent_; }
    NRef<NString> pushToken() { return pushToken_; }
    uint64_t notificationTypes() const { return notificationTypes_; }

    // ---- life ----
    void start();
    void connect();
    void close();
    void reset();
    void reconnectIfIdle();
    void logout();
    void sendRegister(NString* productId, NString* productVersion, NDictionary* services);

    // ---- messages ----
    NRef<QDGSMessage> newMessage(NString* name, NDictionary* parameters, bool longPoll);
    NRef<QDGSMessage> sendMessage(NString* name, NDictionary* parameters);
    // A message to the chat service ("/api/qarvo_chat_service/v1" on the session's scheme, host and
    // port, the name appended); null while the chat service unit location is unknown. The location
    // is known while the session is connected and logged in (taken from the session's host then),
    // and forgotten when it is not.
    NRef<QDGSMessage> newChatMessage(NString* name, NDictionary* parameters);
    NRef<QDGSMessage> chatServiceMessage(NString* name, NDictionary* parameters) {
        return newChatMessage(name, parameters);
    }
    void didGetChatUnitLocation(int32_t status, NString* location);
    void didSelectDataCenter(int32_t result, NString* baseURL);

    // ---- replies ----
    void httpFinish(NRef<QDGSMessage> message, NRef<NDictionary> reply);
    void evaluateLoginStatus();
    static NRef<NString> shortSessionId(NString* sessionId);

    // ---- failures, reconnect and ping ----
    void scheduleReconnect(int32_t kind);
    void scheduleReconnectIn(int32_t kind) { scheduleReconnect(kind); }
    void notifyDisconnect(int32_t kind) override;
    void notifySessionExpired() override;
    void handleSessionExpired();
    void notifyUnauthorized() override;
    void notifyUpgradeRequired() override;
    void reachabilityChanged(bool reachable);
    void startPing();
    void didReceivePing(NRef<QDGSMessage> message, NRef<NDictionary> reply);
    void didFailPing(NRef<QDGSMessage> message, int32_t status);
    void pingTimerFired();

    // ---- states ----
    void setStates(int32_t connectionState, int32_t loginState);
    int32_t connectionState() const override { return connectionState_; }
    int32_t loginState() const { return loginState_; }
    bool isConnected() const { return connectionState_ == kQDGSConnected; }
    static NRef<NString> connectionStateName(int32_t state);
    static NRef<NString> loginStateName(int32_t state);
    StateObservers& stateObservers() { return stateObservers_; }
    void joinStateObservers(QDGSMessage* message) override;
    void leaveStateObservers(QDGSMessage* message) override;
    TokenObservers& tokenObservers() { return tokenObservers_; }

    // ---- stored values ----
    NRef<NURL> primaryURL() { return primaryURL_; }
    NRef<NURL> sessionURL() { return sessionURL_; }
    NRef<NString> productId() { return productId_; }
    NRef<NString> productCode() { return productCode_; }
    NRef<NString> productVersion() { return productVersion_; }
    NRef<NString> machineUID() { return machineUID_; }
    NRef<NString> machineName() { return machineName_; }
    NRef<NString> deviceUID() { return deviceUID_; }
    NRef<NString> deviceUIDSoftware() { return deviceUIDSoftware_; }
    NRef<NString> sessionId() { return sessionId_; }
    NRef<NString> sessionID() { return sessionId_; }
    NRef<NNumber> loginStatus() { return loginStatus_; }
    double reconnectDelay() const { return reconnectDelay_; }
    bool isStarted() const { return started_; }
    bool isWaitingForReconnect() const { return waitingForReconnect_; }
    int32_t mode() const { return mode_; }
    NRef<NString> login() { return login_; }
    NRef<NString> passwordHash() { return passwordHash_; }
    NRef<NString> passwordDigest() { return passwordHash_; }
    NRef<NString> accessToken() { return accessToken_; }
    NRef<NString> expiredAccessToken() { return expiredAccessToken_; }
    NRef<NString> refreshToken() { return refreshToken_; }
    NRef<NArray> aclToSend() { return aclToSend_; }
    NRef<NArray> validatedACL() { return validatedACL_; }
    NRef<NDictionary> permissionsToSend() { return permissionsToSend_; }
    NRef<NDictionary> permissions() { return permissions_; }
    NRef<NArray> capabilities() { return capabilities_; }
    NRef<NDictionary> agentConfiguration() { return agentConfiguration_; }
    NRef<NArray> teams() { return teams_; }
    NRef<NArray> agents() { return agents_; }
    bool isMultiview() const { return multiview_; }
    NRef<NDictionary> hubInfo() { return hubInfo_; }
    NRef<NDictionary> tokenInfo() { return tokenInfo_; }
    NRef<NDictionary> userInfo() { return userInfo_; }
    NRef<NArray> userPermissions() { return userPermissions_; }
    NRef<NMutableString> userAgent() { return userAgent_; }
    NRef<NString> cloudAccessToken() override { return cloudAccessToken_; }
    NRef<NString> clientToken() { return clientToken_; }
    bool clientTokenSent() const { return clientTokenSent_; }
    NRef<QDGSMessage> pingMessage() { return pingMessage_; }
    NRef<NString> chatUnitLocation() { return chatUnitLocation_; }
    NRef<NNetworkReachability> reachability() { return reachability_; }
    NRef<NURL> cloudAccessEndpoint() { return cloudAccessEndpoint_; }
    NRef<NString> clientId() { return clientId_; }
    NRef<QDGSCloudAccess> cloudAccessRequest();
    MQDGSAgentCore* agentCoreConnection() { return agentCore_.get(); }

protected:
    ~QDGSConnection() override;

private:
    void updateUserAgent();
    // Learns or forgets the chat service unit location after a state change.
    void takeChatUnitLocation();
    bool isObserverListed(StateObservers::Selector* observer) const;
    void reachabilityObserved(bool reachable);
    NRef<NMutableDictionary> registerParameters(NString* productId, NString* productVersion,
                                                NDictionary* services);
    void addCredentials(NMutableDictionary* parameters);
    void addDeviceInfo(NMutableDictionary* parameters);
    void takeRegisterReply(QDGSMessage* message, NDictionary* reply);
    void takeAccountValues(NDictionary* reply);
    bool takeSessionId(QDGSMessage* message, NDictionary* reply);
    void takeLogoutReply(QDGSMessage* message);
    // Posts a step of this session to its run loop after `seconds` (scaled).
    void postAfterDelay(void (*step)(QDGSConnection*), double seconds);
    void schedulePingTimer();
    void invalidatePingTimer();
    void startCloudAccess();
    void connectAgentCore();

    NRef<NURL> primaryURL_;
    NRef<NURL> sessionURL_;
    NRef<QDGSMessage> pendingRegister_;
    NRef<NHTTPURLLoader> pendingRefresh_;
    NRef<QDGSMessage> pendingPushToken_;
    NRef<QDGSMessage> pendingLogout_;
    int32_t mode_ = kQDGSModeDefault;
    NRef<NString> productId_;
    NRef<NString> productCode_;
    NRef<NString> productVersion_;
    NRef<NString> machineUID_;
    NRef<NString> machineName_;
    NRef<NDictionary> extraRegisterParameters_;
    NRef<NString> deviceUID_;
    NRef<NString> deviceUIDSoftware_;
    bool pushTokenSet_ = false;
    NRef<NString> pushToken_;
    uint64_t notificationTypes_ = 0;
    bool pushTokenSent_ = false;
    NRef<NString> sessionId_;
    NRef<NNumber> loginStatus_;
    double reconnectDelay_ = kQDGSReconnectDelay;
    bool started_ = false;
    int32_t connectionState_ = kQDGSNoConnection;
    bool waitingForReconnect_ = false;
    bool loginChallengeAnswered_ = false;
    int32_t loginState_ = kQDGSNoLogin;
    NRef<NString> login_;
    NRef<NString> passwordHash_;
    NRef<NArray> aclToSend_;
    NRef<NArray> validatedACL_;
    NRef<NDictionary> permissionsToSend_;
    NRef<NDictionary> permissions_;
    NRef<NArray> capabilities_;
    NRef<NDictionary> agentConfiguration_;
    NRef<NArray> teams_;
    NRef<NArray> agents_;
    bool multiview_ = false;
    NRef<NDictionary> hubInfo_;
    NRef<NDictionary> tokenInfo_;
    NRef<NString> accessToken_;
    NRef<NString> expiredAccessToken_;
    NRef<NString> refreshToken_;
    NRef<NDictionary> userInfo_;
    NRef<NArray> userPermissions_;
    NRef<NNetworkReachability> reachability_;
    NRef<NMutableString> userAgent_;
    NRef<NURL> cloudAccessEndpoint_;
    NRef<NString> clientId_;
    NRef<NString> clientSecret_;
    NRef<QDGSCloudAccess> cloudAccess_;
    NRef<NString> cloudAccessToken_;
    NRef<MQDGSAgentCore> agentCore_;
    NRef<NString> clientToken_;
    bool clientTokenSent_ = false;
    NRef<QDGSMessage> pingMessage_;
    NRef<NTimer> pingTimer_;               // on the main run loop
    NRunLoopTimerHandle pingTimerHandle_;  // on the session's own run loop
    NRef<NString> chatUnitLocation_;
    StateObservers stateObservers_;
    TokenObservers tokenObservers_;

    NRef<NRunLoop> runLoop_;
    NRef<NHTTPCookieManager> cookieManager_;
    NRef<NString> trustedCertificatesFile_;
    double timeScale_ = 1.0;
};
