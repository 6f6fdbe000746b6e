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
    server_ = nnew<NHTTPAsyncServer>(NArray::arrayWithObjects(listener.get()).get());
    server_->requestHandlers().addMethod(this, &WDispatcherStandIn::onRequest);
    loop_ = NRunLoop::newRunLoop();
    thread_ = NThread::threadWithSelector(
        NSelectorBase::selectorWithFunction(this, &WDispatcherStandIn::serve).get(), "WDispatcher", false);
    if (!loop_ || !thread_) {
        server_->stop();
        server_ = nullptr;
        reportFailure(NResultFail);
        return NResultFail;
    }
    server_->startWithSockets(loop_.get());
    serving_ = true;
    thread_->start();
    nlog(kWDispatcherTag, this, kNLogLevelInfo, "listening on [%N].", where->description().get());
    return NResultOK;
}

void WDispatcherStandIn::serve(WDispatcherStandIn* self) {
    NRef<NRunLoop> loop = self->loop_;
    (void)loop->run();  // until `stop`
}

void WDispatcherStandIn::stop() {
    if (!thread_) return;
    serving_ = false;
    NRef<NThread> thread = thread_;
    NRef<NRunLoop> loop = loop_;
    NRef<NHTTPAsyncServer> server = server_;
    loop->stop();
    if (NThread::currentThreadNoRetain() != thread.get()) {
        thread->join();
    } else {
        nlog(kWDispatcherTag, this, kNLogLevelInfo, "stopped from its own thread, not waiting.");
    }
    server->stop();
    thread_ = nullptr;
    server_ = nullptr;
    loop_ = nullptr;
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
