#include "settings/QDCommonCredential.h"

#include "foundation/containers/NGUID.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NLocalize.h"

namespace {

constexpr char kQDCommonCredentialTag[] = "QDCommonCred";

bool isEmpty(NString* text) {
    return !text || text->length() == 0;
}

}  // namespace

QDCommonCredential::QDCommonCredential() : values_(NMutableDictionary::dictionary().detach()) {}

QDCommonCredential::~QDCommonCredential() {
    values_->release();
    if (keychain_) keychain_->release();
}

void* QDCommonCredential::cast(const char* token) {
    N_CAST_AS(QDCommonCredential)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(QDSettingsModel)
    N_CAST_AS(QDSettingsModelBuilder)
    return nullptr;
}

NRef<QDCommonCredential> QDCommonCredential::credentialWithKeychain(NKeychain* keychain) {
    NRef<QDCommonCredential> credential = nnew<QDCommonCredential>();
    credential->initWithKeychain(keychain);
    return credential;
}

NRef<QDCommonCredential> QDCommonCredential::credentialWithDictionary(NDictionary* dictionary,
                                                                      NKeychain* keychain) {
    NRef<QDCommonCredential> credential = nnew<QDCommonCredential>();
    credential->initWithDictionary(dictionary, keychain);
    return credential;
}

void QDCommonCredential::setKeychain(NKeychain* keychain) {
    if (keychain) keychain->retain();
    if (keychain_) keychain_->release();
    keychain_ = keychain;
}

void QDCommonCredential::initWithKeychain(NKeychain* keychain) {
    setKeychain(keychain);
    values_->removeAllObjects();
    values_->setObjectForKey(NGUID::createRandom()->UUIDString().get(), kQDCredentialKeyUid);
}

void QDCommonCredential::initWithDictionary(NDictionary* dictionary, NKeychain* keychain) {
    setKeychain(keychain);
    values_->removeAllObjects();
    if (dictionary) values_->addEntriesFromDictionary(dictionary);
    loadSecrets();
}

bool QDCommonCredential::isEqual(MObject* other) {
    QDCommonCredential* credential = ncast<QDCommonCredential>(other);
    return credential && values_->isEqual(credential->values_);
}

NRef<NObject> QDCommonCredential::copy() {
    return credentialWithDictionary(values_, keychain_);
}

NRef<NString> QDCommonCredential::description() {
    NRef<NMutableDictionary> shown = values_->mutableDictionaryCopy();
    if (shown->objectForKey(kQDCredentialKeyPassword))
        shown->setObjectForKey(NString::stringWithUTF8String(kNLogRedacted).get(), kQDCredentialKeyPassword);
    return NString::stringWithFormat(NSTR("QDCommonCredential %p: %N"), static_cast<void*>(this),
                                     shown.get());
}

// ---- the model ----

NRef<NObject> QDCommonCredential::objectForKey(NString* key) {
    return key ? values_->objectForKey(key) : nullptr;
}

NResult QDCommonCredential::setObjectForKey(MObject* value, NString* key) {
    if (key) values_->setObjectForKeyOrRemove(value, key);
    return NResultOK;
}

NRef<NDictionary> QDCommonCredential::propertyDescriptorForKey(NString*) {
    return nullptr;
}

NRef<NMutableArray> QDCommonCredential::formModel(NString*, NDictionary*) {
    NRef<NMutableArray> form = NMutableArray::array();
    addSectionHeader(form.get(), nlocalize("Credentials", "Credential section").get(),
                     kQDSettingsSectionLevelSection);
    addStringField(form.get(), kQDCredentialKeyName,
                   nlocalize("Display name", "Credential display name").get(),
                   nlocalize("name", "name prompt").get(), false, false);
    addStringField(form.get(), kQDCredentialKeyUsername, nlocalize("Username", "Credential username").get(),
                   nlocalize("optional", "Username prompt").get(), false, false);
    addPasswordField(form.get(), kQDCredentialKeyPassword, nlocalize("Password", "Credential password").get(),
                     nlocalize("Enter password.", "Password prompt").get(), false);
    addHint(form.get(),
            nlocalize("For a Windows domain, enter the username in the form domain\\username. For a "
                      "TARN access code, enter it in the password field.",
                      "Credential hint")
                .get());
    addSectionHeader(form.get(), nlocalize("Notes", "notes section").get(), kQDSettingsSectionLevelSection);
    addMultilineField(form.get(), kQDCredentialKeyNotes, nlocalize("Notes", "Credential notes").get(),
                      nlocalize("optional", "Notes prompt").get(), false, false);
    return form;
}

