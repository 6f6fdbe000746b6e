// The secrets of the application settings ("proxyPassword", "webapi.authPassword"): kept in the
// keychain under "appsettings.<key>", never in the settings file; a clear value an older settings file
// still holds is moved into the keychain once. The Dispatcher keeps one; the preferences' editors reach
// it through the Dispatcher.
//
// Threads: GUI thread only. Lifetime: a member of the Dispatcher.
#pragma once

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NResult.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/text/NString.h"
#include "security/NKeychain.h"

class QDSettingsSecrets {
public:
    // `logObject`: the object the log lines name (the Dispatcher).
    explicit QDSettingsSecrets(const void* logObject) : logObject_(logObject) {}

    // The keychain the secrets live in; null: the shared keychain.
    void setKeychain(NKeychain* keychain) { keychain_ = NRef<NKeychain>(keychain); }
    NRef<NKeychain> keychainInUse() const;

    // Moves the clear secrets out of the settings (null: the shared settings) into the keychain and
    // writes the settings when one moved. A secret the keychain refuses stays where it is (the next
    // start tries again).
    void migrate(NAppSettings* settings);
    // The secret of the settings key, from the keychain; null when none is kept.
    NRef<NString> secret(NString* key) const;
    // Keeps the secret (null or empty: removes it) and makes sure the settings (null: the shared
    // settings) hold no clear value of the key. The keychain's status; the settings are left alone
    // when the keychain failed.
    NResult setSecret(NString* key, NString* value, NAppSettings* settings = nullptr);

private:
    const void* logObject_;
    NRef<NKeychain> keychain_;
};
