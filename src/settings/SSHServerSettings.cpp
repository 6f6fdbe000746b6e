#include "settings/SSHServerSettings.h"

#include <utility>

#include "foundation/containers/NBase64.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NLocalize.h"

namespace {

constexpr char kSSHServerSettingsTag[] = "SSHServerSettings";

bool isEmptySetting(NString* text) {
    return !text || text->length() == 0;
}

}  // namespace

void* SSHServerSettings::cast(const char* token) {
    N_CAST_AS(SSHServerSettings)
    return QDGatewaySettings::cast(token);
}

NRef<SSHServerSettings> SSHServerSettings::itemWithKeychain(NKeychain* keychain) {
    NRef<SSHServerSettings> item = nnew<SSHServerSettings>();
    item->initWithKeychain(keychain);
    return item;
}

NRef<SSHServerSettings> SSHServerSettings::itemWithDictionary(NDictionary* dictionary, NKeychain* keychain) {
    NRef<SSHServerSettings> item = nnew<SSHServerSettings>();
    item->initWithDictionary(dictionary, keychain);
    return item;
}

void SSHServerSettings::initWithKeychain(NKeychain* keychain) {
    initNew(keychain);
    setSSHTunnelAuthType(kRFBSSHAuthTypePasswordOrInteractive);
}

void SSHServerSettings::initWithDictionary(NDictionary* dictionary, NKeychain* keychain) {
    initCopy(dictionary, keychain);
    loadSecrets();
}

NRef<NObject> SSHServerSettings::copy() {
    return itemWithDictionary(dict(), keychainNoRetain());
}

// ---- accessors ----

NRef<NString> SSHServerSettings::sshTunnelAuthType() {
    NRef<NObject> value = dict()->objectForKey(kRFBKeySSHTunnelAuthType);
    if (!value) return NRef<NString>(kRFBSSHAuthTypePasswordOrInteractive);
    return NRef<NString>(ncast<NString>(value.get()));
}

bool SSHServerSettings::isPasswordMode() {
    NRef<NString> type = sshTunnelAuthType();
    return !type || type->isEqual(kRFBSSHAuthTypePasswordOrInteractive);
}

bool SSHServerSettings::usesPublicKeyAuth() {
    return nisEqualObjects(sshTunnelAuthType().get(), kRFBSSHAuthTypePublicKey);
}

NRef<NString> SSHServerSettings::sshTunnelHost() {
    return dictString(kRFBKeySSHTunnelHost);
}
NRef<NString> SSHServerSettings::sshTunnelUsername() {
    return dictString(kRFBKeySSHTunnelUsername);
}
NRef<NNumber> SSHServerSettings::sshTunnelPort() {
    return dict()->objectOfClassForKey<NNumber>(kRFBKeySSHTunnelPort);
}
int32_t SSHServerSettings::tunnelPortValue() {
    NRef<NNumber> port = sshTunnelPort();
    return port ? port->intValue() : kSSHDefaultPort;
}
NRef<NString> SSHServerSettings::sshTunnelPassword() {
    return dictString(kRFBKeySSHTunnelPassword);
}
NRef<NString> SSHServerSettings::sshTunnelPublicKeyPassphrase() {
    return dictString(kRFBKeySSHTunnelPublicKeyPassphrase);
}
NRef<NData> SSHServerSettings::sshTunnelPrivateKeyPathContent() {
    if (!usesPublicKeyAuth()) return nullptr;
    return dict()->objectOfClassForKey<NData>(kRFBKeySSHTunnelPrivateKeyPathContent);
}

