#include "foundation/core/NClassRegistry.h"

#include <cstring>

#include "foundation/core/NDebug.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NSharedInstance.h"

namespace {

const char kNClassRegistryTag[] = "ClassFactory";

constexpr int64_t kNoEntry = INT64_MAX;

NSharedInstance<NClassRegistry> gSharedClassRegistry;

}  // namespace

void* NClassFactoryLib::cast(const char* token) {
    N_CAST_AS(NClassFactoryLib)
    return NObject::cast(token);
}

void* NClassRegistry::cast(const char* token) {
    N_CAST_AS(NClassRegistry)
    return NObject::cast(token);
}

NClassRegistry::~NClassRegistry() {
    for (uint64_t i = 0; i < registrations_.count; ++i) {
        Entry* member = registrations_.items[i].next;
        while (member) {
            Entry* next = member->next;
            delete member;
            member = next;
        }
    }
    registrations_.freeItems();
    modules_.clear();
}

NRef<NClassRegistry> NClassRegistry::shared() {
    return gSharedClassRegistry.get([] { return NRef<NClassRegistry>::adoptNew(new NClassRegistry); });
}

void NClassRegistry::releaseShared() {
    gSharedClassRegistry.take();
}

NRef<NClassRegistry> NClassRegistry::create() {
    return NRef<NClassRegistry>::adoptNew(new NClassRegistry);
}

// ---- registration ----

bool NClassRegistry::refuseLateRegistration(const char* token) {
    if (!closed_) return false;
    nlog(kNClassRegistryTag, nullptr, kNLogLevelWarn, "refusing to register %s after start-up.", token);
    nassertWithMessage(false, __FILE__, __LINE__, "class %s registered after start-up", token);
    return true;
}

void NClassRegistry::appendEntry(const Entry& entry) {
    registrations_.resize(registrations_.count + 1);  // exact growth: one entry more
    registrations_.items[registrations_.count - 1] = entry;
}

void NClassRegistry::registerClass(const char* classToken, NClassFactoryFunction factory) {
    if (!classToken || refuseLateRegistration(classToken)) return;
    for (uint64_t i = 0; i < registrations_.count; ++i) {
        if (registrations_.items[i].key == classToken) {
            nlog(kNClassRegistryTag, nullptr, kNLogLevelInfo, "Module %s ALREADY REGISTERED!", classToken);
            return;
        }
    }
    appendEntry(Entry{classToken, classToken, factory, 1, nullptr});
}

void NClassRegistry::registerImplementation(const char* classToken, const char* interfaceToken,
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

// ---- lookup and creation ----

// Objects are created by token over and over (a settings object per stored computer), and the table
// holds a few hundred entries. A token names at most one entry of a table (registration refuses a
// second), so each thread remembers where it found a token last: the place is used only when the
// entry there still has that key, whichever table asks, and is looked for again otherwise.
int64_t NClassRegistry::lookup(uint8_t kind, const char* name) const {
    if (!name) return kNoEntry;
    struct Found {
        const char* name;
        uint64_t index;
    };
    constexpr uintptr_t kFoundCount = 64;
    thread_local Found found[kFoundCount] = {};
    Found* remembered = nullptr;
    if (kind != kNClassFactoryName) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(name);
        remembered = &found[((address >> 3) ^ (address >> 9)) & (kFoundCount - 1)];
        if (remembered->name == name && remembered->index < registrations_.count &&
            registrations_.items[remembered->index].key == name)
            return static_cast<int64_t>(remembered->index);
    }
    for (uint64_t i = 0; i < registrations_.count; ++i) {
        const char* key = registrations_.items[i].key;
        if (kind != kNClassFactoryName ? key == name : std::strcmp(key, name) == 0) {
            if (remembered) *remembered = Found{name, i};
            return static_cast<int64_t>(i);
        }
    }
    return kNoEntry;
}

NRef<NObject> NClassRegistry::instantiate(int64_t index, int64_t position) const {
    if (index < 0 || static_cast<uint64_t>(index) >= registrations_.count || position < 0) return nullptr;
    const Entry* entry = &registrations_.items[index];
    for (int64_t p = 0; p < position; ++p) {
        entry = entry->next;
        if (!entry) return nullptr;
    }
    if (!entry->factory) return nullptr;
    return NRef<NObject>::adoptNew(entry->factory());  // factory functions hand back new objects (count 0)
}

std::vector<NRef<NClassFactoryLib>> NClassRegistry::modulesCopy() {
    NLockGuard guard(lock_);
    return modules_;
}

NRef<NObject> NClassRegistry::createObject(uint8_t kind, const char* name, int64_t position) {
    int64_t index = lookup(kind, name);
    if (index != kNoEntry) return instantiate(index, position);
    for (auto& module : modulesCopy()) {
        if (NRef<NObject> object = module->createObject(kind, name, position)) return object;
    }
    return nullptr;
}

int32_t NClassRegistry::implementationCount(uint8_t kind, const char* name) {
    int64_t index = lookup(kind, name);
    if (index != kNoEntry) {
        int32_t count = 0;
        for (const Entry* e = &registrations_.items[index]; e; e = e->next) ++count;
        return count;
    }
    for (auto& module : modulesCopy()) {
        int32_t count = module->implementationCount(kind, name);
        if (count > 0) return count;
    }
    return 0;
}

NClassFactoryFunction NClassRegistry::factoryFunction(uint8_t kind, const char* name, int64_t position) {
    const int64_t index = lookup(kind, name);
    if (index == kNoEntry || position < 0) return nullptr;
    const Entry* entry = &registrations_.items[index];
    for (int64_t p = 0; p < position && entry; ++p) entry = entry->next;
    return entry ? entry->factory : nullptr;
}

void NClassRegistry::addModule(NClassFactoryLib* module) {
    if (!module) return;
    NLockGuard guard(lock_);
    modules_.push_back(NRef<NClassFactoryLib>(module));
}

bool NClassRegistry::keyForName(uint8_t kind, const char* name, int64_t* key) {
    int64_t index = lookup(kind, name);
    if (index != kNoEntry) {
        *key = index;
        return true;
    }
    NRef<NClassFactoryLib> module;
    {
        NLockGuard guard(lock_);
        if (modules_.empty()) return false;
        module = modules_.front();
    }
    int32_t j = module->indexForName(kind, name);
    if (j < 0) return false;
    *key = static_cast<int64_t>(registrations_.count) + j;
    return true;
}

NRef<NObject> NClassRegistry::createObjectForKey(int64_t key) {
    if (key < 0) return nullptr;
    if (static_cast<uint64_t>(key) < registrations_.count) return instantiate(key, 0);
    NRef<NClassFactoryLib> module;
    {
        NLockGuard guard(lock_);
        if (modules_.empty()) return nullptr;
        module = modules_.front();
    }
    return module->createObjectAtIndex(static_cast<int32_t>(key - static_cast<int64_t>(registrations_.count)),
                                       0);
}

// ---- diagnostics ----

void NClassRegistry::dumpRegistrations() {
    for (uint64_t i = 0; i < registrations_.count; ++i) {
        int position = 0;
        for (const Entry* e = &registrations_.items[i]; e; e = e->next, ++position)
            ndebugPrintf("mod[%d] %s (%p) %s (%p) %d", position, e->key, e->key, e->cls, e->cls, e->priority);
    }
}
