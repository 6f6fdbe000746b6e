// The credentials of a VNC computer: which secret keys belong to which security type, how they move
// between the settings and the computer's keychain item, and the VNC parameters of connection URLs.
//
// Only the chosen type's credentials are written to the keychain, and only while the user keeps them
// ("needStoreAuth") and the type is not one of Apple's types 31 and 32. Type 262 (VeNCrypt X509Plain)
// reads the plain pair from the item but never writes it.
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "settings/RFBSettings.h"

namespace {

constexpr char kRFBSettingsCredentialsTag[] = "RFBSettings";

#define kURLPort NSTR("urlPort")
#define kURLPortFallback NSTR("port")
#define kURLVNCPassword NSTR("vncPassword")
#define kURLAppleUsername NSTR("appleUsername")
#define kURLApplePassword NSTR("applePassword")
#define kURLUltraUsername NSTR("ultraUsername")
#define kURLUltraPassword NSTR("ultraPassword")
#define kURLUnixUsername NSTR("unixUsername")
#define kURLUnixPassword NSTR("unixPassword")

NRef<NString> itemString(NDictionary* item, NString* key) {
    return item->objectOfClassForKey<NString>(key);
}

// Both the user name and the password go to the item, or neither.
void addPair(NMutableDictionary* item, NString* user, NString* password, NString* userEntry,
             NString* passwordEntry) {
    if (!user || !password) return;
    item->setObjectForKey(user, userEntry);
    item->setObjectForKey(password, passwordEntry);
}

// The port of a URL: a number as it is, a decimal text by its value; anything else is refused.
bool urlPort(NDictionary* parameters, int32_t* port) {
    NObject* value = parameters->objectForKeyNoRetain(kURLPort);
    if (!value) value = parameters->objectForKeyNoRetain(kURLPortFallback);
    if (!value) return false;
    if (NNumber* number = ncast<NNumber>(value)) {
        *port = number->intValue();
        return true;
    }
    NString* text = ncast<NString>(value);
    if (text && text->getIntValue(10, port) == NResultOK) return true;
    nlog(kRFBSettingsCredentialsTag, nullptr, kNLogLevelWarn,
         "URL port is not a number; the port is left unchanged");
    return false;
}

}  // namespace

NRef<NString> RFBSettings::secretString(NString* key) {
    loadSecretsIfNeeded();
    return stringForKey(key);
}

void RFBSettings::setSecretString(NString* value, NString* key) {
    markSecretsModified();
    dict()->setObjectForKeyOrRemove(value, key);
}

NRef<NArray> RFBSettings::secretKeys() {
    static NArray* const all = [this] {
        NRef<NMutableArray> keys = RFBServerSettings::secretKeys()->mutableArrayCopy();
        NString* own[] = {kRFBKeyVNCPassword,   kRFBKeyAppleUsername, kRFBKeyApplePassword,
                          kRFBKeyUltraUsername, kRFBKeyUltraPassword, kRFBKeyPlainUsername,
                          kRFBKeyPlainPassword};
        for (NString* key : own) keys->addObject(key);
        return NArray::arrayWithArray(keys.get()).detach();  // built once, see RFBServerSettings::secretKeys
    }();
    return NRef<NArray>(all);
}

NRef<NString> RFBSettings::username() {
    switch (securityType()) {
        case kRFBSecurityAppleDH:
            return appleUsername();
        case kRFBSecurityUltraMSLogon:
            return ultraUsername();
        case kRFBSecurityVeNCryptTLSPlain:
            return plainUsername();
        default:
            return nullptr;
    }
}

bool RFBSettings::needStoreAuth() {
    int32_t type = securityType();
    return boolForKey(kRFBKeyNeedStoreAuth) && type != kRFBSecurityApple31 && type != kRFBSecurityApple32;
}

void RFBSettings::setNeedStoreAuth(bool flag) {
    markSecretsModified();
    (void)setBoolForKey(flag, kRFBKeyNeedStoreAuth);  // always 0
}

void RFBSettings::loadSecretsFromKeychainItem(NDictionary* item) {
    if (!item) return;
    switch (securityType()) {
        case kRFBSecurityVNCPassword: {
            NRef<NString> password = itemString(item, kRFBItemVNCPassword);
            if (password) setVNCPassword(password.get());
            break;
        }
        case kRFBSecurityAppleDH: {
            NRef<NString> user = itemString(item, kRFBItemAppleUsername);
            if (user) setAppleUsernamePassword(user.get(), itemString(item, kRFBItemApplePassword).get());
            break;
        }
        case kRFBSecurityUltraMSLogon: {
            NRef<NString> user = itemString(item, kRFBItemUltraUsername);
            if (user) setUltraUsernamePassword(user.get(), itemString(item, kRFBItemUltraPassword).get());
            break;
        }
        case kRFBSecurityVeNCryptTLSPlain:
        case kRFBSecurityVeNCryptX509Plain: {
            NRef<NString> user = itemString(item, kRFBItemPlainUsername);
            if (user) setPlainUsernamePassword(user.get(), itemString(item, kRFBItemPlainPassword).get());
            break;
        }
        default:
            break;
    }
}

