#include "app/QDWebAPI.h"

#include "foundation/containers/NArray.h"
#include "foundation/core/NLog.h"
#include "foundation/thread/NIOLoop.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "net/NSocket.h"

namespace {

constexpr char kWDispatcherTag[] = "WDispatcher";
constexpr int32_t kWDispatcherBacklog = 16;

}  // namespace

void* WDispatcher::cast(const char* token) {
    N_CAST_AS(WDispatcher)
    return NObject::cast(token);
}

void WDispatcher::setBasicAuthCredentials(NString* user, NString* password) {
    NLockGuard guard(lock_);
    user_ = NRef<NString>(user);
    password_ = NRef<NString>(password);
}

bool WDispatcher::hasBasicAuthCredentials() {
    NLockGuard guard(lock_);
    return user_ && password_;
}

void WDispatcher::setEndpoint(NSocketEndpoint* endpoint) {
    NLockGuard guard(lock_);
    endpoint_ = NRef<NSocketEndpoint>(endpoint);
}

NRef<NSocketEndpoint> WDispatcher::endpoint() {
    NLockGuard guard(lock_);
    return endpoint_;
}

bool WDispatcher::isAuthorized(NHTTPRequest* request) {
    NRef<NString> user;
    NRef<NString> password;
    {
        NLockGuard guard(lock_);
        user = user_;
        password = password_;
    }
    if (!user || !password) return true;
    return request->isAuthorizedBasic(user.get(), password.get());
}

void WDispatcher::reportFailure(NResult code) {
    failureCallbacks_.perform(NRef<WDispatcher>(this), code.code());
}

// ---- the stand-in ----

NObject* WDispatcherStandIn::create() {
    return new WDispatcherStandIn();
}

void* WDispatcherStandIn::cast(const char* token) {
    N_CAST_AS(WDispatcherStandIn)
    return WDispatcher::cast(token);
}

WDispatcherStandIn::~WDispatcherStandIn() {
    stop();
}

NResult WDispatcherStandIn::start() {
    stop();
    NRef<NSocketEndpoint> where = endpoint();
    if (!where) {
        reportFailure(NResultInvalidArguments);
        return NResultInvalidArguments;
    }
    NRef<NSocket> listener = NSocket::tcpSocketBoundToEndpoint(where.get(), true);
    NResult listened = listener ? listener->listen(kWDispatcherBacklog) : NResult(NResultFail);
    if (listened.failed()) {
        nlog(kWDispatcherTag, this, kNLogLevelWarn, "cannot listen on [%N] [%d].", where->description().get(),
             listened.code());
        if (listener) listener->close();
        reportFailure(listened);
        return listened;
    }
    NRef<NHTTPAsyncServer> server = nnew<NHTTPAsyncServer>(NArray::arrayWithObjects(listener.get()).get());
    server->requestHandlers().addMethod(this, &WDispatcherStandIn::onRequest);
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<NThread> thread = NThread::threadWithSelector(
        NSelectorBase::selectorWithFunction(this, &WDispatcherStandIn::serve).get(), "WDispatcher", false);
    if (!loop || !thread) {
        server->stop();
        reportFailure(NResultFail);
        return NResultFail;
    }
    server->startWithSockets(loop.get());
    {
        NLockGuard guard(lock_);
        server_ = server;
        loop_ = loop;
        thread_ = thread;
    }
    serving_ = true;
    thread->start();
    nlog(kWDispatcherTag, this, kNLogLevelInfo, "listening on [%N].", where->description().get());
    return NResultOK;
}

void WDispatcherStandIn::serve(WDispatcherStandIn* self) {
    NRef<NRunLoop> loop = self->servingLoop();
    if (loop) (void)loop->run();  // until `stop`
}

NRef<NRunLoop> WDispatcherStandIn::servingLoop() {
    NLockGuard guard(lock_);
    return loop_;
}

void WDispatcherStandIn::stop() {
    NRef<NThread> thread;
    NRef<NRunLoop> loop;
    NRef<NHTTPAsyncServer> server;
    {
        NLockGuard guard(lock_);
        if (!thread_) return;
        thread = thread_;
        loop = loop_;
        server = server_;
        thread_ = nullptr;
        loop_ = nullptr;
        server_ = nullptr;
    }
    serving_ = false;
    loop->stop();
    if (NThread::currentThreadNoRetain() != thread.get()) {
        thread->join();
    } else {
        nlog(kWDispatcherTag, this, kNLogLevelInfo, "stopped from its own thread, not waiting.");
    }
    server->stop();
}

void WDispatcherStandIn::onRequest(NRef<NHTTPAsyncServer> server, NRef<NHTTPAsyncServerConnection> connection,
                                   NRef<NHTTPRequest> request) {
    if (!isAuthorized(request.get())) {
        NRef<NHTTPResponse> refusal = NHTTPResponse::responseWithBodyAndStatus(NSTR("unauthorized"), 401);
        refusal->header()->setValueForField(NSTR("WWW-Authenticate"), NSTR("Basic realm=\"API\""));
        server->writeResponse(connection.get(), refusal.get(), false);
        return;
    }
    server->writeResponse(connection.get(), NHTTPResponse::responseWithBody(NSTR("{}")).get(), false);
}
