// Strings: UTF-16 text with byte encodings at the edges, interned literals and the own formatter.
//
// There is one string class, NMutableStringPosix, answering to "NMutableStringPosix", "NMutableString"
// and "NString". Code that reads a string holds it as NString; code that edits it casts to
// NMutableString. A string created immutable refuses every edit (the editing operations do nothing).
// Text is zero-terminated after every operation, so `characters` can be handed on as a C string of
// UTF-16 units.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/core/NObject.h"
#include "foundation/core/NRange.h"
#include "foundation/core/NResult.h"

class NArray;
class NData;
class NMutableArray;
class NMutableData;
class NMutableString;

using NStringEncoding = uint32_t;
constexpr NStringEncoding NStringEncodingASCII = 1;
constexpr NStringEncoding NStringEncodingUTF8 = 4;
constexpr NStringEncoding NStringEncodingUTF16 = 10;  // host (little-endian) order
constexpr NStringEncoding NStringEncodingUTF16BE = 0x90000100;
constexpr NStringEncoding NStringEncodingUTF16LE = 0x94000100;
constexpr NStringEncoding NStringEncodingUTF32LE = 0x9C000100;  // input only

// Options of comparisons and searches, a 64-bit bit set.
constexpr uint64_t kNStringCaseInsensitive = 1;  // without regard to case
constexpr uint64_t kNStringBackwards = 4;        // searches: the last match

class NString : public NObject {
public:
    static constexpr char kClass[] = "NString";

    // ---- creation: every creator hands back a retained string, null on failure ----
    static NRef<NString> string();
    static NRef<NString> stringWithBytes(const void* bytes, uint64_t count, NStringEncoding encoding);
    static NRef<NString> stringWithCString(const char* text, NStringEncoding encoding);
    static NRef<NString> stringWithUTF8String(const char* text);
    static NRef<NString> stringWithWideString(const char16_t* text);
    static NRef<NString> stringWithCharacters(const char16_t* units, uint64_t count);
    // An immutable string that takes over `units`: a block from nmalloc or nrealloc with room for
    // `capacity` units (at least count + 1), of which the first count are the text. Readers of long
    // text decode straight into such a block, so the text exists once instead of once per stage; a
    // larger block is trimmed to count + 1 units. Never null (a null block gives the empty string).
    static NRef<NString> stringByAdoptingUnits(char16_t* units, uint64_t count, uint64_t capacity);
    // The same without the trim: the block is kept whole and the room after the text stays unused.
    // For a block grown by steps whose final size was not known, where a trim that moves the block
    // would hold the text twice at the moment the string is made.
    static NRef<NString> stringByAdoptingUnitsWithRoom(char16_t* units, uint64_t count, uint64_t capacity);
    // (stringWithData and dataUsingEncoding are defined with the byte data, NData.)
    static NRef<NString> stringWithData(NData* data, NStringEncoding encoding);
    static NRef<NString> stringWithStdString(const std::string& text, NStringEncoding encoding);
    static NRef<NString> stringWithContentsOfFile(NString* path, NStringEncoding encoding);
    static NRef<NString> stringWithFormat(NString* format, ...);
    static NRef<NString> stringWithCFormat(const char* format, ...);
    static NRef<NString> stringWithFormatV(NString* format, va_list arguments);
    static NRef<NString> stringWithCFormatV(const char* format, va_list arguments);
    // The interned string of a literal, keyed by the literal's address; lives until the process ends.
    static NRef<NString> constantString(const char* literal);
    // The same without a retain: interned strings are never destroyed.
    static NString* constantStringNoRetain(const char* literal);

