#include "foundation/core/NClassFactory.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "foundation/core/MCancellable.h"
#include "foundation/time/NClock.h"
#include "foundation/core/NDebug.h"
#include "foundation/NLogger.h"
#include "foundation/text/NString.h"  // (before NNumber.h, which uses it)
#include "foundation/containers/NNumber.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/core/NSelector.h"
#include "foundation/thread/NThread.h"

namespace {

const char kTag[] = "ClassFactory";

// Entries due further away than this are released at once by a drain.
constexpr double kDrainHorizon = 5.0;
constexpr double kShutdownPollInterval = 0.1;
constexpr int64_t kNoEntry = INT64_MAX;

std::atomic<NClassFactory*> gShared{nullptr};
int64_t gCreationCount = 0;  // changed only at start-up and at the end of the process
std::mutex gSharedCreation;

void wakeUp(NClassFactory* factory) {
    factory->releaseDueDelayedReleases();
}

}  // namespace

// ---- NClassFactoryLib ----

void* NClassFactoryLib::cast(const char* token) {
    N_CAST_AS(NClassFactoryLib)
    return NObject::cast(token);
}

// ---- life ----

NClassFactory::NClassFactory() : singletons_(new std::vector<Singleton>) {
    nzeroMemory(&registrations_, sizeof(registrations_));
    clock_.now = [] { return double(NClock::monotonicMicroseconds()) / 1000000.0; };
    clock_.sleep = [](double seconds) { NThread::sleepForTimeInterval(seconds); };
}

NClassFactory::~NClassFactory() {
    nlog(kTag, nullptr, 3, "class factory terminated");
    for (uint64_t i = 0; i < registrations_.count; ++i) {
        Entry* member = registrations_.items[i].next;
        while (member) {
            Entry* next = member->next;
            delete member;
            member = next;
        }
    }
    registrations_.freeItems();
    while (!delayed_.empty()) delayed_.pop_back();  // last to first
    modules_.clear();
    threads_.clear();
    delete singletons_;
}

void* NClassFactory::cast(const char* token) {
    N_CAST_AS(NClassFactory)
    return NObject::cast(token);
}

NRef<NClassFactory> NClassFactory::shared() {
    NClassFactory* factory = gShared.load(std::memory_order_acquire);
    if (!factory) {
        std::lock_guard<std::mutex> guard(gSharedCreation);
        factory = gShared.load(std::memory_order_acquire);
        if (!factory) {
            factory =
                NRef<NClassFactory>::adoptNew(new NClassFactory).detach();  // the process-wide reference
            ++gCreationCount;
            gShared.store(factory, std::memory_order_release);
        }
    }
    return NRef<NClassFactory>(factory);
}

void NClassFactory::releaseShared() {
    if (--gCreationCount != 0) return;
    NClassFactory* factory = gShared.load(std::memory_order_acquire);
    if (factory) {
        factory->shutdown();
        gShared.store(nullptr, std::memory_order_release);
        // The process-wide reference goes too, so nothing of the factory outlives the process's end.
        factory->release();
    }
    NNumber::releaseSharedNumbers();
}

NRef<NClassFactory> NClassFactory::create() {
    return NRef<NClassFactory>::adoptNew(new NClassFactory);
}

void NClassFactory::setClock(Clock clock) {
    NLockGuard guard(lock_);
    if (clock.now) clock_.now = std::move(clock.now);
    if (clock.sleep) clock_.sleep = std::move(clock.sleep);
}

double NClassFactory::now() {
    return clock_.now();
}

// ---- registration ----

bool NClassFactory::refuseLateRegistration(const char* token) {
    if (!closed_) return false;
    nlog(kTag, nullptr, 1, "refusing to register %s after start-up.", token);
    nassertWithMessage(false, __FILE__, __LINE__, "class %s registered after start-up", token);
    return true;
}

void NClassFactory::appendEntry(const Entry& entry) {
    registrations_.resize(registrations_.count + 1);  // exact growth: one entry more
    registrations_.items[registrations_.count - 1] = entry;
}

