// A QDP computer in the settings editor (descriptors and the port check) and its remote displays:
// the display list the session stores, the active display, the display selector's titles and the
// display mode remembered per display.
#include "foundation/containers/NNumber.h"
#include "foundation/core/NDebug.h"
#include "settings/QDPSettings.h"
#include "settings/SettingsDescriptorSupport.h"

using namespace settingsdescriptors;

namespace {

// The combined desktop, the split view and at least one real display offer a choice.
constexpr uint64_t kQDPDisplaySelectionMinimum = 3;
// Entries 0 and 1 of the list are the combined desktop and the split view.
constexpr uint64_t kCombinedEntry = 0;
constexpr uint64_t kSplitEntry = 1;

NString* const* modeKeys() {
    static NString* const keys[kQDPDisplayModeKeyCount] = {
        NSTR("qdp.display0ModeID"), NSTR("qdp.display1ModeID"), NSTR("qdp.display2ModeID"),
        NSTR("qdp.display3ModeID"), NSTR("qdp.display4ModeID"), NSTR("qdp.display5ModeID"),
        NSTR("qdp.display6ModeID"), NSTR("qdp.display7ModeID"), NSTR("qdp.display8ModeID"),
        NSTR("qdp.display9ModeID")};
    return keys;
}

// The titles of the display selector: "Combined WxH", "Splitted WxH", then the real displays
// numbered from 1. The editor's display choice uses the same titles, so that a display has one name.
NRef<NMutableArray> displayTitles(NArray* list) {
    NRef<NString> combined = nlocalize("Combined %dx%d", "QDP display selector");
    NRef<NString> split = nlocalize("Splitted %dx%d", "QDP display selector");
    NRef<NString> display = nlocalize("Display %d: %dx%d", "QDP display selector");
    NRef<NMutableArray> titles = NMutableArray::array();
    for (uint64_t i = 0; list && i < list->count(); ++i) {
        DisplayEntry entry = displayEntry(list, i);
        if (i == kCombinedEntry)
            titles->addObject(NString::stringWithFormat(combined.get(), entry.width, entry.height).get());
        else if (i == kSplitEntry)
            titles->addObject(NString::stringWithFormat(split.get(), entry.width, entry.height).get());
        else
            titles->addObject(NString::stringWithFormat(display.get(), static_cast<int>(i - kSplitEntry),
                                                        entry.width, entry.height)
                                  .get());
    }
    return titles;
}

}  // namespace

// ---- the editor ----

NRef<NDictionary> QDPSettings::propertyDescriptorForKey(NString* key) {
    if (!key) return nullptr;
    if (key->isEqual(kQDPKeyPort)) return withPrompt(kQDSettingsItemInt, NSTR("promptQDPPort"));
    if (key->isEqual(kQDPKeyUsername)) return withPrompt(kQDSettingsItemString, NSTR("promptQDPUsername"));
    if (key->isEqual(kQDPKeyAuthType))
        return select(
            intValues({kQDPAuthAskIfNeeded, kQDPAuthNone, kQDPAuthAccessCode, kQDPAuthSystemLogon}).get(),
            translated({{"Ask if needed", "QDP auth ask if needed"},
                        {"No authentication", "QDP auth no auth"},
                        {"Access code", "QDP auth access code"},
                        {"Remote workload credentials", "QDP auth system logon"}})
                .get());
    if (key->isEqual(kQDPKeyQualityLevel))
        return select(
            stringValues({"qdp.qualityLevel.smooth", "qdp.qualityLevel.balanced", "apple.qualityLevel.sharp"})
                .get());
    if (key->isEqual(kQDPKeyActiveDisplayID)) return activeDisplayDescriptor();
    if (key->isEqual(kQDPKeyKeyboardMode))
        return select(stringValues({"qdp.keyboardModeUnicode", "qdp.keyboardModeKeysyms"}).get());
    return RFBServerSettings::propertyDescriptorForKey(key);
}

// The display ids of the list with the selector's titles; an empty choice before the session has
// reported any display.
NRef<NDictionary> QDPSettings::activeDisplayDescriptor() {
    NRef<NArray> list = displayList();
    NRef<NMutableArray> values = NMutableArray::array();
    for (uint64_t i = 0; list && i < list->count(); ++i)
        values->addObject(NNumber::numberWithUnsignedInt(displayEntry(list.get(), i).displayID).get());
    return select(values.get(), displayTitles(list.get()).get());
}

NRef<NMutableArray> QDPSettings::validate() {
    NRef<NMutableArray> errors = RFBServerSettings::validate();
    // A computer reached through the cloud has no port of its own.
    if (agentUseCloud()) return errors;
    int64_t value = port();
    if (value < kQDSettingsLowestPort || value > kQDSettingsHighestPort)
        QDSettingsModelValidateError::addError(errors.get(), this, kQDPKeyPort, NSTR("errorServerPort"));
    return errors;
}

// ---- displays ----

bool QDPSettings::supportsDisplaySelection() {
    NRef<NArray> list = displayList();
    return list && list->count() >= kQDPDisplaySelectionMinimum;
}

NRef<NArray> QDPSettings::displayList() {
    return dict()->objectOfClassForKey<NArray>(kQDPKeyDisplayList);
}

void QDPSettings::setDisplayList(NArray* list) {
    nlogObjectDescription(list);
    dict()->setObjectForKeyOrRemove(list, kQDPKeyDisplayList);
}

uint32_t QDPSettings::activeDisplayID() {
    NRef<NNumber> number = numberForKey(kQDPKeyActiveDisplayID);
    return number ? number->unsignedIntValue() : kQDPCombinedDisplayID;
}

void QDPSettings::setActiveDisplayID(uint32_t displayID) {
    dict()->setObjectForKey(NNumber::numberWithUnsignedInt(displayID).get(), kQDPKeyActiveDisplayID);
}

NRef<NArray> QDPSettings::displaySelectorItems() {
    NRef<NArray> list = displayList();
    if (!list) return nullptr;
    return displayTitles(list.get());
}

NRef<NString> QDPSettings::displayModeIDKeyAtIndex(int64_t index) {
    if (index < 0 || index >= kQDPDisplayModeKeyCount) return nullptr;
    return NRef<NString>(modeKeys()[index]);
}

int64_t QDPSettings::displayIndexForModeIDKey(NString* key) {
    if (!key) return -1;
    for (int64_t i = 0; i < kQDPDisplayModeKeyCount; ++i)
        if (modeKeys()[i]->isEqual(key)) return i;
    return -1;
}

NRef<NNumber> QDPSettings::displayModeIDForDisplay(int64_t index) {
    NRef<NString> key = displayModeIDKeyAtIndex(index);
    if (!key) return nullptr;
    return dict()->objectOfClassForKey<NNumber>(key.get());
}

void QDPSettings::setDisplayModeIDForDisplay(int64_t index, uint32_t modeID) {
    NRef<NString> key = displayModeIDKeyAtIndex(index);
    if (key) dict()->setObjectForKey(NNumber::numberWithUnsignedInt(modeID).get(), key.get());
}
