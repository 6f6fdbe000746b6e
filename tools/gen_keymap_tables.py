#!/usr/bin/env python3
"""Writes the keyboard library's generated tables from the X11 keysym definitions.

Inputs:
  keysymdef.h      the X11 protocol headers' keysym definitions (Debian x11proto-dev)
  layouts file     the keyboard layouts and named-key tables (src/keyboard/QDKeymapLayouts.txt)
Outputs, in the output folder:
  keyboard/QDKeysyms.h            kXK_<name> constants for every keysym of 16 bits
  keyboard/QDKeysymUnicode.cpp    the keysym and Unicode rows (sorted by keysym)
  keyboard/QDKeymapLayouts.cpp    one record table per layout and named-key table

The layouts file is read line by line; '#' at the start of a line starts a comment.
  table <id>                 starts a table (the named-key tables are @common, @other and @mac)
  rec <text> <strokes>       one record; <text> is literal UTF-8 or U+XXXX
  self <mods> <chars>        each character typed as its own keysym with the modifiers
  keys <mods> <chars>        each character typed with the US key at its position (see US_KEYS)
  dead <mods> <key> <pairs>  dead-key series: each pair "<composed><base>" becomes
                             [[mods, key], [strokes of <base> in this table]]
<strokes> are tokens separated by spaces: a single character (its own code), an X keysym name, or
a hexadecimal number; "|" closes a chord, so a text with a "|" is a series of chords. <mods> is "-"
or keysym names joined with "+". In <chars>, characters are separated by spaces, "∅" leaves a
position empty and "space" is the space character.

Usage: gen_keymap_tables.py keysymdef.h layouts.txt output-folder
"""
import os
import re
import sys

# The keysyms of the US keyboard's character keys, in the order "keys" lines give them: the top
# row from the grave accent, then the rows of q, a and z, and last the extra key of ISO keyboards.
US_KEYS = "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./"
ISO_KEY = 0x00A4
CHORD_END = 0xFFFFFFFF
SHIFT_L = 0xFFE1
MAX_VALUES = 10
EMPTY = "\u2205"

# The keysym range whose Unicode equivalents make the keysym and Unicode rows.
UNICODE_FIRST, UNICODE_LAST = 0x01A1, 0x20AC
# Positions of the ISO 8859-15 set that the definitions leave out: the Euro sign at 0xA4 of that
# set (keysym 0x13A4), which the remote systems still send.
UNICODE_EXTRA = {0x13A4: 0x20AC}
# Rows ahead of the sorted ones: control keys that type a control character.
UNICODE_CONTROL_ROWS = [(0xFF08, 0x0008), (0xFF09, 0x0009), (0xFF0D, 0x000D), (0xFF0A, 0x000A)]

DEFINE = re.compile(r"^#define XK_(\w+)\s+0x([0-9a-fA-F]+)\s*(?:/\*\s*\(?U\+([0-9A-Fa-f]+))?")


class LayoutError(Exception):
    pass


