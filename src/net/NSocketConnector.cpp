#include "net/NSocketConnector.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NCondition.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "net/NProxyInfo.h"
#include "net/NProxySettings.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketAddressResolver.h"
#include "net/NSocketEndpoint.h"
#include "net/NSocketFactory.h"
#include "net/NSocketStream.h"

namespace {

constexpr const char* kNSocketConnectorTag = "NSocketConnector";

}  // namespace

// One resolution the connector waits for. The resolver's handler holds it, so it outlives a connector
// that stopped waiting.
class NSocketLookupBox : public NObject {
public:
    static void finished(NSocketLookupBox* box, NRef<NSocketLookupBox>, NRef<NSocketAddressResolver>,
                         NRef<NString>, NRef<NArray> addresses) {
        NLockGuard guard(box->lock);
        box->done = true;
        box->addresses = addresses;
        box->changed.signal();
    }
    void cancel() {
        NLockGuard guard(lock);
        cancelled = true;
        changed.signal();
    }

    NRecursiveLock lock;
    NConditionEvent changed;
    bool done = false;
    bool cancelled = false;
    NRef<NArray> addresses;
};

NSocketConnector::NSocketConnector() {
    nlog(kNSocketConnectorTag, this, kNLogLevelDebug, "ctor.");
}

NSocketConnector::~NSocketConnector() {
    nlog(kNSocketConnectorTag, this, kNLogLevelDebug, "dtor.");
}

NRef<NSocketConnector> NSocketConnector::connector() {
    return NRef<NSocketConnector>::adoptNew(new NSocketConnector());
}

void* NSocketConnector::cast(const char* token) {
    N_CAST_AS(NSocketConnector)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MCancellable)
    return nullptr;
}

// ---- settings and results ----

void NSocketConnector::setProxy(NProxyInfo* proxy) {
    NLockGuard guard(lock_);
    proxy_ = NRef<NProxyInfo>(proxy);
}

void NSocketConnector::setProxiesLocalHosts(bool on) {
    NLockGuard guard(lock_);
    proxiesLocalHosts_ = on;
}

NRef<NProxyInfo> NSocketConnector::proxy() {
    NLockGuard guard(lock_);
    return proxy_;
}

void NSocketConnector::setProxyClient(NProxyClient* client) {
    NLockGuard guard(lock_);
    proxyClient_ = NRef<NProxyClient>(client);
}

NRef<NSocket> NSocketConnector::socket() {
    NLockGuard guard(lock_);
    return socket_;
}

NRef<NInputStream> NSocketConnector::inputStream() {
    NLockGuard guard(lock_);
    return input_;
}

NRef<NOutputStream> NSocketConnector::outputStream() {
    NLockGuard guard(lock_);
    return output_;
}

NRef<NString> NSocketConnector::host() {
    NLockGuard guard(lock_);
    return host_;
}

int32_t NSocketConnector::port() {
    NLockGuard guard(lock_);
    return port_;
}

NRef<NProxyInfo> NSocketConnector::usedProxy() {
    NLockGuard guard(lock_);
    return usedProxy_;
}

bool NSocketConnector::isLocalHost(NString* host) {
    return NProxySettings::isLocalHost(host);
}

// ---- cancelling ----

void NSocketConnector::cancel() {
    NRef<NSocketConnector> keep(this);
    NRef<NSocket> socket;
    NRef<NSocketAddressResolver> resolver;
    NRef<NSocketLookupBox> lookup;
    NRef<NProxyClient> tunnel;
    NPendingSelector<Completion> dropped;
    {
        NLockGuard guard(lock_);
        if (cancelled_) return;
        cancelled_ = true;
        socket = std::move(currentSocket_);
        resolver = std::move(currentResolver_);
        lookup = std::move(currentLookup_);
        tunnel = std::move(currentTunnel_);
        dropped = std::move(completion_);
    }
    nlog(kNSocketConnectorTag, this, kNLogLevelDebug, "cancelled.");
    // The socket being connected is of no use any more: closing it also ends a connect that had not
    // begun yet when the cancel came.
    if (socket) socket->close();
    if (resolver) resolver->cancel();
    if (lookup) lookup->cancel();
    if (tunnel) tunnel->cancelTunnel();
}

