#include "cloud/NCloudFileStorage.h"

#include "foundation/NClassFactory.h"

void* NCloudFileStorage::cast(const char* token) {
    N_CAST_AS(NCloudFileStorage)
    return NObject::cast(token);
}

NRef<NCloudFileStorage> NCloudFileStorage::storageWithType(int32_t type) {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    const int32_t count = factory->implementationCount(kClass);
    for (int32_t position = 0; position < count; ++position) {
        NRef<NCloudFileStorage> storage = ncast<NCloudFileStorage>(factory->createObject(kClass, position));
        if (storage && storage->handlesType(type)) return storage;
    }
    return nullptr;
}

void NCloudFileStorage::removeListenersForTarget(MObject* target) {
    NLockGuard guard(lock_);
    addedListeners_.removeSelectorsForTarget(target);
    changedListeners_.removeSelectorsForTarget(target);
    removedListeners_.removeSelectorsForTarget(target);
    errorListeners_.removeSelectorsForTarget(target);
    stateListeners_.removeSelectorsForTarget(target);
}

namespace {

template <class List>
List copyUnder(NRecursiveLock& lock, const List& list) {
    NLockGuard guard(lock);
    return List(list);
}

}  // namespace

void NCloudFileStorage::callAdded(NString* path) {
    copyUnder(lock_, addedListeners_).perform(NRef<NCloudFileStorage>(this), NRef<NString>(path));
}

void NCloudFileStorage::callChanged(NString* path) {
    copyUnder(lock_, changedListeners_).perform(NRef<NCloudFileStorage>(this), NRef<NString>(path));
}

void NCloudFileStorage::callRemoved(NString* path) {
    copyUnder(lock_, removedListeners_).perform(NRef<NCloudFileStorage>(this), NRef<NString>(path));
}

void NCloudFileStorage::callError(int32_t code, NString* message) {
    copyUnder(lock_, errorListeners_).perform(NRef<NCloudFileStorage>(this), code, NRef<NString>(message));
}

void NCloudFileStorage::callState() {
    copyUnder(lock_, stateListeners_).perform(NRef<NCloudFileStorage>(this));
}