def read_keysyms(path):
    names, unicode_rows = {}, {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = DEFINE.match(line)
            if not m:
                continue
            name, value, code = m.group(1), int(m.group(2), 16), m.group(3)
            if value > 0xFFFF:
                continue
            names.setdefault(name, value)
            if code and UNICODE_FIRST <= value <= UNICODE_LAST and value not in unicode_rows:
                unicode_rows[value] = int(code, 16)
    unicode_rows.update(UNICODE_EXTRA)
    return names, unicode_rows


def keysym_of(token, names, where):
    if len(token) == 1:
        return ord(token)
    if token in names:
        return names[token]
    if re.fullmatch(r"0x[0-9a-fA-F]+", token):
        return int(token, 16)
    raise LayoutError(f"{where}: unknown keysym [{token}]")


def modifiers_of(text, names, where):
    return [] if text == "-" else [keysym_of(t, names, where) for t in text.split("+")]


def text_of(token, literal_space=False):
    if token == "space" and not literal_space:
        return " "
    if re.fullmatch(r"U\+[0-9A-Fa-f]{4,6}", token):
        return chr(int(token[2:], 16))
    return token


def chars_of(tokens):
    return [None if t == EMPTY else text_of(t) for t in tokens]


class Table:
    def __init__(self, name):
        self.name = name
        self.records = {}  # text -> list of chords (each a list of keysyms); dict keeps order
        self.series = {}  # text -> True when written as a series of chords

    def put(self, text, chords, series):
        self.records.pop(text, None)
        self.records[text] = chords
        self.series[text] = series

    def values(self, text, where):
        chords = self.records[text]
        out = []
        for chord in chords:
            out.extend(chord)
            if self.series[text]:
                out.append(CHORD_END)
        if len(out) + 1 > MAX_VALUES:
            raise LayoutError(f"{where}: [{text}] has more than {MAX_VALUES - 1} values")
        return out + [0] * (MAX_VALUES - len(out))


def parse_strokes(tokens, names, where):
    chords, chord, series = [], [], False
    for t in tokens:
        if t == "|":
            chords.append(chord)
            chord, series = [], True
        else:
            chord.append(keysym_of(t, names, where))
    if chord or not series:
        chords.append(chord)
    return chords, series


def read_layouts(path, names):
    tables, table = [], None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            where = f"{path}:{number}"
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "table":
                table = Table(words[1])
                tables.append(table)
            elif table is None:
                raise LayoutError(f"{where}: a record before the first table")
            elif words[0] == "rec":
                chords, series = parse_strokes(words[2:], names, where)
                table.put(text_of(words[1], literal_space=True), chords, series)
            elif words[0] in ("self", "keys"):
                add_level(table, words[0], modifiers_of(words[1], names, where), chars_of(words[2:]), where)
            elif words[0] == "dead":
                add_dead_key(table, modifiers_of(words[1], names, where), keysym_of(words[2], names, where),
                             words[3:], where)
            else:
                raise LayoutError(f"{where}: unknown line [{words[0]}]")
    return tables


def add_level(table, kind, modifiers, chars, where):
    if kind == "keys" and len(chars) not in (len(US_KEYS), len(US_KEYS) + 1):
        raise LayoutError(f"{where}: {len(chars)} keys, expected {len(US_KEYS)} or {len(US_KEYS) + 1}")
    for position, char in enumerate(chars):
        if char is None:
            continue
        if kind == "self":
            key = ord(char) if len(char) == 1 else None
            if key is None or key > 0xFFFF:
                raise LayoutError(f"{where}: [{char}] is not one character of 16 bits")
        else:
            key = ord(US_KEYS[position]) if position < len(US_KEYS) else ISO_KEY
        if char not in table.records:
            table.put(char, [modifiers + [key]], False)


def add_dead_key(table, modifiers, key, pairs, where):
    for pair in pairs:
        if len(pair) != 2:
            raise LayoutError(f"{where}: [{pair}] is not a composed character and its base")
        composed, base = pair[0], pair[1]
        if base == "_":
            base = " "
        if composed not in table.records:
            table.put(composed, [modifiers + [key], base_chord(table, base, composed, where)], True)


def base_chord(table, base, composed, where):
    """The chord of a dead key's base character: the table's own, else (for the delta tables over
    en_US) the character's own keysym, with Shift_L for a capital letter."""
    if base in table.records:
        if table.series[base]:
            raise LayoutError(f"{where}: the base [{base}] of [{composed}] has no single chord")
        return table.records[base][0]
    if ord(base) > 0xFF:
        raise LayoutError(f"{where}: the base [{base}] of [{composed}] is not in the table")
    return ([SHIFT_L] if base.isupper() else []) + [ord(base)]


def c_string(text):
    return '"' + "".join(f"\\x{b:02x}" for b in text.encode("utf-8")) + '"'


def identifier(name):
    return "k" + re.sub(r"\W", "_", name.lstrip("@")) + "Table"


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


HEADER_NOTE = "// Generated by tools/gen_keymap_tables.py from the X11 keysym definitions; do not edit.\n"


def keysyms_header(names):
    lines = [HEADER_NOTE, "#pragma once\n\n#include <cstdint>\n\n"]
    for name in sorted(names):
        lines.append(f"constexpr uint16_t kXK_{name} = 0x{names[name]:04x};\n")
    return "".join(lines)


def unicode_source(rows):
    lines = [HEADER_NOTE, '#include "keyboard/QDKeymapTables.h"\n\n',
             "static const QDKeysymUnicodeRow kRows[] = {\n"]
    for keysym, code in UNICODE_CONTROL_ROWS + sorted(rows.items()):
        lines.append(f"    {{0x{keysym:04x}, 0x{code:04x}}},\n")
    lines.append("};\n\nconst QDKeysymUnicodeRow* qdkeysymUnicodeRows(uint64_t* count, uint64_t* controlRows) {\n")
    lines.append(f"    *count = sizeof(kRows) / sizeof(kRows[0]);\n    *controlRows = {len(UNICODE_CONTROL_ROWS)};\n")
    lines.append("    return kRows;\n}\n")
    return "".join(lines)


def layouts_source(tables):
    lines = [HEADER_NOTE, '#include "keyboard/QDKeymapTables.h"\n\n']
    for table in tables:
        lines.append(f"static const QDKeymapRecord {identifier(table.name)}[] = {{\n")
        for text in table.records:
            values = ", ".join(f"0x{v:x}" for v in table.values(text, table.name))
            lines.append(f"    {{{c_string(text)}, {{{values}}}}},\n")
        lines.append("    {nullptr, {0}},\n};\n\n")
    lines.append("static const QDKeymapTableEntry kTables[] = {\n")
    for table in tables:
        lines.append(f'    {{"{table.name}", {identifier(table.name)}}},\n')
    lines.append("};\n\nconst QDKeymapTableEntry* qdkeymapLayoutTables(uint64_t* count) {\n")
    lines.append("    *count = sizeof(kTables) / sizeof(kTables[0]);\n    return kTables;\n}\n")
    return "".join(lines)


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    names, unicode_rows = read_keysyms(argv[1])
    if not unicode_rows or "Shift_L" not in names:
        print(f"{argv[1]}: no keysym definitions found", file=sys.stderr)
        return 1
    try:
        tables = read_layouts(argv[2], names)
    except LayoutError as error:
        print(error, file=sys.stderr)
        return 1
    out = argv[3]
    write_if_changed(os.path.join(out, "keyboard", "QDKeysyms.h"), keysyms_header(names))
    write_if_changed(os.path.join(out, "keyboard", "QDKeysymUnicode.cpp"), unicode_source(unicode_rows))
    write_if_changed(os.path.join(out, "keyboard", "QDKeymapLayouts.cpp"), layouts_source(tables))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