bool NSocketConnector::isCancelled() {
    NLockGuard guard(lock_);
    return cancelled_;
}

// ---- connecting ----

NResult NSocketConnector::connectToEndpoint(NObject* endpoint, double timeout, NSocketFactory* factory) {
    return connectBusy(endpoint, nullptr, timeout, factory);
}

NResult NSocketConnector::connectToAddresses(NArray* addresses, int32_t port, NString* host, double timeout,
                                             NSocketFactory* factory) {
    if (!addresses || addresses->count() == 0) return NResultInvalidArguments;
    NRef<NString> name(host);
    if (!name) {
        NSocketAddress* first = ncast<NSocketAddress>(addresses->objectAtIndexNoRetain(0));
        if (!first) return NResultInvalidArguments;
        name = first->stringValue();
    }
    return connectBusy(NHostEndpoint::endpointWithHost(name.get(), port).get(), addresses, timeout, factory);
}

NResult NSocketConnector::connectBusy(NObject* endpoint, NArray* knownAddresses, double timeout,
                                      NSocketFactory* factory) {
    {
        NLockGuard guard(lock_);
        if (cancelled_) return NResultCancelled;
        if (busy_) return NResultFail;
        busy_ = true;
    }
    NResult result = connectSteps(endpoint, knownAddresses, timeout, factory);
    NLockGuard guard(lock_);
    busy_ = false;
    return result;
}

bool NSocketConnector::isConnecting() {
    NLockGuard guard(lock_);
    return busy_;
}

NResult NSocketConnector::startWithResolver(NRunLoop* runLoop, NString* host, int32_t port,
                                            Completion* completion) {
    if (!runLoop || !host || !completion || port < 0 || port > 65535) return NResultInvalidArguments;
    {
        NLockGuard guard(lock_);
        if (cancelled_ || busy_) return NResultFail;
        busy_ = true;
        runLoop_ = NRef<NRunLoop>(runLoop);
        completion_ = NPendingSelector<Completion>(completion);
    }
    NRef<NVoidSelector> body = NSelectorWithTarget::initWithFunctionAndArguments(
        this, &NSocketConnector::runAsync, NRef<NString>(host->copyString()), port);
    NRef<NThread> thread = NThread::threadWithSelector(body.get(), "NSocketConnector", true);
    if (thread) thread->start();
    if (!thread || !thread->nativeHandle()) {
        nlog(kNSocketConnectorTag, this, kNLogLevelWarn, "no thread to connect on.");
        NPendingSelector<Completion> dropped;
        NLockGuard guard(lock_);
        busy_ = false;
        runLoop_ = nullptr;
        dropped = std::move(completion_);
        return NResultFail;
    }
    return NResultOK;
}

void NSocketConnector::runAsync(NSocketConnector* connector, NRef<NString> host, int32_t port) {
    NResult result = connector->connectSteps(NHostEndpoint::endpointWithHost(host.get(), port).get(), nullptr,
                                             kNSocketConnectorTimeout, nullptr);
    NPendingSelector<Completion> completion;
    NRef<NRunLoop> runLoop;
    {
        NLockGuard guard(connector->lock_);
        connector->busy_ = false;
        completion = std::move(connector->completion_);  // none once cancelled
        runLoop = std::move(connector->runLoop_);
    }
    if (completion && runLoop)
        runLoop->performSelector(
            completion->bindArguments(NRef<NSocketConnector>(connector), int32_t(result)).get(), false);
}

NRef<NProxyInfo> NSocketConnector::proxyForHost(NString* host, int32_t port) {
    NRef<NProxyInfo> via;
    bool always = false;
    {
        NLockGuard guard(lock_);
        always = proxiesLocalHosts_;
        via = proxy_;
    }
    if (!via || always) return via;
    if (isLocalHost(host)) return nullptr;
    // The process-wide settings' exclusions reach their hosts directly too.
    NRef<NProxySettings> settings = NProxySettings::currentSettings();
    if (settings && settings->bypassesHost(host, port)) return nullptr;
    return via;
}

