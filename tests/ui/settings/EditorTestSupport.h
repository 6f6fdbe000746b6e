// What the settings-editor tests share: a settings object whose form, property descriptors, values and
// validation findings the test writes (ScriptedSettings), builders of form items, and look-ups of the
// editor view's widgets by their settings key.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "settings/QDSettingsModel.h"
#include "settings/QDSettingsModelBuilder.h"
#include "ui/settings/QDSettingsTreeModel.h"

namespace editortest {

inline NRef<NString> nstr(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

inline std::string text(NString* value) {
    return value ? value->stdString(NStringEncodingUTF8) : std::string();
}

// A settings object of the test's own: values in a dictionary, the form and the descriptors as set,
// and one validation finding per key listed in `invalidKeys`.
class ScriptedSettings : public NObject, public QDSettingsModel {
    N_OBJECT(ScriptedSettings)
public:
    ScriptedSettings()
        : values_(NMutableDictionary::dictionary()),
          form_(NMutableArray::array()),
          descriptors_(NMutableDictionary::dictionary()) {}
    void* cast(const char* token) override {
        N_CAST_AS(ScriptedSettings)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(QDSettingsModel)
        return nullptr;
    }
    NRef<NObject> objectForKey(NString* key) override { return values_->objectForKey(key); }
    NResult setObjectForKey(MObject* value, NString* key) override {
        values_->setObjectForKeyOrRemove(value, key);
        return NResultOK;
    }
    NRef<NMutableArray> formModel(NString*, NDictionary*) override {
        ++formRequests;
        return form_ ? form_->mutableArrayCopy() : NRef<NMutableArray>();
    }
    NRef<NDictionary> propertyDescriptorForKey(NString* key) override {
        return ncast<NDictionary>(descriptors_->objectForKey(key));
    }
    NRef<NMutableArray> validate() override {
        NRef<NMutableArray> errors = NMutableArray::array();
        for (const std::string& key : invalidKeys)
            QDSettingsModelValidateError::addError(errors.get(), this, nstr(key).get(), NSTR("invalid"));
        return errors;
    }

    NMutableArray* form() { return form_.get(); }
    void setNullForm() { form_ = NRef<NMutableArray>(); }
    void describe(const char* key, NDictionary* descriptor) {
        descriptors_->setObjectForKey(descriptor, nstr(key).get());
    }
    void set(const char* key, MObject* value) { values_->setObjectForKeyOrRemove(value, nstr(key).get()); }

    std::vector<std::string> invalidKeys;
    int formRequests = 0;

private:
    NRef<NMutableDictionary> values_;
    NRef<NMutableArray> form_;
    NRef<NMutableDictionary> descriptors_;
};

// ---- form items ----

inline NRef<NMutableDictionary> header(const char* title, int level, const char* iconID = nullptr,
                                       MObject* submodel = nullptr) {
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    item->setObjectForKey(kQDSettingsItemSectionHeader, kQDSettingsItemType);
    if (title) item->setObjectForKey(nstr(title).get(), kQDSettingsItemValue);
    item->setObjectForKey(NNumber::numberWithInt(level).get(), kQDSettingsItemSectionLevel);
    if (iconID) item->setObjectForKey(nstr(iconID).get(), kQDSettingsItemSectionIconID);
    if (submodel) item->setObjectForKey(submodel, kQDSettingsItemSectionSubmodel);
    return item;
}

// An item of the type with the key and, when given, its title.
inline NRef<NMutableDictionary> field(const char* type, const char* key, const char* title = nullptr) {
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    if (type) item->setObjectForKey(nstr(type).get(), kQDSettingsItemType);
    if (key) item->setObjectForKey(nstr(key).get(), kQDSettingsItemID);
    if (title) item->setObjectForKey(nstr(title).get(), kQDSettingsItemLocalizedTitle);
    return item;
}

inline NRef<NMutableDictionary> textItem(const char* type, const char* value, const char* iconID = nullptr) {
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    item->setObjectForKey(nstr(type).get(), kQDSettingsItemType);
    item->setObjectForKey(nstr(value).get(), kQDSettingsItemValue);
    if (iconID) item->setObjectForKey(nstr(iconID).get(), kQDSettingsItemSectionIconID);
    return item;
}

// A hint as the form builders make it: the text is its value and its id.
inline NRef<NMutableDictionary> hint(const char* value) {
    NRef<NMutableDictionary> item = textItem("hint", value);
    item->setObjectForKey(nstr(value).get(), kQDSettingsItemID);
    return item;
}

inline NRef<NArray> strings(const std::vector<std::string>& values) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (const std::string& value : values) array->addObject(nstr(value).get());
    return NRef<NArray>(array.get());
}

// ---- the tree ----

inline std::string nodeText(const QModelIndex& index, NString* key) {
    NMutableDictionary* node = QDSettingsTreeModel::nodeForIndex(index);
    return node ? text(ncast<NString>(node->objectForKeyNoRetain(key))) : std::string();
}

inline int nodeInt(const QModelIndex& index, NString* key) {
    NMutableDictionary* node = QDSettingsTreeModel::nodeForIndex(index);
    NNumber* number = node ? ncast<NNumber>(node->objectForKeyNoRetain(key)) : nullptr;
    return number ? number->intValue() : -100;
}

inline std::string title(const QModelIndex& index) {
    return index.data().toString().toStdString();
}

// ---- widgets ----

// The widgets of the class under the root whose "QDModelKey" is the key.
template <class W>
std::vector<W*> taggedWidgets(QWidget* root, const char* key) {
    std::vector<W*> found;
    for (W* widget : root->findChildren<W*>()) {
        if (widget->property("QDModelKey").toString() == QLatin1String(key)) found.push_back(widget);
    }
    return found;
}

template <class W>
W* taggedWidget(QWidget* root, const char* key) {
    std::vector<W*> found = taggedWidgets<W>(root, key);
    return found.size() == 1 ? found.front() : nullptr;
}

}  // namespace editortest
