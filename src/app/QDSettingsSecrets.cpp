// The secrets of the application settings in the keychain.
#include "app/QDSettingsSecrets.h"

#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"

namespace {

constexpr char kQDSettingsSecretsTag[] = "Dispatcher";

// The settings keys whose values are secrets.
#define kQDSettingsSecretProxyPassword NSTR("proxyPassword")
#define kQDSettingsSecretWebAPIPassword NSTR("webapi.authPassword")
// The keychain account prefix of the application settings' secrets.
#define kQDSettingsSecretPrefix "appsettings."

NRef<NString> settingsSecretAccount(NString* key) {
    NRef<NMutableString> account = NMutableString::string();
    account->appendUTF8String(kQDSettingsSecretPrefix);
    account->appendString(key);
    return account;
}

}  // namespace

NRef<NKeychain> QDSettingsSecrets::keychainInUse() const {
    return keychain_ ? keychain_ : NKeychain::sharedKeychain();
}

void QDSettingsSecrets::migrate(NAppSettings* given) {
    NRef<NAppSettings> settings = given ? NRef<NAppSettings>(given) : NAppSettings::sharedSettings();
    NRef<NKeychain> keychain = keychainInUse();
    if (!settings || !keychain) return;
    bool changed = false;
    for (NString* key : {kQDSettingsSecretProxyPassword, kQDSettingsSecretWebAPIPassword}) {
        if (!settings->hasObjectForKey(key)) continue;
        NRef<NString> clear = settings->stringForKey(key);
        if (clear) {
            NRef<NData> bytes = clear->dataUsingEncoding(NStringEncodingUTF8);
            NResult stored = keychain->setDataForAccount(bytes.get(), settingsSecretAccount(key).get());
            if (stored.failed()) {
                // Leave it where it is rather than lose it; the next start tries again.
                nlog(kQDSettingsSecretsTag, logObject_, kNLogLevelWarn,
                     "cannot move %N into the keychain [%d].", key, stored.code());
                continue;
            }
        }
        nlog(kQDSettingsSecretsTag, logObject_, kNLogLevelInfo, "moved %N into the keychain.", key);
        settings->removeObjectForKey(key);
        changed = true;
    }
    if (changed) {
        NResult saved = settings->synchronize();
        if (saved.failed())
            nlog(kQDSettingsSecretsTag, logObject_, kNLogLevelWarn, "settings not saved [%d].", saved.code());
    }
}

NRef<NString> QDSettingsSecrets::secret(NString* key) const {
    NRef<NKeychain> keychain = keychainInUse();
    NRef<NData> bytes = keychain ? keychain->dataForAccount(settingsSecretAccount(key).get()) : nullptr;
    return bytes ? NString::stringWithBytes(bytes->bytes(), bytes->length(), NStringEncodingUTF8) : nullptr;
}

NResult QDSettingsSecrets::setSecret(NString* key, NString* value, NAppSettings* given) {
    NRef<NKeychain> keychain = keychainInUse();
    if (!keychain || !key) return NResultFail;
    NRef<NString> account = settingsSecretAccount(key);
    NResult status = NResultOK;
    if (value && value->length() > 0) {
        NRef<NData> bytes = value->dataUsingEncoding(NStringEncodingUTF8);
        status = keychain->setDataForAccount(bytes.get(), account.get());
    } else if (keychain->dataForAccount(account.get())) {
        status = keychain->removeItemForAccount(account.get());
    }
    if (status.failed()) {
        nlog(kQDSettingsSecretsTag, logObject_, kNLogLevelWarn, "cannot keep %N in the keychain [%d].", key,
             status.code());
        return status;
    }
    NRef<NAppSettings> settings = given ? NRef<NAppSettings>(given) : NAppSettings::sharedSettings();
    if (settings && settings->hasObjectForKey(key)) settings->removeObjectForKey(key);
    return status;
}

#undef kQDSettingsSecretProxyPassword
#undef kQDSettingsSecretWebAPIPassword
#undef kQDSettingsSecretPrefix