NResult NSocketConnector::connectSteps(NObject* endpoint, NArray* knownAddresses, double timeout,
                                       NSocketFactory* factory) {
    // What to reach.
    NRef<NString> host;
    int32_t port = -1;
    NRef<NArray> known(knownAddresses);
    if (NHostEndpoint* named = ncast<NHostEndpoint>(endpoint)) {
        host = named->host();
        port = named->port();
    } else if (NSocketEndpoint* numeric = ncast<NSocketEndpoint>(endpoint)) {
        known = NArray::arrayWithObject(numeric->address().get());
        host = numeric->address()->stringValue();
        port = numeric->port();
    }
    if (!host || port < 0 || port > 65535) return NResultInvalidArguments;

    NRef<NProxyInfo> via = proxyForHost(host.get(), port);
    // Cancelling the thread that connects cancels the connect.
    NThread* thread = NThread::currentThreadNoRetain();
    if (thread) {
        thread->addCancellable(this);
        if (thread->isCancelled()) cancel();
    }

    NRef<NArray> addresses;
    NRef<NSocket> socket;
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
    NResult result = NResultOK;
    if (via) {
        nlog(kNSocketConnectorTag, this, kNLogLevelDebug, "connecting to [%N]:[%d] through [%N].", host.get(),
             port, via.get());
        result = resolve(via->host().get(), timeout, &addresses);
        if (result == NResultOK)
            result = connectAddresses(addresses.get(), via->port(), timeout, factory, &socket);
        if (result == NResultOK)
            result = openTunnel(socket.get(), via.get(), host.get(), port, timeout, &input, &output);
    } else {
        nlog(kNSocketConnectorTag, this, kNLogLevelDebug, "connecting to [%N]:[%d].", host.get(), port);
        if (known)
            addresses = known;
        else
            result = resolve(host.get(), timeout, &addresses);
        if (result == NResultOK) result = connectAddresses(addresses.get(), port, timeout, factory, &socket);
        if (result == NResultOK) {
            input = NRef<NInputStream>(NSocketInputStream::streamWithSocket(socket.get()));
            output = NRef<NOutputStream>(NSocketOutputStream::streamWithSocket(socket.get()));
        }
    }
    if (thread) thread->removeCancellable(this);

    {
        NLockGuard guard(lock_);
        if (result == NResultOK && cancelled_) result = NResultCancelled;
        if (result == NResultOK) {
            socket_ = socket;
            input_ = input;
            output_ = output;
            host_ = host;
            port_ = port;
            usedProxy_ = via;
        }
    }
    if (result == NResultOK) {
        nlog(kNSocketConnectorTag, this, kNLogLevelDebug, "connected to [%N]:[%d].", host.get(), port);
    } else {
        if (socket) socket->close();
        nlog(kNSocketConnectorTag, this, kNLogLevelInfo, "connecting to [%N]:[%d] failed with [%d].",
             host.get(), port, result.code());
    }
    return result;
}

NResult NSocketConnector::resolve(NString* host, double timeout, NRef<NArray>* addresses) {
    // A numeric host is its own address.
    NRef<NMutableString> trimmed = host->stringByTrimmingWhitespace();
    if (NRef<NSocketAddress> numeric = NSocketAddressPosix::addressWithString(trimmed.get())) {
        *addresses = NArray::arrayWithObject(numeric.get());
        return NResultOK;
    }
    NRef<NSocketLookupBox> lookup = nnew<NSocketLookupBox>();
    NRef<NSocketAddressResolver> resolver = NSocketAddressResolver::create();
    resolver->addHandler((NSelectorBase::selectorWithFunction(lookup.get(), &NSocketLookupBox::finished)
                              ->bindArguments(NRef<NSocketLookupBox>(lookup)))
                             .get());
    {
        NLockGuard guard(lock_);
        if (cancelled_) return NResultCancelled;
        currentResolver_ = resolver;
        currentLookup_ = lookup;
    }
    NResult result = resolver->resolve(host);
    if (result == NResultOK) {
        const int64_t start = NClock::monotonicMicroseconds();
        NLockGuard guard(lookup->lock);
        while (!lookup->done && !lookup->cancelled) {
            double left = timeout - double(NClock::monotonicMicroseconds() - start) / 1.0e6;
            if (timeout > 0 && left <= 0) {
                result = NResultTimeout;
                break;
            }
            // The loop looks at the state and the deadline itself.
            (void)lookup->changed.waitWithTimeout(lookup->lock, timeout > 0 ? left : -1.0);
        }
        if (lookup->cancelled) result = NResultCancelled;
        if (result == NResultOK) *addresses = lookup->addresses;
    }
    {
        NLockGuard guard(lock_);
        currentResolver_ = nullptr;
        currentLookup_ = nullptr;
    }
    if (result != NResultOK) {
        resolver->cancel();
        if (result == NResultTimeout)
            nlog(kNSocketConnectorTag, this, kNLogLevelInfo, "resolving [%N] took too long.", host);
        return result;
    }
    if (!*addresses || (*addresses)->count() == 0) {
        nlog(kNSocketConnectorTag, this, kNLogLevelInfo, "no address for [%N].", host);
        return NResultRFBAddressResolveError;
    }
    return NResultOK;
}

