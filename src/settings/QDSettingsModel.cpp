#include "settings/QDSettingsModel.h"

#include <limits>

namespace {

template <class T>
NRef<T> modelValueOfClass(QDSettingsModel* model, NString* key) {
    NRef<NObject> value = model->objectForKey(key);
    return NRef<T>(ncast<T>(value.get()));
}

}  // namespace

bool QDSettingsModel::boolForKey(NString* key) {
    NRef<NNumber> number = modelValueOfClass<NNumber>(this, key);
    return number && number->boolValue();
}

NRef<NString> QDSettingsModel::stringForKey(NString* key) {
    return modelValueOfClass<NString>(this, key);
}

NRef<NNumber> QDSettingsModel::numberForKey(NString* key) {
    return modelValueOfClass<NNumber>(this, key);
}

int32_t QDSettingsModel::intForKey(NString* key) {
    NRef<NNumber> number = modelValueOfClass<NNumber>(this, key);
    return number ? number->intValue() : 0;
}

double QDSettingsModel::doubleForKey(NString* key) {
    NRef<NNumber> number = modelValueOfClass<NNumber>(this, key);
    return number ? number->doubleValue() : 0.0;
}

NRef<NData> QDSettingsModel::dataForKey(NString* key) {
    return modelValueOfClass<NData>(this, key);
}

NRef<NDictionary> QDSettingsModel::dictionaryForKey(NString* key) {
    return modelValueOfClass<NDictionary>(this, key);
}

NRef<NArray> QDSettingsModel::arrayForKey(NString* key) {
    return modelValueOfClass<NArray>(this, key);
}

NResult QDSettingsModel::setIntForKey(int32_t value, NString* key) {
    return setObjectForKey(NNumber::numberWithInt(value).get(), key);
}

NResult QDSettingsModel::setLongLongForKey(int64_t value, NString* key) {
    bool fitsInt =
        value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
    NRef<NNumber> number =
        fitsInt ? NNumber::numberWithInt(static_cast<int32_t>(value)) : NNumber::numberWithLongLong(value);
    return setObjectForKey(number.get(), key);
}

NResult QDSettingsModel::setBoolForKey(bool value, NString* key) {
    return setObjectForKey(value ? NNumber::trueNumber().get() : NNumber::falseNumber().get(), key);
}
