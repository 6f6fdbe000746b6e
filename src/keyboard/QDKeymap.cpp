#include "keyboard/QDKeymap.h"

#include <mutex>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"

namespace {

// The first row of a generated table that matches, or null.
template <class Row, class Match>
const Row* findRow(const Row* (*table)(uint64_t*), Match match) {
    uint64_t count = 0;
    const Row* rows = table(&count);
    for (uint64_t i = 0; i < count; ++i)
        if (match(rows[i])) return &rows[i];
    return nullptr;
}

// The field of a found row into `out`, NResultOK; NResultFail without a row.
template <class Row>
NResult answer(const Row* row, uint16_t Row::*field, uint16_t* out) {
    if (!row) return NResultFail;
    *out = row->*field;
    return NResultOK;
}

constexpr char kQDKeymapTag[] = "Keymap";

// The printable Latin-1 characters are their own keysyms.
bool isOwnKeysym(uint16_t value) {
    return (value >= 0x0020 && value <= 0x007E) || (value >= 0x00A0 && value <= 0x00FF);
}

// The layouts in the order the keymap converts them: id, then the table it is made from ("tr_TR"
// answers what "sv_SE_win" answers).
struct LayoutSource {
    const char* id;
    const char* table;
};
const LayoutSource kLayoutSources[] = {
    {"ar_AR", "ar_AR"},         {"cs_CZ", "cs_CZ"},         {"da_DK", "da_DK"},
    {"de_CH", "de_CH"},         {"de_DE_mac", "de_DE_mac"}, {"de_DE_win", "de_DE_win"},
    {"el_GR", "el_GR"},         {"en_DV", "en_DV"},         {"en_GB", "en_GB"},
    {"en_GB_win", "en_GB_win"}, {"en_IE_mac", "en_IE_mac"}, {"en_US", "en_US"},
    {"es_ES_mac", "es_ES_mac"}, {"es_ES_win", "es_ES_win"}, {"fi_FI", "fi_FI"},
    {"fr_BE", "fr_BE"},         {"fr_CA_mac", "fr_CA_mac"}, {"fr_CA_win", "fr_CA_win"},
    {"fr_CH_mac", "fr_CH_mac"}, {"fr_CH_win", "fr_CH_win"}, {"fr_FR_mac", "fr_FR_mac"},
    {"fr_FR_win", "fr_FR_win"}, {"he_IL", "he_IL"},         {"hu_HU", "hu_HU"},
    {"it_IT_mac", "it_IT_mac"}, {"it_IT_win", "it_IT_win"}, {"jp_JP", "jp_JP"},
    {"ko_KO", "ko_KO"},         {"nb_NO_mac", "nb_NO_mac"}, {"nb_NO_win", "nb_NO_win"},
    {"nl_NL", "nl_NL"},         {"ru_RU", "ru_RU"},         {"sv_SE_mac", "sv_SE_mac"},
    {"sv_SE_win", "sv_SE_win"}, {"tr_TR", "sv_SE_win"},
};

constexpr char kBaseLayout[] = "en_US";

NRef<NMutableDictionary> convertTable(const char* name) {
    const QDKeymapRecord* records = qdkeymapTableNamed(name);
    if (!records) {
        nlog(kQDKeymapTag, nullptr, kNLogLevelWarn, "no keymap table [%s].", name);
        return NMutableDictionary::dictionary();
    }
    return QDKeymap::dictionaryFromLayoutTable(records);
}

// The answer of a dictionary lookup when it is an array.
NRef<NArray> arrayIn(NMutableDictionary* dictionary, NString* key) {
    if (!dictionary || !key) return nullptr;
    return ncast<NArray>(dictionary->objectForKey(key));
}

}  // namespace

NObject* QDKeymap::create() {
    return new QDKeymap;
}

NRef<QDKeymap> QDKeymap::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    return factory->createObjectAs<QDKeymap>(QDKeymap::kClass);
}

QDKeymap::QDKeymap() {
    layouts_ = NMutableDictionary::dictionary();
    for (const LayoutSource& source : kLayoutSources)
        layouts_->setObjectForKey(convertTable(source.table).get(),
                                  NString::stringWithUTF8String(source.id).get());
    commonNamedKeys_ = convertTable("@common");
    otherNamedKeys_ = convertTable("@other");
    macNamedKeys_ = convertTable("@mac");
}

QDKeymap::~QDKeymap() = default;

void* QDKeymap::cast(const char* token) {
    N_CAST_AS(QDKeymap)
    return NObject::cast(token);
}

