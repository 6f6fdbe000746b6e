// The key mapper: the first start's defaults and its one notification, loading stored and damaged
// profiles, the getters and setters on live profiles, matching, resets and saving, and the
// description of a shortcut mapping.
#include <gtest/gtest.h>

#include "KeyboardTestSupport.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/thread/NNotificationCenter.h"
#include "keyboard/QDKeyMapper.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

using namespace keyboardtest;

namespace {

// Counts "QDAppSettingsChanged" while it lives.
class SettingsChangedCounter : public NObject {
    N_OBJECT(SettingsChangedCounter)
public:
    SettingsChangedCounter() {
        NNotificationCenter::defaultCenter()->addObserver(this, &SettingsChangedCounter::changed,
                                                          kQDAppSettingsChangedNotification, nullptr);
    }
    void stop() { NNotificationCenter::defaultCenter()->removeObserver(this, nullptr, nullptr); }
    void changed(NRef<NNotification> notification) {
        ++count;
        objectWasNull = ncast<NNull>(notification->object()) != nullptr && !notification->userInfo();
    }
    int count = 0;
    bool objectWasNull = false;
};

NRef<NNumber> num(int64_t value) {
    return NNumber::numberWithLongLong(value);
}

// One stored shortcut item; a negative value leaves that key out.
NRef<NDictionary> storedItem(int64_t fromModifiers, int64_t fromKeysym, int64_t toModifiers, int64_t toKeysym,
                             int64_t enabled) {
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    const char* keys[] = {"fromModifiers", "fromXKeysym", "toModifiers", "toXKeysym", "isEnabled"};
    int64_t values[] = {fromModifiers, fromKeysym, toModifiers, toKeysym, enabled};
    for (int i = 0; i < 5; ++i)
        if (values[i] >= 0) item->setObjectForKey(num(values[i]).get(), str(keys[i]).get());
    return item;
}

NRef<NMutableDictionary> storedProfile(NArray* shortcuts, NDictionary* modifiers, NDictionary* params) {
    NRef<NMutableDictionary> profile = NMutableDictionary::dictionary();
    if (shortcuts) profile->setObjectForKey(shortcuts, NSTR("shortcuts"));
    if (modifiers) profile->setObjectForKey(modifiers, NSTR("modifiers"));
    if (params) profile->setObjectForKey(params, NSTR("params"));
    return profile;
}

std::string mappingText(QDShortcutMapping* mapping) {
    if (!mapping) return "null";
    char text[64];
    snprintf(text, sizeof text, "%x+%04x -> %x+%04x%s", mapping->fromModifiers(), mapping->fromXKeysym(),
             mapping->toModifiers(), mapping->toXKeysym(), mapping->isEnabled() ? "" : " (off)");
    return text;
}

std::string mappingsText(NArray* mappings) {
    std::string text;
    for (uint64_t i = 0; mappings && i < mappings->count(); ++i) {
        if (i) text += "; ";
        text += mappingText(ncast<QDShortcutMapping>(mappings->objectAtIndexNoRetain(i)));
    }
    return text;
}

const char kMacEditing[] =
    "4+0061 -> 8+0061; 4+0063 -> 8+0063; 4+0076 -> 8+0076; 4+0078 -> 8+0078; 4+007a -> 8+007a; "
    "4+0079 -> 9+007a";

const char* kStandardNames[] = {"macTARN", "macSS", "winTARN", "winRDP", "other"};
const char* kDefaultLines[] = {"setting default Mac (TARN) profile.", "setting default Mac (SS) profile.",
                               "setting default Win (TARN) profile.", "setting default Win (RDP) profile.",
                               "setting default Other profile."};

class KeyMapperTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        settings_ = nnew<NAppSettingsGeneric>();
        ASSERT_EQ(settings_->loadFromPath(settingsFile().get()), NResultOK);
    }
    void TearDown() override { counter_->stop(); }

    NRef<NString> settingsFile() { return folder_.nfile(kNAppSettingsFileName); }
    NRef<QDKeyMapper> makeMapper() { return nnew<QDKeyMapper>(settings_.get()); }
    void store(MObject* keyMappings) { settings_->setObjectForKey(keyMappings, kQDKeyMappingsSettingsKey); }
    // The profiles as the settings file holds them now.
    NRef<NDictionary> storedOnDisk() {
        NRef<NAppSettingsGeneric> reread = nnew<NAppSettingsGeneric>();
        EXPECT_EQ(reread->loadFromPath(settingsFile().get()), NResultOK);
        return ncast<NDictionary>(reread->objectForKey(kQDKeyMappingsSettingsKey));
    }

    TempFolder folder_{"keymapper"};
    NRef<NAppSettingsGeneric> settings_;
    NRef<SettingsChangedCounter> counter_ = nnew<SettingsChangedCounter>();
};

