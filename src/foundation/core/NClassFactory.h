// The class factory: the one process-wide registry through which objects whose class is chosen at
// run time are created.
//
// - At start-up (NStartup.h) every class that others create by name registers a factory function
//   under its class token, and every platform implementation registers for the interface it
//   implements, with a priority. Registrations happen only then, before any other thread exists; the
//   table is read without a lock afterwards, and a registration after start-up is refused.
// - A chain holds the implementations of one interface in ascending priority number (1 before 2);
//   among equal numbers the first registered stays in front and each later one goes right behind it
//   (X, Y, Z registered with one priority give X, Z, Y). Position 0 is the preferred implementation.
// - A name is a pair (kind, name): kind kNClassFactoryToken matches a class token by address, kind
//   kNClassFactoryName matches the text of a registered name byte for byte.
// - The factory also keeps the shared instances (singletons), the registry of foundation threads that
//   shutdown cancels and joins, and a queue of delayed releases.
// Its log tag is "ClassFactory".
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NVector.h"

class NThread;

// Hands back a new instance with the count 0, or null.
using NClassFactoryFunction = NObject* (*)();

// Makes the factory function of a class with a default constructor.
template <class T>
NObject* nclassFactoryCreate() {
    return new T();
}

enum : uint8_t {
    kNClassFactoryName = 0,   // the name is a zero-terminated text
    kNClassFactoryToken = 1,  // the name is a class token, compared by address
};

// A module: an object that offers classes beyond the table. The factory asks its modules when the
// table has no entry for a name.
class NClassFactoryLib : public NObject {
    N_OBJECT(NClassFactoryLib)
public:
    void* cast(const char* token) override;
    virtual NRef<NObject> createObjectAtIndex(int32_t index, int64_t position) = 0;
    // The module's index of the name; negative when it does not know the name.
    virtual int32_t indexForName(uint8_t kind, const char* name) = 0;
    virtual NRef<NObject> createObject(uint8_t kind, const char* name, int64_t position) = 0;
    // 0 or less when the module has no such class.
    virtual int32_t implementationCount(uint8_t kind, const char* name) = 0;

protected:
    ~NClassFactoryLib() override = default;
};

class NClassFactory : public NObject {
    N_OBJECT(NClassFactory)
public:
    void* cast(const char* token) override;

    // ---- the shared factory ----
    // The shared factory, retained; the first call creates it (the first start-up registration).
    static NRef<NClassFactory> shared();
    // Called once, as the last step of the process: shuts the shared factory down (delayed releases,
    // threads, singletons) and lets it go. A later `shared` would create a new, empty factory.
    static void releaseShared();
    // A factory of its own, not shared (tools and tests).
    static NRef<NClassFactory> create();

    // ---- registration (start-up only) ----
    void registerClass(const char* classToken, NClassFactoryFunction factory);
    // Registers the class as itself, then inserts it into the chain of the interface.
    void registerImplementation(const char* classToken, const char* interfaceToken,
                                NClassFactoryFunction factory, int32_t priority);
    // Ends the registrations: from now on the table is read without a lock, and a registration is
    // reported and refused.
    void closeRegistrations();
    bool registrationsClosed() const { return closed_; }

    // ---- creation ----
    // A new instance (count 1) of the implementation at `position` of the chain registered under the
    // name (0: the preferred one; a class entry has only position 0), or from the first module that
    // knows the name; null when nothing matches, the position is past the chain's end, or the factory
    // function answers null.
    NRef<NObject> createObject(uint8_t kind, const char* name, int64_t position = 0);
    NRef<NObject> createObject(const char* token, int64_t position = 0) {
        return createObject(kNClassFactoryToken, token, position);
    }
    // The same, cast to T (null when the instance does not cast).
    template <class T>
    NRef<T> createObjectAs(const char* token, int64_t position = 0) {
        return ncast<T>(createObject(kNClassFactoryToken, token, position));
    }
    // The length of the chain (1 for a class entry); a module's count when the table has no entry;
    // else 0.
    int32_t implementationCount(uint8_t kind, const char* name);
    int32_t implementationCount(const char* token) { return implementationCount(kNClassFactoryToken, token); }

