#include "foundation/thread/NIOLoop.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSocketPoll.h"
#include "foundation/thread/NSocketPollPlatform.h"
#include "foundation/thread/NThread.h"

namespace {

constexpr const char* kNIOLoopTag = "NIOLoop";
constexpr uint64_t kMaxEvents = 64;
constexpr int64_t kShortWait = 10000;               // microseconds
constexpr int64_t kLongestWait = 60000000;          // microseconds
constexpr int64_t kLongestSpan = 1000000000000000;  // about 31 years, in microseconds

std::atomic<NIOLoop::AddressMaker> gAddressMaker{nullptr};

int64_t now() {
    return NClock::monotonicMicroseconds();
}

// Seconds as microseconds, truncated toward zero; 0 for 0, negative and NaN.
int64_t microseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    double value = seconds * 1000000.0;
    return value >= static_cast<double>(kLongestSpan) ? kLongestSpan : static_cast<int64_t>(value);
}

int32_t normalisedKind(int32_t kind) {
    return kind == kNRunLoopEventWrite ? kNRunLoopEventWrite : kNRunLoopEventRead;
}

NRef<NObject> numericAddressText(const void* address, uint32_t length) {
    char text[NI_MAXHOST];
    if (getnameinfo(static_cast<const sockaddr*>(address), length, text, sizeof(text), nullptr, 0,
                    NI_NUMERICHOST) != 0)
        return nullptr;
    return NString::stringWithUTF8String(text);
}

}  // namespace

// What leaves the loop under its lock, let go after the lock was left (declare it before the guard):
// releases may run destructors that call the loop again.
struct NIOLoop::Released {
    std::vector<NSelectorBase*> withTargets;  // releaseTarget, then release
    std::vector<NObject*> objects;            // release
    Released() = default;
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released() {
        for (NSelectorBase* selector : withTargets) {
            selector->releaseTarget();
            selector->release();
        }
        for (NObject* object : objects) object->release();
    }
};

// ---- life ----

NIOLoop::NIOLoop() : poller_(nullptr) {
    NRef<NSocketPoll> poller = NSocketPoll::create();
    if (!poller) poller = nplatformNewSocketPoll();
    poller_ = poller.detach();
}

NIOLoop::NIOLoop(NSocketPoll* poller) : poller_(poller) {
    if (poller_)
        poller_->retain();
    else
        poller_ = nplatformNewSocketPoll().detach();
}

NIOLoop::~NIOLoop() {
    {
        Released released;
        NLockGuard guard(lock_);
        takeEverything(released);
    }
    poller_->release();
}

NObject* NIOLoop::createInstance() {
    return new NIOLoop();
}

void* NIOLoop::cast(const char* token) {
    N_CAST_AS(NIOLoop)
    N_CAST_AS(NRunLoop)
    return NObject::cast(token);
}

void NIOLoop::setAddressMaker(AddressMaker maker) {
    gAddressMaker.store(maker);
}

void NIOLoop::takeEverything(Released& released) {
    for (Queued& queued : queue_) released.withTargets.push_back(queued.selector);
    queue_.clear();
    for (Timer& timer : timers_) {
        if (timer.delayed)
            released.withTargets.push_back(timer.delayed);
        else
            released.objects.push_back(timer.selector);
    }
    timers_.clear();
    while (!sources_.empty()) removeSourceAt(sources_.size() - 1, released);
    for (Resolution& resolution : resolutions_) {
        released.withTargets.push_back(resolution.handler);
        released.objects.push_back(resolution.host);
    }
    resolutions_.clear();
}

// ---- running ----

NResult NIOLoop::runForTimeInterval(double seconds) {
    NRef<NRunLoop> keep(this);  // a handler may let go of the last other reference
    NLockGuard guard(lock_);
    if (stopped_) return NResultOK;
    const int64_t start = now();
    const int64_t limit = seconds > 0 ? microseconds(seconds) : -1;
    NResult result = NResultOK;
    bool lookOnly = true;
    NSocketPollEvent events[kMaxEvents];
    while (!stopped_) {
        uint64_t count = 0;
        if (lookOnly) {
            result = poller_->poll(events, kMaxEvents, &count, 0);
        } else {
            int64_t wait = waitMicroseconds(start, limit);
            guard.unlock();
            result = poller_->poll(events, kMaxEvents, &count, wait);
            guard.relock();
        }
        if (result != NResultOK && result != NResultSocketEmpty) {
            const char* name = poller_->className();
            guard.unlock();
            nlog(kNIOLoopTag, this, kNLogLevelDebug, "poll %s failed!", name);
            return result;
        }
        if (count == 0) result = NResultSocketEmpty;
        lookOnly = count > 0;
        dispatchEvents(guard, events, count);
        pollSources(guard);
        runQueue(guard);
        runTimers(guard);
        if (limit >= 0 && now() - start > limit) break;
    }
    return result;
}