TEST_F(KeyMapperTest, TheFirstStartWritesTheFiveDefaultsAndPostsOnce) {
    LogCapture log;
    NRef<QDKeyMapper> mapper = makeMapper();
    EXPECT_EQ(counter_->count, 1);
    EXPECT_TRUE(counter_->objectWasNull);
    for (const char* line : kDefaultLines) EXPECT_EQ(log.count(line), 1) << line << "\n" << log.text();
    EXPECT_EQ(log.count("saving profiles."), 1);
    EXPECT_EQ(log.count("loading profiles."), 0);

    NRef<NDictionary> stored = storedOnDisk();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->count(), 5u);
    NRef<NDictionary> macTARN = stored->dictionaryForKey(NSTR("macTARN"));
    ASSERT_TRUE(macTARN);
    NRef<NArray> shortcuts = macTARN->arrayForKey(NSTR("shortcuts"));
    ASSERT_TRUE(shortcuts);
    ASSERT_EQ(shortcuts->count(), 6u);
    NDictionary* last = ncast<NDictionary>(shortcuts->objectAtIndexNoRetain(5));
    EXPECT_EQ(last->intForKey(NSTR("fromModifiers")), 0x04);
    EXPECT_EQ(last->intForKey(NSTR("fromXKeysym")), 0x79);
    EXPECT_EQ(last->intForKey(NSTR("toModifiers")), 0x09);
    EXPECT_EQ(last->intForKey(NSTR("toXKeysym")), 0x7A);
    EXPECT_EQ(last->intForKey(NSTR("isEnabled")), 1);
    NRef<NDictionary> modifiers = macTARN->dictionaryForKey(NSTR("modifiers"));
    ASSERT_TRUE(modifiers);
    EXPECT_EQ(modifiers->count(), 4u);
    EXPECT_EQ(textOf(modifiers->stringForKey(NSTR("modifier_win")).get()), "modifier_cmd");
    EXPECT_EQ(textOf(modifiers->stringForKey(NSTR("modifier_alt_right")).get()), "modifier_null");
    EXPECT_EQ(
        stored->dictionaryForKey(NSTR("macSS"))->dictionaryForKey(NSTR("params"))->intForKey(NSTR("mode")),
        2);

    // The next start loads them and writes nothing.
    log.clear();
    NRef<NAppSettingsGeneric> reread = nnew<NAppSettingsGeneric>();
    ASSERT_EQ(reread->loadFromPath(settingsFile().get()), NResultOK);
    NRef<QDKeyMapper> again = nnew<QDKeyMapper>(reread.get());
    EXPECT_EQ(counter_->count, 1);
    EXPECT_EQ(log.count("loading profiles."), 1);
    EXPECT_EQ(log.count("setting default"), 0);
    EXPECT_EQ(mappingsText(again->shortcutsForProfile(NSTR("macTARN")).get()), kMacEditing);
}

