// The class registry: the one process-wide table through which objects whose class is chosen at run
// time are created.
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
// - Modules offer classes beyond the table; they are asked when the table has no entry for a name.
//   The module list is guarded by the registry's lock; the calls into modules are made outside it.
//
// The registry is the lowest part of the class factory (NClassFactory.h), which adds the shared
// instances, the thread registry and the delayed releases; code below the thread layer creates
// objects through the registry directly. Its log tag is "ClassFactory".
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NVector.h"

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

// A module: an object that offers classes beyond the table.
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

class NClassRegistry : public NObject {
    N_OBJECT(NClassRegistry)
public:
    void* cast(const char* token) override;

    // The process-wide registry, retained; the first call creates it. `releaseShared` lets it go (the
    // class factory does that at the end of the process); a later `shared` creates a new, empty one.
    static NRef<NClassRegistry> shared();
    static void releaseShared();
    // A registry of its own, not shared (tools and tests).
    static NRef<NClassRegistry> create();

    // ---- registration (start-up only) ----
    void registerClass(const char* classToken, NClassFactoryFunction factory);
    // Registers the class as itself, then inserts it into the chain of the interface.
    void registerImplementation(const char* classToken, const char* interfaceToken,
                                NClassFactoryFunction factory, int32_t priority);
    // Ends the registrations: from now on the table is read without a lock, and a registration is
    // reported and refused.
    void closeRegistrations() { closed_ = true; }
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
    template <class T>
    NRef<T> createObjectAs(const char* token, int64_t position = 0) {
        return ncast<T>(createObject(kNClassFactoryToken, token, position));
    }
    // The length of the chain (1 for a class entry); a module's count when the table has no entry;
    // else 0.
    int32_t implementationCount(uint8_t kind, const char* name);
    // The factory function of the implementation at `position` of the table's chain under the name:
    // what createObject would call. Null for a name the table does not hold (a module's class), a
    // position past the chain's end, or an entry without a function. A function names one class for
    // the life of the process, so callers may remember what they learnt of its instances by it.
    NClassFactoryFunction factoryFunction(uint8_t kind, const char* name, int64_t position);

    void addModule(NClassFactoryLib* module);

    // ---- what the shared instances key on ----
    // A key that names one class for the shared instances: the table index of the name, or past the
    // table's end the first module's index of it. Answers false when neither knows the name.
    bool keyForName(uint8_t kind, const char* name, int64_t* key);
    // A new instance (count 1) of the preferred class under a key from keyForName; null when the
    // factory function answers null.
    NRef<NObject> createObjectForKey(int64_t key);

    // A diagnostic: one debug line per chain member of every table entry.
    void dumpRegistrations();

protected:
    NClassRegistry() = default;
    ~NClassRegistry() override;

private:
    struct Entry {
        const char* key;
        const char* cls;
        NClassFactoryFunction factory;
        int32_t priority;
        Entry* next;
    };

    void appendEntry(const Entry& entry);
    int64_t lookup(uint8_t kind, const char* name) const;
    NRef<NObject> instantiate(int64_t index, int64_t position) const;
    bool refuseLateRegistration(const char* token);
    std::vector<NRef<NClassFactoryLib>> modulesCopy();

    NRecursiveLock lock_;
    std::vector<NRef<NClassFactoryLib>> modules_;
    NVectorOf<Entry> registrations_{};  // grows by exactly one entry per registration
    bool closed_ = false;
};
