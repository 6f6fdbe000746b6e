// The session's data, configuration, start, register, close and logout, messages and states.
#include "gateway/QDGSConnection.h"

#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NTimer.h"
#include "gateway/QDGSAddress.h"
#include "gateway/QDGSCloudAccess.h"
#include "gateway/QDGSMessage.h"
#include "http/NHTTPCookie.h"
#include "http/NHTTPURLLoader.h"
#include "net/NNetworkReachability.h"
#include "security/NDeviceInfo.h"

namespace {

constexpr char kQDGSConnectionTag[] = "QDGSConnection";

const char* const kConnectionStateNames[] = {"NoConnection", "Connecting", "Connected",  "UpgradeRequired",
                                             "ServerError",  "SSLError",   "ProxyError", "SessionExpired"};
const char* const kLoginStateNames[] = {"NoLogin", "WrongLogin", "LoggingIn", "LoggedIn", "LoggingOut"};

bool isSet(NString* text) {
    return text && text->length() > 0;
}

}  // namespace

QDGSConnection::QDGSConnection() : cookieManager_(NHTTPCookieManager::sharedManager()) {
    reachability_ = NNetworkReachability::create();
    if (reachability_) reachability_->addObserverMethod(this, &QDGSConnection::reachabilityObserved);
}

QDGSConnection::~QDGSConnection() {
    reset();
    setAgentCoreConnection(nullptr);
    if (reachability_) reachability_->removeObserver(this);
    stateObservers_.removeAll();
    tokenObservers_.removeAll();
}

void* QDGSConnection::cast(const char* token) {
    N_CAST_AS(QDGSConnection)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDGSMessageSession)
    return nullptr;
}

namespace {

void messageStateChanged(QDGSMessage* message, NRef<QDGSConnection>) {
    message->sessionStateChanged();
}

}  // namespace

void QDGSConnection::joinStateObservers(QDGSMessage* message) {
    stateObservers_.addFunction(message, &messageStateChanged);
}

void QDGSConnection::leaveStateObservers(QDGSMessage* message) {
    stateObservers_.removeSelectorsForTarget(message);
}

NRef<QDGSConnection> QDGSConnection::sharedConnection() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->singletonAs<QDGSConnection>(kClass) : nullptr;
}

NRef<QDGSConnection> QDGSConnection::newConnection() {
    return nnew<QDGSConnection>();
}

void QDGSConnection::setRunLoop(NRunLoop* runLoop) {
    runLoop_ = NRef<NRunLoop>(runLoop);
}

void QDGSConnection::setCookieManager(NHTTPCookieManager* manager) {
    cookieManager_ = NRef<NHTTPCookieManager>(manager);
}

void QDGSConnection::setTrustedCertificatesFile(NString* path) {
    trustedCertificatesFile_ = NRef<NString>(path);
}

bool QDGSConnection::isAcceptableServerURL(NURL* url) {
    return qdgsIsAcceptableAddress(url);
}

NResult QDGSConnection::setServerURL(NURL* url, NString* productId, NString* productCode,
                                     NString* productVersion, int32_t mode,
                                     NDictionary* extraRegisterParameters, NString* deviceUID,
                                     NString* deviceUIDSoftware) {
    if (!isAcceptableServerURL(url)) {
        nlog(kQDGSConnectionTag, this, kNLogLevelWarn, "bad GS url.");
        return NResultFail;
    }
    if (!isSet(deviceUID) || !isSet(deviceUIDSoftware)) {
        nlog(kQDGSConnectionTag, this, kNLogLevelWarn, "bad devuid [%N] or devuidsw [%N].", deviceUID,
             deviceUIDSoftware);
        return NResultFail;
    }
    primaryURL_ = NRef<NURL>(url);
    extraRegisterParameters_ = NRef<NDictionary>(extraRegisterParameters);
    sessionURL_ = primaryURL_;
    NRef<NString> absolute = url->absoluteString();
    nlog(kQDGSConnectionTag, this, kNLogLevelInfo, "primary URL: [%N].", absolute.get());
    mode_ = mode;
    productId_ = NRef<NString>(productId);
    productCode_ = NRef<NString>(productCode);
    productVersion_ = NRef<NString>(productVersion);
    deviceUID_ = NRef<NString>(deviceUID);
    deviceUIDSoftware_ = NRef<NString>(deviceUIDSoftware);
    clientTokenSent_ = false;
    updateUserAgent();
    return NResultOK;
}