void NClassFactory::registerClass(const char* classToken, NClassFactoryFunction factory) {
    if (!classToken || refuseLateRegistration(classToken)) return;
    for (uint64_t i = 0; i < registrations_.count; ++i) {
        if (registrations_.items[i].key == classToken) {
            nlog(kTag, nullptr, 2, "Module %s ALREADY REGISTERED!", classToken);
            return;
        }
    }
    appendEntry(Entry{classToken, classToken, factory, 1, nullptr});
}

void NClassFactory::registerImplementation(const char* classToken, const char* interfaceToken,
                                           NClassFactoryFunction factory, int32_t priority) {
    if (!classToken || !interfaceToken || refuseLateRegistration(classToken)) return;
    registerClass(classToken, factory);

    Entry* head = nullptr;
    for (uint64_t i = 0; i < registrations_.count; ++i) {
        if (registrations_.items[i].key == interfaceToken) {
            head = &registrations_.items[i];
            break;
        }
    }
    if (!head) {
        appendEntry(Entry{interfaceToken, classToken, factory, priority, nullptr});
        return;
    }
    if (priority < head->priority) {
        // The new implementation becomes the head; the old head moves behind it.
        Entry* old = new Entry(*head);
        *head = Entry{interfaceToken, classToken, factory, priority, old};
        return;
    }
    Entry* member = new Entry{interfaceToken, classToken, factory, priority, nullptr};
    // Right behind the first member of the same priority ...
    for (Entry* e = head; e; e = e->next) {
        if (e->priority == priority) {
            member->next = e->next;
            e->next = member;
            return;
        }
    }
    // ... else before the first member of a greater number, or at the end.
    Entry* previous = head;
    while (previous->next && previous->next->priority <= priority) previous = previous->next;
    member->next = previous->next;
    previous->next = member;
}

void NClassFactory::closeRegistrations() {
    closed_ = true;
}

// ---- lookup and creation ----

int64_t NClassFactory::lookup(uint8_t kind, const char* name) const {
    if (!name) return kNoEntry;
    for (uint64_t i = 0; i < registrations_.count; ++i) {
        const char* key = registrations_.items[i].key;
        if (kind != kNClassFactoryName ? key == name : std::strcmp(key, name) == 0)
            return static_cast<int64_t>(i);
    }
    return kNoEntry;
}

NRef<NObject> NClassFactory::instantiate(int64_t index, int64_t position) const {
    if (index < 0 || static_cast<uint64_t>(index) >= registrations_.count || position < 0) return nullptr;
    const Entry* entry = &registrations_.items[index];
    for (int64_t p = 0; p < position; ++p) {
        entry = entry->next;
        if (!entry) return nullptr;
    }
    if (!entry->factory) return nullptr;
    return NRef<NObject>::adoptNew(entry->factory());  // factory functions hand back new objects (count 0)
}

NRef<NObject> NClassFactory::createObject(uint8_t kind, const char* name, int64_t position) {
    int64_t index = lookup(kind, name);
    if (index != kNoEntry) return instantiate(index, position);
    std::vector<NRef<NClassFactoryLib>> modules;
    {
        NLockGuard guard(lock_);
        modules = modules_;
    }
    for (auto& module : modules) {
        if (NRef<NObject> object = module->createObject(kind, name, position)) return object;
    }
    return nullptr;
}

int32_t NClassFactory::implementationCount(uint8_t kind, const char* name) {
    int64_t index = lookup(kind, name);
    if (index != kNoEntry) {
        int32_t count = 0;
        for (const Entry* e = &registrations_.items[index]; e; e = e->next) ++count;
        return count;
    }
    std::vector<NRef<NClassFactoryLib>> modules;
    {
        NLockGuard guard(lock_);
        modules = modules_;
    }
    for (auto& module : modules) {
        int32_t count = module->implementationCount(kind, name);
        if (count > 0) return count;
    }
    return 0;
}

