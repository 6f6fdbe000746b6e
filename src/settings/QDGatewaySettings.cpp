#include "settings/QDGatewaySettings.h"

#include "foundation/containers/NGUID.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"

namespace {

// The digest's first bytes make the GUID.
constexpr uint64_t kGUIDLength = 16;
constexpr int32_t kDigestBits = 256;
constexpr int kBitsPerByte = 8;
constexpr uint64_t kNumberBytes = 8;

}  // namespace

// ---- the values digest ----

void QDValuesDigestFeeder::addString(NString* key) {
    NRef<NString> value = values_->objectOfClassForKey<NString>(key);
    if (!value) return;
    std::string bytes;
    if (value->encodedBytes(NStringEncodingUTF8, &bytes))
        (void)digester_->update(bytes.data(), bytes.size());  // a 256-bit digester takes every update
}

void QDValuesDigestFeeder::addNumber(NString* key) {
    NRef<NNumber> value = values_->objectOfClassForKey<NNumber>(key);
    if (!value) return;
    uint64_t number = value->unsignedLongLongValue();
    uint8_t bytes[kNumberBytes];
    for (uint64_t i = 0; i < kNumberBytes; ++i) bytes[i] = static_cast<uint8_t>(number >> (kBitsPerByte * i));
    (void)digester_->update(bytes, sizeof(bytes));  // a 256-bit digester takes every update
}

void QDValuesDigestFeeder::addData(NString* key) {
    NRef<NData> value = values_->objectOfClassForKey<NData>(key);
    if (value) (void)digester_->updateWithData(value.get());  // a 256-bit digester takes every update
}

void QDValuesDigestFeeder::addFlag(NString* key) {
    NRef<NNumber> value = values_->objectOfClassForKey<NNumber>(key);
    uint8_t flag = value && value->boolValue() ? 1 : 0;
    (void)digester_->update(&flag, 1);  // a 256-bit digester takes every update
}

// ---- the item ----

QDGatewaySettings::QDGatewaySettings() : dictionary_(NMutableDictionary::dictionary().detach()) {}

QDGatewaySettings::~QDGatewaySettings() {
    dictionary_->release();
    if (keychain_) keychain_->release();
}

void* QDGatewaySettings::cast(const char* token) {
    N_CAST_AS(QDGatewaySettings)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(QDSettingsModel)
    N_CAST_AS(QDSettingsModelBuilder)
    return nullptr;
}

void QDGatewaySettings::initNew(NKeychain* keychain) {
    initCopy(nullptr, keychain);
    dictionary_->setObjectForKey(NGUID::createRandom()->UUIDString().get(), uidKey());
}

void QDGatewaySettings::initCopy(NDictionary* dictionary, NKeychain* keychain) {
    NRef<NMutableDictionary> values =
        dictionary ? dictionary->mutableDictionaryCopy() : NMutableDictionary::dictionary();
    dictionary_->release();
    dictionary_ = values.detach();
    if (keychain) keychain->retain();
    if (keychain_) keychain_->release();
    keychain_ = keychain;
}

bool QDGatewaySettings::isEqual(MObject* other) {
    if (!other) return false;
    QDGatewaySettings* item = ncast<QDGatewaySettings>(other);
    if (!item || item->className() != className()) return false;  // tokens compare by address
    return dictionary_->isEqual(item->dictionary_);
}

NRef<NString> QDGatewaySettings::description() {
    NRef<NMutableDictionary> shown = dictionary_->mutableDictionaryCopy();
    NRef<NString> redacted = NString::stringWithUTF8String(kNLogRedacted);
    NRef<NArray> secrets = secretKeys();
    for (uint64_t i = 0; i < secrets->count(); ++i) {
        NObject* key = secrets->objectAtIndexNoRetain(i);
        if (shown->objectForKey(key)) shown->setObjectForKey(redacted.get(), key);
    }
    return NString::stringWithFormat(NSTR("%s %p: %N"), className(), static_cast<void*>(this), shown.get());
}

