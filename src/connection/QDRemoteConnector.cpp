#include "connection/QDRemoteConnector.h"

#include "connection/NARPQuery.h"
#include "connection/QDConnectionOptions.h"
#include "connection/QDConnectorInterfaces.h"
#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/NStream.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "net/NProxyInfo.h"
#include "net/NProxySettings.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketConnector.h"
#include "net/NSocketEndpoint.h"
#include "net/NWakeOnLAN.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/SSHServerSettings.h"

namespace {

constexpr const char* kQDRemoteConnectorTag = "RemoteConnector";

NRef<NString> settingString(RFBServerSettings* settings, NString* key) {
    if (!settings) return nullptr;
    NRef<NObject> value = settings->objectForKey(key);
    return NRef<NString>(ncast<NString>(value.get()));
}

bool settingBool(RFBServerSettings* settings, NString* key) {
    if (!settings) return false;
    NRef<NObject> value = settings->objectForKey(key);
    NNumber* number = ncast<NNumber>(value.get());
    return number && number->boolValue();
}

int32_t settingInt(RFBServerSettings* settings, NString* key) {
    NRef<NObject> value = settings ? settings->objectForKey(key) : nullptr;
    NNumber* number = ncast<NNumber>(value.get());
    return number ? number->intValue() : 0;
}

bool isBlank(NString* text) {
    return !text || text->stringByTrimmingWhitespace()->length() == 0;
}

bool equalTexts(NString* a, NString* b) {
    return a && b && a->isEqual(b);
}

// "aa:bb:cc:dd:ee:ff" (or with '-') as its six bytes; null when it is not such a text.
NRef<NData> macBytes(NString* text) {
    if (!text) return nullptr;
    std::string mac = text->UTF8String();
    for (char& c : mac) {
        if (c == '-') c = ':';
    }
    NRef<NData> bytes;
    const std::string table = std::string("header\n0.0.0.0 0x1 0x2 ") + mac + "\n";
    if (NARPQuery::macInTable(table, "0.0.0.0", &bytes).failed()) return nullptr;
    return bytes;
}

NRef<NString> macText(NData* mac) {
    const uint8_t* b = static_cast<const uint8_t*>(mac->bytes());
    return NString::stringWithCFormat("%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
}

}  // namespace

// The target of the gateway connector's callback records: it does not keep the connector, which
// detaches it when it is cancelled or goes, so a late callback reaches nobody.
class QDRemoteConnectorGatewayRelay : public NObject {
    N_OBJECT(QDRemoteConnectorGatewayRelay)
public:
    explicit QDRemoteConnectorGatewayRelay(QDRemoteConnector* connector) : connector_(connector) {}
    void* cast(const char* token) override {
        N_CAST_AS(QDRemoteConnectorGatewayRelay)
        return NObject::cast(token);
    }
    void detach() {
        std::lock_guard<std::mutex> hold(mutex_);
        connector_ = nullptr;
    }
    static void didConnect(QDRemoteConnectorGatewayRelay* relay, NRef<NInputStream> input,
                           NRef<NOutputStream> output) {
        std::lock_guard<std::mutex> hold(relay->mutex_);
        if (relay->connector_) relay->connector_->gatewayDidConnect(input.get(), output.get());
    }
    static void didFail(QDRemoteConnectorGatewayRelay* relay, int32_t code) {
        std::lock_guard<std::mutex> hold(relay->mutex_);
        if (relay->connector_) relay->connector_->gatewayDidFail(code);
    }

protected:
    ~QDRemoteConnectorGatewayRelay() override = default;

private:
    std::mutex mutex_;
    QDRemoteConnector* connector_;
};

NRef<QDRemoteConnector> QDRemoteConnector::create(RFBServerSettings* settings, SSHServerSettings* tunnel,
                                                  NDictionary* hostMap, uint32_t options,
                                                  NClassFactory* factory) {
    NRef<QDRemoteConnector> connector = NRef<QDRemoteConnector>::adoptNew(new QDRemoteConnector());
    connector->options_ = options;
    connector->settings_ = NRef<RFBServerSettings>(settings);
    connector->tunnel_ = NRef<SSHServerSettings>(tunnel);
    connector->hostMap_ = NRef<NDictionary>(hostMap);
    NRef<NClassFactory> classes = factory ? NRef<NClassFactory>(factory) : NClassFactory::shared();
    NRef<NString> type = settingString(settings, kRFBKeyConnectionType);
    if (tunnel || equalTexts(type.get(), kQDConnectionTypeSSH)) {
        NRef<NObject> made = classes->createObject(QDConnectorSSH::kClass);
        connector->ssh_ = NRef<QDConnectorSSH>(ncast<QDConnectorSSH>(made.get()));
    }
    if (settings && settings->agentUseCloud()) {
        NRef<NObject> made = classes->createObject(QDConnectorGS::kClass);
        connector->gateway_ = NRef<QDConnectorGS>(ncast<QDConnectorGS>(made.get()));
    }
    if (connector->gateway_) {
        connector->relay_ = nnew<QDRemoteConnectorGatewayRelay>(connector.get());
        connector->gateway_->connectedCallbacks().addFunction(connector->relay_.get(),
                                                              &QDRemoteConnectorGatewayRelay::didConnect);
        connector->gateway_->failedCallbacks().addFunction(connector->relay_.get(),
                                                           &QDRemoteConnectorGatewayRelay::didFail);
    }
    return connector;
}

QDRemoteConnector::~QDRemoteConnector() {
    cancel();
}

void* QDRemoteConnector::cast(const char* token) {
    N_CAST_AS(QDRemoteConnector)
    return NObject::cast(token);
}

void QDRemoteConnector::hostAndPort(NRef<NString>* host, int32_t* port) {
    NLockGuard guard(lock_);
    NRef<NString> type = settingString(settings_.get(), kRFBKeyConnectionType);
    if (tunnel_) {
        *host = tunnel_->sshTunnelHost();
        if (isBlank(host->get())) *host = settingString(settings_.get(), kRFBKeyAddress);
        *port = tunnel_->tunnelPortValue();
    } else if (equalTexts(type.get(), kQDConnectionTypeRDP) &&
               settingBool(settings_.get(), NSTR("rdp.tsgEnabled"))) {
        *host = settingString(settings_.get(), NSTR("rdp.tsgHost"));
        *port = settingInt(settings_.get(), NSTR("rdp.tsgPort"));
    } else {
        *host = settingString(settings_.get(), kRFBKeyAddress);
        *port = settings_ ? static_cast<int32_t>(settings_->port()) : 0;
    }
    if (hostMap_ && *host) {
        nlog(kQDRemoteConnectorTag, this, kNLogLevelDebug, "hosts %N, resolving %N", hostMap_.get(),
             host->get());
        NRef<NObject> entry = hostMap_->objectForKey(host->get());
        NArray* addresses = ncast<NArray>(entry.get());
        if (addresses && addresses->count() > 0) {
            NRef<NObject> first = addresses->objectAtIndex(0);
            if (NString* mapped = ncast<NString>(first.get())) *host = NRef<NString>(mapped);
        }
    }
}

NResult QDRemoteConnector::wakeOnLAN() {
    NRef<NString> macAddress = settingString(settings_.get(), kRFBKeyMacAddress);
    NRef<NData> mac = macBytes(macAddress.get());
    if (!mac) {
        if (macAddress)
            nlog(kQDRemoteConnectorTag, this, kNLogLevelDebug, "WoL ether %N is no MAC address",
                 macAddress.get());
        nlog(kQDRemoteConnectorTag, this, kNLogLevelDebug, "WoL disabled - don't have mac address");
        return NResultFail;
    }
    nlog(kQDRemoteConnectorTag, this, kNLogLevelDebug, "WoL ether %N", macAddress.get());
    NRef<NWakeOnLAN> sender = wakeOnLAN_ ? wakeOnLAN_ : NWakeOnLAN::create();
    const NResult result = sender->send(mac.get(), nullptr);
    nlog(kQDRemoteConnectorTag, this, kNLogLevelDebug, "WoL res %d", result.code());
    return result;
}

void QDRemoteConnector::learnMacAddress(NSocket* socket) {
    NRef<NSocketAddress> peer = socket->peerAddress();
    if (!peer || !settings_) return;
    NRef<NARPQuery> query = arp_ ? arp_ : NARPQuery::create();
    NRef<NData> mac;
    if (query->query(peer.get(), &mac).failed()) return;
    (void)settings_->setObjectForKey(macText(mac.get()).get(), kRFBKeyMacAddress);  // a hint for next time
}

NResult QDRemoteConnector::checkConnectedSocket(NSocket* socket) {
    NRef<NSocketEndpoint> local = socket->localEndpoint();
    NRef<NSocketEndpoint> peer = socket->remoteEndpoint();
    if (!local || !peer) {
        nlog(kQDRemoteConnectorTag, this, kNLogLevelDebug, "[socketName] error");
        return NResultRFBConnectionError;
    }
    nlog(kQDRemoteConnectorTag, this, kNLogLevelDebug, "connected, self %N, peer %N", local.get(),
         peer.get());
    NRef<NString> agentKind = settings_ ? settings_->agentUseAgentKind() : nullptr;
    NRef<NSocketAddress> localAddress = local->address();
    NRef<NSocketAddress> peerAddress = peer->address();
    const bool sameHost =
        nisEqualObjects(localAddress.get(), peerAddress.get()) || (peerAddress && peerAddress->isLoopback());
    if (equalTexts(agentKind.get(), kRFBAgentUseAgentNone) && sameHost &&
        peer->port() == kQDRemoteConnectorScreenSharingPort) {
        nlog(kQDRemoteConnectorTag, this, kNLogLevelDebug,
             "refusing to connect to this computer's own screen");
        return NResultRFBControllingOwnScreen;
    }
    return NResultOK;
}

NResult QDRemoteConnector::openSocket(NLockGuard& guard, bool useProxy, NSocketFactory* factory) {
    if (cancelled_) return NResultCancelled;
    NRef<NSocketConnector> socketConnector = NSocketConnector::connector();
    socketConnector_ = socketConnector;
    if (useProxy) {
        NRef<NProxySettings> proxies = NProxySettings::currentSettings();
        NRef<NProxyInfo> proxy = proxies ? proxies->proxyForScheme(NSTR("tcp")) : nullptr;
        if (proxy) socketConnector->setProxy(proxy.get());
    }
    NRef<NString> host;
    int32_t port = 0;
    hostAndPort(&host, &port);
    if (!host) {
        nlog(kQDRemoteConnectorTag, this, kNLogLevelDebug, "no host to connect to");
        return NResultInvalidArguments;
    }
    if (wakeOnLAN().failed()) nlog(kQDRemoteConnectorTag, this, kNLogLevelDebug, "Failed to WoL");
    endpoint_ = NHostEndpoint::endpointWithHost(host.get(), port);
    NRef<NHostEndpoint> endpoint = endpoint_;
    guard.unlock();
    const NResult connected =
        socketConnector->connectToEndpoint(endpoint.get(), kQDRemoteConnectorTimeout, factory);
    guard.relock();
    if (connected.failed()) return connected;
    if (cancelled_) return NResultCancelled;
    NRef<NSocket> socket = socketConnector->socket();
    if (!socket) return NResultRFBConnectionError;
    learnMacAddress(socket.get());
    return checkConnectedSocket(socket.get());
}

NResult QDRemoteConnector::continueThroughTunnel(NLockGuard& guard, NSocket* socket, bool quiet) {
    NRef<QDConnectorSSH> ssh = ssh_;
    if (!ssh) {
        nlog(kQDRemoteConnectorTag, this, kNLogLevelDebug, "no SSH connector: tunnels are not available");
        return NResultNotImplemented;
    }
    NRef<RFBServerSettings> settings = settings_;
    NRef<SSHServerSettings> tunnel = tunnel_;
    guard.unlock();
    NResult result = ssh->connect(settings.get(), tunnel.get(), socket, true, quiet);
    guard.relock();
    if (result.failed()) return result;
    if (cancelled_) return NResultCancelled;
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
    guard.unlock();
    result = ssh->directTCPIP(&input, &output);
    guard.relock();
    if (result.isOK()) {
        input_ = input;
        output_ = output;
    }
    return result;
}

NResult QDRemoteConnector::connectTCP(bool quiet) {
    NLockGuard guard(lock_);
    NResult result = openSocket(guard, !tunnel_, nullptr);
    if (result.failed()) return result;
    NRef<NSocket> socket = socketConnector_->socket();
    if (tunnel_) return continueThroughTunnel(guard, socket.get(), quiet);
    input_ = socketConnector_->inputStream();
    output_ = socketConnector_->outputStream();
    return NResultOK;
}

NResult QDRemoteConnector::connectFirstHop(NRef<NSocket>* socket) {
    NLockGuard guard(lock_);
    const NResult result = openSocket(guard, false, nullptr);
    if (result.failed()) return result;
    if (socket) *socket = socketConnector_->socket();
    return NResultOK;
}

NResult QDRemoteConnector::connectDirect(NSocketFactory* factory) {
    NLockGuard guard(lock_);
    const NResult result = openSocket(guard, false, factory);
    if (result.failed()) return result;
    input_ = socketConnector_->inputStream();
    output_ = socketConnector_->outputStream();
    return NResultOK;
}

NResult QDRemoteConnector::startGateway() {
    NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared();
    if (policy && !policy->cloudAllowed()) return NResultCloudConnectionsDisabled;
    if (!gateway_) {
        nlog(kQDRemoteConnectorTag, this, kNLogLevelDebug,
             "no gateway connector: cloud connections are not available");
        return NResultNotImplemented;
    }
    NRef<NString> type = settingString(settings_.get(), kRFBKeyConnectionType);
    const bool fileTransferOnly =
        equalTexts(type.get(), kQDConnectionTypeQDP) && (options_ & kQDConnectionOptionFileTransferOnly) != 0;
    return gateway_->start(settingString(settings_.get(), kRFBKeyAgentMachineUID).get(),
                           settingString(settings_.get(), kRFBKeyCloudGSURL).get(),
                           settingString(settings_.get(), kRFBKeyCloudConnectToken).get(), fileTransferOnly,
                           (options_ & kQDConnectionOptionNoPeerLocalTCP) == 0,
                           (options_ & kQDConnectionOptionNoPeerUDP) == 0);
}

NResult QDRemoteConnector::connectThroughGateway() {
    NLockGuard guard(lock_);
    {
        std::lock_guard<std::mutex> hold(gatewayMutex_);
        gatewayStatus_ = NResultFail.code();
    }
    if (cancelled_) return NResultCancelled;
    NResult started = startGateway();
    if (started.failed()) return started;
    if (!waiting_) {
        waiting_ = true;
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(gatewayMutex_);
                if (gatewayStatus_ != NResultFail.code() || cancelled_) break;
            }
            (void)wake_.waitWithTimeout(lock_, -1.0);  // woken by an answer or by cancel
        }
        waiting_ = false;
    }
    if (cancelled_) return NResultCancelled;
    std::lock_guard<std::mutex> hold(gatewayMutex_);
    if (gatewayStatus_ == NResultOK.code()) {
        input_ = gatewayInput_;
        output_ = gatewayOutput_;
        dataPath_ = gateway_->hyperConnection();
    }
    return NResult(gatewayStatus_);
}