void QDGSConnection::updateUserAgent() {
    NRef<NMutableString> text = NMutableString::string();
    if (productCode_) {
        text->appendString(productCode_.get());
        if (productVersion_) (void)text->appendFormat(NSTR(" %N"), productVersion_.get());  // never fails
    }
    if (machineUID_) {
        if (text->length() > 0) text->appendString(NSTR(" "));
        text->appendString(machineUID_.get());
    }
    userAgent_ = text;
}

void QDGSConnection::setForcedACL(NArray* acl, NDictionary* permissions, NArray* capabilities,
                                  NDictionary* agentConfig) {
    if (acl) {
        aclToSend_ = ncast<NArray>(acl->mutableCopy());
        nlog(kQDGSConnectionTag, this, kNLogLevelInfo, "set forced ACL");
    }
    if (permissions) permissionsToSend_ = ncast<NDictionary>(permissions->mutableCopy());
    if (capabilities) capabilities_ = ncast<NArray>(capabilities->mutableCopy());
    if (agentConfig) agentConfiguration_ = NRef<NDictionary>(agentConfig);
    if (started_) start();
}

void QDGSConnection::setClientToken(NString* token) {
    clientToken_ = NRef<NString>(token);
    clientTokenSent_ = false;
}

void QDGSConnection::start() {
    started_ = true;
    const bool credentials = accessToken_ || (login_ && passwordHash_) || clientToken_;
    setStates(kQDGSConnecting, credentials ? kQDGSLoggingIn : kQDGSNoLogin);
    waitingForReconnect_ = false;
    connect();
}

void QDGSConnection::connect() {
    if (isSet(clientId_.get()) && isSet(clientSecret_.get())) {
        startCloudAccess();
        return;
    }
    if (agentCore_) {
        connectAgentCore();
        return;
    }
    if (clientToken_ && clientTokenSent_) {
        nlog(kQDGSConnectionTag, this, kNLogLevelWarn, "Force start client, doing nothing, must not be here");
        return;
    }
    sendRegister(productId_.get(), productVersion_.get(), nullptr);
}

void QDGSConnection::addDeviceInfo(NMutableDictionary* parameters) {
    NRef<NDeviceInfo> info = NDeviceInfo::sharedInfo();
    NRef<NString> name = info ? info->deviceName() : nullptr;
    parameters->setObjectForKey(name ? name.get() : NSTR("<unknown>"), NSTR("machinename"));
    parameters->setObjectForKey(deviceUID_.get(), NSTR("deviceuid"));
    if (deviceUIDSoftware_ && !deviceUIDSoftware_->isEqual(deviceUID_.get()))
        parameters->setObjectForKey(deviceUIDSoftware_.get(), NSTR("deviceuidsw"));
    NRef<NMutableDictionary> device = info ? info->deviceDictionary() : nullptr;
    NRef<NMutableDictionary> copy = device ? NMutableDictionary::dictionaryWithDictionary(device.get())
                                           : NMutableDictionary::dictionary();
    if (deviceUID_) copy->setObjectForKey(deviceUID_.get(), NSTR("deviceuid"));
    if (deviceUIDSoftware_) copy->setObjectForKey(deviceUIDSoftware_.get(), NSTR("deviceuidsw"));
    nlog(kQDGSConnectionTag, this, kNLogLevelDebug, "devUID [%N], sw [%N].", deviceUID_.get(),
         deviceUIDSoftware_.get());
    parameters->setObjectForKey(copy.get(), NSTR("deviceinfodict"));
}

