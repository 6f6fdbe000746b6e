#include "foundation/NClassFactory.h"

#include <atomic>
#include <mutex>

#include "foundation/NLogger.h"
#include "foundation/containers/NNumber.h"

namespace {

const char kTag[] = "ClassFactory";

std::atomic<NClassFactory*> gShared{nullptr};
int64_t gCreationCount = 0;  // changed only at start-up and at the end of the process
std::mutex gSharedCreation;

}  // namespace

NClassFactory::NClassFactory(NRef<NClassRegistry> registry, NRef<NSingletons> singletons,
                             NRef<NThreadRegistry> threads, NRef<NDelayedReleases> delayed)
    : registry_(std::move(registry)),
      singletons_(std::move(singletons)),
      threads_(std::move(threads)),
      delayed_(std::move(delayed)) {}

NClassFactory::~NClassFactory() {
    nlog(kTag, nullptr, kNLogLevelDebug, "class factory terminated");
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
            factory = NRef<NClassFactory>::adoptNew(new NClassFactory(NClassRegistry::shared(),
                                                                      NSingletons::shared(),
                                                                      NThreadRegistry::shared(),
                                                                      NDelayedReleases::shared()))
                          .detach();  // the process-wide reference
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
        // The process-wide references go too, so nothing of the factory outlives the process's end.
        factory->release();
    }
    NDelayedReleases::releaseShared();
    NThreadRegistry::releaseShared();
    NSingletons::releaseShared();
    NClassRegistry::releaseShared();
    NNumber::releaseSharedNumbers();
}

NRef<NClassFactory> NClassFactory::create() {
    NRef<NClassRegistry> registry = NClassRegistry::create();
    NRef<NSingletons> singletons = NSingletons::create(registry.get());
    return NRef<NClassFactory>::adoptNew(
        new NClassFactory(registry, singletons, NThreadRegistry::create(), NDelayedReleases::create()));
}

void NClassFactory::shutdown() {
    threads_->markTerminating();
    // 1. Delayed releases: those due within the horizon are waited for, the others released at once.
    delayed_->drainForShutdown();
    // 2. Threads: cancel them all, then wait for each.
    threads_->cancelAndJoinAll();
    // 3. The shared instances: cancelled, released, the rest reported.
    if (singletons_->shutdown()) nlog(kTag, nullptr, kNLogLevelDebug, "cleaned");
}