NRef<NString> SSHServerSettings::sshTunnelHostKeyFingerprint() {
    return dictString(kRFBKeySSHTunnelHostKeyFingerprint);
}
bool SSHServerSettings::needStoreAuth() {
    NRef<NNumber> flag = dict()->objectOfClassForKey<NNumber>(kRFBKeySSHTunnelNeedStoreAuth);
    return flag && flag->boolValue();
}
void SSHServerSettings::setSSHTunnelHostKeyFingerprint(NString* fingerprint) {
    dict()->setObjectForKeyOrRemove(fingerprint, kRFBKeySSHTunnelHostKeyFingerprint);
}
void SSHServerSettings::setNeedStoreAuth(bool flag) {
    dict()->setObjectForKeyOrRemove(NNumber::numberWithBool(flag).get(), kRFBKeySSHTunnelNeedStoreAuth);
}

void SSHServerSettings::setSSHTunnelAuthType(NString* type) {
    dict()->setObjectForKeyOrRemove(type, kRFBKeySSHTunnelAuthType);
}
void SSHServerSettings::setSSHTunnelHost(NString* host) {
    dict()->setObjectForKeyOrRemove(host, kRFBKeySSHTunnelHost);
}
void SSHServerSettings::setSSHTunnelUsername(NString* username) {
    dict()->setObjectForKeyOrRemove(username, kRFBKeySSHTunnelUsername);
}
void SSHServerSettings::setSSHTunnelPort(NNumber* port) {
    dict()->setObjectForKeyOrRemove(port, kRFBKeySSHTunnelPort);
}
void SSHServerSettings::setSSHTunnelPassword(NString* password) {
    dict()->setObjectForKeyOrRemove(password, kRFBKeySSHTunnelPassword);
}
void SSHServerSettings::setSSHTunnelPublicKeyPassphrase(NString* passphrase) {
    dict()->setObjectForKeyOrRemove(passphrase, kRFBKeySSHTunnelPublicKeyPassphrase);
}
void SSHServerSettings::setSSHTunnelPrivateKeyPathContent(NData* key) {
    dict()->setObjectForKeyOrRemove(key, kRFBKeySSHTunnelPrivateKeyPathContent);
}

// ---- the gateway item ----

NRef<NArray> SSHServerSettings::publicKeys() {
    return NArray::arrayWithObjects(kRFBKeySSHTunnelUID, kRFBKeySSHTunnelHost, kRFBKeySSHTunnelPort,
                                    kRFBKeySSHTunnelUsername, kRFBKeySSHTunnelAuthType,
                                    kRFBKeySSHTunnelHostKeyFingerprint, kRFBKeySSHTunnelNeedStoreAuth);
}

NRef<NArray> SSHServerSettings::secretKeys() {
    static NArray* const keys =
        NArray::arrayWithObjects(kRFBKeySSHTunnelPassword, kRFBKeySSHTunnelPublicKeyPassphrase,
                                 kRFBKeySSHTunnelPrivateKeyPathContent)
            .detach();
    return NRef<NArray>(keys);  // built once: the list never changes
}

NRef<NData> SSHServerSettings::keychainData() {
    NKeychain* keychain = keychainNoRetain();
    if (!keychain) return nullptr;
    NRef<NString> label = keychainLabel();
    NRef<NDictionary> item = keychain->firstItemForService(label.get());
    if (!item) return nullptr;
    NRef<NString> account = item->objectOfClassForKey<NString>(kNKeychainAttrAccount);
    if (account) setSSHTunnelUsername(account.get());
    return keychain->dataForService(label.get());
}

void SSHServerSettings::loadSecrets() {
    NRef<NData> data = keychainData();
    if (!data) return;
    if (isPasswordMode()) {
        NRef<NString> password = utf8Text(data.get());
        if (password) setSSHTunnelPassword(password.get());
        return;
    }
    loadPublicKeySecrets(data.get());
}

void SSHServerSettings::loadPublicKeySecrets(NData* data) {
    NRef<NObject> root = NPropertyList::propertyListWithData(data);
    NDictionary* secrets = ncast<NDictionary>(root.get());
    if (secrets) {
        setSSHTunnelPublicKeyPassphrase(
            secrets->objectOfClassForKey<NString>(kSSHKeychainPrivateKeyPassphrase).get());
        setSSHTunnelPrivateKeyPathContent(secrets->objectOfClassForKey<NData>(kSSHKeychainPrivateKey).get());
        return;
    }
    nlog(kSSHServerSettingsTag, this, kNLogLevelDebug, "old school private key passphase");
    setSSHTunnelPublicKeyPassphrase(utf8Text(data).get());
}