NResult NIOLoop::run() {
    NResult result = runForTimeInterval(-1.0);
    stop();
    return result;
}

void NIOLoop::stop() {
    Released released;
    {
        NLockGuard guard(lock_);
        if (stopped_) return;
        stopped_ = true;
        takeEverything(released);
    }
    nlog(kNIOLoopTag, this, kNLogLevelDebug, "stop request for runloop %p", static_cast<void*>(this));
    poller_->wakeUp();
}

bool NIOLoop::isStopped() {
    NLockGuard guard(lock_);
    return stopped_;
}

int64_t NIOLoop::waitMicroseconds(int64_t start, int64_t limit) {
    if (!queue_.empty()) return 0;
    for (const Source& source : sources_)
        if (source.polled) return kShortWait;
    if (!poller_->canWakeUp()) return kShortWait;
    const int64_t t = now();
    int64_t wait = kLongestWait;
    // One microsecond past the moment: a limit ends and a timer is due only when strictly passed.
    if (limit >= 0) wait = std::min(wait, std::max<int64_t>(0, start + limit - t + 1));
    for (const Timer& timer : timers_) wait = std::min(wait, std::max<int64_t>(0, timer.due - t + 1));
    return wait;
}

NIOLoop::Source* NIOLoop::findSource(int64_t sourceId) {
    for (Source& source : sources_)
        if (source.id == sourceId) return &source;
    return nullptr;
}

void NIOLoop::dispatchEvents(NLockGuard& guard, const NSocketPollEvent* events, uint64_t count) {
    // The registrations are collected first: handlers may change the list.
    std::vector<std::pair<int64_t, int32_t>> calls;
    for (uint64_t i = 0; i < count; ++i) {
        for (const Source& source : sources_) {
            if (source.polled || source.source != events[i].source) continue;
            int32_t wanted = source.kind == kNRunLoopEventWrite ? kNRunLoopSourceWrite : kNRunLoopSourceRead;
            if (events[i].flags & wanted) calls.emplace_back(source.id, events[i].flags);
        }
    }
    for (const auto& call : calls) runSourceHandler(guard, call.first, call.second);
}

void NIOLoop::runSourceHandler(NLockGuard& guard, int64_t sourceId, int32_t flags) {
    Source* source = findSource(sourceId);
    if (!source) return;  // removed by an earlier handler
    NRef<NObject> object(source->object);
    NRef<SourceHandler> handler(source->handler);
    handler->retainTarget();
    guard.unlock();
    handler->perform(NRef<NRunLoop>(this), object, flags);
    handler->releaseTarget();
    handler.reset();
    object.reset();
    guard.relock();
}

void NIOLoop::pollSources(NLockGuard& guard) {
    std::vector<int64_t> ids;
    for (const Source& source : sources_)
        if (source.polled) ids.push_back(source.id);
    for (int64_t id : ids) {
        Source* source = findSource(id);
        if (!source) continue;
        NRef<NObject> object(source->object);
        MRunLoopSourcePoll* polled = source->polled;
        int32_t interest = source->kind == kNRunLoopEventWrite ? kNRunLoopSourceWrite : kNRunLoopSourceRead;
        guard.unlock();
        int32_t ready = polled->poll(interest);
        guard.relock();
        if (ready != 0) runSourceHandler(guard, id, ready);
        guard.unlock();
        object.reset();
        guard.relock();
    }
}

void NIOLoop::runQueue(NLockGuard& guard) {
    // Only what was queued before this step: work posted by these selectors waits for the next pass.
    const uint64_t end = nextSequence_;
    while (!queue_.empty() && queue_.front().sequence < end) {
        NVoidSelector* selector = queue_.front().selector;
        queue_.pop_front();
        guard.unlock();
        selector->perform();
        selector->releaseTarget();
        selector->release();
        guard.relock();
    }
}