    // ---- object operations ----
    const char* className() override;
    void* cast(const char* token) override;
    // Same units, compared after the lengths (and the hashes, when both are known). Final, like hash:
    // the hash tables compare string keys through hasSameUnits without a virtual call.
    bool isEqual(MObject* other) final;
    // h = h * 33 + unit over the units from 5381 (64-bit wrap-around). Kept after the first call until
    // the next edit, so a key looked up again costs no walk over its text.
    uint64_t hash() final;
    // The units alone compared (isEqual between two strings, less its shortcuts); in line for the
    // hash tables, which have compared the hashes already.
    bool hasSameUnits(const NString* other) const {
        return other->length_ == length_ &&
               (length_ == 0 || std::memcmp(other->units_, units_, length_ * sizeof(char16_t)) == 0);
    }
    NRef<NString> description() override;
    NRef<NObject> copy() override;
    NRef<NObject> mutableCopy() override;
    // Typed forms of copy and mutableCopy.
    NRef<NString> copyString();
    NRef<NMutableString> mutableCopyString();

    // ---- reading ----
    uint64_t length() const { return length_; }
    // The unit at i, which must lie inside the text.
    char16_t characterAtIndex(uint64_t i) const { return units_[i]; }
    // The units, zero-terminated.
    const char16_t* characters() const;
    bool isMutable() const { return (flags_ & kMutable) != 0; }
    uint64_t capacity() const { return capacity_; }

    // A zero-terminated byte string of the text, owned by the string and valid until it is edited
    // and asked again, or destroyed. NStringEncodingUTF16LE answers the units themselves. Null when
    // the text cannot be expressed in the encoding.
    const char* cStringUsingEncoding(NStringEncoding encoding);
    const char* UTF8String() { return cStringUsingEncoding(NStringEncodingUTF8); }
    // A copy of cStringUsingEncoding's bytes; empty when the text cannot be expressed.
    std::string stdString(NStringEncoding encoding);
    NRef<NData> dataUsingEncoding(NStringEncoding encoding);
    // The bytes dataUsingEncoding holds (UTF-8, ASCII, UTF-16LE, UTF-16BE; no terminator). False, with
    // `out` emptied, for any other encoding or when the text cannot be expressed in it.
    bool encodedBytes(NStringEncoding encoding, std::string* out);

    // A new immutable string of the units in range (clamped to the text).
    NRef<NString> substringWithRange(NRange range);
    NRef<NString> substringFromIndex(uint64_t i) { return substringWithRange(NRange{i, length_ - i}); }
    NRef<NString> substringToIndex(uint64_t i) { return substringWithRange(NRange{0, i}); }

    NRef<NMutableString> stringByAppendingString(NString* s);
    NRef<NMutableString> stringByAppendingFormat(NString* format, ...);
    NRef<NMutableString> stringByAppendingFormatV(NString* format, va_list arguments);

    // ---- comparison: the platform's collation, for ordering texts shown to people ----
    // -1, 0 or 1. The receiver's units in range (cut at its end) against all units of other.
    int32_t compareOptionsRange(NString* other, uint64_t options, NRange range);
    // The common length first; when that part is equal, the shorter text orders first.
    int32_t compareOptions(NString* other, uint64_t options);
    int32_t compare(NString* other) { return compareOptions(other, 0); }
    // Byte order of cStringUsingEncoding against the zero-terminated bytes (unsigned). A receiver
    // that cannot be expressed in the encoding orders after every text; null bytes order first.
    int32_t compareCString(const char* bytes, NStringEncoding encoding);

    // ---- searching: code units compared exactly (case-folded with kNStringCaseInsensitive) ----
    // The first (kNStringBackwards: the last) match inside range, which must lie inside the
    // receiver; {NNotFound, 0} when there is none. An empty needle is found at the range's start (end).
    NRange rangeOfStringOptionsRange(NString* needle, uint64_t options, NRange range);
    NRange rangeOfStringOptions(NString* needle, uint64_t options);
    NRange rangeOfString(NString* needle) { return rangeOfStringOptions(needle, 0); }
    // False for a null or empty s.
    bool hasPrefix(NString* s);
    bool hasSuffix(NString* s);