void QDGSConnection::addCredentials(NMutableDictionary* parameters) {
    if (accessToken_) {
        parameters->setObjectForKey(accessToken_.get(), NSTR("access_token"));
    } else if (login_ && passwordHash_) {
        parameters->setObjectForKey(login_.get(), NSTR("login"));
        parameters->setObjectForKey(passwordHash_.get(), NSTR("password"));
    }
    if (aclToSend_) parameters->setObjectForKey(aclToSend_.get(), NSTR("acl"));
    if (permissionsToSend_) parameters->setObjectForKey(permissionsToSend_.get(), NSTR("permissions"));
    if (capabilities_) parameters->setObjectForKey(capabilities_.get(), NSTR("capabilities"));
    if (agentConfiguration_) {
        NRef<NDictionary> settings = NDictionary::dictionaryWithObjectsAndKeys(
            agentConfiguration_->stringForKey(NSTR("config_version")).get(), NSTR("config_version"),
            agentConfiguration_->stringForKey(NSTR("config_token")).get(), NSTR("config_token"));
        parameters->setObjectForKey(settings.get(), NSTR("agent_settings"));
    }
    if (clientToken_) {
        parameters->setObjectForKey(clientToken_.get(), NSTR("token"));
        clientTokenSent_ = true;
    }
}

NRef<NMutableDictionary> QDGSConnection::registerParameters(NString* productId, NString* productVersion,
                                                            NDictionary* services) {
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    addDeviceInfo(parameters.get());
    parameters->setObjectForKey(productId, NSTR("product_id"));
    parameters->setObjectForKey(productVersion, NSTR("product_version"));
    addCredentials(parameters.get());
    if (extraRegisterParameters_) parameters->addEntriesFromDictionary(extraRegisterParameters_.get());
    if (services) parameters->setObjectForKey(services, NSTR("services"));
    return parameters;
}

void QDGSConnection::sendRegister(NString* productId, NString* productVersion, NDictionary* services) {
    nlog(kQDGSConnectionTag, this, kNLogLevelInfo, "sending client register message");
    NRef<NMutableDictionary> parameters = registerParameters(productId, productVersion, services);
    NRef<QDGSMessage> message = sendMessage(NSTR("register"), parameters.get());
    NRef<QDGSMessage> previous = std::move(pendingRegister_);
    pendingRegister_ = message;
    if (previous) previous->cancel();
}

void QDGSConnection::close() {
    NRef<QDGSMessage> messages[] = {std::move(pendingRegister_), std::move(pendingPushToken_),
                                    std::move(pendingLogout_), std::move(pingMessage_)};
    for (NRef<QDGSMessage>& message : messages) {
        if (message) message->cancel();
    }
    if (pendingRefresh_) pendingRefresh_->cancel();
    pendingRefresh_ = nullptr;
    if (cloudAccess_) cloudAccess_->cancel();
    cloudAccess_ = nullptr;
    invalidatePingTimer();
    // The agent core stays attached.
    if (NRef<MQDGSAgentCore> agentCore = agentCore_) agentCore->disconnect();
}

void QDGSConnection::reset() {
    close();
    started_ = false;
    connectionState_ = kQDGSNoConnection;
}

void QDGSConnection::reconnectIfIdle() {
    switch (connectionState_) {
        case kQDGSNoConnection:
        case kQDGSServerError:
        case kQDGSSSLError:
        case kQDGSProxyError:
            start();
            break;
        default:
            break;
    }
}

void QDGSConnection::logout() {
    close();
    login_ = nullptr;
    passwordHash_ = nullptr;
    accessToken_ = nullptr;
    expiredAccessToken_ = nullptr;
    refreshToken_ = nullptr;
    tokenInfo_ = nullptr;
    userInfo_ = nullptr;
    setStates(connectionState_, kQDGSLoggingOut);
    if (connectionState_ == kQDGSConnected) pendingLogout_ = sendMessage(NSTR("logout"), nullptr);
}

NRef<QDGSMessage> QDGSConnection::newMessage(NString* name, NDictionary* parameters, bool longPoll) {
    return QDGSMessage::initWithConnection(sessionURL_.get(), this, name, parameters, longPoll,
                                           userAgent_.get());
}

NRef<QDGSMessage> QDGSConnection::sendMessage(NString* name, NDictionary* parameters) {
    NRef<QDGSMessage> message = newMessage(name, parameters, false);
    message->finishListeners().addMethod(this, &QDGSConnection::httpFinish);
    nlog(kQDGSConnectionTag, this, kNLogLevelInfo, "sending msg [%N] to [%N].", name, sessionURL_.get());
    message->send();
    return message;
}

