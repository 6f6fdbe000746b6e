// The constant tables of the keymap (QDKeymap.h). The layout records and the keysym and Unicode rows
// are generated at build time from the X11 keysym definitions and QDKeymapLayouts.txt
// (tools/gen_keymap_tables.py); the Windows, keypad, scan-code, Android, US shift-pair and code-name
// tables are written in QDKeymapTables.cpp. All of them are constant and read from any thread.
#pragma once

#include <cstdint>

// One record of a layout or named-key table: a text (one character, a short cluster or a command
// name) and its keysyms. kQDKeymapChordEnd closes the current chord; 0 ends the values. A record
// whose text is null ends the table.
constexpr uint32_t kQDKeymapChordEnd = 0xFFFFFFFF;
constexpr int kQDKeymapRecordValues = 10;

struct QDKeymapRecord {
    const char* text;
    uint32_t values[kQDKeymapRecordValues];
};

// A generated table by its name: a layout id, or "@common", "@other" and "@mac" for the named keys.
struct QDKeymapTableEntry {
    const char* name;
    const QDKeymapRecord* records;
};

struct QDKeysymUnicodeRow {
    uint16_t keysym;
    uint16_t character;
};

struct QDVirtualKeyRow {
    uint16_t virtualKey;
    uint16_t keysym;
};

struct QDKeypadRow {
    uint16_t scancode;
    uint16_t virtualKey;
    uint16_t keysym;
};

struct QDScancodeRow {
    uint16_t scancode;
    uint16_t keysym;
};

struct QDDroidKeyRow {
    uint16_t keyCode;
    uint16_t keysym;
};

struct QDDroidScancodeRow {
    uint16_t scancode;
    uint16_t keyCode;
};

struct QDCodeNameRow {
    const char* name;
    uint16_t keysym;
};

// Generated. The keysym and Unicode rows: `controlRows` rows of control keys first, then the rest
// sorted ascending by keysym.
const QDKeysymUnicodeRow* qdkeysymUnicodeRows(uint64_t* count, uint64_t* controlRows);
// Generated. Every table of QDKeymapLayouts.txt in the file's order.
const QDKeymapTableEntry* qdkeymapLayoutTables(uint64_t* count);
// The record table of that name, or null.
const QDKeymapRecord* qdkeymapTableNamed(const char* name);

const QDVirtualKeyRow* qdkeymapVirtualKeyRows(uint64_t* count);
const QDKeypadRow* qdkeymapKeypadRows(uint64_t* count);
const QDScancodeRow* qdkeymapScancodeRows(uint64_t* count);
const QDDroidKeyRow* qdkeymapDroidKeyRows(uint64_t* count);
const QDDroidScancodeRow* qdkeymapDroidScancodeRows(uint64_t* count);
const QDCodeNameRow* qdkeymapCodeNameRows(uint64_t* count);
// The US shift pairs: unshifted character, then shifted character, pair after pair.
const char* qdkeymapUSShiftPairs();
