// The keymap: the system's knowledge of keyboards. Keys travel to remote computers as X keysyms held
// in 16 bits; the keymap answers which key strokes type a character or a named command ("copy",
// "ctrlaltdel") on a remote computer of a given keyboard layout and platform, and converts keysyms to
// and from Unicode, Windows virtual keys, scan codes, Android key codes and W3C key code names.
//
// Key strokes: an NArray of int NNumber keysyms and nested arrays of the same shape. The connection
// presses an array's keysyms in order, types nested arrays where they stand and releases the array's
// keysyms in reverse order; a flat array is one chord, an array of arrays a series of chords (a dead
// key, then the base letter).
//
// An instance converts the constant layout tables (QDKeymapTables.h) into dictionaries when it is
// made and never changes afterwards, so its lookups need no lock; the class-level conversions read
// constant tables. The code-name dictionary is made once per process on first use, from any thread.
#pragma once

#include <cstdint>

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "keyboard/QDKeymapTables.h"

class NArray;
class NMutableArray;
class NString;

// The remote platform argument of the text lookups.
constexpr int kQDRemotePlatformMac = 0;
constexpr int kQDRemotePlatformOther = 1;

class QDKeymap : public NObject {
    N_OBJECT(QDKeymap)
public:
    // The factory function of the class registration.
    static NObject* create();
    // A new keymap made through the class factory (a fresh instance on every call, as each remote
    // connection keeps its own); null when the class is not registered.
    static NRef<QDKeymap> shared();

    QDKeymap();
    void* cast(const char* token) override;

    // A dictionary from each record's text to its key strokes; empty texts are skipped and a later
    // record of the same text replaces the earlier one.
    static NRef<NMutableDictionary> dictionaryFromLayoutTable(const QDKeymapRecord* table);

    // ---- text lookups (null: none) ----
    // The named keys of the platform first, then the layout (id with "_win" and "_mac" suffixes, "-"
    // read as "_"), then "en_US", then the keysym of a single UTF-16 unit.
    NRef<NArray> keystrokesForCharacter(NString* text, NString* layoutId, int platform);
    // The key strokes of each UTF-16 unit that has some; null when none has.
    NRef<NMutableArray> keystrokesForString(NString* text, NString* layoutId, int platform);
    // Platform 0 looks in the Mac commands, 1 in the others; every platform falls back to the common ones.
    NRef<NArray> namedKeystrokes(NString* name, int platform);
    // The name other parts of the system use for `namedKeystrokes`.
    NRef<NArray> keyCodesForName(NString* name, int platform) { return namedKeystrokes(name, platform); }

    // The layout dictionary of an id as the keymap holds it, or null (for inspection).
    NRef<NMutableDictionary> layoutForId(NString* layoutId);
    // How many layouts the keymap holds.
    uint64_t layoutCount();

    // ---- class-level conversions: NResultOK with the result written, or NResultFail untouched ----
    static NResult keysymForUnicode(uint16_t character, uint16_t* keysym);
    static NResult characterForKeysym(uint16_t keysym, uint16_t* character);
    // The character, or -1.
    static int32_t unicodeForKeysym(uint16_t keysym);
    // The shifted character of a US key; `shifted` may be null (then only the status is given).
    static NResult shiftedCharacterUS(uint16_t character, uint16_t* shifted);
    // The reverse: the unshifted character of the US key whose shifted character this is.
    static NResult unshiftedCharacterUS(uint16_t character, uint16_t* unshifted);
    // Key code 0 reads the Linux scan code instead (logs "found key %d -> %d").
    static NResult keysymForDroidKey(uint16_t keyCode, uint16_t scancode, uint16_t* keysym);
    static NResult keysymForAndroidKey(uint16_t keyCode, uint16_t scancode, uint16_t* keysym) {
        return keysymForDroidKey(keyCode, scancode, keysym);
    }
    static NResult keysymForVirtualKey(uint16_t virtualKey, uint16_t* keysym);
    static NResult virtualKeyForKeysym(uint16_t keysym, uint16_t* virtualKey);
    static NResult scancodeForKeysym(uint16_t keysym, uint16_t* scancode);
    static NResult keysymForScancode(uint16_t scancode, uint16_t virtualKey, uint16_t* keysym);
    static NResult keysymForCodeName(NString* name, uint16_t* keysym);

protected:
    ~QDKeymap() override;

private:
    NRef<NArray> layoutLookup(NString* layoutKey, NString* text);

    NRef<NMutableDictionary> layouts_;          // layout id to (text to key strokes)
    NRef<NMutableDictionary> commonNamedKeys_;  // every platform
    NRef<NMutableDictionary> otherNamedKeys_;   // platform 1
    NRef<NMutableDictionary> macNamedKeys_;     // platform 0
};