void SSHServerSettings::saveSecrets() {
    NKeychain* keychain = keychainNoRetain();
    if (!keychain) return;
    NRef<NMutableDictionary> attributes = NMutableDictionary::dictionary();
    NRef<NString> account = sshTunnelUsername();
    if (account) attributes->setObjectForKey(account.get(), kNKeychainAttrAccount);
    NRef<NData> data;
    if (isPasswordMode()) {
        data = utf8Data(sshTunnelPassword().get());
    } else {
        NRef<NMutableDictionary> secrets = NMutableDictionary::dictionary();
        NRef<NString> passphrase = sshTunnelPublicKeyPassphrase();
        if (passphrase) secrets->setObjectForKey(passphrase.get(), kSSHKeychainPrivateKeyPassphrase);
        NRef<NData> key = sshTunnelPrivateKeyPathContent();
        if (key) secrets->setObjectForKey(key.get(), kSSHKeychainPrivateKey);
        data = NPropertyList::dataWithPropertyListFlagged(secrets.get(), kNPropertyListWriteUnique);
    }
    if (data) attributes->setObjectForKey(data.get(), kNKeychainAttrData);
    NResult result = keychain->setDataForService(keychainLabel().get(), attributes.get(), data.get());
    if (result.code() < 0)
        nlog(kSSHServerSettingsTag, this, kNLogLevelDebug, "failed to save ssh auth to keychain (%d)",
             result.code());
}

NRef<NMutableDictionary> SSHServerSettings::apiDictionaryIncludingSecrets(bool withSecrets) {
    NRef<NMutableDictionary> api = NMutableDictionary::dictionary();
    copyValue(dict(), kRFBKeySSHTunnelUID, api.get(), kSSHAPIUid);
    copyValue(dict(), kRFBKeySSHTunnelHost, api.get(), kSSHAPIHost);
    copyValue(dict(), kRFBKeySSHTunnelPort, api.get(), kSSHAPIPort);
    copyValue(dict(), kRFBKeySSHTunnelUsername, api.get(), kSSHAPIUsername);
    bool password = isPasswordMode();
    api->setObjectForKey(password ? kSSHAPIAuthTypePassword : kSSHAPIAuthTypePublicKey, kSSHAPIAuthType);
    if (!withSecrets) return api;
    if (password) {
        copyValue(dict(), kRFBKeySSHTunnelPassword, api.get(), kSSHAPIPassword);
        return api;
    }
    copyValue(dict(), kRFBKeySSHTunnelPublicKeyPassphrase, api.get(), kSSHAPIPassphrase);
    NRef<NData> key = sshTunnelPrivateKeyPathContent();
    if (key) api->setObjectForKey(NBase64::stringWithData(key.get()).get(), kSSHAPIPrivateKey);
    return api;
}

