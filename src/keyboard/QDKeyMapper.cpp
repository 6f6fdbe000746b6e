#include "keyboard/QDKeyMapper.h"

#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NNotificationCenter.h"
#include "keyboard/QDKeysyms.h"

namespace {

constexpr char kQDKeyMapperTag[] = "KeyMapper";

#define kShortcutsKey NSTR("shortcuts")
#define kModifiersKey NSTR("modifiers")
#define kParamsKey NSTR("params")
#define kModeKey NSTR("mode")
#define kFromModifiersKey NSTR("fromModifiers")
#define kFromXKeysymKey NSTR("fromXKeysym")
#define kToModifiersKey NSTR("toModifiers")
#define kToXKeysymKey NSTR("toXKeysym")
#define kIsEnabledKey NSTR("isEnabled")

#define kModifierNull NSTR("modifier_null")
#define kModifierCmd NSTR("modifier_cmd")
#define kModifierWin NSTR("modifier_win")
#define kModifierWinRight NSTR("modifier_win_right")
#define kModifierAltRight NSTR("modifier_alt_right")
#define kModifierCtrlRight NSTR("modifier_ctrl_right")

// What the defaults of a standard profile hold.
enum class DefaultShortcuts { none, macEditing };
enum class DefaultModifiers { none, macTARN, macSS, winTARN };

struct StandardProfile {
    const char* name;
    const char* logLine;
    DefaultShortcuts shortcuts;
    DefaultModifiers modifiers;
    int32_t mode;
};

// In the order the loader adds missing profiles.
const StandardProfile kStandardProfiles[] = {
    {"macTARN", "setting default Mac (TARN) profile.", DefaultShortcuts::macEditing,
     DefaultModifiers::macTARN, kQDKeyboardModeSmart},
    {"macSS", "setting default Mac (SS) profile.", DefaultShortcuts::macEditing, DefaultModifiers::macSS,
     kQDKeyboardModeRawAllShortcuts},
    {"winTARN", "setting default Win (TARN) profile.", DefaultShortcuts::none, DefaultModifiers::winTARN,
     kQDKeyboardModeSmart},
    {"winRDP", "setting default Win (RDP) profile.", DefaultShortcuts::none, DefaultModifiers::none,
     kQDKeyboardModeSmart},
    {"other", "setting default Other profile.", DefaultShortcuts::none, DefaultModifiers::none,
     kQDKeyboardModeSmart},
};

const StandardProfile* standardProfile(NString* name) {
    if (!name) return nullptr;
    for (const StandardProfile& profile : kStandardProfiles)
        if (name->isEqual(NString::stringWithUTF8String(profile.name).get())) return &profile;
    return nullptr;
}

// The Mac editing shortcuts: Ctrl with a, c, v, x and z becomes Cmd with the same key, and Ctrl+y
// becomes Cmd+Shift+z.
NRef<NMutableArray> macEditingShortcuts() {
    NRef<NMutableArray> shortcuts = NMutableArray::array();
    const uint16_t sameKeys[] = {kXK_a, kXK_c, kXK_v, kXK_x, kXK_z};
    for (uint16_t key : sameKeys)
        shortcuts->addObject(nnew<QDShortcutMapping>(kQDModifierCtrl, key, kQDModifierCmd, key, true).get());
    shortcuts->addObject(
        nnew<QDShortcutMapping>(kQDModifierCtrl, kXK_y, kQDModifierCmd | kQDModifierShift, kXK_z, true)
            .get());
    return shortcuts;
}

NRef<NMutableDictionary> defaultModifiers(DefaultModifiers kind) {
    NRef<NMutableDictionary> modifiers = NMutableDictionary::dictionary();
    if (kind == DefaultModifiers::macTARN) modifiers->setObjectForKey(kModifierCmd, kModifierWin);
    if (kind == DefaultModifiers::macSS) {
        modifiers->setObjectForKey(kModifierCmd, kModifierWin);
        modifiers->setObjectForKey(kModifierCmd, kModifierWinRight);
    }
    if (kind == DefaultModifiers::macTARN || kind == DefaultModifiers::winTARN) {
        modifiers->setObjectForKey(kModifierNull, kModifierWinRight);
        modifiers->setObjectForKey(kModifierNull, kModifierAltRight);
        modifiers->setObjectForKey(kModifierNull, kModifierCtrlRight);
    }
    return modifiers;
}

// A shortcut item of the stored form, or null when it lacks one of its five numbers.
NRef<QDShortcutMapping> mappingFromStored(NObject* item) {
    NDictionary* stored = ncast<NDictionary>(item);
    if (!stored) return nullptr;
    NRef<NNumber> values[] = {stored->numberForKey(kFromModifiersKey), stored->numberForKey(kFromXKeysymKey),
                              stored->numberForKey(kToModifiersKey), stored->numberForKey(kToXKeysymKey),
                              stored->numberForKey(kIsEnabledKey)};
    for (const NRef<NNumber>& value : values)
        if (!value) return nullptr;
    return nnew<QDShortcutMapping>(static_cast<uint16_t>(values[0]->unsignedIntValue()),
                                   static_cast<uint16_t>(values[1]->unsignedIntValue()),
                                   static_cast<uint16_t>(values[2]->unsignedIntValue()),
                                   static_cast<uint16_t>(values[3]->unsignedIntValue()),
                                   values[4]->boolValue());
}

NRef<NDictionary> storedMapping(QDShortcutMapping* mapping) {
    return NDictionary::dictionaryWithObjectsAndKeys5(
        NNumber::numberWithUnsignedInt(mapping->fromModifiers()).get(), kFromModifiersKey,
        NNumber::numberWithUnsignedInt(mapping->fromXKeysym()).get(), kFromXKeysymKey,
        NNumber::numberWithUnsignedInt(mapping->toModifiers()).get(), kToModifiersKey,
        NNumber::numberWithUnsignedInt(mapping->toXKeysym()).get(), kToXKeysymKey,
        NNumber::numberWithUnsignedInt(mapping->isEnabled() ? 1 : 0).get(), kIsEnabledKey);
}

}  // namespace