NRef<NObject> NClassFactory::singletonForName(uint8_t kind, const char* name) {
    NLockGuard guard(lock_);
    if (!singletons_) return nullptr;

    auto find = [this](int64_t key) -> NObject* {
        for (const Singleton& s : *singletons_)
            if (s.key == key) return s.object.get();
        return nullptr;
    };

    int64_t index = lookup(kind, name);
    if (index != kNoEntry) {
        if (NObject* existing = find(index)) return NRef<NObject>(existing);
        // Created outside the lock: the constructor may ask the factory for other singletons.
        guard.unlock();
        NRef<NObject> created = instantiate(index, 0);
        if (!created) return nullptr;  // nothing recorded
        guard.relock();
        if (!singletons_) {
            guard.unlock();
            return nullptr;  // shutdown ran meanwhile; `created` goes with this frame
        }
        if (NObject* first = find(index)) {
            NRef<NObject> kept(first);
            guard.unlock();
            return kept;  // another thread was first; ours is released outside the lock
        }
        singletons_->push_back(Singleton{index, created});
        return created;
    }

    if (modules_.empty()) return nullptr;
    NClassFactoryLib* module = modules_.front().get();
    int32_t j = module->indexForName(kind, name);
    if (j < 0) return nullptr;
    int64_t key = static_cast<int64_t>(registrations_.count) + j;
    if (NObject* existing = find(key)) return NRef<NObject>(existing);
    NRef<NObject> created = module->createObjectAtIndex(j, 0);
    if (!created) return nullptr;
    singletons_->push_back(Singleton{key, created});
    return created;
}

void NClassFactory::addModule(NClassFactoryLib* module) {
    if (!module) return;
    NLockGuard guard(lock_);
    modules_.push_back(NRef<NClassFactoryLib>(module));
}

// ---- threads ----

void NClassFactory::registerThread(NThread* thread) {
    if (!thread) return;
    NLockGuard guard(lock_);
    if (terminating_) nlog(kTag, nullptr, 2, "register thread while terminating!");
    threads_.push_back(NRef<NThread>(thread));
}

void NClassFactory::unregisterThread(NThread* thread) {
    NRef<NThread> removed;
    {
        NLockGuard guard(lock_);
        for (auto it = threads_.begin(); it != threads_.end(); ++it) {
            if (it->get() == thread) {
                removed = std::move(*it);
                threads_.erase(it);
                break;
            }
        }
    }
    // `removed` is released here, outside the lock.
}

bool NClassFactory::isThreadRegistered(NThread* thread) {
    NLockGuard guard(lock_);
    for (auto& t : threads_)
        if (t.get() == thread) return true;
    return false;
}

void nregisterThread(NThread* thread) {
    NClassFactory::shared()->registerThread(thread);
}

void nunregisterThread(NThread* thread) {
    NClassFactory::shared()->unregisterThread(thread);
}

// ---- delayed releases ----

void NClassFactory::postWakeUp(double seconds) {
    NRef<NVoidSelector> selector = NSelectorWithTarget::selectorWithTarget(this, &wakeUp);
    NRunLoop::performOnMainThreadAfterDelay(selector.get(), seconds);
}

void NClassFactory::releaseAfterDelay(MObject* object, double seconds) {
    if (!object) return;
    {
        NLockGuard guard(lock_);
        delayed_.push_back(DelayedRelease{NRef<NObject>(object->self()), now() + seconds});
    }
    postWakeUp(seconds);
}

void NClassFactory::cancelDelayedRelease(MObject* object) {
    if (!object) return;
    NObject* header = object->self();
    NRef<NObject> released;
    {
        NLockGuard guard(lock_);
        for (auto it = delayed_.begin(); it != delayed_.end(); ++it) {
            if (it->object.get() == header) {
                released = std::move(it->object);
                delayed_.erase(it);
                break;
            }
        }
    }
}

void NClassFactory::releaseDueDelayedReleases() {
    NLockGuard guard(lock_);
    const double start = now();
    for (;;) {
        auto it = delayed_.begin();
        while (it != delayed_.end() && !(it->due < start)) ++it;
        if (it == delayed_.end()) break;
        NRef<NObject> object = std::move(it->object);
        delayed_.erase(it);
        guard.unlock();
        object.reset();  // destructors may run arbitrary code: never under the lock
        guard.relock();
    }
    if (delayed_.empty()) return;
    double earliest = delayed_.front().due;
    for (const DelayedRelease& d : delayed_)
        if (d.due < earliest) earliest = d.due;
    double wait = earliest - now();
    guard.unlock();
    postWakeUp(wait > 0 ? wait : 0);
}