void QDRemoteConnector::gatewayDidConnect(NInputStream* input, NOutputStream* output) {
    {
        std::lock_guard<std::mutex> hold(gatewayMutex_);
        gatewayStatus_ = NResultOK.code();
        gatewayInput_ = NRef<NInputStream>(input);
        gatewayOutput_ = NRef<NOutputStream>(output);
    }
    wake_.signal();
}

void QDRemoteConnector::gatewayDidFail(int32_t code) {
    {
        std::lock_guard<std::mutex> hold(gatewayMutex_);
        // a failure must never read as the "still waiting" mark or as success
        gatewayStatus_ = code < 0 && code != NResultFail.code() ? code : NResultRFBConnectionError.code();
    }
    wake_.signal();
}

void QDRemoteConnector::cancel() {
    NLockGuard guard(lock_);
    if (!cancelled_) {
        nlog(kQDRemoteConnectorTag, this, kNLogLevelDebug, "cancelling...");
        cancelled_ = true;
        if (relay_) relay_->detach();
        if (ssh_) ssh_->removeAllObservers();
        if (gateway_) gateway_->removeAllObservers();
        if (socketConnector_) socketConnector_->cancel();
        if (gateway_) gateway_->cancel();
        if (ssh_) ssh_->cancel();
        nlog(kQDRemoteConnectorTag, this, kNLogLevelDebug, "cancelled");
    }
    wake_.signal();
}

