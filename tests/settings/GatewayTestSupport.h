// What the gateway-item, credential and inline-tunnel tests share: findings as (key, message) pairs,
// the keys of form items, and raw keychain items.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "SettingsTestSupport.h"
#include "settings/QDSettingsModelBuilder.h"

namespace settingstest {

using Findings = std::vector<std::pair<std::string, std::string>>;

inline Findings findings(NArray* errors) {
    Findings out;
    for (uint64_t i = 0; errors && i < errors->count(); ++i) {
        QDSettingsModelValidateError* error =
            ncast<QDSettingsModelValidateError>(errors->objectAtIndexNoRetain(i));
        if (error) out.emplace_back(text(error->key()), text(error->message()));
    }
    return out;
}

// "type:id" of each form item (the title of a section header or hint instead of an id).
inline std::vector<std::string> formItems(NArray* form) {
    std::vector<std::string> out;
    for (uint64_t i = 0; form && i < form->count(); ++i) {
        NDictionary* item = ncast<NDictionary>(form->objectAtIndexNoRetain(i));
        if (!item) continue;
        NRef<NString> id = item->objectOfClassForKey<NString>(kQDSettingsItemID);
        if (!id) id = item->objectOfClassForKey<NString>(kQDSettingsItemValue);
        out.push_back(text(item->objectOfClassForKey<NString>(kQDSettingsItemType)) + ":" + text(id));
    }
    return out;
}

// "id|title|prompt" of each field item (items with an id other than hints).
inline std::vector<std::string> fieldTexts(NArray* form) {
    std::vector<std::string> out;
    for (uint64_t i = 0; form && i < form->count(); ++i) {
        NDictionary* item = ncast<NDictionary>(form->objectAtIndexNoRetain(i));
        NRef<NString> id = item ? item->objectOfClassForKey<NString>(kQDSettingsItemID) : nullptr;
        if (!id || nisEqualObjects(item->objectForKey(kQDSettingsItemType).get(), kQDSettingsItemHint))
            continue;
        out.push_back(text(id) + "|" +
                      text(item->objectOfClassForKey<NString>(kQDSettingsItemLocalizedTitle)) + "|" +
                      text(item->objectOfClassForKey<NString>(kQDSettingsItemPromptValue)));
    }
    return out;
}

inline NRef<NData> bytes(const std::string& value) {
    return NData::dataWithBytes(value.data(), value.size());
}

inline std::string bytesText(NData* data) {
    return data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length())
                : std::string("<null>");
}

// Stores a raw keychain item: account (may be null) and data (may be null).
inline void putKeychainItem(NKeychain* keychain, NString* service, NString* account, NData* data) {
    NRef<NMutableDictionary> attributes = NMutableDictionary::dictionary();
    if (account) attributes->setObjectForKey(account, kNKeychainAttrAccount);
    EXPECT_EQ(keychain->setDataForService(service, attributes.get(), data), NResultOK);
}

}  // namespace settingstest
