// What the VNC and QDP settings tests share: computers of a protocol class on a keychain, the decoded
// keychain item of a computer, numbers and pairs from literals, and a display list.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsTestSupport.h"
#include "foundation/io/NPropertyList.h"

namespace settingstest {

// A new computer of the connection type, of the class the start-up registrations chose for it.
template <class T>
NRef<T> newComputer(NString* type, NKeychain* keychain = nullptr) {
    NRef<RFBServerSettings> settings =
        RFBServerSettings::settingsWithConnectionType(type, NSTR("Office"), NSTR("office.example"), keychain);
    T* typed = ncast<T>(settings.get());
    EXPECT_NE(typed, nullptr) << "no " << T::kClass << " for " << text(type);
    return NRef<T>(typed);
}

// The object the storage would load back: the stored views merged, the keychain, nothing loaded.
template <class T>
NRef<T> reloaded(RFBServerSettings* saved, NKeychain* keychain) {
    NRef<RFBServerSettings> loaded = RFBServerSettings::settingsWithDictionary(
        saved->sharedSettingsDictionary().get(), saved->localSettingsDictionary().get(), false);
    loaded->setKeychain(keychain);
    return NRef<T>(ncast<T>(loaded.get()));
}

// The decoded secrets dictionary of the computer's keychain item, or null without one.
inline NRef<NDictionary> keychainItem(NKeychain* keychain, RFBServerSettings* settings) {
    NRef<NData> data = keychain->dataForService(settings->serverUid().get());
    if (!data) return nullptr;
    NRef<NObject> root = NPropertyList::propertyListWithData(data.get());
    return NRef<NDictionary>(ncast<NDictionary>(root.get()));
}

// The sorted entries of the item ({} without an item).
inline std::vector<std::string> keychainItemKeys(NKeychain* keychain, RFBServerSettings* settings) {
    NRef<NDictionary> item = keychainItem(keychain, settings);
    return item ? sortedKeys(item.get()) : std::vector<std::string>{};
}

inline NRef<NNumber> num(int64_t value) {
    return NNumber::numberWithLongLong(value);
}

// A [first, enabled] pair.
inline NRef<NArray> pair(MObject* first, bool enabled) {
    return NArray::arrayWithObjects(first, NNumber::numberWithBool(enabled));
}

// "name:1" / "7:0" for each pair of a list of [first, enabled] pairs.
inline std::vector<std::string> pairTexts(NArray* pairs) {
    std::vector<std::string> out;
    for (uint64_t i = 0; pairs && i < pairs->count(); ++i) {
        NArray* element = ncast<NArray>(pairs->objectAtIndexNoRetain(i));
        if (!element || element->count() != 2) {
            out.push_back("<not a pair>");
            continue;
        }
        NObject* first = element->objectAtIndexNoRetain(0);
        NNumber* enabled = ncast<NNumber>(element->objectAtIndexNoRetain(1));
        std::string name = ncast<NString>(first)   ? text(ncast<NString>(first))
                           : ncast<NNumber>(first) ? std::to_string(ncast<NNumber>(first)->longLongValue())
                                                   : std::string("<?>");
        out.push_back(name + ":" + (enabled && enabled->boolValue() ? "1" : "0"));
    }
    return out;
}

// A display-list entry.
inline NRef<NMutableDictionary> display(uint32_t displayID, int32_t width, int32_t height) {
    NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
    entry->setObjectForKey(NNumber::numberWithUnsignedInt(displayID).get(), NSTR("displayId"));
    entry->setObjectForKey(NNumber::numberWithInt(width).get(), NSTR("width"));
    entry->setObjectForKey(NNumber::numberWithInt(height).get(), NSTR("height"));
    return entry;
}

struct DisplaySize {
    uint32_t displayID;
    int32_t width;
    int32_t height;
};

inline NRef<NMutableArray> displayList(std::initializer_list<DisplaySize> sizes) {
    NRef<NMutableArray> list = NMutableArray::array();
    for (const DisplaySize& size : sizes)
        list->addObject(display(size.displayID, size.width, size.height).get());
    return list;
}

// The errors' keys and messages as "key=message".
inline std::vector<std::string> errorTexts(NArray* errors) {
    std::vector<std::string> out;
    for (uint64_t i = 0; errors && i < errors->count(); ++i) {
        QDSettingsModelValidateError* error =
            ncast<QDSettingsModelValidateError>(errors->objectAtIndexNoRetain(i));
        out.push_back(error ? text(error->key()) + "=" + text(error->message()) : "<not an error>");
    }
    return out;
}

}  // namespace settingstest
