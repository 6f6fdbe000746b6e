// The application settings controller: the one place through which the program's windows change an
// application setting and open the settings windows. Each change is stored, written to the settings
// file at once and announced with the notification "QDAppSettingsChanged" (object: the NNull
// singleton, no user information; delivered at once on the calling thread). The controller relays a
// settings store's "kNAppSettingsDidChangeExternallyNotification" as "QDAppSettingsChanged" and
// observes both from construction until `cancel`. Settings the running program applies by itself are applied
// here too: the file log's level ("verboseLogs") and the updater's feed and schedule ("appcastChannel",
// "adv.disableCheckForUpdates").
//
// GUI thread only. The class factory's singleton "QDAppSettingsController", made at start-up.
// Log tag "AppSettings".
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/core/MCancellable.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NAppSettings;
class NArray;
class NNotification;
class NString;
class MObject;

// The notification the controller posts when a setting changed (the key mapper names it too, as an NString).
constexpr char kQDAppSettingsChangedNotificationName[] = "QDAppSettingsChanged";

// The settings windows, given by the library that builds them (the controller's library lies below
// the windows'). A missing entry opens nothing.
struct QDAppSettingsWindows {
    std::function<void()> showSettings;
    std::function<void()> showSSHTunnelsPage;
    std::function<void()> showRDGatewaysPage;
    std::function<void()> showCredentialsPage;
    std::function<void()> showAdvancedSettings;
};

class QDAppSettingsController : public NObject, public MCancellable {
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

    // ---- the settings windows ----
    static void setWindows(QDAppSettingsWindows windows);
    // Whether a settings window can be opened (the program's windows offer "Preferences" only then).
    static bool hasSettingsWindow();
    void showSettings();
    void showSSHTunnelsPage();
    void showRDGatewaysPage();
    void showCredentialsPage();
    void showAdvancedSettings();

    // The body of the question before a shared item is removed: the title (when given) and an empty
    // line, then which of the computers (settings objects or dictionaries, by their "name") use it.
    static NRef<NString> removeDialogMessage(NString* title, NArray* computers);

    // Ends both observations.
    void cancel() override;

protected:
    QDAppSettingsController();
    ~QDAppSettingsController() override;

private:
    NRef<NAppSettings> settings();
    NResult store(NString* key, MObject* value);
    void appSettingsChanged(NRef<NNotification> notification);
    void appSettingsChangedExternally(NRef<NNotification> notification);

    NRef<NAppSettings> settings_;
};
