// Small text helpers of the HTTP library: the protocol's names and tokens are ASCII, so letter case
// is folded for A-Z only (never by locale rules).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NObject.h"

class NMutableArray;
class NMutableString;
class NString;

// True when both are non-null and equal with A-Z and a-z taken alike.
bool nhttpEqualsIgnoringCase(NString* a, NString* b);
// True when the text begins with the prefix, A-Z and a-z taken alike (an empty prefix matches).
bool nhttpHasPrefixIgnoringCase(NString* text, NString* prefix);
// A copy with A-Z made lower case; null for null.
NRef<NMutableString> nhttpLowercase(NString* text);
// A copy without space, tab, CR and LF at both ends; null for null.
NRef<NMutableString> nhttpTrim(NString* text);
// The text's UTF-8 bytes (empty for null).
std::string nhttpUTF8(NString* text);
// The pieces of the text between the separator character, empty pieces included; a separator inside a
// double-quoted run (where a backslash escapes the next character) does not split.
NRef<NMutableArray> nhttpSplitOutsideQuotes(NString* text, char16_t separator);
// A value with its surrounding double quotes removed and backslash escapes undone; the text as it is
// when it is not quoted.
NRef<NString> nhttpUnquote(NString* text);
// The value as a quoted string: in double quotes, with '"' and '\' escaped by a backslash.
NRef<NMutableString> nhttpQuote(NString* text);