NRef<NMutableDictionary> QDKeymap::dictionaryFromLayoutTable(const QDKeymapRecord* table) {
    NRef<NMutableDictionary> result = NMutableDictionary::dictionary();
    for (const QDKeymapRecord* record = table; record && record->text; ++record) {
        NRef<NString> text = NString::stringWithUTF8String(record->text);
        if (!text || text->length() == 0) continue;
        NRef<NMutableArray> chord = NMutableArray::array();
        NRef<NMutableArray> series;
        for (uint32_t value : record->values) {
            if (value == kQDKeymapChordEnd) {
                if (!series) series = NMutableArray::array();
                series->addObject(chord.get());
                chord = NMutableArray::array();
            } else if (value == 0) {
                break;
            } else {
                chord->addObject(NNumber::numberWithInt(static_cast<int32_t>(value)).get());
            }
        }
        // A record whose ten values hold no 0 ends after the tenth value, as if a 0 followed.
        if (series && chord->count() > 0) series->addObject(chord.get());
        result->setObjectForKey(series ? series.get() : chord.get(), text.get());
    }
    return result;
}

NRef<NArray> QDKeymap::namedKeystrokes(NString* name, int platform) {
    NMutableDictionary* platformKeys = platform == kQDRemotePlatformMac     ? macNamedKeys_.get()
                                       : platform == kQDRemotePlatformOther ? otherNamedKeys_.get()
                                                                            : nullptr;
    if (NRef<NArray> found = arrayIn(platformKeys, name)) return found;
    return arrayIn(commonNamedKeys_.get(), name);
}

NRef<NArray> QDKeymap::layoutLookup(NString* layoutKey, NString* text) {
    NRef<NMutableDictionary> layout = ncast<NMutableDictionary>(layouts_->objectForKey(layoutKey));
    return arrayIn(layout.get(), text);
}

NRef<NArray> QDKeymap::keystrokesForCharacter(NString* text, NString* layoutId, int platform) {
    if (!text) return nullptr;
    if (NRef<NArray> named = namedKeystrokes(text, platform)) return named;
    if (layoutId) {
        NRef<NString> id = layoutId->stringByReplacingOccurrencesOfString(NSTR("-"), NSTR("_"));
        const char* suffixes[] = {"_win", "_mac"};
        for (const char* suffix : suffixes) {
            if (platform != kQDRemotePlatformOther && suffix == suffixes[0]) continue;
            NRef<NString> key = id->stringByAppendingString(NString::stringWithUTF8String(suffix).get());
            if (NRef<NArray> found = layoutLookup(key.get(), text)) return found;
        }
        if (NRef<NArray> found = layoutLookup(id.get(), text)) return found;
    }
    if (NRef<NArray> found = layoutLookup(NString::stringWithUTF8String(kBaseLayout).get(), text))
        return found;
    uint16_t keysym = 0;
    if (text->length() == 1 && keysymForUnicode(text->characterAtIndex(0), &keysym).isOK())
        return NArray::arrayWithObject(NNumber::numberWithInt(keysym).get());
    return nullptr;
}

NRef<NMutableArray> QDKeymap::keystrokesForString(NString* text, NString* layoutId, int platform) {
    NRef<NMutableArray> result = NMutableArray::array();
    uint64_t length = text ? text->length() : 0;
    for (uint64_t i = 0; i < length; ++i) {
        NRef<NString> unit = text->substringWithRange(NRange{i, 1});
        if (NRef<NArray> strokes = keystrokesForCharacter(unit.get(), layoutId, platform))
            result->addObject(strokes.get());
    }
    return result->count() > 0 ? result : nullptr;
}

NRef<NMutableDictionary> QDKeymap::layoutForId(NString* layoutId) {
    if (!layoutId) return nullptr;
    return ncast<NMutableDictionary>(layouts_->objectForKey(layoutId));
}

uint64_t QDKeymap::layoutCount() {
    return layouts_->count();
}

// ---- class-level conversions ----

NResult QDKeymap::keysymForUnicode(uint16_t character, uint16_t* keysym) {
    if (isOwnKeysym(character)) {
        *keysym = character;
        return NResultOK;
    }
    uint64_t count = 0, controlRows = 0;
    const QDKeysymUnicodeRow* rows = qdkeysymUnicodeRows(&count, &controlRows);
    for (uint64_t i = 0; i < count; ++i) {
        if (rows[i].character == character) {
            *keysym = rows[i].keysym;
            return NResultOK;
        }
    }
    return NResultFail;
}

int32_t QDKeymap::unicodeForKeysym(uint16_t keysym) {
    if (isOwnKeysym(keysym)) return keysym;
    uint64_t count = 0, controlRows = 0;
    const QDKeysymUnicodeRow* rows = qdkeysymUnicodeRows(&count, &controlRows);
    // The control rows are left out: BackSpace, Tab, Return and Linefeed type no character.
    uint64_t low = controlRows, high = count;
    while (low < high) {
        uint64_t middle = low + (high - low) / 2;
        if (rows[middle].keysym == keysym) return rows[middle].character;
        if (rows[middle].keysym < keysym)
            low = middle + 1;
        else
            high = middle;
    }
    return -1;
}