TEST_F(KeyMapperTest, TheDefaultProfiles) {
    NRef<QDKeyMapper> mapper = makeMapper();
    struct Case {
        const char* profile;
        const char* shortcuts;
        const char* modifiers;  // sorted "from>to" pairs
        int32_t mode;
    } cases[] = {
        {"macTARN", kMacEditing,
         "modifier_alt_right>modifier_null modifier_ctrl_right>modifier_null modifier_win>modifier_cmd "
         "modifier_win_right>modifier_null",
         0},
        {"macSS", kMacEditing, "modifier_win>modifier_cmd modifier_win_right>modifier_cmd", 2},
        {"winTARN", "",
         "modifier_alt_right>modifier_null modifier_ctrl_right>modifier_null "
         "modifier_win_right>modifier_null",
         0},
        {"winRDP", "", "", 0},
        {"other", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        NRef<NString> name = str(c.profile);
        EXPECT_EQ(mappingsText(mapper->shortcutsForProfile(name.get()).get()), c.shortcuts);
        EXPECT_EQ(mappingsText(mapper->defaultShortcutsForProfile(name.get()).get()), c.shortcuts);
        std::vector<std::string> pairs;
        NRef<NMutableDictionary> modifiers = mapper->modifiersForProfile(name.get());
        NRef<NMutableArray> keys = modifiers->allKeys();
        for (uint64_t i = 0; i < keys->count(); ++i) {
            NString* key = ncast<NString>(keys->objectAtIndexNoRetain(i));
            pairs.push_back(textOf(key) + ">" + textOf(modifiers->stringForKey(key).get()));
        }
        std::sort(pairs.begin(), pairs.end());
        std::string joined;
        for (const std::string& pair : pairs) joined += (joined.empty() ? "" : " ") + pair;
        EXPECT_EQ(joined, c.modifiers);
        EXPECT_TRUE(modifiers->isEqual(mapper->defaultModifiersForProfile(name.get()).get()));
        EXPECT_EQ(mapper->modeForProfile(name.get()), c.mode);
        EXPECT_EQ(mapper->defaultParamsForProfile(name.get())->intForKey(NSTR("mode")), c.mode);
    }
    EXPECT_EQ(mapper->profileNames()->count(), 5u);
}

TEST_F(KeyMapperTest, StoredProfilesAreKeptAsTheyAre) {
    NRef<NMutableDictionary> mappings = NMutableDictionary::dictionary();
    mappings->setObjectForKey(
        storedProfile(
            NArray::arrayWithObject(storedItem(0x02, 0x71, 0x08, 0x71, 0).get()).get(),
            NDictionary::dictionaryWithObjectForKey(NSTR("modifier_ctrl"), NSTR("modifier_alt")).get(),
            NDictionary::dictionaryWithObjectForKey(num(1).get(), NSTR("mode")).get())
            .get(),
        NSTR("winRDP"));
    // An empty list of shortcuts stays empty: the defaults are not merged in.
    mappings->setObjectForKey(storedProfile(NArray::array().get(), nullptr, nullptr).get(), NSTR("macTARN"));
    // A profile without parameters takes the default mode of its name.
    mappings->setObjectForKey(storedProfile(nullptr, nullptr, nullptr).get(), NSTR("macSS"));
    // Names beyond the standard five are loaded too.
    mappings->setObjectForKey(storedProfile(nullptr, nullptr, nullptr).get(), NSTR("custom"));
    store(mappings.get());

    LogCapture log;
    NRef<QDKeyMapper> mapper = makeMapper();
    EXPECT_EQ(counter_->count, 1);  // the defaults of winTARN and other were added
    EXPECT_EQ(log.count("setting default"), 2) << log.text();
    EXPECT_EQ(mappingsText(mapper->shortcutsForProfile(NSTR("winRDP")).get()), "2+0071 -> 8+0071 (off)");
    EXPECT_EQ(textOf(mapper->modifiersForProfile(NSTR("winRDP"))->stringForKey(NSTR("modifier_alt")).get()),
              "modifier_ctrl");
    EXPECT_EQ(mapper->modeForProfile(NSTR("winRDP")), 1);
    EXPECT_EQ(mappingsText(mapper->shortcutsForProfile(NSTR("macTARN")).get()), "");
    EXPECT_EQ(mapper->modifiersForProfile(NSTR("macTARN"))->count(), 0u);
    EXPECT_EQ(mapper->modeForProfile(NSTR("macSS")), 2);
    EXPECT_EQ(mapper->profileNames()->count(), 6u);

    // The completed mode is the profile's own and reaches the settings with the next save.
    mapper->saveProfiles();
    NRef<NDictionary> stored = storedOnDisk();
    ASSERT_TRUE(stored);
    EXPECT_EQ(
        stored->dictionaryForKey(NSTR("macSS"))->dictionaryForKey(NSTR("params"))->intForKey(NSTR("mode")),
        2);
    EXPECT_TRUE(stored->dictionaryForKey(NSTR("custom")));
}

TEST_F(KeyMapperTest, DamagedStoredDataIsSkippedItemByItem) {
    NRef<NMutableArray> items = NMutableArray::array();
    items->addObject(storedItem(0x04, 0x61, 0x08, 0x61, 1).get());
    items->addObject(storedItem(0x04, 0x62, 0x08, 0x62, -1).get());  // no "isEnabled"
    items->addObject(storedItem(-1, 0x63, 0x08, 0x63, 1).get());     // no "fromModifiers"
    items->addObject(NSTR("not a mapping"));
    items->addObject(NDictionary::dictionaryWithObjectForKey(NSTR("4"), NSTR("fromModifiers")).get());
    NRef<NMutableDictionary> textual = storedItem(0x04, 0x64, 0x08, 0x64, 1)->mutableDictionaryCopy();
    textual->setObjectForKey(NSTR("100"), NSTR("toXKeysym"));  // a string where a number belongs
    items->addObject(textual.get());
    items->addObject(storedItem(0x1FFFF, 0x10065, 0x08, 0x65, 1).get());  // read as 16-bit values

    NRef<NMutableDictionary> modifiers = NMutableDictionary::dictionary();
    modifiers->setObjectForKey(NSTR("modifier_cmd"), NSTR("modifier_win"));
    modifiers->setObjectForKey(num(3).get(), NSTR("modifier_alt"));
    modifiers->setObjectForKey(NSTR("modifier_null"), num(5).get());

    NRef<NMutableDictionary> mappings = NMutableDictionary::dictionary();
    mappings->setObjectForKey(storedProfile(items.get(), modifiers.get(), nullptr).get(), NSTR("macTARN"));
    NRef<NMutableDictionary> wrongShapes = NMutableDictionary::dictionary();
    wrongShapes->setObjectForKey(NSTR("shortcuts"), NSTR("shortcuts"));
    wrongShapes->setObjectForKey(NArray::array().get(), NSTR("modifiers"));
    wrongShapes->setObjectForKey(num(7).get(), NSTR("params"));
    mappings->setObjectForKey(wrongShapes.get(), NSTR("winTARN"));
    mappings->setObjectForKey(NSTR("not a profile"), NSTR("macSS"));
    mappings->setObjectForKey(storedProfile(nullptr, nullptr, nullptr).get(), num(9).get());  // not a name
    store(mappings.get());

    NRef<QDKeyMapper> mapper = makeMapper();
    EXPECT_EQ(mappingsText(mapper->shortcutsForProfile(NSTR("macTARN")).get()),
              "4+0061 -> 8+0061; ffff+0065 -> 8+0065");
    NRef<NMutableDictionary> loadedModifiers = mapper->modifiersForProfile(NSTR("macTARN"));
    EXPECT_EQ(loadedModifiers->count(), 1u);
    EXPECT_EQ(textOf(loadedModifiers->stringForKey(NSTR("modifier_win")).get()), "modifier_cmd");
    EXPECT_EQ(mapper->shortcutsForProfile(NSTR("winTARN"))->count(), 0u);
    EXPECT_EQ(mapper->modifiersForProfile(NSTR("winTARN"))->count(), 0u);
    EXPECT_EQ(mapper->modeForProfile(NSTR("winTARN")), 0);
    // A profile that is not a dictionary counts as absent: the default takes its place.
    EXPECT_EQ(mappingsText(mapper->shortcutsForProfile(NSTR("macSS")).get()), kMacEditing);
    EXPECT_EQ(mapper->profileNames()->count(), 5u);
}

TEST_F(KeyMapperTest, ABrokenSettingsValueOrFileGivesTheDefaults) {
    store(NSTR("not a dictionary"));
    NRef<QDKeyMapper> fromValue = makeMapper();
    EXPECT_EQ(mappingsText(fromValue->shortcutsForProfile(NSTR("macTARN")).get()), kMacEditing);

    // A settings file cut short: the store reads nothing, the mapper writes the defaults anew.
    std::string bytes = readFile(folder_.file(kNAppSettingsFileName));
    ASSERT_GT(bytes.size(), 40u);
    ASSERT_TRUE(writeFile(folder_.file(kNAppSettingsFileName), bytes.substr(0, bytes.size() / 2)));
    NRef<NAppSettingsGeneric> damaged = nnew<NAppSettingsGeneric>();
    (void)damaged->loadFromPath(settingsFile().get());  // fails: the file is kept aside, the store is empty
    NRef<QDKeyMapper> fromFile = nnew<QDKeyMapper>(damaged.get());
    EXPECT_EQ(fromFile->modeForProfile(NSTR("macSS")), 2);
    NRef<NDictionary> stored = storedOnDisk();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->count(), 5u);
}