    // ---- copies (each a new mutable string) ----
    NRef<NMutableString> uppercaseString();
    NRef<NMutableString> lowercaseString();
    NRef<NMutableString> stringByTrimmingWhitespace();
    // The text as it may be shown and logged when it comes from outside (a name the other computer
    // sent): control characters (U+0000 to U+001F, U+007F to U+009F), the line and paragraph
    // separators and the marks that reorder text on screen (U+061C, U+200E, U+200F, U+202A to U+202E,
    // U+2066 to U+2069) written as "\n", "\r", "\t", "\xHH" or "\uHHHH"; everything else as it is.
    NRef<NMutableString> stringByEscapingControlCharacters();
    // Whether that would change the text.
    bool hasControlCharacters();
    // The pieces between separators; an empty receiver gives no piece, a separator at the end adds
    // no empty piece. An empty separator gives the whole text as the only piece.
    NRef<NMutableArray> componentsSeparatedByString(NString* separator);
    NRef<NMutableString> stringByReplacingOccurrencesOfStringOptionsRange(NString* target,
                                                                          NString* replacement,
                                                                          uint64_t options, NRange range);
    NRef<NMutableString> stringByReplacingOccurrencesOfString(NString* target, NString* replacement);
    NRef<NMutableString> stringByReplacingOccurrences(NString* target, NString* replacement) {
        return stringByReplacingOccurrencesOfString(target, replacement);
    }
    NRef<NMutableString> stringByReplacingCharactersInRange(NRange range, NString* s);
    // The copy with naddPercentEscapes applied, even when that failed part way.
    NRef<NMutableString> stringByAddingPercentEscapes(NStringEncoding encoding);
    // The copy with nremovePercentEscapes applied; null when that failed.
    NRef<NMutableString> stringByRemovingPercentEscapes(NStringEncoding encoding);

    // ---- numbers ----
    // White space around the number, a sign touching the digits, digits below the base (2 to 36).
    // 0 with the value written (a null place is allowed), NResultFail for any other text, NResultOverflow
    // when the number does not fit. Nothing is written on failure.
    NResult getLongLongValue(int32_t base, int64_t* value);
    // Only '+' as a sign.
    NResult getUnsignedLongLongValue(int32_t base, uint64_t* value);
    NResult getIntegerValue(int32_t base, int64_t* value) { return getLongLongValue(base, value); }
    // NResultOverflow outside the 32-bit range.
    NResult getIntValue(int32_t base, int32_t* value);
    // A decimal number with optional fraction and exponent; text after it is ignored.
    NResult getDoubleValue(double* value);
    // Base 10; 0 when the text does not read.
    int32_t intValue();
    int64_t integerValue() { return longLongValue(); }
    int64_t longLongValue();
    uint64_t unsignedLongLongValue();
    double doubleValue();

    // ---- paths: slash, backslash or both as separators; two leading backslashes name a server ----
    NRef<NArray> pathComponents();
    NRef<NString> lastPathComponent();
    // The text after the last "." of the last component; empty when there is none.
    NRef<NString> pathExtension();
    NRef<NString> stringByDeletingLastPathComponent();
    // The normalised path without the last component's extension (and its ".").
    NRef<NString> stringByDeletingPathExtension();
    NRef<NString> stringByAppendingPathComponent(NString* component);
    // The components joined by the separator (a root is written as the separator alone).
    NRef<NMutableString> pathWithSeparator(NString* separator);
    NRef<NMutableString> pathWithForwardSlashes();

protected:
    // kCacheASCII: the valid cached byte string holds only ASCII, so it answers ASCII requests too.
    // kInlineUnits: the units lie in the object's own block, right after the object (never freed
    // on their own).
    enum : uint32_t { kMutable = 1, kCacheValid = 2, kCacheASCII = 4, kInlineUnits = 8 };
    explicit NString(bool mutableFlag);
    ~NString() override;

    friend class NMutableString;
    friend class NStringConstantTable;
    friend class NMutableStringPosix;

    // The hash computed over the text and nothing else.
    uint64_t computeHash() const;
    // Forgets the kept hash; every edit calls it (through invalidateCString) before it changes the text.
    void forgetHash() { hash_.store(0, std::memory_order_relaxed); }

