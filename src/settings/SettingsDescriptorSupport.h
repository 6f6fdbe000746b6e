// Small builders of property descriptors for the settings classes' own descriptor tables (private to
// the settings library): a descriptor of a type, with a prompt, and selects of values with optional
// translated titles.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NLocalize.h"
#include "foundation/text/NString.h"
#include "settings/QDSettingsModelBuilder.h"

namespace settingsdescriptors {

// A translated text and its translator comment.
struct Text {
    const char* text;
    const char* comment;
};

inline NRef<NMutableDictionary> ofType(NString* type) {
    NRef<NMutableDictionary> result = NMutableDictionary::dictionary();
    result->setObjectForKey(type, kQDSettingsItemType);
    return result;
}

inline NRef<NMutableDictionary> withPrompt(NString* type, NString* prompt) {
    NRef<NMutableDictionary> result = ofType(type);
    result->setObjectForKey(prompt, kQDSettingsItemPromptValue);
    return result;
}

inline NRef<NMutableArray> translated(std::initializer_list<Text> texts) {
    NRef<NMutableArray> titles = NMutableArray::array();
    for (const Text& title : texts) titles->addObject(nlocalize(title.text, title.comment).get());
    return titles;
}

// A select of the values, with the titles when given (null: the editor titles the values itself).
inline NRef<NMutableDictionary> select(NArray* values, NArray* titles = nullptr) {
    NRef<NMutableDictionary> result = ofType(kQDSettingsItemSelect);
    result->setObjectForKey(values, kQDSettingsItemValues);
    if (titles) result->setObjectForKey(titles, kQDSettingsItemFriendlyValues);
    return result;
}

inline NRef<NMutableArray> stringValues(std::initializer_list<const char*> values) {
    NRef<NMutableArray> result = NMutableArray::array();
    for (const char* value : values) result->addObject(NString::stringWithUTF8String(value).get());
    return result;
}

inline NRef<NMutableArray> intValues(std::initializer_list<int32_t> values) {
    NRef<NMutableArray> result = NMutableArray::array();
    for (int32_t value : values) result->addObject(NNumber::numberWithInt(value).get());
    return result;
}

// The "displayId", "width" and "height" of the display-list entry at the index; 0 for each one that
// is absent or not a number.
struct DisplayEntry {
    uint32_t displayID = 0;
    int width = 0;
    int height = 0;
};

inline DisplayEntry displayEntry(NArray* list, uint64_t index) {
    DisplayEntry entry;
    NDictionary* display = ncast<NDictionary>(list->objectAtIndexNoRetain(index));
    if (!display) return entry;
    NNumber* identifier = ncast<NNumber>(display->objectForKeyNoRetain(NSTR("displayId")));
    NNumber* width = ncast<NNumber>(display->objectForKeyNoRetain(NSTR("width")));
    NNumber* height = ncast<NNumber>(display->objectForKeyNoRetain(NSTR("height")));
    entry.displayID = identifier ? identifier->unsignedIntValue() : 0;
    entry.width = width ? width->intValue() : 0;
    entry.height = height ? height->intValue() : 0;
    return entry;
}

}  // namespace settingsdescriptors
