#include "settings/RDGServerSettings.h"

#include "foundation/containers/NNumber.h"
#include "foundation/text/NLocalize.h"

namespace {

// The API form: API key, settings key, kind of value.
struct APIPair {
    NString* api;
    NString* setting;
    bool isString;  // else a number (the flags are numbers too)
};

const APIPair* apiPairs(uint64_t* count) {
    static const APIPair pairs[] = {
        {NSTR("uid"), kRFBKeyRDPTsgUID, true},
        {NSTR("host"), kRDGKeyHost, true},
        {NSTR("port"), kRDGKeyPort, false},
        {NSTR("domain"), kRDGKeyDomain, true},
        {NSTR("bypass_local"), kRDGKeyBypassLocal, false},
        {NSTR("use_same_credentials"), kRDGKeyUseSameCredentials, false},
        {NSTR("username"), kRDGKeyUsername, true},
        {NSTR("password"), kRDGKeyPassword, true},
    };
    *count = sizeof(pairs) / sizeof(pairs[0]);
    return pairs;
}

}  // namespace

void* RDGServerSettings::cast(const char* token) {
    N_CAST_AS(RDGServerSettings)
    return QDGatewaySettings::cast(token);
}

NRef<RDGServerSettings> RDGServerSettings::itemWithKeychain(NKeychain* keychain) {
    NRef<RDGServerSettings> item = nnew<RDGServerSettings>();
    item->initWithKeychain(keychain);
    return item;
}

NRef<RDGServerSettings> RDGServerSettings::itemWithDictionary(NDictionary* dictionary, NKeychain* keychain) {
    NRef<RDGServerSettings> item = nnew<RDGServerSettings>();
    item->initWithDictionary(dictionary, keychain);
    return item;
}

void RDGServerSettings::initWithKeychain(NKeychain* keychain) {
    initNew(keychain);
    dict()->setBoolForKey(true, kRDGKeyUseSameCredentials);
    dict()->setBoolForKey(true, kRDGKeyBypassLocal);
}

void RDGServerSettings::initWithDictionary(NDictionary* dictionary, NKeychain* keychain) {
    initCopy(dictionary, keychain);
    loadSecrets();
}

NRef<NObject> RDGServerSettings::copy() {
    return itemWithDictionary(dict(), keychainNoRetain());
}

NRef<NArray> RDGServerSettings::publicKeys() {
    return NArray::arrayWithObjects(kRFBKeyRDPTsgUID, kRDGKeyHost, kRDGKeyPort, kRDGKeyDomain,
                                    kRDGKeyBypassLocal, kRDGKeyUseSameCredentials);
}

NRef<NArray> RDGServerSettings::secretKeys() {
    static NArray* const keys = NArray::arrayWithObjects(kRDGKeyUsername, kRDGKeyPassword).detach();
    return NRef<NArray>(keys);  // built once: the list never changes
}

void RDGServerSettings::loadSecrets() {
    NKeychain* keychain = keychainNoRetain();
    if (!keychain || usesSameCredentials()) return;
    NRef<NString> label = keychainLabel();
    NRef<NDictionary> item = keychain->firstItemForService(label.get());
    if (!item) return;
    NRef<NObject> account = item->objectForKey(kNKeychainAttrAccount);
    if (account) dict()->setObjectForKey(account.get(), kRDGKeyUsername);
    NRef<NString> password = utf8Text(keychain->dataForService(label.get()).get());
    if (password) dict()->setObjectForKey(password.get(), kRDGKeyPassword);
}

void RDGServerSettings::saveSecrets() {
    NKeychain* keychain = keychainNoRetain();
    if (!keychain || usesSameCredentials()) return;
    NRef<NMutableDictionary> attributes = NMutableDictionary::dictionary();
    NRef<NObject> account = dict()->objectForKey(kRDGKeyUsername);
    if (account) attributes->setObjectForKey(account.get(), kNKeychainAttrAccount);
    NRef<NData> data = utf8Data(dictString(kRDGKeyPassword).get());
    (void)keychain->setDataForService(keychainLabel().get(), attributes.get(), data.get());  // never reported
}

NRef<NMutableDictionary> RDGServerSettings::apiDictionaryIncludingSecrets(bool withSecrets) {
    NRef<NMutableDictionary> api = NMutableDictionary::dictionary();
    uint64_t count = 0;
    const APIPair* pairs = apiPairs(&count);
    for (uint64_t i = 0; i < count; ++i) {
        if (!withSecrets && pairs[i].setting->isEqual(kRDGKeyPassword)) continue;
        copyValue(dict(), pairs[i].setting, api.get(), pairs[i].api);
    }
    return api;
}