NResult SSHServerSettings::setValuesFromAPIDictionary(NDictionary* api, NRef<NString>* refusedKey) {
    static const APIField kFields[] = {
        {kSSHAPIUid, APIValueKind::String},        {kSSHAPIHost, APIValueKind::String},
        {kSSHAPIPort, APIValueKind::Number},       {kSSHAPIUsername, APIValueKind::String},
        {kSSHAPIAuthType, APIValueKind::String},   {kSSHAPIPassword, APIValueKind::String},
        {kSSHAPIPassphrase, APIValueKind::String}, {kSSHAPIPrivateKey, APIValueKind::String},
    };
    if (!api) return NResultInvalidArguments;
    NResult checked = checkAPIValueKinds(api, kFields, sizeof(kFields) / sizeof(kFields[0]), refusedKey);
    if (checked.code() < 0) return checked;
    NDictionary* values = api;
    NRef<NString> keyText = values->objectOfClassForKey<NString>(kSSHAPIPrivateKey);
    NRef<NData> key = keyText ? NRef<NData>(NBase64::dataWithString(keyText.get())) : nullptr;
    if (keyText && !key) {
        nlog(kSSHServerSettingsTag, this, kNLogLevelWarn,
             "API dictionary refused: \"private_key\" is not base64 text");
        if (refusedKey) *refusedKey = NRef<NString>(kSSHAPIPrivateKey);
        return NResultInvalidArguments;
    }
    setUid(values->objectOfClassForKey<NString>(kSSHAPIUid).get());
    setSSHTunnelHost(values->objectOfClassForKey<NString>(kSSHAPIHost).get());
    setSSHTunnelPort(values->objectOfClassForKey<NNumber>(kSSHAPIPort).get());
    setSSHTunnelUsername(values->objectOfClassForKey<NString>(kSSHAPIUsername).get());
    NRef<NString> authType = values->objectOfClassForKey<NString>(kSSHAPIAuthType);
    if (nisEqualObjects(authType.get(), kSSHAPIAuthTypePassword)) {
        setSSHTunnelAuthType(kRFBSSHAuthTypePasswordOrInteractive);
        setSSHTunnelPassword(values->objectOfClassForKey<NString>(kSSHAPIPassword).get());
        return NResultOK;
    }
    setSSHTunnelAuthType(kRFBSSHAuthTypePublicKey);
    setSSHTunnelPublicKeyPassphrase(values->objectOfClassForKey<NString>(kSSHAPIPassphrase).get());
    if (key) setSSHTunnelPrivateKeyPathContent(key.get());
    return NResultOK;
}

NRef<NString> SSHServerSettings::apiKeyForKey(NString* key) {
    const std::pair<NString*, NString*> pairs[] = {
        {kRFBKeySSHTunnelUID, kSSHAPIUid},
        {kRFBKeySSHTunnelHost, kSSHAPIHost},
        {kRFBKeySSHTunnelPort, kSSHAPIPort},
        {kRFBKeySSHTunnelUsername, kSSHAPIUsername},
        {kRFBKeySSHTunnelAuthType, kSSHAPIAuthType},
        {kRFBKeySSHTunnelPassword, kSSHAPIPassword},
        {kRFBKeySSHTunnelPublicKeyPassphrase, kSSHAPIPassphrase},
        {kRFBKeySSHTunnelPrivateKeyPathContent, kSSHAPIPrivateKey},
    };
    for (const auto& pair : pairs)
        if (nisEqualObjects(pair.first, key)) return NRef<NString>(pair.second);
    return nullptr;
}

NRef<NString> SSHServerSettings::displayTitle() {
    NRef<NMutableString> title = NMutableString::string();
    NRef<NString> username = sshTunnelUsername();
    if (username) title->appendFormat(NSTR("%N@"), username.get());
    NRef<NString> host = sshTunnelHost();
    title->appendString(host ? host.get() : nlocalize("<empty host>", "No SSH host").get());
    NRef<NNumber> port = sshTunnelPort();
    if (port) title->appendFormat(NSTR(":%d"), port->intValue());
    return title;
}

void SSHServerSettings::feedValuesDigest(QDValuesDigestFeeder& feeder) {
    feeder.addString(kRFBKeySSHTunnelHost);
    feeder.addNumber(kRFBKeySSHTunnelPort);
    feeder.addString(kRFBKeySSHTunnelUsername);
    feeder.addString(kRFBKeySSHTunnelAuthType);
    NRef<NString> stored = dictString(kRFBKeySSHTunnelAuthType);
    if (nisEqualObjects(stored.get(), kRFBSSHAuthTypePasswordOrInteractive)) {
        feeder.addString(kRFBKeySSHTunnelPassword);
    } else if (nisEqualObjects(stored.get(), kRFBSSHAuthTypePublicKey)) {
        feeder.addData(kRFBKeySSHTunnelPrivateKeyPathContent);
        feeder.addString(kRFBKeySSHTunnelPublicKeyPassphrase);
    }
}