NResult NSocketConnector::connectAddresses(NArray* addresses, int32_t port, double timeout,
                                           NSocketFactory* factory, NRef<NSocket>* connected) {
    NResult last = NResultRFBAddressResolveError;
    const uint64_t count = addresses ? addresses->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NSocketAddress* address = ncast<NSocketAddress>(addresses->objectAtIndexNoRetain(i));
        if (!address) continue;
        NRef<NSocketEndpoint> endpoint = NSocketEndpoint::endpointWithAddress(address, port);
        NRef<NSocket> socket =
            factory ? factory->createSocket(address->family()) : NSocket::tcpSocket(address->family());
        if (!socket) {
            nlog(kNSocketConnectorTag, this, kNLogLevelWarn, "no socket for [%N].", endpoint.get());
            last = NResultFail;
            continue;
        }
        {
            NLockGuard guard(lock_);
            if (cancelled_) {
                guard.unlock();
                socket->close();
                return NResultCancelled;
            }
            currentSocket_ = socket;
        }
        NResult result = socket->connect(endpoint.get(), timeout);
        bool cancelled;
        {
            NLockGuard guard(lock_);
            currentSocket_ = nullptr;
            cancelled = cancelled_;
        }
        if (cancelled) {
            socket->close();
            return NResultCancelled;
        }
        if (result == NResultOK) {
            *connected = socket;
            return NResultOK;
        }
        nlog(kNSocketConnectorTag, this, kNLogLevelDebug, "connect to [%N] failed with [%d].", endpoint.get(),
             result.code());
        socket->close();
        last = result;
    }
    return last;
}

NResult NSocketConnector::openTunnel(NSocket* socket, NProxyInfo* proxy, NString* host, int32_t port,
                                     double timeout, NRef<NInputStream>* input, NRef<NOutputStream>* output) {
    NRef<NProxyClient> client;
    {
        NLockGuard guard(lock_);
        client = proxyClient_;
    }
    if (client) {
        if (!client->handlesProxy(proxy)) client = nullptr;
    } else {
        NRef<NClassFactory> factory = NClassFactory::shared();
        const int32_t count = factory->implementationCount(NProxyClient::kClass);
        for (int32_t i = 0; i < count && !client; ++i) {
            NRef<NProxyClient> candidate = factory->createObjectAs<NProxyClient>(NProxyClient::kClass, i);
            if (candidate && candidate->handlesProxy(proxy)) client = candidate;
        }
    }
    if (!client) {
        nlog(kNSocketConnectorTag, this, kNLogLevelWarn, "no proxy client for [%N].", proxy);
        return NResultNotImplemented;
    }
    {
        NLockGuard guard(lock_);
        if (cancelled_) return NResultCancelled;
        currentTunnel_ = client;
    }
    NResult result = client->openTunnel(socket, proxy, host, port, timeout, input, output);
    {
        NLockGuard guard(lock_);
        currentTunnel_ = nullptr;
    }
    if (result == NResultOK && (!*input || !*output)) {
        nlog(kNSocketConnectorTag, this, kNLogLevelWarn, "proxy client gave no streams.");
        result = NResultFail;
    }
    if (result != NResultOK)
        nlog(kNSocketConnectorTag, this, kNLogLevelInfo, "tunnel through [%N] failed with [%d].", proxy,
             result.code());
    return result;
}
