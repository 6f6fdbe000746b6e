#include "security/NKeychain.h"

#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"

namespace {

// A query or attribute dictionary of the one class with one more key.
NRef<NMutableDictionary> classDictionaryWith(NString* key, NString* value) {
    NRef<NMutableDictionary> dictionary = NMutableDictionary::dictionary();
    dictionary->setObjectForKey(kNKeychainClassGenericPassword, kNKeychainAttrClass);
    dictionary->setObjectForKey(value, key);
    return dictionary;
}

}  // namespace

void* NKeychain::cast(const char* token) {
    N_CAST_AS(NKeychain)
    return NObject::cast(token);
}

NRef<NKeychain> NKeychain::sharedKeychain() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->singletonAs<NKeychain>(NKeychain::kClass) : nullptr;
}

NResult NKeychain::removeItemForAccount(NString* account) {
    return removeItemsMatching(classDictionaryWith(kNKeychainAttrAccount, account).get());
}

NResult NKeychain::setDataForAccount(NData* data, NString* account) {
    NRef<NMutableDictionary> query = classDictionaryWith(kNKeychainAttrAccount, account);
    query->setObjectForKey(account, kNKeychainAttrService);
    NRef<NMutableDictionary> attributes = NMutableDictionary::dictionaryWithDictionary(query.get());
    attributes->setObjectForKey(data, kNKeychainAttrData);
    return setItem(query.get(), attributes.get());
}

NRef<NData> NKeychain::dataForAccount(NString* account) {
    NRef<NData> data;
    if (dataMatching(classDictionaryWith(kNKeychainAttrAccount, account).get(), &data) != NResultOK)
        return nullptr;
    return data;
}

NRef<NDictionary> NKeychain::itemForService(NString* service) {
    NRef<NDictionary> attributes;
    if (firstItemMatching(classDictionaryWith(kNKeychainAttrService, service).get(), &attributes) !=
        NResultOK)
        return nullptr;
    return attributes;
}

NRef<NData> NKeychain::dataForService(NString* service) {
    NRef<NData> data;
    if (dataMatching(classDictionaryWith(kNKeychainAttrService, service).get(), &data) != NResultOK)
        return nullptr;
    return data;
}

NResult NKeychain::setDataForService(NString* service, NMutableDictionary* attributes, NData* data) {
    NRef<NMutableDictionary> own =
        attributes ? NRef<NMutableDictionary>(attributes) : NMutableDictionary::dictionary();
    own->setObjectForKey(kNKeychainClassGenericPassword, kNKeychainAttrClass);
    own->setObjectForKey(data, kNKeychainAttrData);
    own->setObjectForKey(service, kNKeychainAttrService);
    return setItem(classDictionaryWith(kNKeychainAttrService, service).get(), own.get());
}

NResult NKeychain::removeItemsForService(NString* service) {
    return removeItemsMatching(classDictionaryWith(kNKeychainAttrService, service).get());
}