void NIOLoop::runTimers(NLockGuard& guard) {
    const int64_t stepStart = now();
    for (;;) {
        size_t i = 0;
        while (i < timers_.size() && !(timers_[i].due < stepStart)) ++i;
        if (i == timers_.size()) break;
        Timer& timer = timers_[i];
        if (timer.delayed) {
            NVoidSelector* selector = timer.delayed;
            timers_.erase(timers_.begin() + static_cast<ptrdiff_t>(i));
            guard.unlock();
            selector->perform();
            selector->releaseTarget();
            selector->release();
            guard.relock();
            continue;
        }
        TimerSelector* selector = timer.selector;
        const int64_t id = timer.id;
        if (timer.repeats) {
            timer.due = stepStart + timer.interval;
            selector->retain();  // the entry keeps its own
        } else {
            timers_.erase(timers_.begin() + static_cast<ptrdiff_t>(i));  // the entry's goes to the call
        }
        selector->retainTarget();
        guard.unlock();
        selector->perform(NRef<NRunLoop>(this), static_cast<int32_t>(id));
        selector->releaseTarget();
        selector->release();
        guard.relock();
    }
}

// ---- work ----

void NIOLoop::performSelector(NVoidSelector* selector, bool flag) {
    if (!selector) return;
    {
        NLockGuard guard(lock_);
        if (!stopped_) {
            selector->retain();
            selector->retainTarget();
            // The loop blocks only after finding the queue empty under the lock, so only the call that
            // makes it non-empty needs to wake it: the others find a wake-up on its way, or the loop
            // still at work on the queue.
            const bool wakes = queue_.empty();
            queue_.push_back(Queued{selector, nextSequence_++});
            guard.unlock();
            if (wakes) poller_->wakeUp();
            return;
        }
    }
    nlog(kNIOLoopTag, this, kNLogLevelDebug, "runloop is stopped, ignoring performselector");
}

void NIOLoop::performSelectorAfterDelay(NVoidSelector* selector, double seconds) {
    if (!selector) return;
    {
        NLockGuard guard(lock_);
        if (!stopped_) {
            selector->retain();
            selector->retainTarget();
            timers_.push_back(Timer{-1, now() + microseconds(seconds), 0, false, nullptr, selector, nullptr});
            guard.unlock();
            poller_->wakeUp();
            return;
        }
    }
    nlog(kNIOLoopTag, this, kNLogLevelDebug, "runloop is stopped, ignoring performselectorafterdelay");
}

