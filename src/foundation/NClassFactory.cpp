#include "foundation/NClassFactory.h"

#include "foundation/NLogger.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NSharedInstance.h"

namespace {

const char kNClassFactoryTag[] = "ClassFactory";

NSharedInstance<NClassFactory> gSharedClassFactory;
int64_t gCreationCount = 0;  // changed only at start-up and at the end of the process

}  // namespace

NClassFactory::NClassFactory(NRef<NClassRegistry> registry, NRef<NSingletons> singletons,
                             NRef<NThreadRegistry> threads, NRef<NDelayedReleases> delayed)
    : registry_(std::move(registry)),
      singletons_(std::move(singletons)),
      threads_(std::move(threads)),
      delayed_(std::move(delayed)) {}

NClassFactory::~NClassFactory() {
    nlog(kNClassFactoryTag, nullptr, kNLogLevelDebug, "class factory terminated");
}

void* NClassFactory::cast(const char* token) {
    N_CAST_AS(NClassFactory)
    return NObject::cast(token);
}

NRef<NClassFactory> NClassFactory::shared() {
    return gSharedClassFactory.get([] {
        ++gCreationCount;
        return NRef<NClassFactory>::adoptNew(
            new NClassFactory(NClassRegistry::shared(), NSingletons::shared(), NThreadRegistry::shared(),
                              NDelayedReleases::shared()));
    });
}

void NClassFactory::releaseShared() {
    if (--gCreationCount != 0) return;
    // Shut down while the factory is still the shared one: what it joins and releases may ask for it.
    if (NClassFactory* factory = gSharedClassFactory.current()) factory->shutdown();
    // The process-wide references go too, so nothing of the factory outlives the process's end.
    gSharedClassFactory.take();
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
    if (singletons_->shutdown()) nlog(kNClassFactoryTag, nullptr, kNLogLevelDebug, "cleaned");
}