NRef<NMutableArray> QDCommonCredential::validate() {
    NRef<NMutableArray> errors = NMutableArray::array();
    if (isEmpty(name().get()))
        QDSettingsModelValidateError::addError(errors.get(), this, kQDCredentialKeyName,
                                               nlocalize("Enter name.", "name is required").get());
    if (isEmpty(password().get()))
        QDSettingsModelValidateError::addError(errors.get(), this, kQDCredentialKeyPassword,
                                               nlocalize("Enter password.", "password is required").get());
    return errors;
}

// ---- accessors and dictionaries ----

NRef<NString> QDCommonCredential::uid() {
    return values_->objectOfClassForKey<NString>(kQDCredentialKeyUid);
}
void QDCommonCredential::setUid(NString* uid) {
    values_->setObjectForKeyOrRemove(uid, kQDCredentialKeyUid);
}
NRef<NString> QDCommonCredential::name() {
    return values_->objectOfClassForKey<NString>(kQDCredentialKeyName);
}
NRef<NString> QDCommonCredential::username() {
    return values_->objectOfClassForKey<NString>(kQDCredentialKeyUsername);
}
NRef<NString> QDCommonCredential::password() {
    return values_->objectOfClassForKey<NString>(kQDCredentialKeyPassword);
}

NRef<NString> QDCommonCredential::keychainLabel() {
    NRef<NString> current = uid();
    return NString::stringWithFormat(NSTR("%N%N"), kQDCredentialKeychainLabelPrefix,
                                     current ? current.get() : NString::string().get());
}

NRef<NMutableDictionary> QDCommonCredential::publicDictionary() {
    NRef<NMutableDictionary> result = NMutableDictionary::dictionary();
    NString* keys[] = {kQDCredentialKeyUid, kQDCredentialKeyName, kQDCredentialKeyUsername,
                       kQDCredentialKeyNotes};
    for (NString* key : keys) {
        NRef<NObject> value = values_->objectForKey(key);
        if (value) result->setObjectForKey(value.get(), key);
    }
    return result;
}

NRef<NMutableDictionary> QDCommonCredential::dictionaryWithSecrets() {
    NRef<NMutableDictionary> result = publicDictionary();
    NRef<NObject> secret = values_->objectForKey(kQDCredentialKeyPassword);
    if (secret) result->setObjectForKey(secret.get(), kQDCredentialKeyPassword);
    return result;
}

NResult QDCommonCredential::setValuesFromDictionary(NDictionary* values) {
    if (!values) return NResultOK;
    NRef<NMutableArray> keys = values->allKeys();
    for (uint64_t i = 0; i < keys->count(); ++i) {
        NString* key = ncast<NString>(keys->objectAtIndexNoRetain(i));
        if (key) (void)setObjectForKey(values->objectForKey(key).get(), key);  // always 0
    }
    return NResultOK;
}

// ---- the keychain ----

void QDCommonCredential::loadSecrets() {
    if (!keychain_) return;
    NRef<NString> label = keychainLabel();
    NRef<NDictionary> item = keychain_->firstItemForService(label.get());
    if (!item) return;
    NRef<NObject> account = item->objectForKey(NSTR("account"));
    if (account) (void)setObjectForKey(account.get(), kQDCredentialKeyUsername);  // always 0
    NRef<NData> data = keychain_->dataForService(label.get());
    NRef<NString> secret = data ? NString::stringWithData(data.get(), NStringEncodingUTF8) : nullptr;
    if (secret) (void)setObjectForKey(secret.get(), kQDCredentialKeyPassword);  // always 0
}

void QDCommonCredential::saveSecrets() {
    if (!keychain_) return;
    NRef<NMutableDictionary> attributes = NMutableDictionary::dictionary();
    NRef<NString> account = username();
    if (account) attributes->setObjectForKey(account.get(), kNKeychainAttrAccount);
    NRef<NString> secret = password();
    NRef<NData> data = secret ? secret->dataUsingEncoding(NStringEncodingUTF8) : nullptr;
    NResult result = keychain_->setDataForService(keychainLabel().get(), attributes.get(), data.get());
    if (result.code() < 0)
        nlog(kQDCommonCredentialTag, this, kNLogLevelDebug, "failed to save credential to keychain (%d)",
             result.code());
}

void QDCommonCredential::removeSecrets() {
    if (keychain_) (void)keychain_->removeItemsForService(keychainLabel().get());  // an absent item is fine
}

void QDCommonCredential::clearCredentials() {
    values_->removeObjectForKey(kQDCredentialKeyUsername);
    values_->removeObjectForKey(kQDCredentialKeyPassword);
    loadSecrets();
}
