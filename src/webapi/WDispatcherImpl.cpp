#include "webapi/WDispatcherImpl.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/QDDispatcher.h"
#include "app/QDServerActions.h"
#include "foundation/core/NLog.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "security/NDeviceInfo.h"
#include "servers/QDServerList.h"

namespace {

constexpr char kWDispatcherImplTag[] = "HTTPDispatcher";
// The timer for the next password turn waits at least this (seconds), so rounding never makes it spin.
constexpr double kWDispatcherShortestTurnWait = 0.01;

// The companion endpoint of a listening address: [::1] for 127.0.0.1, [::] for 0.0.0.0, none
// otherwise (also none for an IPv6 address).
NRef<NSocketEndpoint> companionEndpoint(NSocketEndpoint* endpoint) {
    NSocketAddress* address = endpoint->addressNoRetain();
    if (address->family() != kNSocketAddressFamilyIPv4) return nullptr;
    if (address->isLoopback())
        return NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv6Loopback().get(), endpoint->port());
    if (address->isAny())
        return NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv6Any().get(), endpoint->port());
    return nullptr;
}

// Puts the socket into the listening state and, on success, into the list.
void listenOn(WDispatcherImpl* self, NSocket* socket, NSocketEndpoint* endpoint, NMutableArray* sockets) {
    if (socket->listen(kWDispatcherBacklog).failed()) {
        nlog(kWDispatcherImplTag, self, kNLogLevelDebug, "Failed to listen at %N", endpoint);
        socket->close();
        return;
    }
    sockets->addObject(socket);
    NRef<NString> address = endpoint->address()->stringValue();
    nlog(kWDispatcherImplTag, self, kNLogLevelDebug, "web api listening at %N:%d", address.get(),
         endpoint->port());
}

}  // namespace

NObject* WDispatcherImpl::create() {
    return new WDispatcherImpl();
}

void* WDispatcherImpl::cast(const char* token) {
    N_CAST_AS(WDispatcherImpl)
    return WDispatcher::cast(token);
}

WDispatcherImpl::WDispatcherImpl() : actionNames_(NMutableDictionary::dictionary()) {
    const char* const names[][2] = {{"observe", "observe"}, {"control", "control"},
                                    {"curtain", "curtain"}, {"multiView", "multiview"},
                                    {"chat", "chat"},       {"fileTransfer", "ft"}};
    for (const auto& pair : names)
        actionNames_->setObjectForKey(NString::stringWithUTF8String(pair[1]).get(),
                                      NString::stringWithUTF8String(pair[0]).get());
}

WDispatcherImpl::~WDispatcherImpl() {
    stop();
}

void WDispatcherImpl::initWithOwner(QDDispatcher* owner) {
    WDispatcher::initWithOwner(owner);
    NRef<QDServerList> list = owner ? owner->sharedServerList() : nullptr;
    NLockGuard guard(lock_);
    serverList_ = list ? list : QDServerList::shared();
    if (NRef<NDeviceInfo> device = NDeviceInfo::sharedInfo()) machineName_ = device->computerName();
}

NRef<QDServerList> WDispatcherImpl::serverList() {
    NLockGuard guard(lock_);
    return serverList_;
}

void WDispatcherImpl::setServerList(QDServerList* list) {
    NLockGuard guard(lock_);
    serverList_ = NRef<QDServerList>(list);
}

NRef<NRunLoop> WDispatcherImpl::servingLoop() {
    NLockGuard guard(lock_);
    return runLoop_;
}

NRef<NArray> WDispatcherImpl::listeningEndpoints() {
    NLockGuard guard(lock_);
    return listeningEndpoints_ ? listeningEndpoints_ : NArray::array();
}

NRef<NString> WDispatcherImpl::actionTypeForName(NString* name) {
    if (!name) return nullptr;
    NLockGuard guard(lock_);
    auto keys = actionNames_->allKeys();
    NFOREACH(NString, type, keys.get()) {
        if (nisEqualObjects(actionNames_->objectForKeyNoRetain(type.get()), name)) return type;
    }
    return nullptr;
}