    // The shared instance of the class or interface, created on first request and kept until
    // shutdown; retained for the caller. Null when the name is not registered, the factory function
    // answers null (nothing is recorded then), or after shutdown. The instance is created outside the
    // factory's lock (its constructor may ask for other singletons); when two threads create it at
    // once, the first one recorded is kept and handed to both.
    NRef<NObject> singletonForName(uint8_t kind, const char* name);
    NRef<NObject> singletonForName(const char* token) { return singletonForName(kNClassFactoryToken, token); }
    template <class T>
    NRef<T> singletonAs(const char* token) {
        return ncast<T>(singletonForName(kNClassFactoryToken, token));
    }

    void addModule(NClassFactoryLib* module);

    // ---- the thread registry ----
    // A registered thread is cancelled and joined at shutdown. Registration after shutdown began is
    // logged and still done.
    void registerThread(NThread* thread);
    void unregisterThread(NThread* thread);
    bool isThreadRegistered(NThread* thread);

    // ---- delayed releases ----
    // Keeps a reference to the object until the delay has passed; the main run loop releases it then.
    void releaseAfterDelay(MObject* object, double seconds);
    // Removes the first entry holding the object and releases its reference at once.
    void cancelDelayedRelease(MObject* object);
    // Releases every entry that is due by the drain rule (due time passed, or more than 5 seconds
    // away) and answers whether entries remain. The quit sequence asks every half second.
    bool drainDelayedReleases();
    // The main run loop's wake-up: releases every entry whose due time has passed and posts itself
    // again for the earliest remaining one.
    void releaseDueDelayedReleases();
    uint64_t delayedReleaseCount();

    // The names other parts of the system use for the delayed releases.
    void performAfterDelay(MObject* object, double seconds) { releaseAfterDelay(object, seconds); }
    void withdrawDelayedRelease(MObject* object) { cancelDelayedRelease(object); }
    bool hasPendingDelayedCalls() { return drainDelayedReleases(); }

    // ---- shutdown ----
    // Drains the delayed releases (waiting for those due within 5 seconds), cancels and joins the
    // registered threads, cancels the singletons and releases those held only by the factory, and
    // reports those still held elsewhere. Singleton requests answer null afterwards.
    void shutdown();
    bool isTerminating();

    // A diagnostic: one debug line per chain member of every table entry.
    void dumpRegistrations();

    // The clock of the delayed releases (monotonic seconds) and the sleep of shutdown's wait; tests
    // replace both.
    struct Clock {
        std::function<double()> now;
        std::function<void(double)> sleep;
    };
    void setClock(Clock clock);

protected:
    NClassFactory();
    ~NClassFactory() override;

private:
    struct Entry {
        const char* key;
        const char* cls;
        NClassFactoryFunction factory;
        int32_t priority;
        Entry* next;
    };
    struct Singleton {
        int64_t key;
        NRef<NObject> object;
    };
    struct DelayedRelease {
        NRef<NObject> object;
        double due;
    };

    void appendEntry(const Entry& entry);
    int64_t lookup(uint8_t kind, const char* name) const;
    NRef<NObject> instantiate(int64_t index, int64_t position) const;
    bool refuseLateRegistration(const char* token);
    // One drain step under the lock (left around the release); answers whether it released one.
    bool drainStep(NLockGuard& guard);
    void postWakeUp(double seconds);
    double now();

    NRecursiveLock lock_;
    std::vector<Singleton>* singletons_;  // null after shutdown
    std::vector<NRef<NThread>> threads_;
    std::vector<NRef<NClassFactoryLib>> modules_;
    std::vector<DelayedRelease> delayed_;
    NVectorOf<Entry> registrations_;  // grows by exactly one entry per registration
    bool terminating_ = false;
    bool closed_ = false;
    Clock clock_;
};