NObject* QDKeyMapper::create() {
    return new QDKeyMapper(nullptr);
}

NRef<QDKeyMapper> QDKeyMapper::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    return factory->singletonAs<QDKeyMapper>(QDKeyMapper::kClass);
}

QDKeyMapper::QDKeyMapper(NAppSettings* settings)
    : settings_(settings ? NRef<NAppSettings>(settings) : NAppSettings::sharedSettings()),
      profiles_(NMutableDictionary::dictionary()) {
    loadProfiles();
}

void* QDKeyMapper::cast(const char* token) {
    N_CAST_AS(QDKeyMapper)
    return NObject::cast(token);
}

// ---- profiles ----

NRef<NMutableDictionary> QDKeyMapper::profileNamed(NString* profile) {
    if (!profile) return nullptr;
    return ncast<NMutableDictionary>(profiles_->objectForKey(profile));
}

NRef<NMutableDictionary> QDKeyMapper::defaultProfiles(NString* profile) {
    NRef<NMutableDictionary> made = NMutableDictionary::dictionary();
    const StandardProfile* standard = standardProfile(profile);
    if (!standard) {
        nlog(kQDKeyMapperTag, this, kNLogLevelDebug, "unsupported profile [%N].", profile);
        return made;
    }
    made->setObjectForKey(standard->shortcuts == DefaultShortcuts::macEditing ? macEditingShortcuts().get()
                                                                              : NMutableArray::array().get(),
                          kShortcutsKey);
    made->setObjectForKey(defaultModifiers(standard->modifiers).get(), kModifiersKey);
    NRef<NMutableDictionary> params = NMutableDictionary::dictionary();
    params->setObjectForKey(NNumber::numberWithInt(standard->mode).get(), kModeKey);
    made->setObjectForKey(params.get(), kParamsKey);
    return made;
}

NRef<NMutableArray> QDKeyMapper::shortcutsForProfile(NString* profile) {
    NRef<NMutableDictionary> found = profileNamed(profile);
    NRef<NMutableArray> shortcuts =
        found ? ncast<NMutableArray>(found->objectForKey(kShortcutsKey)) : nullptr;
    return shortcuts ? shortcuts : NMutableArray::array();
}

NRef<NMutableArray> QDKeyMapper::defaultShortcutsForProfile(NString* profile) {
    NRef<NMutableArray> shortcuts =
        ncast<NMutableArray>(defaultProfiles(profile)->objectForKey(kShortcutsKey));
    return shortcuts ? shortcuts : NMutableArray::array();
}

NRef<NMutableDictionary> QDKeyMapper::modifiersForProfile(NString* profile) {
    NRef<NMutableDictionary> found = profileNamed(profile);
    NRef<NMutableDictionary> modifiers =
        found ? ncast<NMutableDictionary>(found->objectForKey(kModifiersKey)) : nullptr;
    return modifiers ? modifiers : NMutableDictionary::dictionary();
}

NRef<NMutableDictionary> QDKeyMapper::defaultModifiersForProfile(NString* profile) {
    NRef<NMutableDictionary> modifiers =
        ncast<NMutableDictionary>(defaultProfiles(profile)->objectForKey(kModifiersKey));
    return modifiers ? modifiers : NMutableDictionary::dictionary();
}