// ---- the model ----

NRef<NMutableArray> SSHServerSettings::formModel(NString*, NDictionary*) {
    NRef<NMutableArray> form = NMutableArray::array();
    addSectionHeader(form.get(), nlocalize("SSH server", "SSH Server section").get(),
                     kQDSettingsSectionLevelSection);
    addStringField(form.get(), kRFBKeySSHTunnelHost, nlocalize("Host", "SSH Host").get(),
                   nlocalize("required", "SSH Username prompt").get(), false, false);
    addIntField(form.get(), kRFBKeySSHTunnelPort, nlocalize("Port", "SSH Port").get(),
                nlocalize("22", "SSH port prompt").get(), false);
    addStringField(form.get(), kRFBKeySSHTunnelUsername, nlocalize("Username", "SSH Username").get(),
                   nlocalize("required", "SSH Username prompt").get(), false, false);
    addSectionHeader(form.get(), nlocalize("Authentication", "SSH Server Auth section").get(),
                     kQDSettingsSectionLevelSection);
    NRef<NMutableDictionary> select = NMutableDictionary::dictionary();
    select->setObjectForKey(kRFBKeySSHTunnelAuthType, kQDSettingsItemID);
    select->setObjectForKey(
        NArray::arrayWithObjects(kRFBSSHAuthTypePasswordOrInteractive, kRFBSSHAuthTypePublicKey).get(),
        kQDSettingsItemValues);
    select->setObjectForKey(kQDSettingsItemSelect, kQDSettingsItemType);
    form->addObject(select.get());
    if (isPasswordMode()) {
        addPasswordField(form.get(), kRFBKeySSHTunnelPassword, nlocalize("Password", "SSH Password").get(),
                         nlocalize("password", "ssh tunnel password prompt").get(), true);
    } else if (usesPublicKeyAuth()) {
        addPrivateKeyField(form.get(), kRFBKeySSHTunnelPrivateKeyPathContent, nullptr,
                           nlocalize("Select a private key file.", "SSH private key content prompt").get());
        addPasswordField(form.get(), kRFBKeySSHTunnelPublicKeyPassphrase,
                         nlocalize("Passphrase", "SSH Passphrase").get(),
                         nlocalize("passphrase", "ssh tunnel passphrase prompt").get(), true);
    }
    return form;
}

NRef<NMutableArray> SSHServerSettings::validate() {
    NRef<NMutableArray> errors = NMutableArray::array();
    if (isEmptySetting(sshTunnelHost().get()))
        QDSettingsModelValidateError::addError(
            errors.get(), this, kRFBKeySSHTunnelHost,
            nlocalize("Enter SSH host.", "Error on not-typing ssh host").get());
    if (isEmptySetting(sshTunnelUsername().get()))
        QDSettingsModelValidateError::addError(
            errors.get(), this, kRFBKeySSHTunnelUsername,
            nlocalize("Enter SSH username.", "Error on not-typing ssh username").get());
    if (usesPublicKeyAuth() && !sshTunnelPrivateKeyPathContent())
        QDSettingsModelValidateError::addError(
            errors.get(), this, kRFBKeySSHTunnelPrivateKeyPathContent,
            nlocalize("Import SSH private key.", "Error on non-selecting ssh private key").get());
    // The whole value: a number beyond 32 bits must not wrap into the valid range.
    NRef<NNumber> stored = sshTunnelPort();
    int64_t port = stored ? stored->longLongValue() : kSSHDefaultPort;
    if (port < kQDSettingsLowestPort || port > kQDSettingsHighestPort)
        QDSettingsModelValidateError::addError(
            errors.get(), this, kRFBKeySSHTunnelPort,
            nlocalize("Invalid SSH port specified", "QD settings bad ssh port").get());
    return errors;
}