bool QDRemoteConnector::isCancelled() {
    NLockGuard guard(lock_);
    return cancelled_;
}

NRef<QDConnectorSSH> QDRemoteConnector::sshConnector() {
    NLockGuard guard(lock_);
    return ssh_;
}

NRef<QDConnectorGS> QDRemoteConnector::gatewayConnector() {
    NLockGuard guard(lock_);
    return gateway_;
}

NRef<NDictionary> QDRemoteConnector::transportDescription() {
    NLockGuard guard(lock_);
    MQDHyperConnectionInfo* info = ncast<MQDHyperConnectionInfo>(dataPath_.get());
    return info ? info->connectionInfo() : nullptr;
}

NRef<NInputStream> QDRemoteConnector::inputStream() {
    NLockGuard guard(lock_);
    return input_;
}

NRef<NOutputStream> QDRemoteConnector::outputStream() {
    NLockGuard guard(lock_);
    return output_;
}

NRef<NObject> QDRemoteConnector::dataPath() {
    NLockGuard guard(lock_);
    return dataPath_;
}

NRef<NSocketConnector> QDRemoteConnector::socketConnector() {
    NLockGuard guard(lock_);
    return socketConnector_;
}

NRef<NHostEndpoint> QDRemoteConnector::endpoint() {
    NLockGuard guard(lock_);
    return endpoint_;
}

NRef<RFBServerSettings> QDRemoteConnector::settings() {
    NLockGuard guard(lock_);
    return settings_;
}

void QDRemoteConnector::setWakeOnLAN(NWakeOnLAN* wakeOnLAN) {
    NLockGuard guard(lock_);
    wakeOnLAN_ = NRef<NWakeOnLAN>(wakeOnLAN);
}

void QDRemoteConnector::setARPQuery(NARPQuery* query) {
    NLockGuard guard(lock_);
    arp_ = NRef<NARPQuery>(query);
}