NResult WDispatcherImpl::start() {
    NRef<NSocketEndpoint> where = endpoint();
    {
        NLockGuard guard(lock_);
        if (thread_) return NResultOK;  // already serving
    }
    NRef<NMutableArray> sockets = NMutableArray::array();
    NRef<NSocket> main = where ? NSocket::tcpSocketBoundToEndpoint(where.get(), true) : nullptr;
    if (!main) {
        nlog(kWDispatcherImplTag, this, kNLogLevelDebug, "failed to listen, reporing error");
        reportFailure(NResultFail);
        return NResultFail;
    }
    listenOn(this, main.get(), where.get(), sockets.get());
    // The companion takes the port the main socket got (the same as configured, unless that was 0).
    NRef<NSocketEndpoint> bound = main->localEndpoint();
    if (NRef<NSocketEndpoint> companion = companionEndpoint(bound ? bound.get() : where.get())) {
        // A companion that cannot be bound (no IPv6 on this machine) is left out.
        if (NRef<NSocket> second = NSocket::tcpSocketBoundToEndpoint(companion.get(), false))
            listenOn(this, second.get(), companion.get(), sockets.get());
    } else if (where->family() == kNSocketAddressFamilyIPv4) {
        nlog(kWDispatcherImplTag, this, kNLogLevelDebug, "not listening on v6");
    }
    if (sockets->count() == 0) {
        reportFailure(NResultFail);
        return NResultFail;
    }
    NRef<NMutableArray> endpoints = NMutableArray::array();
    NFOREACH(NSocket, socket, sockets.get()) {
        if (NRef<NSocketEndpoint> local = socket->localEndpoint()) endpoints->addObject(local.get());
    }
    NRef<NHTTPAsyncServer> server = nnew<NHTTPAsyncServer>(sockets.get());
    server->requestHandlers().addMethod(this, &WDispatcherImpl::requestReceived);
    server->failureHandlers().addMethod(this, &WDispatcherImpl::serverDidFail);
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<NThread> thread = NThread::threadWithSelector(
        NSelectorBase::selectorWithFunction(this, &WDispatcherImpl::serve).get(), "WDispatcher", false);
    if (!loop || !thread) {
        server->stop();
        NFOREACH(NSocket, socket, sockets.get()) socket->close();
        reportFailure(NResultFail);
        return NResultFail;
    }
    server->startWithSockets(loop.get());
    {
        NLockGuard guard(lock_);
        httpServer_ = server;
        runLoop_ = loop;
        thread_ = thread;
        listeningEndpoints_ = NRef<NArray>(endpoints.get());
    }
    thread->start();
    return NResultOK;
}

void WDispatcherImpl::serve(WDispatcherImpl* self) {
    NRef<NRunLoop> loop = self->servingLoop();
    if (loop) (void)loop->run();  // until `stop`
}

void WDispatcherImpl::stop() {
    NRef<NThread> thread;
    NRef<NRunLoop> loop;
    NRef<NHTTPAsyncServer> server;
    {
        NLockGuard guard(lock_);
        if (!thread_) {
            if (runLoop_) runLoop_->stop();
            return;
        }
        thread = thread_;
        loop = runLoop_;
        server = httpServer_;
        // Requests waiting for a password check go unanswered with their connections.
        budget_.clearWaiting();
        waiting_.clear();
        thread_ = nullptr;
        runLoop_ = nullptr;
        httpServer_ = nullptr;
        listeningEndpoints_ = nullptr;
    }
    loop->stop();
    if (NThread::currentThreadNoRetain() != thread.get()) {
        thread->join();
    } else {
        nlog(kWDispatcherImplTag, this, kNLogLevelDebug, "stopped from its own thread, not waiting.");
    }
    server->stop();
}

// ---- one request: listening thread, GUI thread, listening thread ----

void WDispatcherImpl::requestReceived(NRef<NHTTPAsyncServer> server,
                                      NRef<NHTTPAsyncServerConnection> connection,
                                      NRef<NHTTPRequest> request) {
    NRunLoop::performOnMainThread(NSelectorWithTarget::initWithFunctionAndArguments(
                                      this, &WDispatcherImpl::processRequest, server, connection, request)
                                      .get(),
                                  false);
}

void WDispatcherImpl::processRequest(WDispatcherImpl* self, NRef<NHTTPAsyncServer> server,
                                     NRef<NHTTPAsyncServerConnection> connection,
                                     NRef<NHTTPRequest> request) {
    Reply reply = self->handleRequest(request.get(), connection.get());
    if (reply.waitsForTurn)
        self->waitForTurn(server.get(), connection.get(), request.get());
    else
        self->answer(server.get(), connection.get(), reply);
}

