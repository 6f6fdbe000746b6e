// The key mapper: one key-mapping profile per kind of connection, kept in the application settings
// under "keyMappings". A profile holds shortcut mappings (a key with held modifiers sent as another
// key with other modifiers), a modifier map (a local modifier name to the name sent in its place;
// "modifier_null" keeps the modifier with the local system) and parameters (the keyboard mode).
//
// The five standard profiles always exist after loading: "macTARN", "winTARN", "macSS", "winRDP" and
// "other"; a first start writes their defaults to the settings and posts "QDAppSettingsChanged" once.
// The getters hand out the live profile objects: a caller that changes them changes the profile, and
// the next save writes the change. Every save writes all profiles and posts "QDAppSettingsChanged"
// (object NNull) on the saving thread.
//
// The process-wide instance is the class factory's singleton, made and loaded on first request. It
// takes no lock: its users call it on the GUI thread. Log tag "KeyMapper".
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "keyboard/QDShortcutMapping.h"

class NAppSettings;
class NString;

// The settings key of the profiles and the notification of a save.
#define kQDKeyMappingsSettingsKey NSTR("keyMappings")
#define kQDAppSettingsChangedNotification NSTR("QDAppSettingsChanged")

// The standard profiles.
#define kQDKeyProfileMacTARN NSTR("macTARN")
#define kQDKeyProfileMacSS NSTR("macSS")
#define kQDKeyProfileWinTARN NSTR("winTARN")
#define kQDKeyProfileWinRDP NSTR("winRDP")
#define kQDKeyProfileOther NSTR("other")

// The keyboard modes: "Smart", "Raw" and "Raw, all shortcuts".
constexpr int32_t kQDKeyboardModeSmart = 0;
constexpr int32_t kQDKeyboardModeRaw = 1;
constexpr int32_t kQDKeyboardModeRawAllShortcuts = 2;

class QDKeyMapper : public NObject {
    N_OBJECT(QDKeyMapper)
public:
    // The factory function of the class registration: a mapper on the shared application settings.
    static NObject* create();
    // The class factory's singleton, retained; null when the class is not registered.
    static NRef<QDKeyMapper> shared();

    // A mapper on these settings (the shared ones when null), loaded at once.
    explicit QDKeyMapper(NAppSettings* settings);
    void* cast(const char* token) override;

    // The first enabled mapping of the profile that matches, or null.
    NRef<QDShortcutMapping> shortcutMappingForKey(NString* profile, uint16_t modifiers, uint16_t keysym);
    // The name other parts of the system use.
    NRef<QDShortcutMapping> shortcutMappingsForProfile(NString* profile, uint16_t modifiers,
                                                       uint16_t keysym) {
        return shortcutMappingForKey(profile, modifiers, keysym);
    }

    // The profile's own array, or a new empty one.
    NRef<NMutableArray> shortcutsForProfile(NString* profile);
    NRef<NMutableArray> defaultShortcutsForProfile(NString* profile);
    // Stores the array (a mutable copy when it is not mutable) in an existing profile.
    void setShortcutsForProfile(NString* profile, NArray* shortcuts, bool save);

    NRef<NMutableDictionary> modifiersForProfile(NString* profile);
    NRef<NMutableDictionary> defaultModifiersForProfile(NString* profile);
    void setModifiersForProfile(NString* profile, NDictionary* modifiers, bool save);

    // The profile's own parameters (or a new dictionary), completed with the default mode.
    NRef<NMutableDictionary> paramsForProfile(NString* profile);
    NRef<NMutableDictionary> defaultParamsForProfile(NString* profile);
    void setParamsForProfile(NString* profile, NDictionary* params, bool save);

    int32_t modeForProfile(NString* profile);
    void setModeForProfile(NString* profile, int32_t mode, bool save);

    // A new default profile of that name; an empty dictionary for a name that is not standard.
    NRef<NMutableDictionary> defaultProfiles(NString* profile);
    // Replaces a standard profile by its default; saves in every case.
    void resetProfile(NString* profile);
    // Writes every profile to the settings and posts "QDAppSettingsChanged".
    void saveProfiles();
    // Reads the profiles from the settings and adds the missing standard ones (saving when it did).
    void loadProfiles();

    // The profile names the mapper holds (for the settings dialog).
    NRef<NMutableArray> profileNames() { return profiles_->allKeys(); }

protected:
    ~QDKeyMapper() override = default;

private:
    NRef<NMutableDictionary> profileNamed(NString* profile);
    NRef<NMutableDictionary> loadedProfile(NDictionary* stored);
    bool addMissingDefaults();
    NRef<NMutableDictionary> storedForm();
    void setEntry(NString* profile, NString* key, NObject* value, bool save);

    NRef<NAppSettings> settings_;
    NRef<NMutableDictionary> profiles_;  // profile name to profile
};
