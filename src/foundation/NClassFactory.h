// The class factory: one face over the process-wide parts through which objects are created and
// kept — the class registry (core/NClassRegistry.h: registrations, creation by name, modules), the
// shared instances (core/NSingletons.h), the registry of managed threads (thread/NThreadRegistry.h)
// and the delayed releases (thread/NDelayedReleases.h) — and the shutdown that ends them in order.
//
// The shared factory works on the shared parts, so code below the thread layer may use a part
// directly (a run loop is created through NClassRegistry::shared()) and still see what start-up
// registered through the factory. A factory made with `create` has parts of its own.
// Its log tag is "ClassFactory".
#pragma once

#include <cstdint>

#include "foundation/core/NClassRegistry.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NSingletons.h"
#include "foundation/thread/NDelayedReleases.h"
#include "foundation/thread/NThreadRegistry.h"

class NThread;

class NClassFactory : public NObject {
    N_OBJECT(NClassFactory)
public:
    void* cast(const char* token) override;

    // ---- the shared factory ----
    // The shared factory, retained; the first call creates it (the first start-up registration).
    static NRef<NClassFactory> shared();
    // Called once, as the last step of the process: shuts the shared factory down (delayed releases,
    // threads, singletons) and lets it and its parts go. A later `shared` would create a new, empty
    // factory.
    static void releaseShared();
    // A factory of its own, not shared (tools and tests).
    static NRef<NClassFactory> create();

    // The parts.
    NClassRegistry* registry() const { return registry_.get(); }
    NSingletons* singletons() const { return singletons_.get(); }
    NThreadRegistry* threadRegistry() const { return threads_.get(); }
    NDelayedReleases* delayedReleases() const { return delayed_.get(); }

    // ---- registration (start-up only), creation: see NClassRegistry ----
    void registerClass(const char* classToken, NClassFactoryFunction factory) {
        registry_->registerClass(classToken, factory);
    }
    void registerImplementation(const char* classToken, const char* interfaceToken,
                                NClassFactoryFunction factory, int32_t priority) {
        registry_->registerImplementation(classToken, interfaceToken, factory, priority);
    }
    void closeRegistrations() { registry_->closeRegistrations(); }
    bool registrationsClosed() const { return registry_->registrationsClosed(); }

    NRef<NObject> createObject(uint8_t kind, const char* name, int64_t position = 0) {
        return registry_->createObject(kind, name, position);
    }
    NRef<NObject> createObject(const char* token, int64_t position = 0) {
        return registry_->createObject(kNClassFactoryToken, token, position);
    }
    template <class T>
    NRef<T> createObjectAs(const char* token, int64_t position = 0) {
        return registry_->createObjectAs<T>(token, position);
    }
    int32_t implementationCount(uint8_t kind, const char* name) {
        return registry_->implementationCount(kind, name);
    }
    int32_t implementationCount(const char* token) { return implementationCount(kNClassFactoryToken, token); }
    NClassFactoryFunction factoryFunction(const char* token, int64_t position) {
        return registry_->factoryFunction(kNClassFactoryToken, token, position);
    }
    void addModule(NClassFactoryLib* module) { registry_->addModule(module); }
    void dumpRegistrations() { registry_->dumpRegistrations(); }

    // ---- shared instances: see NSingletons ----
    NRef<NObject> singletonForName(uint8_t kind, const char* name) {
        return singletons_->singletonForName(kind, name);
    }
    NRef<NObject> singletonForName(const char* token) { return singletonForName(kNClassFactoryToken, token); }
    template <class T>
    NRef<T> singletonAs(const char* token) {
        return singletons_->singletonAs<T>(token);
    }

    // ---- the thread registry: see NThreadRegistry ----
    void registerThread(NThread* thread) { threads_->registerThread(thread); }
    void unregisterThread(NThread* thread) { threads_->unregisterThread(thread); }
    bool isThreadRegistered(NThread* thread) { return threads_->isThreadRegistered(thread); }

    // ---- delayed releases: see NDelayedReleases ----
    void releaseAfterDelay(MObject* object, double seconds) { delayed_->releaseAfterDelay(object, seconds); }
    void cancelDelayedRelease(MObject* object) { delayed_->cancelDelayedRelease(object); }
    bool drainDelayedReleases() { return delayed_->drainDelayedReleases(); }
    void releaseDueDelayedReleases() { delayed_->releaseDueDelayedReleases(); }
    uint64_t delayedReleaseCount() { return delayed_->delayedReleaseCount(); }

    // The names other parts of the system use for the delayed releases.
    void performAfterDelay(MObject* object, double seconds) { releaseAfterDelay(object, seconds); }
    void withdrawDelayedRelease(MObject* object) { cancelDelayedRelease(object); }
    bool hasPendingDelayedCalls() { return drainDelayedReleases(); }

    // ---- shutdown ----
    // Drains the delayed releases (waiting for those due within 5 seconds), cancels and joins the
    // registered threads, cancels the singletons and releases those held only by the factory, and
    // reports those still held elsewhere. Singleton requests answer null afterwards.
    void shutdown();
    bool isTerminating() { return threads_->isTerminating(); }

    // The clock of the delayed releases (monotonic seconds) and the sleep of shutdown's wait; tests
    // replace both.
    using Clock = NDelayedReleases::Clock;
    void setClock(Clock clock) { delayed_->setClock(std::move(clock)); }

protected:
    NClassFactory(NRef<NClassRegistry> registry, NRef<NSingletons> singletons, NRef<NThreadRegistry> threads,
                  NRef<NDelayedReleases> delayed);
    ~NClassFactory() override;

private:
    NRef<NClassRegistry> registry_;
    NRef<NSingletons> singletons_;
    NRef<NThreadRegistry> threads_;
    NRef<NDelayedReleases> delayed_;
};