void WDispatcherImpl::answer(NHTTPAsyncServer* server, NHTTPAsyncServerConnection* connection,
                             const Reply& reply) {
    NRef<NRunLoop> loop;
    {
        NLockGuard guard(lock_);
        // A request of a server that has been stopped since (a restart) is not answered.
        if (httpServer_.get() == server) loop = runLoop_;
    }
    if (loop && reply.response) {
        loop->performSelector(
            NSelectorWithTarget::initWithFunctionAndArguments(
                this, &WDispatcherImpl::sendResponse, reply.response,
                NRef<NHTTPAsyncServerConnection>(connection), NRef<NHTTPAsyncServer>(server))
                .get(),
            false);
    } else {
        nlog(kWDispatcherImplTag, this, kNLogLevelDebug, "stopped: answer dropped.");
    }
    // The answer is on its way; now the action (which may open windows and run nested event loops).
    if (reply.after) reply.after();
}

// ---- password checks in turn ----

void WDispatcherImpl::waitForTurn(NHTTPAsyncServer* server, NHTTPAsyncServerConnection* connection,
                                  NHTTPRequest* request) {
    const std::string client = wBudgetClient(connection);
    uint64_t ticket = 0;
    double wait = 0;
    {
        NLockGuard guard(lock_);
        ticket = budget_.enqueue(client);
        if (ticket) {
            waiting_[ticket] =
                WaitingRequest{NRef<NHTTPAsyncServer>(server), NRef<NHTTPAsyncServerConnection>(connection),
                               NRef<NHTTPRequest>(request)};
        } else {
            wait = double(budget_.waiting()) / budget_.rate();
        }
    }
    if (!ticket) {
        nlog(kWDispatcherImplTag, this, kNLogLevelWarn,
             "too many password checks waiting, refusing one of %s.", client.c_str());
        Reply refused;
        refused.response =
            sendError(NSTR("Too many password checks waiting"), kWDispatcherStatusTooManyRequests);
        refused.response->header()->setValueForField(
            NSTR("Retry-After"),
            NString::stringWithUTF8String(std::to_string(static_cast<int64_t>(std::ceil(wait)) + 1).c_str())
                .get());
        answer(server, connection, refused);
        return;
    }
    serveTurns();
}

void WDispatcherImpl::serveTurns() {
    std::vector<WaitingRequest> due;
    double next = -1;
    bool setTimer = false;
    {
        NLockGuard guard(lock_);
        for (uint64_t ticket : budget_.grant()) {
            auto found = waiting_.find(ticket);
            if (found == waiting_.end()) continue;
            due.push_back(found->second);
            waiting_.erase(found);
        }
        next = budget_.nextTurnIn();
        setTimer = next >= 0 && !turnTimerSet_;
        if (setTimer) turnTimerSet_ = true;
    }
    for (const WaitingRequest& each : due)
        answer(each.server.get(), each.connection.get(),
               handleRequest(each.request.get(), each.connection.get(), true));
    if (setTimer)
        NRunLoop::performOnMainThreadAfterDelay(
            NSelectorWithTarget::initWithFunctionAndArguments(this, &WDispatcherImpl::turnTimerFired).get(),
            std::max(next, kWDispatcherShortestTurnWait));
}

void WDispatcherImpl::turnTimerFired(WDispatcherImpl* self) {
    {
        NLockGuard guard(self->lock_);
        self->turnTimerSet_ = false;
    }
    self->serveTurns();
}

uint64_t WDispatcherImpl::waitingForTurn() {
    NLockGuard guard(lock_);
    return budget_.waiting();
}

void WDispatcherImpl::sendResponse(WDispatcherImpl*, NRef<NHTTPResponse> response,
                                   NRef<NHTTPAsyncServerConnection> connection,
                                   NRef<NHTTPAsyncServer> server) {
    server->writeResponse(connection.get(), response.get(), false);
}

void WDispatcherImpl::serverDidFail(NRef<NHTTPAsyncServer>, int32_t status) {
    nlog(kWDispatcherImplTag, this, kNLogLevelDebug, "http server failure %d", status);
    reportFailure(NResult(status));
}