    char16_t* units_ = nullptr;
    uint64_t capacity_ = 0;  // units, counting the terminating zero unit
    uint64_t length_ = 0;
    uint32_t flags_ = 0;
    char* cString_ = nullptr;
    // The kept hash, 0 while unknown (a text whose hash is 0 is simply hashed at every call). Threads
    // sharing an immutable string may compute it at the same time; they store the same value, so
    // relaxed loads and stores are enough.
    std::atomic<uint64_t> hash_{0};
};

class NMutableString : public NString {
public:
    static constexpr char kClass[] = "NMutableString";

    static NRef<NMutableString> string();
    static NRef<NMutableString> stringWithString(NString* s);
    static NRef<NMutableString> stringWithBytes(const void* bytes, uint64_t count, NStringEncoding encoding);
    static NRef<NMutableString> stringWithCString(const char* text, NStringEncoding encoding);
    static NRef<NMutableString> stringWithData(NData* data, NStringEncoding encoding);
    static NRef<NMutableString> stringWithFormat(NString* format, ...);
    static NRef<NMutableString> stringWithFormatArguments(NString* format, va_list arguments);

    // ---- editing: each does nothing on a string created immutable ----
    void appendCString(const char* text, NStringEncoding encoding);
    void appendUTF8String(const char* text) { appendCString(text, NStringEncodingUTF8); }
    // The format operations answer the number of conversions performed.
    int appendFormat(NString* format, ...);
    int appendCFormat(const char* format, ...);
    int appendFormatV(NString* format, va_list arguments);
    int appendCFormatV(const char* format, va_list arguments);
    void appendString(NString* s);
    // The object's description; "(null)" for a null object or one without a description.
    void appendDescriptionOf(NObject* object);
    void appendUTF8Bytes(const char* bytes, uint64_t count);
    void appendCharacters(const char16_t* units, uint64_t count);
    void appendCharacter(char16_t unit) { appendCharacters(&unit, 1); }
    void appendSubstring(NString* s, NRange range);
    void appendCharacterRepeated(int32_t count, char16_t unit);
    void replaceCharactersInRange(NRange range, NString* s);
    void setString(NString* s) { replaceCharactersInRange(NRange{0, length_}, s); }
    void deleteCharactersInRange(NRange range);
    void removeAllCharacters() { deleteCharactersInRange(NRange{0, length_}); }
    void insertStringAtIndex(NString* s, uint64_t i) { replaceCharactersInRange(NRange{i, 0}, s); }

    // The platform's case mapping, one unit at a time: the length never changes.
    void makeUppercase();
    void makeLowercase();
    // Drops space, tab, line feed and carriage return at both ends.
    void trimWhitespace();
    // Replaces each match inside range (searched as rangeOfStringOptionsRange does) and answers the
    // number of replacements. Inserted text is never searched again; an empty target replaces nothing.
    uint64_t replaceOccurrencesOfStringOptionsRange(NString* target, NString* replacement, uint64_t options,
                                                    NRange range);
    uint64_t replaceOccurrencesOfStringOptions(NString* target, NString* replacement, uint64_t options) {
        return replaceOccurrencesOfStringOptionsRange(target, replacement, options, NRange{0, length_});
    }
    uint64_t replaceOccurrencesOfString(NString* target, NString* replacement) {
        return replaceOccurrencesOfStringOptions(target, replacement, 0);
    }
    // Appends a separator (a slash when the text holds one, else a backslash) unless the text ends
    // with one, then the component.
    void appendPathComponent(NString* component);
    // Deletes from the last separator to the end; a lone separator stays.
    void deleteLastPathComponent();

protected:
    using NString::NString;
    // Sets the length to n, growing the buffer by the capacity policy. The caller terminates.
    void resize(uint64_t n);
    // Replaces a range of the text by n units: the primitive behind every edit.
    void replaceUnits(NRange range, const char16_t* units, uint64_t n);
    // Drops the cached byte string and the kept hash.
    void invalidateCString();
    bool editable() const { return (flags_ & kMutable) != 0; }
    // The unchecked forms behind the editing operations; the creators also use them to fill a
    // string that is immutable.
    void appendCharactersUnchecked(const char16_t* units, uint64_t count);
    // Appends nothing (and answers false) when the bytes are not valid UTF-8.
    bool appendUTF8BytesUnchecked(const char* bytes, uint64_t count);
};