// The stored form with one value after another replaced by values of every other shape: loading
// never fails, the five profiles exist, and what a save writes loads back the same.
TEST_F(KeyMapperTest, StoredFormsOfEveryWrongShapeLoadAndRoundTrip) {
    NRef<QDKeyMapper> first = makeMapper();
    NRef<NDictionary> good = ncast<NDictionary>(settings_->objectForKey(kQDKeyMappingsSettingsKey));
    ASSERT_TRUE(good);
    NRef<NObject> wrongValues[] = {str("text"),
                                   num(-1),
                                   num(1LL << 40),
                                   NArray::array(),
                                   NDictionary::dictionary(),
                                   NNumber::numberWithDouble(0.5)};
    // Paths into the stored form: profile, entry, and for shortcuts an item and its key.
    struct Path {
        const char* profile;
        const char* entry;
        int item;
        const char* key;
    } paths[] = {
        {"macTARN", nullptr, -1, nullptr},          {"macTARN", "shortcuts", -1, nullptr},
        {"macTARN", "shortcuts", 0, nullptr},       {"macTARN", "shortcuts", 5, "toModifiers"},
        {"macTARN", "shortcuts", 2, "isEnabled"},   {"macSS", "modifiers", -1, nullptr},
        {"macSS", "modifiers", -1, "modifier_win"}, {"winTARN", "params", -1, nullptr},
        {"winTARN", "params", -1, "mode"},
    };
    for (const Path& path : paths) {
        for (const NRef<NObject>& wrong : wrongValues) {
            SCOPED_TRACE(std::string(path.profile) + "/" + (path.entry ? path.entry : "") + "/" +
                         std::to_string(path.item) + "/" + (path.key ? path.key : "") + " = " +
                         textOf(wrong->description().get()));
            NRef<NMutableDictionary> all = good->mutableDictionaryCopy();
            NRef<NMutableDictionary> profile =
                all->dictionaryForKey(str(path.profile).get())->mutableDictionaryCopy();
            all->setObjectForKey(profile.get(), str(path.profile).get());
            if (!path.entry) {
                all->setObjectForKey(wrong.get(), str(path.profile).get());
            } else if (path.item < 0 && !path.key) {
                profile->setObjectForKey(wrong.get(), str(path.entry).get());
            } else if (path.item < 0) {
                NRef<NMutableDictionary> changedEntry =
                    profile->dictionaryForKey(str(path.entry).get())->mutableDictionaryCopy();
                changedEntry->setObjectForKey(wrong.get(), str(path.key).get());
                profile->setObjectForKey(changedEntry.get(), str(path.entry).get());
            } else {
                NRef<NMutableArray> items = profile->arrayForKey(str(path.entry).get())->mutableArrayCopy();
                NRef<NObject> item = wrong;
                if (path.key) {
                    NRef<NMutableDictionary> changed =
                        ncast<NDictionary>(items->objectAtIndex(path.item))->mutableDictionaryCopy();
                    changed->setObjectForKey(wrong.get(), str(path.key).get());
                    item = changed;
                }
                items->replaceObjectAtIndexWithObject(path.item, item.get());
                profile->setObjectForKey(items.get(), str(path.entry).get());
            }
            store(all.get());
            NRef<QDKeyMapper> loaded = makeMapper();
            for (const char* name : kStandardNames)
                EXPECT_TRUE(loaded->paramsForProfile(str(name).get())) << name;
            loaded->saveProfiles();
            NRef<QDKeyMapper> again = makeMapper();
            for (const char* name : kStandardNames) {
                NRef<NString> n = str(name);
                EXPECT_EQ(mappingsText(again->shortcutsForProfile(n.get()).get()),
                          mappingsText(loaded->shortcutsForProfile(n.get()).get()));
                EXPECT_TRUE(
                    again->modifiersForProfile(n.get())->isEqual(loaded->modifiersForProfile(n.get()).get()));
                EXPECT_EQ(again->modeForProfile(n.get()), loaded->modeForProfile(n.get()));
            }
        }
    }
}