NResult QDKeymap::characterForKeysym(uint16_t keysym, uint16_t* character) {
    int32_t found = unicodeForKeysym(keysym);
    if (found < 0) return NResultFail;
    *character = static_cast<uint16_t>(found);
    return NResultOK;
}

NResult QDKeymap::shiftedCharacterUS(uint16_t character, uint16_t* shifted) {
    for (const char* pair = qdkeymapUSShiftPairs(); pair[0] && pair[1]; pair += 2) {
        if (static_cast<uint8_t>(pair[0]) != character) continue;
        if (shifted) *shifted = static_cast<uint8_t>(pair[1]);
        return NResultOK;
    }
    return NResultFail;
}

NResult QDKeymap::unshiftedCharacterUS(uint16_t character, uint16_t* unshifted) {
    for (const char* pair = qdkeymapUSShiftPairs(); pair[0] && pair[1]; pair += 2) {
        if (static_cast<uint8_t>(pair[1]) != character) continue;
        if (unshifted) *unshifted = static_cast<uint8_t>(pair[0]);
        return NResultOK;
    }
    return NResultFail;
}

NResult QDKeymap::keysymForDroidKey(uint16_t keyCode, uint16_t scancode, uint16_t* keysym) {
    if (keyCode == 0) {
        uint64_t count = 0;
        const QDDroidScancodeRow* rows = qdkeymapDroidScancodeRows(&count);
        uint64_t i = 0;
        while (i < count && rows[i].scancode != scancode) ++i;
        if (i == count) return NResultFail;
        keyCode = rows[i].keyCode;
        nlog(kQDKeymapTag, nullptr, kNLogLevelDebug, "found key %d -> %d", static_cast<int>(scancode),
             static_cast<int>(keyCode));
    }
    uint64_t count = 0;
    const QDDroidKeyRow* rows = qdkeymapDroidKeyRows(&count);
    for (uint64_t i = 0; i < count; ++i) {
        if (rows[i].keyCode == keyCode) {
            *keysym = rows[i].keysym;
            return NResultOK;
        }
    }
    return NResultFail;
}

NResult QDKeymap::keysymForVirtualKey(uint16_t virtualKey, uint16_t* keysym) {
    auto row =
        findRow(qdkeymapVirtualKeyRows, [&](const QDVirtualKeyRow& r) { return r.virtualKey == virtualKey; });
    return answer(row, &QDVirtualKeyRow::keysym, keysym);
}

NResult QDKeymap::virtualKeyForKeysym(uint16_t keysym, uint16_t* virtualKey) {
    if (auto row = findRow(qdkeymapKeypadRows, [&](const QDKeypadRow& r) { return r.keysym == keysym; }))
        return answer(row, &QDKeypadRow::virtualKey, virtualKey);
    auto row = findRow(qdkeymapVirtualKeyRows, [&](const QDVirtualKeyRow& r) { return r.keysym == keysym; });
    return answer(row, &QDVirtualKeyRow::virtualKey, virtualKey);
}

NResult QDKeymap::scancodeForKeysym(uint16_t keysym, uint16_t* scancode) {
    if (auto row = findRow(qdkeymapKeypadRows, [&](const QDKeypadRow& r) { return r.keysym == keysym; }))
        return answer(row, &QDKeypadRow::scancode, scancode);
    auto row = findRow(qdkeymapScancodeRows, [&](const QDScancodeRow& r) { return r.keysym == keysym; });
    return answer(row, &QDScancodeRow::scancode, scancode);
}

NResult QDKeymap::keysymForScancode(uint16_t scancode, uint16_t virtualKey, uint16_t* keysym) {
    auto keypad = [&](const QDKeypadRow& r) { return r.scancode == scancode && r.virtualKey == virtualKey; };
    if (auto row = findRow(qdkeymapKeypadRows, keypad)) return answer(row, &QDKeypadRow::keysym, keysym);
    auto row = findRow(qdkeymapScancodeRows, [&](const QDScancodeRow& r) { return r.scancode == scancode; });
    return answer(row, &QDScancodeRow::keysym, keysym);
}

NResult QDKeymap::keysymForCodeName(NString* name, uint16_t* keysym) {
    // Made once per process, from whichever thread asks first, and kept to the end of the process.
    static NMutableDictionary* codeNames = [] {
        NMutableDictionary* made = NMutableDictionary::dictionary().detach();
        uint64_t count = 0;
        const QDCodeNameRow* rows = qdkeymapCodeNameRows(&count);
        for (uint64_t i = 0; i < count; ++i)
            made->setObjectForKey(NNumber::numberWithInt(rows[i].keysym).get(),
                                  NString::stringWithUTF8String(rows[i].name).get());
        return made;
    }();
    if (!name) return NResultFail;
    NRef<NNumber> found = ncast<NNumber>(codeNames->objectForKey(name));
    if (!found) return NResultFail;
    *keysym = static_cast<uint16_t>(found->intValue());
    return NResultOK;
}