NRef<NMutableDictionary> QDKeyMapper::paramsForProfile(NString* profile) {
    NRef<NMutableDictionary> found = profileNamed(profile);
    NRef<NMutableDictionary> params =
        found ? ncast<NMutableDictionary>(found->objectForKey(kParamsKey)) : nullptr;
    if (!params) params = NMutableDictionary::dictionary();
    if (!params->objectForKey(kModeKey)) {
        NRef<NObject> mode = defaultParamsForProfile(profile)->objectForKey(kModeKey);
        if (mode) params->setObjectForKey(mode.get(), kModeKey);
    }
    return params;
}

NRef<NMutableDictionary> QDKeyMapper::defaultParamsForProfile(NString* profile) {
    NRef<NMutableDictionary> params =
        ncast<NMutableDictionary>(defaultProfiles(profile)->objectForKey(kParamsKey));
    return params ? params : NMutableDictionary::dictionary();
}

int32_t QDKeyMapper::modeForProfile(NString* profile) {
    return paramsForProfile(profile)->intForKey(kModeKey);
}

void QDKeyMapper::setModeForProfile(NString* profile, int32_t mode, bool save) {
    NRef<NMutableDictionary> params = paramsForProfile(profile);
    params->setObjectForKey(NNumber::numberWithInt(mode).get(), kModeKey);
    setParamsForProfile(profile, params.get(), save);
}

void QDKeyMapper::setEntry(NString* profile, NString* key, NObject* value, bool save) {
    NRef<NMutableDictionary> found = profileNamed(profile);
    if (!found || !value) return;
    found->setObjectForKey(value, key);
    if (save) saveProfiles();
}

void QDKeyMapper::setShortcutsForProfile(NString* profile, NArray* shortcuts, bool save) {
    NRef<NMutableArray> stored = shortcuts ? ncast<NMutableArray>(NRef<NArray>(shortcuts)) : nullptr;
    if (!stored && shortcuts) stored = NMutableArray::arrayWithArray(shortcuts);
    setEntry(profile, kShortcutsKey, stored.get(), save);
}

void QDKeyMapper::setModifiersForProfile(NString* profile, NDictionary* modifiers, bool save) {
    NRef<NMutableDictionary> stored =
        modifiers ? ncast<NMutableDictionary>(NRef<NDictionary>(modifiers)) : nullptr;
    if (!stored && modifiers) stored = modifiers->mutableDictionaryCopy();
    setEntry(profile, kModifiersKey, stored.get(), save);
}

void QDKeyMapper::setParamsForProfile(NString* profile, NDictionary* params, bool save) {
    NRef<NMutableDictionary> stored = params ? ncast<NMutableDictionary>(NRef<NDictionary>(params)) : nullptr;
    if (!stored && params) stored = params->mutableDictionaryCopy();
    setEntry(profile, kParamsKey, stored.get(), save);
}

void QDKeyMapper::resetProfile(NString* profile) {
    if (const StandardProfile* standard = standardProfile(profile)) {
        nlog(kQDKeyMapperTag, this, kNLogLevelDebug, "%s", standard->logLine);
        profiles_->setObjectForKey(defaultProfiles(profile).get(), profile);
    }
    saveProfiles();
}

NRef<QDShortcutMapping> QDKeyMapper::shortcutMappingForKey(NString* profile, uint16_t modifiers,
                                                           uint16_t keysym) {
    nlog(kQDKeyMapperTag, this, kNLogLevelDebug, "profile: %N.", profile);
    NRef<NMutableArray> shortcuts = shortcutsForProfile(profile);
    for (uint64_t i = 0; i < shortcuts->count(); ++i) {
        QDShortcutMapping* mapping = ncast<QDShortcutMapping>(shortcuts->objectAtIndexNoRetain(i));
        if (mapping && mapping->matches(modifiers, keysym)) return NRef<QDShortcutMapping>(mapping);
    }
    return nullptr;
}

// ---- loading and saving ----

