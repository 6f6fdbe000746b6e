// The application settings: one dictionary of values by key, kept in memory and written to the
// settings file ("appsettings.plist" in the settings folder) when asked.
//
// `sharedSettings` is the class factory's singleton "NCloudAppSettings" when such a class is
// registered, else the singleton "NAppSettings" (the property-list store NAppSettingsGeneric).
// The typed getters answer false, 0, 0.0 or null when the key is absent or holds another type; the
// setters take the value first and the key second and change only the dictionary in memory.
//
// The property-list store:
// - `loadFromPath` remembers the path and reads the file there. A missing file gives an empty
//   dictionary. A file that exists but cannot be read, or holds no dictionary, also gives an empty
//   dictionary; the file is kept aside under its name with the suffix ".unreadable-<date and time>"
//   (log level 1), so the next `synchronize` does not overwrite it unnoticed. When it cannot be
//   moved aside, `synchronize` refuses to write (NResultFileExists) until the next load.
// - `synchronize` writes the whole dictionary as a binary property list through the default file
//   manager's atomic write (temporary file, pushed to the disk, renamed into place): a crash at any
//   moment leaves the old or the new file, never a torn one. A new file is readable by its owner
//   only; an existing file keeps its permissions.
// - `synchronizeLater` hands the same write to a thread of the store's own ("settings writer") and
//   returns at once: for writes nobody waits on (the defaults of a start, the windows' state), so the
//   GUI thread never waits for the disk for them. The write takes the dictionary as it is when it
//   runs, so requests made before it join it; a failure is logged. Writes of either kind go to the
//   file one at a time in the order their dictionaries were taken, so an older one never lands over
//   a newer. `flushPendingWrites` (and the store's end) waits until the requests made so far are done.
// Log tag "AppSettings".
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSerialWorker.h"

class MObject;
class NMutableDictionary;

// The notification by which a settings store announces changes made outside the process (the
// property-list store never posts it).
#define kNAppSettingsDidChangeExternallyNotification NSTR("kNAppSettingsDidChangeExternallyNotification")

// The name of the settings file in the settings folder.
constexpr char kNAppSettingsFileName[] = "appsettings.plist";

class NAppSettings : public NObject {
    N_OBJECT(NAppSettings)
public:
    void* cast(const char* token) override;

    // The shared settings (see above), retained; null when neither class is registered.
    static NRef<NAppSettings> sharedSettings();

    // ---- the store ----
    // The stored value, retained, or null.
    virtual NRef<NObject> objectForKey(NString* key) = 0;
    // Stores the value (retained) under the key; a null value removes the key.
    virtual void setObjectForKey(MObject* value, NString* key) = 0;
    virtual void removeObjectForKey(NString* key) { setObjectForKey(nullptr, key); }
    virtual bool hasObjectForKey(NString* key) { return objectForKey(key) != nullptr; }
    // Reads the settings file at the path (see above); 0, or the failure that left the store empty.
    virtual NResult loadFromPath(NString* path) = 0;
    // Writes the settings file; the status also goes to `status` when it is not null.
    virtual NResult synchronize(NResult* status = nullptr) = 0;
    // Writes the settings file soon, on another thread where the store has one (see above); this one
    // writes at once.
    virtual void synchronizeLater() { (void)synchronize(); }
    // Waits for the writes `synchronizeLater` asked for.
    virtual void flushPendingWrites() {}

    // ---- typed access ----
    bool boolForKey(NString* key);
    int32_t intForKey(NString* key);
    int64_t longLongForKey(NString* key);
    double doubleForKey(NString* key);
    NRef<NString> stringForKey(NString* key);

    // The shared true or false number.
    void setBoolForKey(bool value, NString* key);
    void setIntForKey(int32_t value, NString* key);
    void setLongLongForKey(int64_t value, NString* key);
    void setDoubleForKey(double value, NString* key);

protected:
    NAppSettings() = default;
    ~NAppSettings() override = default;
};

class NAppSettingsGeneric : public NAppSettings {
    N_OBJECT(NAppSettingsGeneric)
public:
    NAppSettingsGeneric();
    void* cast(const char* token) override;

    NRef<NObject> objectForKey(NString* key) override;
    void setObjectForKey(MObject* value, NString* key) override;
    bool hasObjectForKey(NString* key) override;
    NResult loadFromPath(NString* path) override;
    NResult synchronize(NResult* status = nullptr) override;
    void synchronizeLater() override;
    void flushPendingWrites() override;

    // The remembered path, or null before the first load.
    NRef<NString> path();
    // A copy of the whole dictionary.
    NRef<NMutableDictionary> dictionaryCopy();

protected:
    ~NAppSettingsGeneric() override;

private:
    NRecursiveLock lock_;
    NMutableDictionary* values_;            // retained
    NString* path_ = nullptr;               // retained
    bool mayWrite_ = true;                  // false while an unreadable file could not be moved aside
    std::atomic<bool> writeQueued_{false};  // a later write is waiting for the writer
    NSerialWorker writer_{"settings writer"};
};