NRef<QDGSMessage> QDGSConnection::newChatMessage(NString* name, NDictionary* parameters) {
    if (!chatUnitLocation_ || !sessionURL_) return nullptr;
    NRef<NURL> base = NURL::URLWithComponents(
        sessionURL_->scheme().get(), sessionURL_->host().get(), sessionURL_->port().get(),
        NString::stringWithUTF8String(kQDGSChatServicePath).get(), nullptr, nullptr, nullptr);
    return QDGSMessage::initWithConnection(base.get(), this, name, parameters, false, userAgent_.get());
}

void QDGSConnection::takeChatUnitLocation() {
    // The gateway names no chat service unit of its own: the chat service answers on the session's
    // host while the account is signed in there, and on no other host.
    const bool signedIn = connectionState_ == kQDGSConnected && loginState_ == kQDGSLoggedIn;
    if (signedIn && !chatUnitLocation_) {
        NRef<NString> host = sessionURL_ ? sessionURL_->host() : nullptr;
        didGetChatUnitLocation(host ? 0 : NResultFail.code(), host.get());
    } else if (!signedIn && chatUnitLocation_) {
        nlog(kQDGSConnectionTag, this, kNLogLevelInfo, "chat service unit location forgotten");
        chatUnitLocation_ = nullptr;
    }
}

void QDGSConnection::didGetChatUnitLocation(int32_t status, NString* location) {
    if (status >= 0 && location) {
        chatUnitLocation_ = NRef<NString>(location);
        nlog(kQDGSConnectionTag, this, kNLogLevelInfo, "Got qarvo-chat-service unit location: %N", location);
    } else {
        nlog(kQDGSConnectionTag, this, kNLogLevelWarn, "Failed to obtain qarvo-chat-service unit location");
    }
}

void QDGSConnection::didSelectDataCenter(int32_t result, NString* baseURL) {
    nlog(kQDGSConnectionTag, this, kNLogLevelInfo, "Select DC result %d -> %N", result, baseURL);
    if (result < 0) {
        scheduleReconnect(kQDGSReconnectConnectionLost);
        return;
    }
    NRef<NString> text =
        baseURL ? baseURL->stringByAppendingString(NString::stringWithUTF8String(kQDGSDataCenterPath).get())
                : nullptr;
    NRef<NURL> url = text ? NURL::URLWithString(text.get()) : nullptr;
    if (!isAcceptableServerURL(url.get())) {
        // An address the session would not have taken from setServerURL either.
        nlog(kQDGSConnectionTag, this, kNLogLevelWarn, "bad GS url.");
        scheduleReconnect(kQDGSReconnectConnectionLost);
        return;
    }
    primaryURL_ = url;
    sessionURL_ = url;
    connect();
}

void QDGSConnection::setStates(int32_t connectionState, int32_t loginState) {
    const bool loginChanged = loginState != loginState_;
    const bool connectionChanged = connectionState != connectionState_;
    if (loginChanged) {
        nlog(kQDGSConnectionTag, this, kNLogLevelInfo, "change state: loginState -> %d", loginState);
        loginState_ = loginState;
    }
    if (connectionChanged) {
        nlog(kQDGSConnectionTag, this, kNLogLevelInfo, "change state: connState -> %d", connectionState);
        connectionState_ = connectionState;
    }
    if (!loginChanged && !connectionChanged) return;
    NRef<QDGSConnection> keep(this);
    takeChatUnitLocation();
    // Observers leave the list (and may go) while being called: each record of the pass is called
    // only while it is still in the list.
    StateObservers observers(stateObservers_);
    for (uint64_t i = 0; i < observers.count(); ++i) {
        StateObservers::Selector* observer = observers.selectorAtIndex(i);
        if (isObserverListed(observer)) observer->perform(keep);
    }
}

bool QDGSConnection::isObserverListed(StateObservers::Selector* observer) const {
    for (uint64_t i = 0; i < stateObservers_.count(); ++i) {
        if (stateObservers_.selectorAtIndex(i) == observer) return true;
    }
    return false;
}

NRef<NString> QDGSConnection::connectionStateName(int32_t state) {
    if (state < kQDGSNoConnection || state > kQDGSSessionExpired) return nullptr;
    return NString::stringWithUTF8String(kConnectionStateNames[state]);
}

NRef<NString> QDGSConnection::loginStateName(int32_t state) {
    if (state < kQDGSNoLogin || state > kQDGSLoggingOut) return nullptr;
    return NString::stringWithUTF8String(kLoginStateNames[state]);
}
