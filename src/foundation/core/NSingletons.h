// The shared instances (singletons) of registered classes: one instance per class, created through
// the class registry on first request and kept until shutdown.
//
// An instance is created outside the store's lock (its constructor may ask for other shared
// instances); when two threads create it at once, the first one recorded is kept and handed to both.
// After shutdown every request answers null. Part of the class factory (NClassFactory.h).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/NClassRegistry.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"

class NSingletons : public NObject {
    N_OBJECT(NSingletons)
public:
    void* cast(const char* token) override;

    // The process-wide store over the shared registry, retained; the first call creates it.
    static NRef<NSingletons> shared();
    static void releaseShared();
    // A store of its own over the given registry (tools and tests).
    static NRef<NSingletons> create(NClassRegistry* registry);

    // The shared instance of the class or interface, retained for the caller. Null when the name is
    // not registered, the factory function answers null (nothing is recorded then), or after
    // shutdown.
    NRef<NObject> singletonForName(uint8_t kind, const char* name);
    NRef<NObject> singletonForName(const char* token) { return singletonForName(kNClassFactoryToken, token); }
    template <class T>
    NRef<T> singletonAs(const char* token) {
        return ncast<T>(singletonForName(kNClassFactoryToken, token));
    }

    // Cancels the instances that can be cancelled, releases those held by the store alone (in passes,
    // as each release may free others), reports those still held elsewhere and ends the store.
    // Answers false when the store had already ended.
    bool shutdown();

protected:
    explicit NSingletons(NClassRegistry* registry);
    ~NSingletons() override;

private:
    struct Singleton {
        int64_t key;
        NRef<NObject> object;
    };
    NObject* find(int64_t key) const;

    NRef<NClassRegistry> registry_;
    NRecursiveLock lock_;
    std::vector<Singleton>* singletons_;  // null after shutdown
};
