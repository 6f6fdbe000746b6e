// The inline SSH tunnel of a computer (the "ssh." keys older versions kept in the computer itself) and
// the URL parameters every computer understands.
#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileManager.h"
#include "settings/RFBServerSettings.h"
#include "settings/SSHServerSettings.h"

namespace {

// The URL parameters of the inline tunnel and the kiosk.
#define kURLSSHTunnelPassword NSTR("sshTunnelPassword")
#define kURLSSHTunnelHost NSTR("sshTunnelHost")
#define kURLSSHTunnelPort NSTR("sshTunnelPort")
#define kURLSSHTunnelUsername NSTR("sshTunnelUsername")
#define kURLMasterPassword NSTR("masterPassword")
#define kURLSwitchOn NSTR("1")

// The kiosk switches: URL parameter and settings key, applied in this order.
struct KioskSwitch {
    NString* parameter;
    NString* key;
};

const KioskSwitch* kioskSwitches(uint64_t* count) {
    static const KioskSwitch switches[] = {
        {NSTR("fitAndLockScreen"), NSTR("kiosk.fitAndLockScreen")},
        {NSTR("longTapForDrag"), NSTR("kiosk.longTapForDrag")},
        {NSTR("threeFingerTapExit"), NSTR("kiosk.threeFingerTapExit")},
        {NSTR("dontDimScreen"), NSTR("kiosk.dontDimScreen")},
        {NSTR("keepWIFI"), NSTR("kiosk.keepWIFI")},
        {NSTR("visualizeClicks"), NSTR("kiosk.visualizeClicks")},
        {NSTR("clickSounds"), NSTR("kiosk.clickSounds")},
        {NSTR("hideMouseCursor"), NSTR("kiosk.hideMouseCursor")},
        {NSTR("lowBatteryNotifier"), NSTR("kiosk.lowBatteryNotifier")},
        {NSTR("showToolbar"), NSTR("kiosk.iOSShowToolbar")},
        {NSTR("askMasterPasswordForToolbar"), NSTR("kiosk.askMasterPasswordForToolbar")},
        {NSTR("autoReconnect"), NSTR("kiosk.autoReconnect")},
    };
    *count = sizeof(switches) / sizeof(switches[0]);
    return switches;
}

// A switch's value: a number unchanged, the text "1" as on, anything else as off.
NRef<NNumber> switchValue(NObject* value) {
    if (NNumber* number = ncast<NNumber>(value)) return NRef<NNumber>(number);
    return NNumber::numberWithBool(nisEqualObjects(value, kURLSwitchOn));
}

}  // namespace

// ---- the inline tunnel ----

NRef<NString> RFBServerSettings::sshTunnelUID() {
    return stringForKey(kRFBKeySSHTunnelUID);
}

void RFBServerSettings::setSSHUseTunnel(bool flag) {
    setDictBool(flag, kRFBKeySSHUseTunnel);
}

void RFBServerSettings::setSSHTunnelAuthType(NString* type) {
    dict()->setObjectForKeyOrRemove(type, kRFBKeySSHTunnelAuthType);
}

void RFBServerSettings::setSSHTunnelHost(NString* host) {
    if (dict()->objectForKey(kRFBKeySSHTunnelUID)) {
        NRef<NString> old = dictString(kRFBKeySSHTunnelHost);
        if (!nisEqualObjectsOrBothNull(old.get(), host)) dict()->removeObjectForKey(kRFBKeyMacAddress);
    }
    dict()->setObjectForKeyOrRemove(host, kRFBKeySSHTunnelHost);
}

void RFBServerSettings::setSSHTunnelUsername(NString* username) {
    dict()->setObjectForKeyOrRemove(username, kRFBKeySSHTunnelUsername);
}

void RFBServerSettings::setSSHTunnelPort(NNumber* port) {
    dict()->setObjectForKeyOrRemove(port, kRFBKeySSHTunnelPort);
}

void RFBServerSettings::setSSHTunnelPassword(NString* password) {
    markSecretsModified();
    dict()->setObjectForKeyOrRemove(password, kRFBKeySSHTunnelPassword);
}

