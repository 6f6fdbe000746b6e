#include "foundation/text/NCharacterClass.h"

bool nisPrintableUnit(char16_t ch) {
    return ch >= 0x20 && ch <= 0x7E;
}
bool nisLetterUnit(char16_t ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}
bool nisDigitUnit(char16_t ch) {
    return ch >= '0' && ch <= '9';
}
bool nisLetterOrDigitUnit(char16_t ch) {
    return nisLetterUnit(ch) || nisDigitUnit(ch);
}
bool nisWhitespaceUnit(char16_t ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}
bool nisHexDigitUnit(char16_t ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

bool nisDigitInBase(char16_t ch, int32_t base) {
    int32_t value = ndigitValue(ch);
    return value >= 0 && value < base;
}

int32_t ndigitValue(char16_t ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10;
    return -1;
}

bool nisUppercaseUnit(char16_t ch) {
    return ch >= 'A' && ch <= 'Z';
}
bool nisLowercaseUnit(char16_t ch) {
    return ch >= 'a' && ch <= 'z';
}
char16_t ntoUppercaseUnit(char16_t ch) {
    return nisLowercaseUnit(ch) ? static_cast<char16_t>(ch - 32) : ch;
}
char16_t ntoLowercaseUnit(char16_t ch) {
    return nisUppercaseUnit(ch) ? static_cast<char16_t>(ch + 32) : ch;
}

void nhexDigitsForByte(uint8_t byte, char16_t* out, int uppercase) {
    const char* digits = uppercase == 1 ? "0123456789ABCDEF" : "0123456789abcdef";
    out[0] = static_cast<char16_t>(digits[byte >> 4]);
    out[1] = static_cast<char16_t>(digits[byte & 0x0F]);
}

uint8_t nhexUnitValue(char16_t ch) {
    if (ch <= '9') return static_cast<uint8_t>(ch - '0');
    if (ch <= 'F') return static_cast<uint8_t>(ch - 55);
    if (ch <= 'f') return static_cast<uint8_t>(ch - 87);
    return static_cast<uint8_t>(ch & 0xFF);
}

uint8_t nbyteFromHexDigits(char16_t high, char16_t low) {
    return static_cast<uint8_t>((nhexUnitValue(high) << 4) | nhexUnitValue(low));
}

uint64_t nunitLength(const char16_t* units) {
    uint64_t n = 0;
    while (units[n] != 0) ++n;
    return n;
}

int64_t nboundedUnitLength(const char16_t* units, int64_t max) {
    int64_t n = 0;
    while (n < max && units[n] != 0) ++n;
    return n;
}