TEST_F(KeyMapperTest, MatchingAShortcut) {
    NRef<QDKeyMapper> mapper = makeMapper();
    LogCapture log;
    struct Case {
        const char* profile;
        uint16_t modifiers;
        uint16_t keysym;
        const char* expected;
    } cases[] = {
        {"macTARN", 0x04, 0x63, "4+0063 -> 8+0063"},
        {"macTARN", 0x05, 0x63, "null"},
        {"macTARN", 0x04, 0x43, "null"},
        {"macSS", 0x04, 0x79, "4+0079 -> 9+007a"},
        {"winTARN", 0x04, 0x63, "null"},
        {"nope", 0x04, 0x63, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        EXPECT_EQ(
            mappingText(mapper->shortcutMappingForKey(str(c.profile).get(), c.modifiers, c.keysym).get()),
            c.expected);
    }
    EXPECT_TRUE(log.mentions("profile: macTARN.")) << log.text();
    EXPECT_EQ(mappingText(mapper->shortcutMappingForKey(nullptr, 0x04, 0x63).get()), "null");

    // A disabled mapping never matches; the first enabled match wins.
    NRef<NMutableArray> shortcuts = mapper->shortcutsForProfile(NSTR("macTARN"));
    ncast<QDShortcutMapping>(shortcuts->objectAtIndexNoRetain(1))->setEnabled(false);
    EXPECT_EQ(mappingText(mapper->shortcutMappingForKey(NSTR("macTARN"), 0x04, 0x63).get()), "null");
    shortcuts->addObject(nnew<QDShortcutMapping>(0x04, 0x63, 0x10, 0x63, true).get());
    shortcuts->addObject(nnew<QDShortcutMapping>(0x04, 0x63, 0x02, 0x63, true).get());
    EXPECT_EQ(mappingText(mapper->shortcutMappingsForProfile(NSTR("macTARN"), 0x04, 0x63).get()),
              "4+0063 -> 10+0063");
}

TEST_F(KeyMapperTest, GettersHandOutTheLiveProfile) {
    NRef<QDKeyMapper> mapper = makeMapper();
    EXPECT_EQ(mapper->shortcutsForProfile(NSTR("winRDP")).get(),
              mapper->shortcutsForProfile(NSTR("winRDP")).get());
    EXPECT_EQ(mapper->modifiersForProfile(NSTR("winRDP")).get(),
              mapper->modifiersForProfile(NSTR("winRDP")).get());
    EXPECT_EQ(mapper->paramsForProfile(NSTR("winRDP")).get(), mapper->paramsForProfile(NSTR("winRDP")).get());
    mapper->shortcutsForProfile(NSTR("winRDP"))
        ->addObject(nnew<QDShortcutMapping>(1, 0x61, 2, 0x62, true).get());
    mapper->modifiersForProfile(NSTR("winRDP"))->setObjectForKey(NSTR("modifier_null"), NSTR("modifier_fn"));
    EXPECT_EQ(counter_->count, 1);
    mapper->saveProfiles();
    EXPECT_EQ(counter_->count, 2);
    NRef<NDictionary> winRDP = storedOnDisk()->dictionaryForKey(NSTR("winRDP"));
    EXPECT_EQ(winRDP->arrayForKey(NSTR("shortcuts"))->count(), 1u);
    EXPECT_EQ(winRDP->dictionaryForKey(NSTR("modifiers"))->count(), 1u);

    // Unknown or missing names: new empty objects every time, stored nowhere.
    for (NString* name : {NSTR("nope"), static_cast<NString*>(nullptr)}) {
        NRef<NMutableArray> shortcuts = mapper->shortcutsForProfile(name);
        EXPECT_EQ(shortcuts->count(), 0u);
        EXPECT_NE(shortcuts.get(), mapper->shortcutsForProfile(name).get());
        EXPECT_EQ(mapper->modifiersForProfile(name)->count(), 0u);
        EXPECT_EQ(mapper->paramsForProfile(name)->count(), 0u);
        EXPECT_EQ(mapper->modeForProfile(name), 0);
    }
    EXPECT_EQ(mapper->profileNames()->count(), 5u);
}

TEST_F(KeyMapperTest, SettersAndTheSaveFlag) {
    NRef<QDKeyMapper> mapper = makeMapper();
    ASSERT_EQ(counter_->count, 1);

    mapper->setModeForProfile(NSTR("macSS"), kQDKeyboardModeRaw, true);
    EXPECT_EQ(counter_->count, 2);
    EXPECT_EQ(mapper->modeForProfile(NSTR("macSS")), 1);
    EXPECT_EQ(storedOnDisk()
                  ->dictionaryForKey(NSTR("macSS"))
                  ->dictionaryForKey(NSTR("params"))
                  ->intForKey(NSTR("mode")),
              1);

    // Without the flag the change is made but not written.
    NRef<NArray> one = NArray::arrayWithObject(nnew<QDShortcutMapping>(0x10, 0x64, 0x08, 0x64, true).get());
    mapper->setShortcutsForProfile(NSTR("winTARN"), one.get(), false);
    mapper->setModifiersForProfile(
        NSTR("winTARN"),
        NDictionary::dictionaryWithObjectForKey(NSTR("modifier_cmd"), NSTR("modifier_win")).get(), false);
    mapper->setParamsForProfile(NSTR("winTARN"), NDictionary::dictionary().get(), false);
    EXPECT_EQ(counter_->count, 2);
    EXPECT_EQ(mappingsText(mapper->shortcutsForProfile(NSTR("winTARN")).get()), "10+0064 -> 8+0064");
    EXPECT_EQ(mapper->modifiersForProfile(NSTR("winTARN"))->count(), 1u);
    EXPECT_EQ(mapper->modeForProfile(NSTR("winTARN")), 0);
    EXPECT_EQ(storedOnDisk()->dictionaryForKey(NSTR("winTARN"))->arrayForKey(NSTR("shortcuts"))->count(), 0u);

    // A mutable array is stored itself, so later edits of it are edits of the profile.
    NRef<NMutableArray> live = NMutableArray::array();
    mapper->setShortcutsForProfile(NSTR("other"), live.get(), true);
    EXPECT_EQ(counter_->count, 3);
    EXPECT_EQ(mapper->shortcutsForProfile(NSTR("other")).get(), live.get());

    // Names that are no profile change nothing and save nothing.
    mapper->setModeForProfile(NSTR("nope"), 2, true);
    mapper->setShortcutsForProfile(NSTR("nope"), one.get(), true);
    mapper->setShortcutsForProfile(NSTR("other"), nullptr, true);
    EXPECT_EQ(counter_->count, 3);
    EXPECT_EQ(mapper->profileNames()->count(), 5u);
    EXPECT_EQ(mapper->shortcutsForProfile(NSTR("other")).get(), live.get());
}

TEST_F(KeyMapperTest, ResetAndTheDefaultsOfUnknownNames) {
    NRef<QDKeyMapper> mapper = makeMapper();
    mapper->shortcutsForProfile(NSTR("macTARN"))->removeAllObjects();
    mapper->setModeForProfile(NSTR("macTARN"), 2, false);
    LogCapture log;
    mapper->resetProfile(NSTR("macTARN"));
    EXPECT_EQ(log.count("setting default Mac (TARN) profile."), 1);
    EXPECT_EQ(counter_->count, 2);
    EXPECT_EQ(mappingsText(mapper->shortcutsForProfile(NSTR("macTARN")).get()), kMacEditing);
    EXPECT_EQ(mapper->modeForProfile(NSTR("macTARN")), 0);

    // Any other name changes no profile but still saves.
    mapper->resetProfile(NSTR("nope"));
    mapper->resetProfile(nullptr);
    EXPECT_EQ(counter_->count, 4);
    EXPECT_EQ(mapper->profileNames()->count(), 5u);

    log.clear();
    EXPECT_EQ(mapper->defaultProfiles(NSTR("nope"))->count(), 0u);
    EXPECT_TRUE(log.mentions("unsupported profile [nope].")) << log.text();
    EXPECT_EQ(mapper->defaultShortcutsForProfile(NSTR("nope"))->count(), 0u);
    EXPECT_EQ(mapper->defaultModifiersForProfile(NSTR("nope"))->count(), 0u);
    EXPECT_EQ(mapper->defaultParamsForProfile(NSTR("nope"))->count(), 0u);
    EXPECT_EQ(mapper->defaultProfiles(NSTR("macSS"))->count(), 3u);
    // Each call makes new defaults, not the live profile.
    EXPECT_NE(mapper->defaultShortcutsForProfile(NSTR("macSS")).get(),
              mapper->shortcutsForProfile(NSTR("macSS")).get());
}

TEST_F(KeyMapperTest, SavingWritesOnlyShortcutMappings) {
    NRef<QDKeyMapper> mapper = makeMapper();
    NRef<NMutableArray> shortcuts = mapper->shortcutsForProfile(NSTR("other"));
    shortcuts->addObject(NSTR("not a mapping"));
    shortcuts->addObject(nnew<QDShortcutMapping>(0x01, 0xFF0D, 0x00, 0xFF8D, false).get());
    mapper->saveProfiles();
    NRef<NArray> stored = storedOnDisk()->dictionaryForKey(NSTR("other"))->arrayForKey(NSTR("shortcuts"));
    ASSERT_EQ(stored->count(), 1u);
    NDictionary* item = ncast<NDictionary>(stored->objectAtIndexNoRetain(0));
    EXPECT_EQ(item->intForKey(NSTR("toXKeysym")), 0xFF8D);
    EXPECT_EQ(item->intForKey(NSTR("isEnabled")), 0);
    NRef<NNumber> enabled = item->numberForKey(NSTR("isEnabled"));
    EXPECT_TRUE(enabled && enabled->isInteger());
}

TEST(ShortcutMapping, Descriptions) {
    struct Case {
        uint16_t fromModifiers, fromKeysym, toModifiers, toKeysym;
        const char* expected;
    } cases[] = {
        {0x05, 0x79, 0x08, 0x7A, "<QDShortcutKeyMapping: [Shift Ctrl ] + [0079] {Y} -> [Cmd ]+ [007a] {Z}>"},
        {0x1F, 0xFF58, 0x00, 0x41,
         "<QDShortcutKeyMapping: [Shift Ctrl Alt Cmd Win ] + [ff58] {Home} -> []+ [0041] {Unknown (65)}>"},
        {0x12, 0x00A4, 0x0C, 0xFFFF,
         "<QDShortcutKeyMapping: [Alt Win ] + [00a4] {\u00a7} -> [Ctrl Cmd ]+ [ffff] {Delete (Forward)}>"},
        {0xE0, 0x0000, 0x00, 0x0020,
         "<QDShortcutKeyMapping: [] + [0000] {Unknown (0)} -> []+ [0020] {Space}>"},
    };
    for (const Case& c : cases) {
        NRef<QDShortcutMapping> mapping =
            nnew<QDShortcutMapping>(c.fromModifiers, c.fromKeysym, c.toModifiers, c.toKeysym, true);
        EXPECT_EQ(textOf(mapping->description().get()), c.expected);
    }
}

TEST(ShortcutMapping, CopiesAndMatching) {
    NRef<QDShortcutMapping> mapping = nnew<QDShortcutMapping>(0x04, 0x63, 0x08, 0x63, false);
    NRef<QDShortcutMapping> copy = ncast<QDShortcutMapping>(mapping->copy());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), mapping.get());
    EXPECT_EQ(mappingText(copy.get()), mappingText(mapping.get()));
    EXPECT_FALSE(copy->isEqual(mapping.get()));  // equality is identity
    EXPECT_FALSE(mapping->matches(0x04, 0x63));
    copy->setEnabled(true);
    EXPECT_TRUE(copy->matches(0x04, 0x63));
    EXPECT_FALSE(copy->matches(0x0C, 0x63));
    EXPECT_FALSE(copy->matches(0x04, 0x43));
}

TEST(KeyMapperShared, TheSharedMapperHoldsTheStandardProfiles) {
    NRef<QDKeyMapper> first = QDKeyMapper::shared();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), QDKeyMapper::shared().get());
    for (const char* name : kStandardNames) EXPECT_TRUE(first->modifiersForProfile(str(name).get())) << name;
    EXPECT_EQ(first->modeForProfile(NSTR("macSS")), 2);
}

}  // namespace