void RFBServerSettings::setSSHTunnelPublicKeyPassphrase(NString* passphrase) {
    markSecretsModified();
    dict()->setObjectForKeyOrRemove(passphrase, kRFBKeySSHTunnelPublicKeyPassphrase);
}

void RFBServerSettings::setSSHTunnelPrivateKeyPathSandbox(NString* path) {
    dict()->setObjectForKeyOrRemove(path, kRFBKeySSHTunnelPrivateKeyPathSandbox);
}

NRef<SSHServerSettings> RFBServerSettings::inlineSSHServerSettings() {
    if (!boolForKey(kRFBKeySSHUseTunnel)) return nullptr;
    // The item is handed to the connection, never saved: the computer's own keychain serves it.
    NRef<SSHServerSettings> item = SSHServerSettings::itemWithKeychain(keychain_);
    NRef<NString> host = stringForKey(kRFBKeySSHTunnelHost);
    item->setSSHTunnelHost(host ? host.get() : stringForKey(kRFBKeyAddress).get());
    item->setSSHTunnelPort(numberForKey(kRFBKeySSHTunnelPort).get());
    item->setSSHTunnelUsername(stringForKey(kRFBKeySSHTunnelUsername).get());
    NRef<NString> authType = stringForKey(kRFBKeySSHTunnelAuthType);
    if (!authType) return item;
    item->setSSHTunnelAuthType(authType.get());
    if (authType->isEqual(kRFBSSHAuthTypePasswordOrInteractive)) {
        item->setSSHTunnelPassword(stringForKey(kRFBKeySSHTunnelPassword).get());
    } else if (authType->isEqual(kRFBSSHAuthTypePublicKey)) {
        item->setSSHTunnelPublicKeyPassphrase(stringForKey(kRFBKeySSHTunnelPublicKeyPassphrase).get());
        NRef<NData> key = dataForKey(kRFBKeySSHTunnelPrivateKeyPathContent);
        if (!key) {
            NRef<NString> path = stringForKey(kRFBKeySSHTunnelPrivateKeyPath);
            if (!path) path = stringForKey(kRFBKeySSHTunnelPrivateKeyPathSandbox);
            NRef<NFileManager> files = NFileManager::defaultManager();
            if (path && files) key = files->contentsAtPath(path.get());
        }
        if (key) item->setSSHTunnelPrivateKeyPathContent(key.get());
    }
    return item;
}

// ---- URL parameters ----

void RFBServerSettings::applyURLParameters(NDictionary* parameters) {
    if (!parameters) return;
    NRef<NString> password = parameters->objectOfClassForKey<NString>(kURLSSHTunnelPassword);
    if (password) {
        // Read the keychain first, so that a later load cannot replace the URL's password.
        loadSecretsIfNeeded();
        setSSHTunnelPassword(password.get());
    }
    NRef<NString> host = parameters->objectOfClassForKey<NString>(kURLSSHTunnelHost);
    NRef<NString> portText = parameters->objectOfClassForKey<NString>(kURLSSHTunnelPort);
    NRef<NString> username = parameters->objectOfClassForKey<NString>(kURLSSHTunnelUsername);
    if (username) {
        setSSHUseTunnel(true);
        setSSHTunnelPort(NNumber::numberWithInt(portText ? portText->intValue() : kSSHDefaultPort).get());
        setSSHTunnelUsername(username.get());
        setSSHTunnelAuthType(kRFBSSHAuthTypePasswordOrInteractive);
        if (host) setSSHTunnelHost(host.get());
    }
    NRef<NString> masterPassword = parameters->objectOfClassForKey<NString>(kURLMasterPassword);
    if (masterPassword) (void)setObjectForKey(masterPassword.get(), kRFBKeyKioskMasterPassword);  // always 0
    uint64_t count = 0;
    const KioskSwitch* switches = kioskSwitches(&count);
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NObject> value = parameters->objectForKey(switches[i].parameter);
        if (value) (void)setObjectForKey(switchValue(value.get()).get(), switches[i].key);  // always 0
    }
}

#undef kURLSSHTunnelPassword
#undef kURLSSHTunnelHost
#undef kURLSSHTunnelPort
#undef kURLSSHTunnelUsername
#undef kURLMasterPassword
#undef kURLSwitchOn
