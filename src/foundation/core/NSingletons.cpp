#include "foundation/core/NSingletons.h"

#include "foundation/core/MCancellable.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NSharedInstance.h"

namespace {

const char kNSingletonsTag[] = "ClassFactory";

NSharedInstance<NSingletons> gSharedSingletons;

}  // namespace

NSingletons::NSingletons(NClassRegistry* registry)
    : registry_(registry), singletons_(new std::vector<Singleton>) {}

NSingletons::~NSingletons() {
    delete singletons_;
}

void* NSingletons::cast(const char* token) {
    N_CAST_AS(NSingletons)
    return NObject::cast(token);
}

NRef<NSingletons> NSingletons::shared() {
    return gSharedSingletons.get(
        [] { return NRef<NSingletons>::adoptNew(new NSingletons(NClassRegistry::shared().get())); });
}

void NSingletons::releaseShared() {
    gSharedSingletons.take();
}

NRef<NSingletons> NSingletons::create(NClassRegistry* registry) {
    return NRef<NSingletons>::adoptNew(new NSingletons(registry));
}

NObject* NSingletons::find(int64_t key) const {
    for (const Singleton& s : *singletons_)
        if (s.key == key) return s.object.get();
    return nullptr;
}

NRef<NObject> NSingletons::singletonForName(uint8_t kind, const char* name) {
    int64_t key = 0;
    if (!registry_ || !registry_->keyForName(kind, name, &key)) return nullptr;

    NLockGuard guard(lock_);
    if (!singletons_) return nullptr;
    if (NObject* existing = find(key)) return NRef<NObject>(existing);
    // Created outside the lock: the constructor may ask for other shared instances.
    guard.unlock();
    NRef<NObject> created = registry_->createObjectForKey(key);
    if (!created) return nullptr;  // nothing recorded
    guard.relock();
    if (!singletons_) {
        guard.unlock();
        return nullptr;  // shutdown ran meanwhile; `created` goes with this frame
    }
    if (NObject* first = find(key)) {
        NRef<NObject> kept(first);
        guard.unlock();
        return kept;  // another thread was first; ours is released outside the lock
    }
    singletons_->push_back(Singleton{key, created});
    return created;
}

bool NSingletons::shutdown() {
    NLockGuard guard(lock_);
    if (!singletons_) return false;

    // Cancel the instances that can be cancelled.
    {
        std::vector<NRef<NObject>> cancellable;
        for (const Singleton& s : *singletons_)
            if (ncast<MCancellable>(s.object.get())) cancellable.push_back(s.object);
        guard.unlock();
        for (auto& object : cancellable) ncast<MCancellable>(object.get())->cancel();
        cancellable.clear();
        guard.relock();
    }

    // Release the instances held by the store alone, in passes, until a pass frees none: each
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
    if (!singletons_) return false;

    // Report what is still held elsewhere, then let the array go.
    for (const Singleton& s : *singletons_) {
        uint32_t count = s.object->retainCount();
        if (count > 1)
            nlog(kNSingletonsTag, nullptr, kNLogLevelDebug, "singleton %N is still retained with %d count",
                 s.object.get(), int(count - 1));
    }
    std::vector<Singleton>* last = singletons_;
    singletons_ = nullptr;
    guard.unlock();
    delete last;
    guard.relock();
    return true;
}
