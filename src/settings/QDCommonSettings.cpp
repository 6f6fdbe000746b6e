#include "settings/QDCommonSettings.h"

#include "settings/QDCommonModel.h"

QDCommonSettings::QDCommonSettings() : dictionary_(NMutableDictionary::dictionary().detach()) {}

QDCommonSettings::~QDCommonSettings() {
    dictionary_->release();
}

void* QDCommonSettings::cast(const char* token) {
    N_CAST_AS(QDCommonSettings)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(QDSettingsModel)
    N_CAST_AS(QDSettingsModelBuilder)
    return nullptr;
}

void QDCommonSettings::replaceDictionary(NMutableDictionary* dictionary) {
    if (!dictionary || dictionary == dictionary_) return;
    dictionary->retain();
    dictionary_->release();
    dictionary_ = dictionary;
    ++dictionaryReplacements_;
}

NRef<NObject> QDCommonSettings::objectForKey(NString* key) {
    return key ? dictionary_->objectForKey(key) : nullptr;
}

NResult QDCommonSettings::setObjectForKey(MObject* value, NString* key) {
    if (key) dictionary_->setObjectForKeyOrRemove(value, key);
    return NResultOK;
}

NRef<NMutableArray> QDCommonSettings::formModel(NString* kind, NDictionary* options) {
    return QDCommonModel::buildFormModel(kind, options, this);
}

NRef<NDictionary> QDCommonSettings::propertyDescriptorForKey(NString* key) {
    if (!key) return nullptr;
    NRef<NMutableDictionary> descriptor = NMutableDictionary::dictionary();
    if (key->isEqual(NSTR("categoryUID"))) {
        descriptor->setObjectForKey(kQDSettingsItemServerListCategory, kQDSettingsItemType);
    } else if (key->isEqual(NSTR("categories"))) {
        descriptor->setObjectForKey(kQDSettingsItemServerListCategories, kQDSettingsItemType);
    } else if (key->isEqual(NSTR("name"))) {
        descriptor->setObjectForKey(kQDSettingsItemString, kQDSettingsItemType);
        descriptor->setObjectForKey(NSTR("promptName"), kQDSettingsItemPromptValue);
    } else if (key->isEqual(NSTR("privacy.storeThumbnail"))) {
        descriptor->setObjectForKey(kQDSettingsItemBool, kQDSettingsItemType);
    } else {
        return nullptr;
    }
    return descriptor;
}
