// The foundation's printf-style formatter. It does not use the platform's printf.
//
// Conversions: d i (int; ll: long long; l: long, printed as its low 32 bits), u o x X b (the same,
// unsigned), p (pointer, lower-case hexadecimal), f (double), s (UTF-8 text; ls: UTF-16 text),
// S (UTF-16 text), c (an int whose low byte is the character), C (an int whose low 16 bits are the
// unit), N O n (an object pointer, printed through its description; null prints "(null)"), @ (one
// argument, prints nothing), %% ("%"). Anything else prints nothing and takes no argument.
// Flags 0 - + and space, a width and a precision (for f) are accepted; '*' is not.
//
// Objects go in as pointers to the object (an NObject or a class derived from it): pass `ref.get()`,
// never the NRef itself, and never an interface pointer.
#pragma once

#include <cstdarg>
#include <cstdint>

class NMutableString;
class NMutableStringPosix;
class MTextOutput;

// Each answers the number of conversions performed (unknown conversions not counted). The format
// ends at the given length or at its first zero, whichever comes first.
int nformatToString(NMutableString* sink, const char* format, uint64_t byteCount, va_list arguments);
int nformatWideToString(NMutableString* sink, const char16_t* format, uint64_t unitCount, va_list arguments);
int nformatToTextOutput(MTextOutput* sink, const char* format, uint64_t byteCount, va_list arguments);
int nformatWideToTextOutput(MTextOutput* sink, const char16_t* format, uint64_t unitCount, va_list arguments);
// For the strings' creators: a new string (count 0), mutable or not, holding the formatted text,
// allocated at its final size when the text is short (an immutable one in a single block).
NMutableStringPosix* nformatToNewString(bool mutableFlag, const char* format, uint64_t byteCount,
                                        va_list arguments);
NMutableStringPosix* nformatWideToNewString(bool mutableFlag, const char16_t* format, uint64_t unitCount,
                                            va_list arguments);