NRef<NMutableDictionary> QDKeyMapper::loadedProfile(NDictionary* stored) {
    NRef<NMutableArray> shortcuts = NMutableArray::array();
    if (NRef<NArray> items = stored->arrayForKey(kShortcutsKey)) {
        for (uint64_t i = 0; i < items->count(); ++i)
            if (NRef<QDShortcutMapping> mapping = mappingFromStored(items->objectAtIndexNoRetain(i)))
                shortcuts->addObject(mapping.get());
    }
    // The modifier map names modifiers by name: entries that are not a name for a name are of no use
    // to anyone and are left out.
    NRef<NMutableDictionary> modifiers = NMutableDictionary::dictionary();
    if (NRef<NDictionary> map = stored->dictionaryForKey(kModifiersKey)) {
        NRef<NMutableArray> keys = map->allKeys();
        for (uint64_t i = 0; i < keys->count(); ++i) {
            NObject* key = keys->objectAtIndexNoRetain(i);
            NRef<NString> value = ncast<NString>(map->objectForKey(key));
            if (ncast<NString>(key) && value) modifiers->setObjectForKey(value.get(), key);
        }
    }
    NRef<NMutableDictionary> params = NMutableDictionary::dictionary();
    if (NRef<NDictionary> storedParams = stored->dictionaryForKey(kParamsKey))
        params->addEntriesFromDictionary(storedParams.get());
    NRef<NMutableDictionary> profile = NMutableDictionary::dictionary();
    profile->setObjectForKey(shortcuts.get(), kShortcutsKey);
    profile->setObjectForKey(modifiers.get(), kModifiersKey);
    profile->setObjectForKey(params.get(), kParamsKey);
    return profile;
}

bool QDKeyMapper::addMissingDefaults() {
    bool added = false;
    for (const StandardProfile& standard : kStandardProfiles) {
        NRef<NString> name = NString::stringWithUTF8String(standard.name);
        if (profiles_->objectForKey(name.get())) continue;
        nlog(kQDKeyMapperTag, this, kNLogLevelDebug, "%s", standard.logLine);
        profiles_->setObjectForKey(defaultProfiles(name.get()).get(), name.get());
        added = true;
    }
    return added;
}

void QDKeyMapper::loadProfiles() {
    NRef<NDictionary> stored =
        settings_ ? ncast<NDictionary>(settings_->objectForKey(kQDKeyMappingsSettingsKey)) : nullptr;
    if (stored) {
        nlog(kQDKeyMapperTag, this, kNLogLevelDebug, "loading profiles.");
        NRef<NMutableArray> names = stored->allKeys();
        for (uint64_t i = 0; i < names->count(); ++i) {
            NString* name = ncast<NString>(names->objectAtIndexNoRetain(i));
            NRef<NDictionary> profile = name ? stored->dictionaryForKey(name) : nullptr;
            if (profile) profiles_->setObjectForKey(loadedProfile(profile.get()).get(), name);
        }
    }
    if (addMissingDefaults()) saveProfiles();
}

NRef<NMutableDictionary> QDKeyMapper::storedForm() {
    NRef<NMutableDictionary> all = NMutableDictionary::dictionary();
    NRef<NMutableArray> names = profiles_->allKeys();
    for (uint64_t i = 0; i < names->count(); ++i) {
        NObject* name = names->objectAtIndexNoRetain(i);
        NRef<NDictionary> profile = ncast<NDictionary>(profiles_->objectForKey(name));
        if (!profile) continue;
        NRef<NMutableArray> shortcuts = NMutableArray::array();
        if (NRef<NArray> mappings = profile->arrayForKey(kShortcutsKey)) {
            for (uint64_t m = 0; m < mappings->count(); ++m)
                if (QDShortcutMapping* mapping = ncast<QDShortcutMapping>(mappings->objectAtIndexNoRetain(m)))
                    shortcuts->addObject(storedMapping(mapping).get());
        }
        NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
        entry->setObjectForKey(shortcuts.get(), kShortcutsKey);
        // Copies: the stored value changes only when the profiles are saved again.
        if (NRef<NDictionary> modifiers = profile->dictionaryForKey(kModifiersKey))
            entry->setObjectForKey(modifiers->mutableDictionaryCopy().get(), kModifiersKey);
        if (NRef<NDictionary> params = profile->dictionaryForKey(kParamsKey))
            entry->setObjectForKey(params->mutableDictionaryCopy().get(), kParamsKey);
        all->setObjectForKey(entry.get(), name);
    }
    return all;
}

void QDKeyMapper::saveProfiles() {
    nlog(kQDKeyMapperTag, this, kNLogLevelDebug, "saving profiles.");
    if (settings_) {
        settings_->setObjectForKey(storedForm().get(), kQDKeyMappingsSettingsKey);
        NResult written = settings_->synchronize();
        if (written.failed())
            nlog(kQDKeyMapperTag, this, kNLogLevelWarn, "failed to write the settings: %s.",
                 nresultName(written));
    }
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    center->postNotificationName(kQDAppSettingsChangedNotification, NNull::null().get(), nullptr);
}

#undef kShortcutsKey
#undef kModifiersKey
#undef kParamsKey
#undef kModeKey
#undef kFromModifiersKey
#undef kFromXKeysymKey
#undef kToModifiersKey
#undef kToXKeysymKey
#undef kIsEnabledKey
#undef kModifierNull
#undef kModifierCmd
#undef kModifierWin
#undef kModifierWinRight
#undef kModifierAltRight
#undef kModifierCtrlRight
