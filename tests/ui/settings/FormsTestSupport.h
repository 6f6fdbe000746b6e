// What the settings-form tests share: computers made through the settings classes with given values,
// the process's server list over a storage folder of the tests' own (holding one shared credential),
// the cloud policy switched for one test, and forms written out one line per item so that a test
// compares a whole form with the sequence it expects.
//
// An item's line: a settings key as itself; a header as `H<level> "<title>"`; a section hint as
// `SH "<text>"`; a hint as `hint "<text>"`; any other item as `<type> <id>`, followed by its title in
// quotes when it has one; then ` #<icon id>`, ` @<label>` for the settings object it names (a header's
// submodel, a submodel item's value), ` disabled`, ` destructive` and ` first` (first responder).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "security/NKeychainGeneric.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDCommonCredential.h"
#include "settings/QDCommonModel.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettings.h"
#include "support/SharedServerListSupport.h"
#include "support/TestFiles.h"

namespace formstest {

// The uid of the shared credential the storage holds, and one it does not.
constexpr const char* kStoredCredentialUID = "CRED-STORED";
constexpr const char* kMissingCredentialUID = "CRED-GONE";

inline NRef<NString> nstr(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

inline std::string text(NString* value) {
    return value ? value->stdString(NStringEncodingUTF8) : std::string();
}

// ---- the server list ----

// The process's shared server list (the one the models ask), configured over a storage folder of its
// own with one stored shared credential and started, on first use. The folder goes at the end of the
// process; the list with the class factory's other shared instances.
inline QDServerList* sharedServerList() {
    static TempFolder folder("ui-settings-storage");
    static QDServerList* list = [] {
        NRef<NKeychainGeneric> keychain;
        QDServerList* shared = startSharedServerList(folder, "forms-device", &keychain);
        if (!shared) return shared;
        NRef<QDCommonCredential> credential = QDCommonCredential::credentialWithKeychain(keychain.get());
        credential->setUid(nstr(kStoredCredentialUID).get());
        (void)credential->setObjectForKey(NSTR("Office login"), kQDCredentialKeyName);  // always 0
        (void)credential->setObjectForKey(NSTR("office"), kQDCredentialKeyUsername);
        (void)credential->setObjectForKey(NSTR("s3cret"), kQDCredentialKeyPassword);
        NRef<QDServerStorage> storage = shared->storage();
        EXPECT_TRUE(storage);
        if (storage) {
            EXPECT_EQ(NResultOK, storage->saveCommonCredential(credential.get()));
        }
        return shared;  // the class factory keeps it
    }();
    return list;
}

// ---- the policy ----

// Switches the cloud policy for the life of the object, then back.
using CloudPolicy = CloudAllowedGuard;

// ---- computers ----

// One value of a computer: a string, a bool or an int.
struct Setting {
    enum class Kind { Text, Flag, Number };
    Setting(const char* k, const char* v) : key(k), kind(Kind::Text), textValue(v) {}
    Setting(const char* k, bool v) : key(k), kind(Kind::Flag), number(v ? 1 : 0) {}
    Setting(const char* k, int v) : key(k), kind(Kind::Number), number(v) {}

    std::string key;
    Kind kind;
    std::string textValue;
    long long number = 0;
};
using Settings = std::vector<Setting>;

inline void applySettings(QDSettingsModel* settings, const Settings& values) {
    for (const Setting& value : values) {
        NRef<NString> key = nstr(value.key);
        NRef<NObject> object;
        switch (value.kind) {
            case Setting::Kind::Text:
                object = nstr(value.textValue);
                break;
            case Setting::Kind::Flag:
                object = NNumber::numberWithBool(value.number != 0);
                break;
            case Setting::Kind::Number:
                object = NNumber::numberWithInt(static_cast<int32_t>(value.number));
                break;
        }
        (void)settings->setObjectForKey(object.get(), key.get());  // the models' setters answer 0
    }
}

// A new computer of the connection type (through the class registered for it), with the values.
inline NRef<RFBServerSettings> computer(const char* connectionType, const Settings& values = {}) {
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        nstr(connectionType).get(), NSTR("Desk"), NSTR("desk.lan"), nullptr);
    if (settings) applySettings(settings.get(), values);
    return settings;
}

// A mode of a display list.
inline NRef<NMutableDictionary> displayMode(int modeID, int width, int height, double scale = 1.0,
                                            int refreshRate = 60) {
    NRef<NMutableDictionary> mode = NMutableDictionary::dictionary();
    mode->setObjectForKey(NNumber::numberWithInt(modeID).get(), NSTR("modeId"));
    mode->setObjectForKey(NNumber::numberWithInt(width).get(), NSTR("physicalWidth"));
    mode->setObjectForKey(NNumber::numberWithInt(height).get(), NSTR("physicalHeight"));
    mode->setObjectForKey(NNumber::numberWithInt(static_cast<int>(width / scale)).get(),
                          NSTR("logicalWidth"));
    mode->setObjectForKey(NNumber::numberWithInt(static_cast<int>(height / scale)).get(),
                          NSTR("logicalHeight"));
    mode->setObjectForKey(NNumber::numberWithDouble(scale).get(), NSTR("scale"));
    mode->setObjectForKey(NNumber::numberWithInt(refreshRate).get(), NSTR("refreshRate"));
    mode->setObjectForKey(NNumber::numberWithBool(false).get(), NSTR("interlaced"));
    return mode;
}

// A display list: the entry of all displays together, then one entry per display with its modes.
inline NRef<NMutableArray> displayList(const std::vector<std::vector<NRef<NMutableDictionary>>>& displays) {
    NRef<NMutableArray> list = NMutableArray::array();
    list->addObject(NMutableDictionary::dictionaryWithObjectForKey(
                        NNumber::numberWithUnsignedInt(0xFFFFFFFFu).get(), NSTR("displayId"))
                        .get());
    uint32_t id = 1;
    for (const std::vector<NRef<NMutableDictionary>>& modes : displays) {
        NRef<NMutableDictionary> display = NMutableDictionary::dictionary();
        display->setObjectForKey(NNumber::numberWithUnsignedInt(id++).get(), NSTR("displayId"));
        NRef<NMutableArray> list_modes = NMutableArray::array();
        for (const NRef<NMutableDictionary>& mode : modes) list_modes->addObject(mode.get());
        display->setObjectForKey(list_modes.get(), NSTR("modes"));
        list->addObject(display.get());
    }
    return list;
}

// A list of `count` displays, each with one 1920x1080 mode.
inline NRef<NMutableArray> displaysWithOneModeEach(int count) {
    std::vector<std::vector<NRef<NMutableDictionary>>> displays;
    for (int i = 0; i < count; ++i) displays.push_back({displayMode(100 + i, 1920, 1080)});
    return displayList(displays);
}

// A cloud computer of the process's server list with the connections, in this order.
inline NRef<QDCloudSettings> cloudComputer(const std::vector<std::pair<const char*, int64_t>>& connections,
                                           const char* machineUID = "M-FORMS") {
    NRef<QDServerInfo> info = QDServerInfo::initWithName(
        NSTR("Cloud desk"), nstr(std::string(machineUID) + ".machines.quendal-cloud.net").get());
    for (const auto& connection : connections)
        (void)info->addConnection(nstr(connection.first).get(), connection.second);
    return QDCloudSettings::cloudSettingsWithInfo(info.get(), sharedServerList());
}

// ---- forms as lines ----

// Names for the settings objects a form may name.
using Labels = std::map<const NObject*, std::string>;

inline std::string entryText(NDictionary* item, NString* key) {
    NRef<NObject> value = item->objectForKey(key);
    return text(ncast<NString>(value.get()));
}

inline bool entryFlag(NDictionary* item, NString* key) {
    NRef<NObject> value = item->objectForKey(key);
    NNumber* number = ncast<NNumber>(value.get());
    return number && number->boolValue();
}

inline std::string objectLabel(NObject* object, const Labels& labels) {
    auto found = labels.find(object);
    return found == labels.end() ? std::string("?") : found->second;
}

inline std::string describeItem(NObject* element, const Labels& labels) {
    if (NString* key = ncast<NString>(element)) return text(key);
    NDictionary* item = ncast<NDictionary>(element);
    if (!item) return "<not an item>";
    std::string type = entryText(item, kQDSettingsItemType);
    std::string line;
    if (type == "sectionHeader") {
        NRef<NObject> level = item->objectForKey(kQDSettingsItemSectionLevel);
        NNumber* number = ncast<NNumber>(level.get());
        line = "H" + (number ? std::to_string(number->longLongValue()) : std::string("?")) + " \"" +
               entryText(item, kQDSettingsItemValue) + "\"";
    } else if (type == "sectionHint") {
        line = "SH \"" + entryText(item, kQDSettingsItemValue) + "\"";
    } else if (type == "hint") {
        line = "hint \"" + entryText(item, kQDSettingsItemValue) + "\"";
    } else {
        line = type + " " + entryText(item, kQDSettingsItemID);
        if (item->objectForKey(kQDSettingsItemLocalizedTitle))
            line += " \"" + entryText(item, kQDSettingsItemLocalizedTitle) + "\"";
    }
    if (item->objectForKey(kQDSettingsItemSectionIconID))
        line += " #" + entryText(item, kQDSettingsItemSectionIconID);
    if (NRef<NObject> submodel = item->objectForKey(kQDSettingsItemSectionSubmodel))
        line += " @" + objectLabel(submodel.get(), labels);
    if (type == "submodel") {
        NRef<NObject> value = item->objectForKey(kQDSettingsItemValue);
        line += " @" + (value ? objectLabel(value.get(), labels) : std::string("none"));
    }
    if (entryFlag(item, kQDSettingsItemIsDisabled)) line += " disabled";
    if (entryFlag(item, kQDSettingsItemIsDestructive)) line += " destructive";
    if (entryFlag(item, kQDSettingsItemIsFirstResponder)) line += " first";
    return line;
}

inline std::vector<std::string> describe(NArray* form, const Labels& labels = {}) {
    std::vector<std::string> lines;
    for (uint64_t i = 0; form && i < form->count(); ++i)
        lines.push_back(describeItem(form->objectAtIndexNoRetain(i), labels));
    return lines;
}

// The lines of several fragments, in order.
inline std::vector<std::string> lines(std::initializer_list<std::vector<std::string>> fragments) {
    std::vector<std::string> all;
    for (const std::vector<std::string>& fragment : fragments)
        all.insert(all.end(), fragment.begin(), fragment.end());
    return all;
}

// The item of the form whose "id" is the given one, or null.
inline NDictionary* itemWithID(NArray* form, const char* identifier) {
    for (uint64_t i = 0; form && i < form->count(); ++i) {
        NDictionary* item = ncast<NDictionary>(form->objectAtIndexNoRetain(i));
        if (item && entryText(item, kQDSettingsItemID) == identifier) return item;
    }
    return nullptr;
}

inline std::vector<std::string> stringsOf(NDictionary* item, NString* key) {
    std::vector<std::string> out;
    NRef<NObject> value = item ? item->objectForKey(key) : nullptr;
    NArray* array = ncast<NArray>(value.get());
    for (uint64_t i = 0; array && i < array->count(); ++i) {
        NObject* element = array->objectAtIndexNoRetain(i);
        if (NString* string = ncast<NString>(element))
            out.push_back(text(string));
        else if (NNumber* number = ncast<NNumber>(element))
            out.push_back(std::to_string(number->longLongValue()));
        else
            out.push_back("?");
    }
    return out;
}

}  // namespace formstest