void RFBSettings::addSecretsToKeychainItem(NMutableDictionary* item) {
    if (!item || !needStoreAuth()) return;
    switch (securityType()) {
        case kRFBSecurityVNCPassword: {
            NRef<NString> password = vncPassword();
            if (password) item->setObjectForKey(password.get(), kRFBItemVNCPassword);
            break;
        }
        case kRFBSecurityAppleDH:
            addPair(item, appleUsername().get(), applePassword().get(), kRFBItemAppleUsername,
                    kRFBItemApplePassword);
            break;
        case kRFBSecurityUltraMSLogon:
            addPair(item, ultraUsername().get(), ultraPassword().get(), kRFBItemUltraUsername,
                    kRFBItemUltraPassword);
            break;
        case kRFBSecurityVeNCryptTLSPlain:
            addPair(item, plainUsername().get(), plainPassword().get(), kRFBItemPlainUsername,
                    kRFBItemPlainPassword);
            break;
        default:
            break;
    }
}

void RFBSettings::clearPasswords() {
    // Marked modified so that the next save also drops the passwords from the keychain item.
    markSecretsModified();
    for (NString* key :
         {kRFBKeyVNCPassword, kRFBKeyApplePassword, kRFBKeyUltraPassword, kRFBKeyPlainPassword})
        dict()->removeObjectForKey(key);
}

void RFBSettings::clearCredentials() {
    clearPasswords();
    dict()->removeObjectForKey(kRFBKeySecurityType);
}

// The security type is a setting, no credential: a password the user chose not to keep goes, the
// type the computer asks for stays.
void RFBSettings::clearUnstoredSecrets() {
    RFBServerSettings::clearUnstoredSecrets();
    if (!needStoreAuth()) clearPasswords();
}

void RFBSettings::applyURLParameters(NDictionary* parameters) {
    if (!parameters) return;
    int32_t newPort = 0;
    if (urlPort(parameters, &newPort)) (void)setIntForKey(newPort, kRFBKeyPort);  // always 0
    auto string = [parameters](NString* key) { return parameters->objectOfClassForKey<NString>(key); };
    if (NRef<NString> password = string(kURLVNCPassword)) {
        loadSecretsIfNeeded();
        setSecurityType(kRFBSecurityVNCPassword);
        setVNCPassword(password.get());
    } else if (NRef<NString> apple = string(kURLAppleUsername)) {
        loadSecretsIfNeeded();
        setSecurityType(kRFBSecurityAppleDH);
        setAppleUsernamePassword(apple.get(), string(kURLApplePassword).get());
    } else if (NRef<NString> ultra = string(kURLUltraUsername)) {
        loadSecretsIfNeeded();
        setSecurityType(kRFBSecurityUltraMSLogon);
        setUltraUsernamePassword(ultra.get(), string(kURLUltraPassword).get());
    } else if (NRef<NString> unixUser = string(kURLUnixUsername)) {
        loadSecretsIfNeeded();
        setSecurityType(kRFBSecurityVeNCryptTLSPlain);
        setPlainUsernamePassword(unixUser.get(), string(kURLUnixPassword).get());
    }
    RFBServerSettings::applyURLParameters(parameters);
}

// ---- credential accessors ----

NRef<NString> RFBSettings::vncPassword() {
    return secretString(kRFBKeyVNCPassword);
}
void RFBSettings::setVNCPassword(NString* password) {
    setSecretString(password, kRFBKeyVNCPassword);
}
bool RFBSettings::hasVNCPassword() {
    NRef<NString> password = vncPassword();
    return password && password->length() > 0;
}

NRef<NString> RFBSettings::appleUsername() {
    return secretString(kRFBKeyAppleUsername);
}
NRef<NString> RFBSettings::applePassword() {
    return secretString(kRFBKeyApplePassword);
}
void RFBSettings::setAppleUsernamePassword(NString* user, NString* password) {
    setSecretString(user, kRFBKeyAppleUsername);
    setSecretString(password, kRFBKeyApplePassword);
}
void RFBSettings::setApplePassword(NString* password) {
    setSecretString(password, kRFBKeyApplePassword);
}

NRef<NString> RFBSettings::ultraUsername() {
    return secretString(kRFBKeyUltraUsername);
}
NRef<NString> RFBSettings::ultraPassword() {
    return secretString(kRFBKeyUltraPassword);
}
void RFBSettings::setUltraUsernamePassword(NString* user, NString* password) {
    setSecretString(user, kRFBKeyUltraUsername);
    setSecretString(password, kRFBKeyUltraPassword);
}
void RFBSettings::setUltraPassword(NString* password) {
    setSecretString(password, kRFBKeyUltraPassword);
}

NRef<NString> RFBSettings::plainUsername() {
    return secretString(kRFBKeyPlainUsername);
}
NRef<NString> RFBSettings::plainPassword() {
    return secretString(kRFBKeyPlainPassword);
}
void RFBSettings::setPlainUsernamePassword(NString* user, NString* password) {
    setSecretString(user, kRFBKeyPlainUsername);
    setSecretString(password, kRFBKeyPlainPassword);
}
void RFBSettings::setPlainPassword(NString* password) {
    setSecretString(password, kRFBKeyPlainPassword);
}

#undef kURLPort
#undef kURLPortFallback
#undef kURLVNCPassword
#undef kURLAppleUsername
#undef kURLApplePassword
#undef kURLUltraUsername
#undef kURLUltraPassword
#undef kURLUnixUsername
#undef kURLUnixPassword
