// Character classes of single UTF-16 units by ASCII rules, and hexadecimal digits. No unit outside
// ASCII belongs to any class.
#pragma once

#include <cstdint>

bool nisPrintableUnit(char16_t ch);  // 0x20 to 0x7E
bool nisLetterUnit(char16_t ch);     // 'a' to 'z', 'A' to 'Z'
bool nisDigitUnit(char16_t ch);      // '0' to '9'
bool nisLetterOrDigitUnit(char16_t ch);
bool nisWhitespaceUnit(char16_t ch);  // space, tab, line feed, carriage return
bool nisHexDigitUnit(char16_t ch);    // '0' to '9', 'a' to 'f', 'A' to 'F'
// A digit or letter whose value (ndigitValue) lies below the base: '9' is no digit in base 8, 'f' is
// one in base 16.
bool nisDigitInBase(char16_t ch, int32_t base);
// 0 to 9 for digits, 10 to 35 for letters of either case, -1 otherwise.
int32_t ndigitValue(char16_t ch);
bool nisUppercaseUnit(char16_t ch);
bool nisLowercaseUnit(char16_t ch);
char16_t ntoUppercaseUnit(char16_t ch);  // only 'a' to 'z' change
char16_t ntoLowercaseUnit(char16_t ch);  // only 'A' to 'Z' change

// Writes the byte's high then low nibble as two hexadecimal digit units; upper-case letters when
// `uppercase` is 1.
void nhexDigitsForByte(uint8_t byte, char16_t* out, int uppercase);
// The value of a hexadecimal digit unit. Not checked: callers test nisHexDigitUnit first; a unit
// above 'f' gives its low byte.
uint8_t nhexUnitValue(char16_t ch);
uint8_t nbyteFromHexDigits(char16_t high, char16_t low);

// Units before the first zero unit.
uint64_t nunitLength(const char16_t* units);
// Units before the first zero unit, but at most max (0 or less gives 0); no unit at index max or
// beyond is read.
int64_t nboundedUnitLength(const char16_t* units, int64_t max);
