// A folder of small files on the local disk that may be kept in agreement with a folder of a cloud
// file service. Its users read and write the folder only through this interface, by paths relative to
// the folder (no leading separator; only sound paths, NCloudPath.h), and learn of changes that come from
// the cloud through five listener lists:
// - added (storage, relative path): a file arrived from the cloud where no local item was;
// - changed (storage, relative path): a file from the cloud replaced a local item;
// - removed (storage, relative path): a local item went because the cloud deleted it;
// - error (storage, code -1, message): synchronisation stopped on a service error ("Authentication
//   error" or "Unknown error");
// - state (storage): `syncState` or `isSyncEnabled` may have changed.
// Writes and removals made through the storage itself reach no listener.
//
// Storage types: 0 a plain local folder, 2 the Dropbox service, 3 the system's own cloud storage beside
// the cloud gateway. Sync states: 0 off, 1 enabled but the cloud cannot be reached (the gateway session is
// not connected and logged in), 2 synchronising, 3 up to date and waiting for changes.
//
// Calling order: obtain by type (`storageWithType`), `createLocalStorage`, `setIgnoredNames`, register
// listeners, `setSyncEnabled(true)`; then any mix of the file operations; `setSyncEnabled(false)` before
// the last release when synchronisation was on.
//
// Threads: the storage runs on one run loop (NCloudFileStorageDropbox::setRunLoop; the main run loop by
// default), where its listeners are called. Its operations may be called from any thread: the storage
// guards its state with its lock, which it never holds while it calls a listener. Listener records are
// added and removed under `lock()`.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NError.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"

// Storage types.
enum : int32_t {
    kNCloudFileStorageTypeLocal = 0,
    kNCloudFileStorageTypeDropbox = 2,
    kNCloudFileStorageTypeOwnCloud = 3,
};

// Sync states.
enum : int32_t {
    kNCloudSyncStateOff = 0,
    kNCloudSyncStateOffline = 1,
    kNCloudSyncStateSyncing = 2,
    kNCloudSyncStateUpToDate = 3,
};

class NCloudFileStorage : public NObject {
    N_OBJECT(NCloudFileStorage)
public:
    using PathListeners = NSelectorList<NRef<NCloudFileStorage>, NRef<NString>>;
    using ErrorListeners = NSelectorList<NRef<NCloudFileStorage>, int32_t, NRef<NString>>;
    using StateListeners = NSelectorList<NRef<NCloudFileStorage>>;

    void* cast(const char* token) override;

    // A new storage of the first implementation registered under "NCloudFileStorage" (in priority
    // order) that serves the type, or null.
    static NRef<NCloudFileStorage> storageWithType(int32_t type);

    // ---- the interface ----
    // True when the implementation serves the type; it then records it. Called once, after creation.
    virtual bool handlesType(int32_t type) = 0;
    virtual int32_t type() = 0;
    virtual bool isAvailable() = 0;
    // Starts or stops synchronisation; the token is the cloud service's bearer token (null for the own
    // cloud storage). The state listeners are called afterwards.
    virtual NResult setSyncEnabled(bool enable, NString* token) = 0;
    virtual bool isSyncEnabled() = 0;
    // Names of top-level local items that never take part in synchronisation.
    virtual void setIgnoredNames(NArray* names) = 0;
    // Sets the folder (created with its missing parents when it does not exist) and loads the saved state.
    virtual NResult createLocalStorage(NString* path) = 0;
    virtual bool fileExists(NString* path) = 0;
    // Writes the file (an unchanged file is not written again and counts as success); a written file
    // becomes a pending local change while synchronisation is enabled.
    virtual NResult storeData(NData* data, NString* path) = 0;
    virtual NRef<NData> contentsAtPath(NString* path) = 0;
    virtual NRef<NArray> contentsOfDirectory(NString* path, NRef<NError>* error) = 0;
    // Removes the item; a removed item becomes a pending local deletion while synchronisation is enabled.
    virtual NResult removeItem(NString* path) = 0;
    virtual int32_t syncState() = 0;
    virtual void cancelRequests() = 0;

    // ---- listeners ----
    PathListeners& addedListeners() { return addedListeners_; }
    PathListeners& changedListeners() { return changedListeners_; }
    PathListeners& removedListeners() { return removedListeners_; }
    ErrorListeners& errorListeners() { return errorListeners_; }
    StateListeners& stateListeners() { return stateListeners_; }
    // Takes every record of the target out of the five lists (under the lock).
    void removeListenersForTarget(MObject* target);
    NRecursiveLock& lock() { return lock_; }

protected:
    NCloudFileStorage() = default;
    ~NCloudFileStorage() override = default;

    // Each calls a copy of its list, made under the lock, outside the lock.
    void callAdded(NString* path);
    void callChanged(NString* path);
    void callRemoved(NString* path);
    void callError(int32_t code, NString* message);
    void callState();

    NRecursiveLock lock_;

private:
    PathListeners addedListeners_;
    PathListeners changedListeners_;
    PathListeners removedListeners_;
    ErrorListeners errorListeners_;
    StateListeners stateListeners_;
};
