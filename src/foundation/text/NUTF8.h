// Conversions between UTF-8 bytes and UTF-16 units. No state, no locks.
//
// The decoders accept only well-formed UTF-8: a lead byte and its continuation bytes, in the shortest
// form (overlong forms such as C0 80 are refused). The UTF-16 decoder also refuses encoded surrogates
// and values above U+10FFFF. nutf8CharacterCount accepts exactly what nutf8ToUTF16 accepts.
#pragma once

#include <cstdint>

// Decodes `count` bytes into `out` (room for `count` units is always enough). Writes the number of
// units produced to `unitsWritten` (also on failure: units before the fault stay in `out`). False
// at the first fault; its message is printed when ndebugLevel is 3 or more.
bool nutf8ToUTF16(const char* bytes, uint64_t count, char16_t* out, uint64_t* unitsWritten);
// True when nutf8ToUTF16 would accept the bytes; writes nothing and prints nothing, so it can check
// large untrusted input before it is decoded piece by piece.
bool nutf8IsValid(const char* bytes, uint64_t count);
// The same walk writing one 32-bit code point per sequence; no surrogate or range checks.
bool nutf8ToCodePoints(const char* bytes, uint64_t count, uint32_t* out, uint64_t* pointsWritten);
// Encodes units as UTF-8 (or, when allowUTF8 is false, as ASCII: every unit above 0x7F fails). Size
// `out` at 6 bytes per unit. Reports the units consumed and bytes written up to the first unit it
// cannot convert (a lone surrogate, or a non-ASCII unit in ASCII mode).
bool nutf16ToUTF8(const char16_t* units, uint64_t count, bool allowUTF8, char* out, uint64_t* unitsConsumed,
                  uint64_t* bytesWritten);
// Copies the leading units that are ASCII and not zero (1 to 0x7F) to `out` as bytes, four units a
// step; answers how many it copied (count when every unit was such). `out` has room for count bytes.
uint64_t nutf16NarrowASCII(const char16_t* units, uint64_t count, char* out);
// The number of UTF-16 units the bytes decode to, or -1 (after printing the fault and a hex dump of
// the input).
int64_t nutf8CharacterCount(const char* bytes, uint64_t count);
// The number of UTF-16 units of text already known to be well-formed UTF-8 (one per sequence, two for
// a four-byte one); checks nothing, so it is a quick sizing walk for a decoder that validates.
uint64_t nutf8UTF16LengthOfValid(const char* bytes, uint64_t count);
// 1, 2, 3, 4 for the lead bytes 0xxxxxxx, 110xxxxx, 1110xxxx, 11110xxx; 5 for 111110xx; 6 for
// 1111110x; -1 otherwise. (Five- and six-byte forms are never decoded.)
int32_t nutf8SequenceLength(uint8_t lead);
// Appends the one to four bytes of a code point at out + *position and advances *position.
bool nutf8EncodeCodePoint(uint32_t codePoint, char* out, uint64_t* position);
