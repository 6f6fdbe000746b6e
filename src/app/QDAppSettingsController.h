// The application settings controller: the one place through which the program's windows change an
// application setting. Each change is stored, written to the settings file at once and announced
// with the notification "QDAppSettingsChanged" (object: the controller; delivered at once on the
// calling thread). Settings the running program applies by itself are applied here too: the file
// log's level ("verboseLogs") and the updater's feed and schedule ("appcastChannel",
// "adv.disableCheckForUpdates").
//
// GUI thread only. The class factory's singleton "QDAppSettingsController", made at start-up.
// Log tag "AppSettings".
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NAppSettings;
class NString;
class MObject;

// The notification the controller posts when a setting changed (the key mapper names it too, as an NString).
constexpr char kQDAppSettingsChangedNotificationName[] = "QDAppSettingsChanged";

class QDAppSettingsController : public NObject {
    N_OBJECT(QDAppSettingsController)
public:
    static NObject* create();
    void* cast(const char* token) override;
    // The factory's singleton, retained; null when the class is not registered.
    static NRef<QDAppSettingsController> shared();

    // The settings changed (by default the shared application settings).
    void setSettings(NAppSettings* settings);

    // Store the value, write the file, apply and announce the change. The result is the file's write.
    NResult setBoolForKey(NString* key, bool value);
    NResult setIntForKey(NString* key, int32_t value);
    NResult setStringForKey(NString* key, NString* value);
    NResult removeKey(NString* key);

protected:
    QDAppSettingsController();
    ~QDAppSettingsController() override = default;

private:
    NRef<NAppSettings> settings();
    NResult store(NString* key, MObject* value);

    NRef<NAppSettings> settings_;
};