NRef<NObject> QDGatewaySettings::objectForKey(NString* key) {
    return key ? dictionary_->objectForKey(key) : nullptr;
}

NResult QDGatewaySettings::setObjectForKey(MObject* value, NString* key) {
    if (key) dictionary_->setObjectForKeyOrRemove(value, key);
    return NResultOK;
}

NRef<NDictionary> QDGatewaySettings::propertyDescriptorForKey(NString*) {
    return nullptr;
}

NRef<NMutableDictionary> QDGatewaySettings::publicDictionary() {
    NRef<NMutableDictionary> result = NMutableDictionary::dictionary();
    NRef<NArray> keys = publicKeys();
    for (uint64_t i = 0; i < keys->count(); ++i) {
        NString* key = ncast<NString>(keys->objectAtIndexNoRetain(i));
        copyValue(dictionary_, key, result.get(), key);
    }
    return result;
}

void QDGatewaySettings::clearCredentials() {
    NRef<NArray> secrets = secretKeys();
    for (uint64_t i = 0; i < secrets->count(); ++i)
        dictionary_->removeObjectForKey(secrets->objectAtIndexNoRetain(i));
    loadSecrets();
}

void QDGatewaySettings::removeSecrets() {
    if (!keychain_) return;
    (void)keychain_->removeItemsForService(keychainLabel().get());  // an absent item is fine
}

NRef<NString> QDGatewaySettings::uid() {
    return dictString(uidKey());
}

void QDGatewaySettings::setUid(NString* uid) {
    dictionary_->setObjectForKeyOrRemove(uid, uidKey());
}

NRef<NString> QDGatewaySettings::keychainLabel() {
    NRef<NString> current = uid();
    return NString::stringWithFormat(NSTR("%N%N"), keychainLabelPrefix(),
                                     current ? current.get() : NString::string().get());
}

NRef<NString> QDGatewaySettings::uidForKeychainService(NString* service, NString* labelPrefix) {
    if (!service || !labelPrefix || !service->hasPrefix(labelPrefix)) return nullptr;
    return service->substringFromIndex(labelPrefix->length());
}

NRef<NString> QDGatewaySettings::valuesDigest() {
    NRef<NSHA> digester = nnew<NSHA>(kDigestBits);
    QDValuesDigestFeeder feeder(digester.get(), dictionary_);
    feedValuesDigest(feeder);
    NRef<NData> digest = digester->finish();
    if (!digest || digest->length() < kGUIDLength) return nullptr;
    return NGUID::guidWithBytes(digest->bytes())->UUIDString();
}

NResult QDGatewaySettings::checkAPIValueKinds(NDictionary* api, const APIField* fields, uint64_t count,
                                              NRef<NString>* refusedKey) {
    for (uint64_t i = 0; api && i < count; ++i) {
        NRef<NObject> value = api->objectForKey(fields[i].key);
        if (!value) continue;
        bool fits = fields[i].kind == APIValueKind::String ? ncast<NString>(value.get()) != nullptr
                                                           : ncast<NNumber>(value.get()) != nullptr;
        if (fits) continue;
        nlog(className(), this, kNLogLevelWarn,
             "API dictionary refused: \"%N\" holds a value of another kind", fields[i].key);
        if (refusedKey) *refusedKey = NRef<NString>(fields[i].key);
        return NResultInvalidArguments;
    }
    return NResultOK;
}

void QDGatewaySettings::copyValue(NDictionary* source, NString* from, NMutableDictionary* target,
                                  NString* to) {
    NRef<NObject> value = source->objectForKey(from);
    if (value) target->setObjectForKey(value.get(), to);
}

NRef<NData> QDGatewaySettings::utf8Data(NString* text) {
    return text ? text->dataUsingEncoding(NStringEncodingUTF8) : nullptr;
}

NRef<NString> QDGatewaySettings::utf8Text(NData* data) {
    return data ? NString::stringWithData(data, NStringEncodingUTF8) : nullptr;
}