bool NClassFactory::drainStep(NLockGuard& guard) {
    const double t = now();
    for (auto it = delayed_.begin(); it != delayed_.end(); ++it) {
        if (it->due < t || it->due > t + kDrainHorizon) {
            NRef<NObject> object = std::move(it->object);
            delayed_.erase(it);
            guard.unlock();
            object.reset();
            guard.relock();
            return true;
        }
    }
    return false;
}

bool NClassFactory::drainDelayedReleases() {
    NLockGuard guard(lock_);
    while (drainStep(guard)) {
    }
    return !delayed_.empty();
}

uint64_t NClassFactory::delayedReleaseCount() {
    NLockGuard guard(lock_);
    return delayed_.size();
}

// ---- shutdown ----

bool NClassFactory::isTerminating() {
    NLockGuard guard(lock_);
    return terminating_;
}

void NClassFactory::shutdown() {
    NLockGuard guard(lock_);
    terminating_ = true;

    // 1. Delayed releases: those due within the horizon are waited for, the others released at once.
    while (!delayed_.empty()) {
        if (!drainStep(guard)) {
            guard.unlock();
            clock_.sleep(kShutdownPollInterval);
            guard.relock();
        }
    }

    // 2. Threads: cancel them all, then wait for each. A thread that has ended is taken off the
    // registry after its join even when its routine did not do so itself (a thread whose platform
    // thread never ran cannot hold the shutdown up).
    {
        std::vector<NRef<NThread>> threads = threads_;
        guard.unlock();
        for (auto& thread : threads) thread->cancel();
        guard.relock();
    }
    while (!threads_.empty()) {
        NRef<NThread> thread = threads_.front();
        nlog(kTag, nullptr, 3, "Waiting for thread %s", thread->name());
        guard.unlock();
        thread->join();
        guard.relock();
        for (auto it = threads_.begin(); it != threads_.end(); ++it) {
            if (it->get() == thread.get()) {
                threads_.erase(it);
                break;
            }
        }
        guard.unlock();
        thread.reset();
        guard.relock();
    }

    if (!singletons_) return;

    // 3. Cancel the singletons that can be cancelled.
    {
        std::vector<NRef<NObject>> cancellable;
        for (const Singleton& s : *singletons_)
            if (ncast<MCancellable>(s.object.get())) cancellable.push_back(s.object);
        guard.unlock();
        for (auto& object : cancellable) ncast<MCancellable>(object.get())->cancel();
        cancellable.clear();
        guard.relock();
    }

    // 4. Release the singletons held by the factory alone, in passes, until a pass frees none: each
    // release may drop the last outside references to others.
    for (bool removed = true; removed && singletons_;) {
        removed = false;
        size_t i = 0;
        while (singletons_ && i < singletons_->size()) {
            Singleton& s = (*singletons_)[i];
            if (s.object->retainCount() == 1) {
                NRef<NObject> object = std::move(s.object);
                singletons_->erase(singletons_->begin() + static_cast<ptrdiff_t>(i));
                guard.unlock();
                object.reset();
                guard.relock();
                removed = true;
            } else {
                ++i;
            }
        }
    }
    if (!singletons_) return;

    // 5. Report what is still held elsewhere, then let the array go.
    for (const Singleton& s : *singletons_) {
        uint32_t count = s.object->retainCount();
        if (count > 1)
            nlog(kTag, nullptr, 3, "singleton %N is still retained with %d count", s.object.get(),
                 int(count - 1));
    }
    std::vector<Singleton>* last = singletons_;
    singletons_ = nullptr;
    guard.unlock();
    delete last;
    guard.relock();
    nlog(kTag, nullptr, 3, "cleaned");
}

// ---- diagnostics ----

void NClassFactory::dumpRegistrations() {
    for (uint64_t i = 0; i < registrations_.count; ++i) {
        int position = 0;
        for (const Entry* e = &registrations_.items[i]; e; e = e->next, ++position)
            ndebugPrintf("mod[%d] %s (%p) %s (%p) %d", position, e->key, e->key, e->cls, e->cls, e->priority);
    }
}
