#include "net/NSocketAddressResolver.h"

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NClock.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "net/NSocketAddress.h"
#include "net/NSocketAddressResolverPlatform.h"

// ---- NSocketLookup ----

NSocketLookup::~NSocketLookup() {
    if (thread_) thread_->release();
}

void* NSocketLookup::cast(const char* token) {
    N_CAST_AS(NSocketLookup)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MCancellable)
    return nullptr;
}

void NSocketLookup::cancel() {
    NRef<NThread> thread;
    {
        NLockGuard guard(lock_);
        if (cancelled_) return;
        cancelled_ = true;
        thread = NRef<NThread>(thread_);
    }
    if (thread) thread->cancel();
}

bool NSocketLookup::isCancelled() {
    NLockGuard guard(lock_);
    return cancelled_;
}

bool NSocketLookup::isFinished() {
    NLockGuard guard(lock_);
    return finished_;
}

bool NSocketLookup::waitUntilFinished(double seconds) {
    NLockGuard guard(lock_);
    const bool limited = seconds >= 0;
    const int64_t deadline =
        limited ? NClock::monotonicMicroseconds() + static_cast<int64_t>(seconds * 1.0e6) : 0;
    while (!finished_) {
        double left = -1.0;
        if (limited) {
            int64_t remaining = deadline - NClock::monotonicMicroseconds();
            if (remaining <= 0) return false;
            left = static_cast<double>(remaining) / 1.0e6;
        }
        // The loop looks at the state and the deadline itself.
        (void)finishedEvent_.waitWithTimeout(lock_, left < 0 ? -1.0 : (left < 0.001 ? 0.001 : left));
    }
    return true;
}

NResult NSocketLookup::startThread(const char* name, NVoidSelector* body) {
    NRef<NThread> thread;
    {
        NLockGuard guard(lock_);
        if (started_) return NResultFail;
        thread = NThread::threadWithSelector(body, name, true);
        if (!thread) return NResultFail;
        started_ = true;
        thread->retain();
        thread_ = thread.get();
        if (cancelled_) thread->cancel();
    }
    thread->start();
    return NResultOK;
}

void NSocketLookup::markFinished() {
    {
        NLockGuard guard(lock_);
        finished_ = true;
    }
    finishedEvent_.signal();
}

// ---- NSocketAddressResolver ----

NSocketAddressResolver::~NSocketAddressResolver() {
    if (host_) host_->release();
    if (addresses_) addresses_->release();
}

void* NSocketAddressResolver::cast(const char* token) {
    N_CAST_AS(NSocketAddressResolver)
    return NSocketLookup::cast(token);
}

NRef<NSocketAddressResolver> NSocketAddressResolver::create() {
    return NRef<NSocketAddressResolver>::adoptNew(new NSocketAddressResolver());
}

void NSocketAddressResolver::addHandler(Handler* handler) {
    NLockGuard guard(lock_);
    handlers_.addSelector(handler);
}

void NSocketAddressResolver::removeHandlersForTarget(MObject* target) {
    NLockGuard guard(lock_);
    handlers_.removeSelectorsForTarget(target);
}

NResult NSocketAddressResolver::resolve(NString* host) {
    if (!host) return NResultInvalidArguments;
    {
        NLockGuard guard(lock_);
        if (host_) return NResultFail;
        host_ = host->stringByTrimmingWhitespace()->copyString().detach();
    }
    NRef<NVoidSelector> body =
        NSelectorWithTarget::initWithFunctionAndArguments(this, &NSocketAddressResolver::run);
    return startThread("NSocketAddressResolver", body.get());
}

NRef<NString> NSocketAddressResolver::host() {
    NLockGuard guard(lock_);
    return NRef<NString>(host_);
}

NRef<NArray> NSocketAddressResolver::addresses() {
    NLockGuard guard(lock_);
    return NRef<NArray>(addresses_);
}

void NSocketAddressResolver::run(NSocketAddressResolver* resolver) {
    NRef<NString> host = resolver->host();
    NRef<NArray> found =
        resolver->isCancelled() ? nullptr : NSocketAddressResolverPosix::addressesForHost(host.get());
    HandlerList handlers;
    {
        NLockGuard guard(resolver->lock_);
        if (found) {
            found->retain();
            resolver->addresses_ = found.get();
        }
        handlers = resolver->handlers_;
    }
    NRef<NSocketAddressResolver> self(resolver);
    for (uint64_t i = 0; i < handlers.count(); ++i) {
        if (resolver->isCancelled()) break;
        handlers.selectorAtIndex(i)->perform(self, host, found);
    }
    resolver->markFinished();
}

// ---- NSocketHostResolver ----

NSocketHostResolver::NSocketHostResolver(NSocketAddress* address) : address_(address) {
    address_->retain();
}

NSocketHostResolver::~NSocketHostResolver() {
    address_->release();
    if (hostName_) hostName_->release();
}

void* NSocketHostResolver::cast(const char* token) {
    N_CAST_AS(NSocketHostResolver)
    return NSocketLookup::cast(token);
}

NRef<NSocketHostResolver> NSocketHostResolver::resolverWithAddress(NSocketAddress* address) {
    if (!address) return nullptr;
    return NRef<NSocketHostResolver>::adoptNew(new NSocketHostResolver(address));
}

void NSocketHostResolver::addHandler(Handler* handler) {
    NLockGuard guard(lock_);
    handlers_.addSelector(handler);
}

void NSocketHostResolver::removeHandlersForTarget(MObject* target) {
    NLockGuard guard(lock_);
    handlers_.removeSelectorsForTarget(target);
}

NResult NSocketHostResolver::start() {
    NRef<NVoidSelector> body =
        NSelectorWithTarget::initWithFunctionAndArguments(this, &NSocketHostResolver::run);
    return startThread("NSocketHostResolver", body.get());
}

NRef<NSocketAddress> NSocketHostResolver::address() {
    return NRef<NSocketAddress>(address_);
}

NRef<NString> NSocketHostResolver::hostName() {
    NLockGuard guard(lock_);
    return NRef<NString>(hostName_);
}

void NSocketHostResolver::run(NSocketHostResolver* resolver) {
    NRef<NSocketAddress> address = resolver->address();
    NRef<NString> name =
        resolver->isCancelled() ? nullptr : NSocketAddressResolverPosix::hostForAddress(address.get());
    HandlerList handlers;
    {
        NLockGuard guard(resolver->lock_);
        if (name) {
            name->retain();
            resolver->hostName_ = name.get();
        }
        handlers = resolver->handlers_;
    }
    NRef<NSocketHostResolver> self(resolver);
    for (uint64_t i = 0; i < handlers.count(); ++i) {
        if (resolver->isCancelled()) break;
        handlers.selectorAtIndex(i)->perform(self, address, name);
    }
    resolver->markFinished();
}
