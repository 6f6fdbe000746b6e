#include "net/QDProxyChecker.h"

#include "foundation/NLogger.h"
#include "foundation/core/NSelector.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"
#include "net/NProxyInfo.h"
#include "net/NSocket.h"
#include "net/NSocketConnector.h"
#include "net/NSocketEndpoint.h"

namespace {

const char kQDProxyCheckerTag[] = "ProxyChecker";

}  // namespace

QDProxyChecker::QDProxyChecker(QDProxyCheckerDelegate* delegate)
    : delegate_(delegate), host_(NString::stringWithUTF8String(kQDProxyCheckerHost)) {
    nlog(kQDProxyCheckerTag, this, kNLogLevelDebug, "ctor {%p}.", static_cast<void*>(this));
}

QDProxyChecker::~QDProxyChecker() = default;

void* QDProxyChecker::cast(const char* token) {
    N_CAST_AS(QDProxyChecker)
    return NObject::cast(token);
}

void QDProxyChecker::setTarget(NString* host, int32_t port) {
    if (!host) return;
    NLockGuard guard(lock_);
    host_ = host->copyString();
    port_ = port;
}

void QDProxyChecker::setRunLoop(NRunLoop* runLoop) {
    NLockGuard guard(lock_);
    runLoop_ = NRef<NRunLoop>(runLoop);
}

int32_t QDProxyChecker::result() {
    NLockGuard guard(lock_);
    return result_;
}

bool QDProxyChecker::isChecking() {
    NLockGuard guard(lock_);
    return checking_;
}

void QDProxyChecker::check(NProxyInfo* proxy) {
    QDProxyCheckerDelegate* delegate = nullptr;
    {
        NLockGuard guard(lock_);
        if (started_ || !proxy) return;
        started_ = true;
        checking_ = true;
        delegate = delegate_;
    }
    nlog(kQDProxyCheckerTag, this, kNLogLevelInfo, "check.");
    if (delegate) delegate->proxyCheckDidStart();

    NRef<NSocketConnector> connector = NSocketConnector::connector();
    connector->setProxy(proxy);
    connector->setProxiesLocalHosts(true);
    NRef<NVoidSelector> body = NSelectorBase::selectorWithMethod(this, &QDProxyChecker::runTest);
    NRef<NThread> thread = NThread::detachNewThread(body.get(), "QDProxyChecker", 1);
    {
        NLockGuard guard(lock_);
        proxy_ = NRef<NProxyInfo>(proxy);
        connector_ = connector;
        thread_ = thread;
        if (cancelled_) connector->cancel();  // cancelled before the thread existed: connect nothing
        if (!thread) {
            // Without a thread the test ends at once with a failure, reported like any other.
            nlog(kQDProxyCheckerTag, this, kNLogLevelWarn, "no thread for the check.");
            result_ = NResultFail;
        }
    }
    if (thread)
        thread->start();
    else
        finishOnRunLoop();
}

void QDProxyChecker::runTest() {
    nlog(kQDProxyCheckerTag, this, kNLogLevelDebug, "thread started.");
    NRef<NSocketConnector> connector;
    NRef<NString> host;
    int32_t port = 0;
    {
        NLockGuard guard(lock_);
        connector = connector_;
        host = host_;
        port = port_;
    }
    NResult result = connector->connectToEndpoint(NHostEndpoint::endpointWithHost(host.get(), port).get(),
                                                  kQDProxyCheckerTimeout);
    if (NRef<NSocket> socket = connector->socket()) socket->close();  // the check needs nothing more
    NRef<NRunLoop> runLoop;
    bool cancelled = false;
    {
        NLockGuard guard(lock_);
        result_ = result.code();
        cancelled = cancelled_;
        runLoop = runLoop_;
        thread_ = nullptr;  // the thread holds this checker until its body returns: no cycle
        connector_ = nullptr;
    }
    NThread* thread = NThread::currentThreadNoRetain();
    if (!cancelled && !(thread && thread->isCancelled())) {
        NRef<NVoidSelector> finish =
            NSelectorBase::selectorWithMethod(this, &QDProxyChecker::finishOnRunLoop);
        NRunLoop::performSelector(finish.get(), runLoop.get(), false);
    }
    nlog(kQDProxyCheckerTag, this, kNLogLevelDebug, "thread finished.");
}

void QDProxyChecker::finishOnRunLoop() {
    QDProxyCheckerDelegate* delegate = nullptr;
    int32_t result = 0;
    {
        NLockGuard guard(lock_);
        if (cancelled_) return;  // cancelled after the result was posted
        checking_ = false;
        delegate = delegate_;
        result = result_;
    }
    nlog(kQDProxyCheckerTag, this, kNLogLevelInfo, "check is done.");
    if (delegate) delegate->proxyCheckDidFinish(result);
}

void QDProxyChecker::cancel() {
    NRef<NThread> thread;
    NRef<NSocketConnector> connector;
    {
        NLockGuard guard(lock_);
        if (!started_ || cancelled_) return;
        cancelled_ = true;
        checking_ = false;
        thread = thread_;
        connector = connector_;
    }
    nlog(kQDProxyCheckerTag, this, kNLogLevelInfo, "cancel.");
    if (thread) thread->cancel();
    if (connector) connector->cancel();
}