void NIOLoop::cancelPerformSelectorsWithTarget(MObject* target) {
    if (!target) return;
    Released released;
    NLockGuard guard(lock_);
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->selector->hasTarget(target)) {
            released.withTargets.push_back(it->selector);
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->delayed && it->delayed->hasTarget(target)) {
            released.withTargets.push_back(it->delayed);
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- sources ----

uint64_t NIOLoop::sourceCount() {
    NLockGuard guard(lock_);
    return sources_.size();
}

NResult NIOLoop::addSourceLocked(MObject* source, SourceHandler* handler, int32_t kind, const char* tag,
                                 int64_t* id) {
    NObject* object = source->self();
    for (const Source& existing : sources_) {
        if (existing.object == object && existing.kind == kind) {
            *id = existing.id;
            return NResultOK;
        }
    }
    MRunLoopSourceNative* native = ncast<MRunLoopSourceNative>(source);
    MRunLoopSourcePoll* polled = ncast<MRunLoopSourcePoll>(source);
    const bool waitedOn = native && poller_->canHandleSource(source);
    if (!waitedOn && !polled) return NResultInvalidArguments;
    MRunLoopSource* part =
        waitedOn ? static_cast<MRunLoopSource*>(native) : static_cast<MRunLoopSource*>(polled);
    object->retain();
    handler->retain();
    sources_.push_back(
        Source{nextSourceId_++, object, part, waitedOn ? nullptr : polled, kind, handler, tag});
    if (waitedOn) {
        NResult result = poller_->addSource(part, pollerFlags(part));
        if (result != NResultOK) {
            sources_.pop_back();
            // (the caller still holds the source and the handler: these are not the last references)
            handler->release();
            object->release();
            return result;
        }
    }
    *id = sources_.back().id;
    return NResultOK;
}

NResult NIOLoop::addSource(MObject* source, SourceHandler* handler, int32_t kind, const char* tag) {
    int64_t id = -1;
    return addSourceReporting(source, handler, kind, tag, &id);
}

NRunLoopSourceHandle NIOLoop::scheduleSource(MObject* source, SourceHandler* handler, int32_t kind,
                                             const char* tag) {
    int64_t id = -1;
    if (addSourceReporting(source, handler, kind, tag, &id) != NResultOK) return NRunLoopSourceHandle();
    return NRunLoopSourceHandle(this, -1, id);
}

NResult NIOLoop::addSourceReporting(MObject* source, SourceHandler* handler, int32_t kind, const char* tag,
                                    int64_t* id) {
    if (!source || !handler) {
        nlog(kNIOLoopTag, this, kNLogLevelWarn, "trying to add null source!");
        return NResultInvalidArguments;
    }
    NResult result;
    {
        NLockGuard guard(lock_);
        if (stopped_) {
            guard.unlock();
            nlog(kNIOLoopTag, this, kNLogLevelDebug, "runloop is stopped, ignoring addsource");
            return NResultFail;
        }
        result = addSourceLocked(source, handler, normalisedKind(kind), tag, id);
    }
    if (result == NResultInvalidArguments)
        nlog(kNIOLoopTag, this, kNLogLevelWarn, "source %p [%s] is neither a native nor a polled source.",
             static_cast<void*>(source->self()), tag ? tag : "");
    else if (result != NResultOK)
        nlog(kNIOLoopTag, this, kNLogLevelWarn, "poller refused source %p [%s] [%d].",
             static_cast<void*>(source->self()), tag ? tag : "", result.code());
    else
        poller_->wakeUp();  // a waiting loop reconsiders how long it waits
    return result;
}

NResult NIOLoop::removeSource(MObject* source, int32_t kind) {
    if (!source) {
        nlog(kNIOLoopTag, this, kNLogLevelWarn, "trying to remove null source!");
        return NResultFail;
    }
    kind = normalisedKind(kind);
    NObject* object = source->self();
    Released released;
    NLockGuard guard(lock_);
    for (size_t i = 0; i < sources_.size(); ++i) {
        if (sources_[i].object == object && sources_[i].kind == kind) {
            removeSourceAt(i, released);
            return NResultOK;
        }
    }
    return NResultFail;
}

void NIOLoop::removeSourceWithId(int64_t sourceId) {
    Released released;
    NLockGuard guard(lock_);
    for (size_t i = 0; i < sources_.size(); ++i) {
        if (sources_[i].id == sourceId) {
            removeSourceAt(i, released);
            return;
        }
    }
}

void NIOLoop::removeSourceAt(size_t index, Released& released) {
    Source source = sources_[index];
    sources_.erase(sources_.begin() + static_cast<ptrdiff_t>(index));
    if (!source.polled) {
        int32_t flags = pollerFlags(source.source);
        if (flags == 0)
            (void)poller_->removeSource(source.source);  // only registered sources get here
        else
            (void)poller_->setSourceFlags(source.source, flags);  // always succeeds
    }
    released.objects.push_back(source.handler);
    released.objects.push_back(source.object);
}

int32_t NIOLoop::pollerFlags(MRunLoopSource* part) {
    int32_t flags = 0;
    for (const Source& source : sources_) {
        if (source.polled || source.source != part) continue;
        flags |= source.kind == kNRunLoopEventWrite ? kNRunLoopSourceWrite : kNRunLoopSourceRead;
    }
    return flags;
}

// ---- timers ----

uint64_t NIOLoop::timerCount() {
    NLockGuard guard(lock_);
    return timers_.size();
}

NRunLoopTimerHandle NIOLoop::scheduleTimer(TimerSelector* selector, double interval, bool repeats,
                                           const char* tag) {
    if (!selector) return NRunLoopTimerHandle();
    int64_t id;
    {
        NLockGuard guard(lock_);
        if (stopped_) {
            guard.unlock();
            nlog(kNIOLoopTag, this, kNLogLevelDebug, "runloop is stopped, ignoring scheduletimer");
            return NRunLoopTimerHandle();
        }
        const int64_t span = microseconds(interval);
        id = nextTimerId_++;
        selector->retain();
        timers_.push_back(Timer{id, now() + span, span, repeats, selector, nullptr, tag});
    }
    poller_->wakeUp();
    return NRunLoopTimerHandle(this, id);
}

void NIOLoop::removeTimer(int64_t id) {
    NObject* removed = nullptr;
    {
        NLockGuard guard(lock_);
        for (auto it = timers_.begin(); id >= 0 && it != timers_.end(); ++it) {
            if (it->id == id) {
                removed = it->selector;
                timers_.erase(it);
                break;
            }
        }
    }
    if (!removed) {
        nlog(kNIOLoopTag, this, kNLogLevelDebug, "timer entry %d not found", static_cast<int>(id));
        return;
    }
    removed->release();
}

// ---- host names ----

int64_t NIOLoop::resolveHost(NString* host, ResolveHandler* handler, const char* tag) {
    if (!host || !handler) return -1;
    NRef<NString> name = host->copyString();
    int64_t id;
    {
        NLockGuard guard(lock_);
        if (stopped_) {
            guard.unlock();
            nlog(kNIOLoopTag, this, kNLogLevelDebug, "runloop is stopped, ignoring resolvehost");
            return -1;
        }
        id = nextResolutionId_++;
        handler->retain();
        handler->retainTarget();
        resolutions_.push_back(Resolution{id, NRef<NString>(name).detach(), handler, tag});
    }
    NRef<NVoidSelector> body =
        NSelectorWithTarget::initWithFunctionAndArguments(this, &NIOLoop::resolveOnThread, id, name);
    NRef<NThread> thread = NThread::threadWithSelector(body.get(), "NSocketAddressResolver", true);
    if (thread) thread->start();
    if (!thread || !thread->nativeHandle()) {
        // No thread to resolve on: the handler still hears of it, with no addresses.
        NRef<NVoidSelector> deliver = NSelectorWithTarget::initWithFunctionAndArguments(
            this, &NIOLoop::deliverOnLoop, id, NRef<NArray>(NArray::array()));
        performSelector(deliver.get(), false);
    }
    return id;
}

void NIOLoop::cancelResolve(int64_t id) {
    Released released;
    NLockGuard guard(lock_);
    for (auto it = resolutions_.begin(); it != resolutions_.end(); ++it) {
        if (it->id == id) {
            released.withTargets.push_back(it->handler);
            released.objects.push_back(it->host);
            resolutions_.erase(it);
            return;
        }
    }
}

void NIOLoop::resolveOnThread(NIOLoop* loop, int64_t id, NRef<NString> host) {
    NRef<NMutableArray> addresses = NMutableArray::array();
    const char* text = host->UTF8String();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address
    addrinfo* list = nullptr;
    int error = text && *text ? getaddrinfo(text, nullptr, &hints, &list) : EAI_NONAME;
    if (error != 0) {
        nlog(kNIOLoopTag, loop, kNLogLevelInfo, "failed to resolve [%N] with error [%d].", host.get(), error);
    } else {
        AddressMaker maker = gAddressMaker.load();
        for (addrinfo* entry = list; entry; entry = entry->ai_next) {
            NRef<NObject> address = maker ? maker(entry->ai_addr, entry->ai_addrlen)
                                          : numericAddressText(entry->ai_addr, entry->ai_addrlen);
            if (address) addresses->addObject(address.get());
        }
        freeaddrinfo(list);
    }
    NRef<NVoidSelector> deliver = NSelectorWithTarget::initWithFunctionAndArguments(
        loop, &NIOLoop::deliverOnLoop, id, NRef<NArray>(addresses));
    loop->performSelector(deliver.get(), false);
}

void NIOLoop::deliverOnLoop(NIOLoop* loop, int64_t id, NRef<NArray> addresses) {
    NString* host = nullptr;
    ResolveHandler* handler = nullptr;
    {
        NLockGuard guard(loop->lock_);
        for (auto it = loop->resolutions_.begin(); it != loop->resolutions_.end(); ++it) {
            if (it->id == id) {
                host = it->host;
                handler = it->handler;
                loop->resolutions_.erase(it);
                break;
            }
        }
    }
    if (!handler) return;  // cancelled meanwhile
    handler->perform(id, NRef<NString>(host), addresses);
    handler->releaseTarget();
    handler->release();
    host->release();
}

// ---- diagnostics ----

void NIOLoop::debugDump() {
    NLockGuard guard(lock_);
    const int64_t t = now();
    nlog(kNIOLoopTag, this, kNLogLevelDebug,
         "runloop %p%s: %lld queued, %lld timers, %lld sources, %lld resolutions.", static_cast<void*>(this),
         stopped_ ? " (stopped)" : "", static_cast<long long>(queue_.size()),
         static_cast<long long>(timers_.size()), static_cast<long long>(sources_.size()),
         static_cast<long long>(resolutions_.size()));
    for (const Timer& timer : timers_)
        nlog(kNIOLoopTag, this, kNLogLevelDebug, "  %s %lld [%s] due in %lld us%s.",
             timer.delayed ? "delayed" : "timer", static_cast<long long>(timer.id),
             timer.tag ? timer.tag : "", static_cast<long long>(timer.due - t),
             timer.repeats ? ", repeating" : "");
    for (const Source& source : sources_)
        nlog(kNIOLoopTag, this, kNLogLevelDebug, "  source %lld [%s] %p for %s, %s.",
             static_cast<long long>(source.id), source.tag ? source.tag : "",
             static_cast<void*>(source.object), source.kind == kNRunLoopEventWrite ? "writing" : "reading",
             source.polled ? "polled" : "native");
    for (const Resolution& resolution : resolutions_)
        nlog(kNIOLoopTag, this, kNLogLevelDebug, "  resolution %lld [%s] of [%N].",
             static_cast<long long>(resolution.id), resolution.tag ? resolution.tag : "", resolution.host);
}