NResult RDGServerSettings::setValuesFromAPIDictionary(NDictionary* api, NRef<NString>* refusedKey) {
    if (!api) return NResultInvalidArguments;
    uint64_t count = 0;
    const APIPair* pairs = apiPairs(&count);
    APIField fields[8];
    for (uint64_t i = 0; i < count && i < sizeof(fields) / sizeof(fields[0]); ++i)
        fields[i] = {pairs[i].api, pairs[i].isString ? APIValueKind::String : APIValueKind::Number};
    NResult checked = checkAPIValueKinds(api, fields, count, refusedKey);
    if (checked.code() < 0) return checked;
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NObject> value = api->objectForKey(pairs[i].api);
        (void)setObjectForKey(value.get(), pairs[i].setting);  // always 0
    }
    return NResultOK;
}

NRef<NString> RDGServerSettings::apiKeyForKey(NString* key) {
    uint64_t count = 0;
    const APIPair* pairs = apiPairs(&count);
    for (uint64_t i = 0; i < count; ++i)
        if (nisEqualObjects(pairs[i].setting, key)) return NRef<NString>(pairs[i].api);
    return nullptr;
}

NRef<NString> RDGServerSettings::displayTitle() {
    NRef<NMutableString> title = NMutableString::string();
    NRef<NString> username = dictString(kRDGKeyUsername);
    if (username && username->length() > 0) title->appendFormat(NSTR("%N@"), username.get());
    NRef<NString> host = dictString(kRDGKeyHost);
    if (host) title->appendString(host.get());
    NRef<NNumber> port = dict()->objectOfClassForKey<NNumber>(kRDGKeyPort);
    if (port) title->appendFormat(NSTR(":%d"), port->intValue());
    return title;
}

void RDGServerSettings::feedValuesDigest(QDValuesDigestFeeder& feeder) {
    feeder.addString(kRDGKeyHost);
    feeder.addNumber(kRDGKeyPort);
    feeder.addString(kRDGKeyUsername);
    feeder.addString(kRDGKeyPassword);
    feeder.addString(kRDGKeyDomain);
    feeder.addFlag(kRDGKeyBypassLocal);
    feeder.addFlag(kRDGKeyUseSameCredentials);
}

NRef<NMutableArray> RDGServerSettings::formModel(NString*, NDictionary*) {
    NRef<NMutableArray> form = NMutableArray::array();
    addSectionHeader(form.get(), nlocalize("RD gateway", "RD Gateway section").get(),
                     kQDSettingsSectionLevelSection);
    addStringField(form.get(), kRDGKeyHost, nullptr, nlocalize("address", "address prompt").get(), false,
                   false);
    addIntField(form.get(), kRDGKeyPort, nullptr, NSTR("promptTSGPort"), false);
    addBoolField(form.get(), kRDGKeyUseSameCredentials, nullptr, false);
    if (!usesSameCredentials()) {
        addStringField(form.get(), kRDGKeyUsername, nullptr, nlocalize("username", "username prompt").get(),
                       true, false);
        addPasswordField(form.get(), kRDGKeyPassword, nullptr, nlocalize("password", "password prompt").get(),
                         false);
        addStringField(form.get(), kRDGKeyDomain, nullptr,
                       nlocalize("optional", "optional domain prompt").get(), false, false);
    }
    addBoolField(form.get(), kRDGKeyBypassLocal, nullptr, false);
    return form;
}

NRef<NMutableArray> RDGServerSettings::validate() {
    NRef<NMutableArray> errors = NMutableArray::array();
    NRef<NString> host = dictString(kRDGKeyHost);
    if (!host || host->length() == 0)
        QDSettingsModelValidateError::addError(
            errors.get(), this, kRDGKeyHost,
            nlocalize("Enter RD gateway host.", "RD gateway host not entered").get());
    NRef<NNumber> port = dict()->objectOfClassForKey<NNumber>(kRDGKeyPort);
    if (port &&
        (port->longLongValue() < kQDSettingsLowestPort || port->longLongValue() > kQDSettingsHighestPort))
        QDSettingsModelValidateError::addError(
            errors.get(), this, kRDGKeyPort,
            nlocalize("Invalid port specified", "RD gateway bad port").get());
    return errors;
}
