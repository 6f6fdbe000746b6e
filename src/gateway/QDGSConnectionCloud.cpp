// The session's cloud access token: from the cloud identity service before a register, or from an
// attached agent core, which signs the session in without a register.
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "gateway/QDGSCloudAccess.h"
#include "gateway/QDGSConnection.h"

namespace {

constexpr char kQDGSConnectionCloudTag[] = "QDGSConnection";
// The session id of a session signed in through the agent core: no register reply gave one.
constexpr char kQDGSConnectionCloudOutdatedSession[] = "outdated";

void deferredStartWithCloudAccessToken(QDGSConnection* session) {
    if (session->isStarted()) session->startWithCloudAccessToken();
}

}  // namespace

NRef<QDGSCloudAccess> QDGSConnection::cloudAccessRequest() {
    return cloudAccess_;
}

void QDGSConnection::setCloudAccess(NURL* endpoint, NString* clientId, NString* clientSecret) {
    cloudAccessEndpoint_ = NRef<NURL>(endpoint);
    clientId_ = NRef<NString>(clientId);
    clientSecret_ = NRef<NString>(clientSecret);
}

void QDGSConnection::setAgentCoreConnection(MQDGSAgentCore* agentCore) {
    if (agentCore_) {
        agentCore_->connectListeners().removeSelectorsForTarget(this);
        agentCore_->jwksUpdaterListeners().removeSelectorsForTarget(this);
    }
    agentCore_ = NRef<MQDGSAgentCore>(agentCore);
    if (!agentCore_) return;
    agentCore_->connectListeners().addMethod(this, &QDGSConnection::agentCoreDidConnect);
    agentCore_->jwksUpdaterListeners().addMethod(this, &QDGSConnection::jwksUpdaterDidFail);
}

void QDGSConnection::startCloudAccess() {
    NRef<QDGSCloudAccess> previous = std::move(cloudAccess_);
    if (previous) previous->cancel();
    cloudAccess_ =
        QDGSCloudAccess::initWithURL(cloudAccessEndpoint_.get(), clientId_.get(), clientSecret_.get());
    cloudAccess_->setRunLoop(runLoop_.get());
    if (trustedCertificatesFile_) cloudAccess_->setTrustedCertificatesFile(trustedCertificatesFile_.get());
    cloudAccess_->listeners().addMethod(this, &QDGSConnection::cloudAccessDidFinish);
    NRef<QDGSCloudAccess> request = cloudAccess_;
    request->start();
}

void QDGSConnection::cloudAccessDidFinish(int32_t status, NRef<NString> token) {
    NRef<QDGSConnection> keep(this);
    if (status < 0) {
        nlog(kQDGSConnectionCloudTag, this, kNLogLevelWarn, "Failed to obtain cloud access token");
        scheduleReconnect(kQDGSReconnectCloudAccessFailed);
        return;
    }
    cloudAccessToken_ = token;
    sendRegister(productId_.get(), productVersion_.get(), nullptr);
}

void QDGSConnection::connectAgentCore() {
    if (!cloudAccessToken_) {
        NRef<MQDGSAgentCore> agentCore = agentCore_;
        agentCore->connect();
        return;
    }
    nlog(kQDGSConnectionCloudTag, this, kNLogLevelInfo, "already have cloud access token");
    postAfterDelay(&deferredStartWithCloudAccessToken, 0);
}

void QDGSConnection::agentCoreDidConnect(MQDGSAgentCore* agentCore, int32_t status) {
    NRef<QDGSConnection> keep(this);
    if (status < 0) {
        nlog(kQDGSConnectionCloudTag, this, kNLogLevelWarn, "brevan connect FAIL %d", status);
        cloudAccessToken_ = nullptr;
        scheduleReconnect(kQDGSReconnectAgentCoreFailed);
        return;
    }
    nlog(kQDGSConnectionCloudTag, this, kNLogLevelInfo, "brevan connect OK");
    NRef<NString> text = agentCore ? agentCore->gatewayURLText() : nullptr;
    NRef<NURL> given = text ? NURL::URLWithString(text.get()) : nullptr;
    NRef<NURL> modified =
        given && primaryURL_
            ? NURL::URLWithComponents(given->scheme().get(), given->host().get(), given->port().get(),
                                      primaryURL_->path().get(), nullptr, nullptr, nullptr)
            : nullptr;
    if (!isAcceptableServerURL(modified.get())) {
        // The token would go to an address the session does not take from its own configuration.
        nlog(kQDGSConnectionCloudTag, this, kNLogLevelWarn, "bad GS url.");
        cloudAccessToken_ = nullptr;
        scheduleReconnect(kQDGSReconnectAgentCoreFailed);
        return;
    }
    sessionURL_ = modified;
    nlog(kQDGSConnectionCloudTag, this, kNLogLevelInfo, "modified URL is %N", sessionURL_.get());
    cloudAccessToken_ = agentCore->cloudAccessToken();
    postAfterDelay(&deferredStartWithCloudAccessToken, 0);
}

void QDGSConnection::jwksUpdaterDidFail(MQDGSAgentCore*, int32_t status) {
    if (status != NResultHTTPUnauthorized.code()) return;
    nlog(kQDGSConnectionCloudTag, this, kNLogLevelWarn, "Unauthorized response from JWKS updater");
    notifyUnauthorized();
}

void QDGSConnection::startWithCloudAccessToken() {
    reconnectDelay_ = kQDGSReconnectDelay;
    machineUID_ = NString::string();
    machineName_ = nullptr;
    sessionId_ = NString::stringWithUTF8String(kQDGSConnectionCloudOutdatedSession);
    aclToSend_ = nullptr;
    loginStatus_ = NNumber::numberWithInt(1);
    evaluateLoginStatus();
}