// The one concrete string class.
class NMutableStringPosix final : public NMutableString {
public:
    static constexpr char kClass[] = "NMutableStringPosix";
    // Empty, with room for 16 units.
    explicit NMutableStringPosix(bool mutableFlag);
    // A copy of the units; the capacity is count + 1, or its power-of-two rounding when mutable.
    NMutableStringPosix(bool mutableFlag, const char16_t* units, uint64_t count);

    // The builders behind the creators: a new string (count 0), or null when the bytes do not decode
    // or the encoding is unknown.
    static NMutableStringPosix* withBytes(bool mutableFlag, const void* bytes, uint64_t count,
                                          NStringEncoding encoding);
    static NMutableStringPosix* withCFormat(bool mutableFlag, const char* format, va_list arguments);
    static NMutableStringPosix* withFormat(bool mutableFlag, NString* format, va_list arguments);
    // A new immutable string (count 0) holding a copy of the units in the object's own block, with
    // room for count + 1 units, or for `capacity` (at least count + 1).
    static NMutableStringPosix* immutableWithUnits(const char16_t* units, uint64_t count);
    static NMutableStringPosix* immutableWithUnits(const char16_t* units, uint64_t count, uint64_t capacity);

private:
    // An empty immutable string whose room for `capacity` units (at least 1) follows the object in
    // one block: one allocation instead of two, and the text next to the header that lookups read.
    static NMutableStringPosix* newImmutableWithRoom(uint64_t capacity);
    NMutableStringPosix(char16_t* inlineUnits, uint64_t capacity);
};

// The interned string of a literal, borrowed (interned strings live until the process ends).
#define NSTR(literal) (NString::constantStringNoRetain("" literal))

// The UTF-8 bytes of a string, empty for none.
inline std::string nutf8(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string();
}

// Smallest power of two that is at least 8 and at least n.
uint64_t nroundCapacity(uint64_t n);

// -1 when only a is null, 0 when both are, 1 when only b is; otherwise a's compareOptions (b).
int32_t ncompareStrings(NString* a, NString* b, uint64_t options);
inline int32_t compareStringsNullSafe(NString* a, NString* b, uint64_t options) {
    return ncompareStrings(a, b, options);
}

// Percent escapes of URL queries, in place. Adding keeps the units of nisURLSafeUnit, writes a space
// as "+" and every other character as "%XX" per byte of its UTF-8 form (or of its value with
// ASCII). Removing turns "+" into a space and decodes "%XX" groups (a whole UTF-8 sequence at once).
// Both answer 0, or NResultFail for a text or an encoding they cannot handle (messages at debug level 3).
NResult naddPercentEscapes(NMutableString* string, NStringEncoding encoding);
NResult nremovePercentEscapes(NMutableString* string, NStringEncoding encoding);
// The same decoding with "+" left as it is (the path of a URL).
NResult nremovePercentEscapesKeepingPlus(NMutableString* string, NStringEncoding encoding);
// A-Z, a-z, 0-9 and ! ' ( ) * , - . _ | ~
bool nisURLSafeUnit(char16_t ch);

// Reads a decimal number from zero-terminated bytes (leading white space, sign, digits with one
// point, exponent). 1 with the value written, 0 when there is no number or it does not fit a double.
int nparseDouble(const char* bytes, double* value);

// A mutable copy of the path with runs of separators made single (a leading pair of backslashes
// stays) and a trailing separator removed.
NRef<NMutableString> nnormalizePath(NString* path);
// True for both path separators, the slash and the backslash.
inline bool nisPathSeparator(char16_t unit) {
    return unit == u'/' || unit == u'\\';
}
