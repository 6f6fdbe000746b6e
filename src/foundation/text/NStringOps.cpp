// Text operations of strings: comparison, searching, case mapping, trimming, splitting, replacing,
// percent escapes and numbers.
//
// Ordering (`compare...`) follows the platform's collation, because it sorts texts that people read.
// Searching, prefix and suffix tests compare code units exactly (or case-folded), because they match
// protocol words, keys and paths: a collation that calls two different texts equal must never make
// "/Admin" match "/admin" or an ignorable character vanish from a key.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/core/NDebug.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NCharacterClass.h"
#include "foundation/text/NString.h"
#include "foundation/text/NTextServices.h"
#include "foundation/text/NUTF8.h"

namespace {

constexpr int32_t kMaxChunk = 0x7FFFFFFF;

int32_t clampCount(uint64_t n) {
    return n > static_cast<uint64_t>(kMaxChunk) ? kMaxChunk : static_cast<int32_t>(n);
}

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
uint32_t pairToCodePoint(char16_t high, char16_t low) {
    return 0x10000u + ((static_cast<uint32_t>(high) - 0xD800u) << 10) +
           (static_cast<uint32_t>(low) - 0xDC00u);
}

// Whether n units at a and b are the same text: unit for unit, or after simple case folding of each
// code point (a pair is folded as one character).
bool unitsMatch(const char16_t* a, const char16_t* b, uint64_t n, uint64_t options) {
    if (!(options & kNStringCaseInsensitive)) return n == 0 || std::memcmp(a, b, n * sizeof(char16_t)) == 0;
    NTextServices* services = NTextServices::shared();
    uint64_t i = 0;
    while (i < n) {
        uint32_t ca = a[i], cb = b[i];
        uint64_t step = 1;
        if (i + 1 < n && isHighSurrogate(a[i]) && isLowSurrogate(a[i + 1]) && isHighSurrogate(b[i]) &&
            isLowSurrogate(b[i + 1])) {
            ca = pairToCodePoint(a[i], a[i + 1]);
            cb = pairToCodePoint(b[i], b[i + 1]);
            step = 2;
        }
        if (ca != cb && services->foldCase(ca) != services->foldCase(cb)) return false;
        i += step;
    }
    return true;
}

// Writes "%" and the two upper-case hexadecimal digits of the byte.
void appendHexPair(std::u16string& out, uint8_t byte) {
    char16_t digits[2];
    nhexDigitsForByte(byte, digits, 1);
    out.push_back(u'%');
    out.push_back(digits[0]);
    out.push_back(digits[1]);
}

// Replaces the whole text of the string by the units.
void setUnits(NMutableString* string, const std::u16string& units) {
    NRef<NString> replacement = NString::stringWithCharacters(units.data(), units.size());
    string->setString(replacement.get());
}

int32_t removePercentEscapes(NMutableString* string, NStringEncoding encoding, bool plusIsSpace) {
    if (!string || !string->isMutable()) return NResultFail;
    const char16_t* u = string->characters();
    uint64_t n = string->length();
    std::u16string out;
    out.reserve(n);
    uint64_t i = 0;
    while (i < n) {
        char16_t ch = u[i];
        if (ch == u'+' && plusIsSpace) {
            out.push_back(u' ');
            ++i;
            continue;
        }
        if (ch != u'%') {
            out.push_back(ch);
            ++i;
            continue;
        }
        if (!(i + 2 < n) || !nisHexDigitUnit(u[i + 1]) || !nisHexDigitUnit(u[i + 2])) return NResultFail;
        uint8_t first = nbyteFromHexDigits(u[i + 1], u[i + 2]);
        if (encoding == NStringEncodingUTF8) {
            int32_t count = nutf8SequenceLength(first);
            if (count < 1 || count > 6) return NResultFail;
            if (!(i + 3 * static_cast<uint64_t>(count) - 1 < n)) return NResultFail;
            char bytes[6];
            bytes[0] = static_cast<char>(first);
            for (int32_t k = 1; k < count; ++k) {
                uint64_t at = i + 3 * static_cast<uint64_t>(k);
                if (u[at] != u'%' || !nisHexDigitUnit(u[at + 1]) || !nisHexDigitUnit(u[at + 2]))
                    return NResultFail;
                bytes[k] = static_cast<char>(nbyteFromHexDigits(u[at + 1], u[at + 2]));
            }
            char16_t decoded[6];
            uint64_t written = 0;
            if (!nutf8ToUTF16(bytes, static_cast<uint64_t>(count), decoded, &written)) return NResultFail;
            out.append(decoded, written);
            i += 3 * static_cast<uint64_t>(count);
        } else if (encoding == NStringEncodingASCII) {
            out.push_back(static_cast<char16_t>(first));
            i += 3;
        } else {
            if (ndebugLevel >= 3) ndebugPrintf("Unsupported string encoding %d", static_cast<int>(encoding));
            return NResultFail;
        }
    }
    // A failure above leaves the text as it was; only a complete decoding is stored.
    setUnits(string, out);
    return NResultOK;
}

// Reads an optionally signed integer: white space, a sign touching the digits, digits below the
// base, white space. The magnitude may be anything up to 2^64 - 1; beyond that the overflow code.
int32_t readInteger(const char16_t* u, uint64_t n, int32_t base, bool allowMinus, bool* negative,
                    uint64_t* magnitude) {
    if (base < 2 || base > 36) return NResultFail;
    uint64_t i = 0;
    while (i < n && nisWhitespaceUnit(u[i])) ++i;
    bool minus = false;
    if (i < n && (u[i] == u'+' || (allowMinus && u[i] == u'-'))) {
        minus = u[i] == u'-';
        ++i;
    }
    uint64_t value = 0;
    bool overflow = false;
    uint64_t digits = 0;
    const uint64_t b = static_cast<uint64_t>(base);
    while (i < n) {
        int32_t d = ndigitValue(u[i]);
        if (d < 0 || d >= base) break;
        if (!overflow) {
            uint64_t dv = static_cast<uint64_t>(d);
            if (value > (UINT64_MAX - dv) / b)
                overflow = true;
            else
                value = value * b + dv;
        }
        ++digits;
        ++i;
    }
    if (digits == 0) return NResultFail;
    while (i < n && nisWhitespaceUnit(u[i])) ++i;
    if (i != n) return NResultFail;
    if (overflow) return NResultOverflow;
    *negative = minus;
    *magnitude = value;
    return NResultOK;
}

bool isCSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Comparison

int32_t NString::compareOptionsRange(NString* other, uint64_t options, NRange range) {
    uint64_t location = range.location < length_ ? range.location : length_;
    uint64_t end = range.length < length_ - location ? location + range.length : length_;
    const char16_t* theirs = other ? other->characters() : u"";
    uint64_t theirCount = other ? other->length_ : 0;
    return NTextServices::shared()->compareBuffers(characters() + location, clampCount(end - location),
                                                   static_cast<uint32_t>(options), theirs,
                                                   clampCount(theirCount));
}

int32_t NString::compareOptions(NString* other, uint64_t options) {
    uint64_t theirCount = other ? other->length_ : 0;
    uint64_t common = length_ < theirCount ? length_ : theirCount;
    int32_t order = compareOptionsRange(other, options, NRange{0, common});
    if (order != 0) return order;
    if (length_ < theirCount) return -1;
    if (length_ > theirCount) return 1;
    return 0;
}

int32_t NString::compareCString(const char* bytes, NStringEncoding encoding) {
    if (!bytes) return 1;
    const char* mine = cStringUsingEncoding(encoding);
    if (!mine) return 1;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(mine);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (*a == 0) return 0;
    }
}

int32_t ncompareStrings(NString* a, NString* b, uint64_t options) {
    if (!a) return b ? -1 : 0;
    if (!b) return 1;
    return a->compareOptions(b, options);
}

// ---------------------------------------------------------------------------------------------
// Searching

NRange NString::rangeOfStringOptionsRange(NString* needle, uint64_t options, NRange range) {
    const NRange notFound{NNotFound, 0};
    if (!needle) return notFound;
    range = NClampRange(range, length_);
    uint64_t n = needle->length_;
    if (range.length < n) return notFound;
    const char16_t* mine = characters();
    const char16_t* theirs = needle->characters();
    uint64_t last = range.location + range.length - n;
    if (options & kNStringBackwards) {
        for (uint64_t i = last + 1; i-- > range.location;)
            if (unitsMatch(mine + i, theirs, n, options)) return NRange{i, n};
    } else {
        for (uint64_t i = range.location; i <= last; ++i)
            if (unitsMatch(mine + i, theirs, n, options)) return NRange{i, n};
    }
    return notFound;
}

NRange NString::rangeOfStringOptions(NString* needle, uint64_t options) {
    return rangeOfStringOptionsRange(needle, options, NRange{0, length_});
}

bool NString::hasPrefix(NString* s) {
    if (!s || s->length_ == 0 || s->length_ > length_) return false;
    return unitsMatch(characters(), s->characters(), s->length_, 0);
}

bool NString::hasSuffix(NString* s) {
    if (!s || s->length_ == 0 || s->length_ > length_) return false;
    return unitsMatch(characters() + (length_ - s->length_), s->characters(), s->length_, 0);
}

// ---------------------------------------------------------------------------------------------
// Case mapping and trimming

void NMutableString::makeUppercase() {
    if (!editable() || length_ == 0) return;
    invalidateCString();
    NTextServices* services = NTextServices::shared();
    for (uint64_t done = 0; done < length_;) {
        int32_t chunk = clampCount(length_ - done);
        services->uppercaseBuffer(units_ + done, chunk);
        done += static_cast<uint64_t>(chunk);
    }
}

void NMutableString::makeLowercase() {
    if (!editable() || length_ == 0) return;
    invalidateCString();
    NTextServices* services = NTextServices::shared();
    for (uint64_t done = 0; done < length_;) {
        int32_t chunk = clampCount(length_ - done);
        services->lowercaseBuffer(units_ + done, chunk);
        done += static_cast<uint64_t>(chunk);
    }
}

void NMutableString::trimWhitespace() {
    if (!editable()) return;
    uint64_t start = 0;
    while (start < length_ && nisWhitespaceUnit(units_[start])) ++start;
    if (start > 0) deleteCharactersInRange(NRange{0, start});
    uint64_t end = length_;
    while (end > 0 && nisWhitespaceUnit(units_[end - 1])) --end;
    if (end < length_) deleteCharactersInRange(NRange{end, length_ - end});
}

NRef<NMutableString> NString::uppercaseString() {
    NRef<NMutableString> copy = mutableCopyString();
    copy->makeUppercase();
    return copy;
}

NRef<NMutableString> NString::lowercaseString() {
    NRef<NMutableString> copy = mutableCopyString();
    copy->makeLowercase();
    return copy;
}

NRef<NMutableString> NString::stringByTrimmingWhitespace() {
    NRef<NMutableString> copy = mutableCopyString();
    copy->trimWhitespace();
    return copy;
}

namespace {

bool isShownEscaped(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x061C || unit == 0x200E ||
           unit == 0x200F || (unit >= 0x2028 && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

}  // namespace

bool NString::hasControlCharacters() {
    for (uint64_t i = 0; i < length_; ++i)
        if (isShownEscaped(characters()[i])) return true;
    return false;
}

NRef<NMutableString> NString::stringByEscapingControlCharacters() {
    if (!hasControlCharacters()) return mutableCopyString();
    NRef<NMutableString> out = NMutableString::string();
    const char16_t* units = characters();
    for (uint64_t i = 0; i < length_; ++i) {
        const char16_t unit = units[i];
        if (!isShownEscaped(unit)) {
            out->appendCharacter(unit);
            continue;
        }
        char text[8];
        if (unit == u'\n')
            std::snprintf(text, sizeof text, "\\n");
        else if (unit == u'\r')
            std::snprintf(text, sizeof text, "\\r");
        else if (unit == u'\t')
            std::snprintf(text, sizeof text, "\\t");
        else if (unit <= 0xFF)
            std::snprintf(text, sizeof text, "\\x%02X", unsigned(unit));
        else
            std::snprintf(text, sizeof text, "\\u%04X", unsigned(unit));
        out->appendUTF8String(text);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Splitting and replacing

uint64_t NMutableString::replaceOccurrencesOfStringOptionsRange(NString* target, NString* replacement,
                                                                uint64_t options, NRange range) {
    if (!editable() || !target || target->length_ == 0) return 0;
    range = NClampRange(range, length_);
    // The target's units may belong to this very string, which the replacements change.
    NRef<NString> needle = target->copyString();
    NRef<NString> insert = replacement ? replacement->copyString() : NString::string();
    uint64_t count = 0;
    if (options & kNStringBackwards) {
        // From the end towards the start: the part before each match is searched next.
        while (range.length > 0) {
            NRange found = rangeOfStringOptionsRange(needle.get(), options, range);
            if (found.location == NNotFound) break;
            replaceCharactersInRange(found, insert.get());
            ++count;
            range.length = found.location - range.location;
        }
        return count;
    }
    while (range.length > 0) {
        NRange found = rangeOfStringOptionsRange(needle.get(), options, range);
        if (found.location == NNotFound) break;
        replaceCharactersInRange(found, insert.get());
        ++count;
        uint64_t oldEnd = range.location + range.length;
        uint64_t newEnd = oldEnd - found.length + insert->length();
        uint64_t next = found.location + insert->length();
        range = NRange{next, newEnd - next};
    }
    return count;
}

NRef<NMutableString> NString::stringByReplacingOccurrencesOfStringOptionsRange(NString* target,
                                                                               NString* replacement,
                                                                               uint64_t options,
                                                                               NRange range) {
    NRef<NMutableString> copy = mutableCopyString();
    copy->replaceOccurrencesOfStringOptionsRange(target, replacement, options, range);
    return copy;
}

NRef<NMutableString> NString::stringByReplacingOccurrencesOfString(NString* target, NString* replacement) {
    return stringByReplacingOccurrencesOfStringOptionsRange(target, replacement, 0, NRange{0, length_});
}

NRef<NMutableString> NString::stringByReplacingCharactersInRange(NRange range, NString* s) {
    NRef<NMutableString> copy = mutableCopyString();
    copy->replaceCharactersInRange(range, s);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Percent escapes

bool nisURLSafeUnit(char16_t ch) {
    if (nisLetterOrDigitUnit(ch)) return true;
    switch (ch) {
        case u'!':
        case u'\'':
        case u'(':
        case u')':
        case u'*':
        case u',':
        case u'-':
        case u'.':
        case u'_':
        case u'|':
        case u'~':
            return true;
        default:
            return false;
    }
}

NResult naddPercentEscapes(NMutableString* string, NStringEncoding encoding) {
    if (!string || !string->isMutable()) return NResultFail;
    if (encoding != NStringEncodingUTF8 && encoding != NStringEncodingASCII) {
        if (ndebugLevel >= 3) ndebugPrintf("unsupported encoding %d", static_cast<int>(encoding));
        return NResultFail;
    }
    const char16_t* u = string->characters();
    uint64_t n = string->length();
    std::u16string out;
    out.reserve(n * 3);
    int32_t status = NResultOK;
    uint64_t i = 0;
    while (i < n) {
        char16_t ch = u[i];
        if (nisURLSafeUnit(ch)) {
            out.push_back(ch);
            ++i;
        } else if (ch == u' ') {
            out.push_back(u'+');
            ++i;
        } else if (ch < 0x80) {
            appendHexPair(out, static_cast<uint8_t>(ch));
            ++i;
        } else if (encoding == NStringEncodingASCII) {
            // Two hexadecimal digits hold only units up to 0xFF.
            if (ch > 0xFF) {
                if (ndebugLevel >= 3)
                    ndebugPrintf("unit %04x does not fit an ASCII escape", static_cast<unsigned>(ch));
                status = NResultFail;
                break;
            }
            appendHexPair(out, static_cast<uint8_t>(ch));
            ++i;
        } else {
            uint64_t units = (isHighSurrogate(ch) && i + 1 < n) ? 2 : 1;
            char bytes[12];
            uint64_t consumed = 0, written = 0;
            if (!nutf16ToUTF8(u + i, units, true, bytes, &consumed, &written) || consumed != units) {
                if (ndebugLevel >= 3) ndebugPrintf("invalid UTF16 sequence");
                status = NResultFail;
                break;
            }
            for (uint64_t k = 0; k < written; ++k) appendHexPair(out, static_cast<uint8_t>(bytes[k]));
            i += units;
        }
    }
    // On failure the escapes made so far stay and the rest keeps its units.
    if (i < n) out.append(u + i, n - i);
    setUnits(string, out);
    return status;
}

NResult nremovePercentEscapes(NMutableString* string, NStringEncoding encoding) {
    return removePercentEscapes(string, encoding, true);
}

NResult nremovePercentEscapesKeepingPlus(NMutableString* string, NStringEncoding encoding) {
    return removePercentEscapes(string, encoding, false);
}

NRef<NMutableString> NString::stringByAddingPercentEscapes(NStringEncoding encoding) {
    NRef<NMutableString> copy = mutableCopyString();
    (void)naddPercentEscapes(copy.get(),
                             encoding);  // the copy is answered even when escaping failed part way
    return copy;
}

NRef<NMutableString> NString::stringByRemovingPercentEscapes(NStringEncoding encoding) {
    NRef<NMutableString> copy = mutableCopyString();
    if (nremovePercentEscapes(copy.get(), encoding) != NResultOK) return nullptr;
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Numbers

NResult NString::getLongLongValue(int32_t base, int64_t* value) {
    bool negative = false;
    uint64_t magnitude = 0;
    int32_t status = readInteger(characters(), length_, base, true, &negative, &magnitude);
    if (status != NResultOK) return status;
    constexpr uint64_t kMagnitudeOfMin = static_cast<uint64_t>(INT64_MAX) + 1;
    int64_t result;
    if (negative) {
        if (magnitude > kMagnitudeOfMin) return NResultOverflow;
        result = magnitude == kMagnitudeOfMin ? INT64_MIN : -static_cast<int64_t>(magnitude);
    } else {
        if (magnitude > static_cast<uint64_t>(INT64_MAX)) return NResultOverflow;
        result = static_cast<int64_t>(magnitude);
    }
    if (value) *value = result;
    return NResultOK;
}

NResult NString::getUnsignedLongLongValue(int32_t base, uint64_t* value) {
    bool negative = false;
    uint64_t magnitude = 0;
    int32_t status = readInteger(characters(), length_, base, false, &negative, &magnitude);
    if (status != NResultOK) return status;
    if (value) *value = magnitude;
    return NResultOK;
}

NResult NString::getIntValue(int32_t base, int32_t* value) {
    int64_t wide = 0;
    int32_t status = getLongLongValue(base, &wide);
    if (status != NResultOK) return status;
    if (wide < INT32_MIN || wide > INT32_MAX) return NResultOverflow;
    if (value) *value = static_cast<int32_t>(wide);
    return NResultOK;
}

NResult NString::getDoubleValue(double* value) {
    const char* bytes = UTF8String();
    if (!bytes) return NResultFail;
    double parsed = 0;
    if (nparseDouble(bytes, &parsed) != 1) return NResultFail;
    if (value) *value = parsed;
    return NResultOK;
}

int32_t NString::intValue() {
    int32_t value = 0;
    return getIntValue(10, &value) == NResultOK ? value : 0;
}

int64_t NString::longLongValue() {
    int64_t value = 0;
    return getLongLongValue(10, &value) == NResultOK ? value : 0;
}

uint64_t NString::unsignedLongLongValue() {
    uint64_t value = 0;
    return getUnsignedLongLongValue(10, &value) == NResultOK ? value : 0;
}

double NString::doubleValue() {
    double value = 0;
    return getDoubleValue(&value) == NResultOK ? value : 0.0;
}

int nparseDouble(const char* text, double* value) {
    if (!text) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (isCSpace(*p)) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    // At most 18 significant digits are kept; leading zeros are not significant. The decimal
    // exponent collects the digits after the point that were kept and the digits before the point
    // that were dropped.
    constexpr int kMaxDigits = 18;
    int digits[kMaxDigits];
    int kept = 0;
    int64_t exponent = 0;
    bool anyDigit = false, seenPoint = false, significant = false;
    for (;; ++p) {
        if (*p >= '0' && *p <= '9') {
            anyDigit = true;
            int d = *p - '0';
            if (!significant && d == 0) {
                if (seenPoint) --exponent;
                continue;
            }
            significant = true;
            if (kept < kMaxDigits) {
                digits[kept++] = d;
                if (seenPoint) --exponent;
            } else if (!seenPoint) {
                ++exponent;
            }
        } else if (*p == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return 0;
    // The mantissa in two parts of at most nine digits each.
    uint32_t high = 0, low = 0;
    int split = kept > 9 ? kept - 9 : 0;
    for (int k = 0; k < split; ++k) high = high * 10 + static_cast<uint32_t>(digits[k]);
    for (int k = split; k < kept; ++k) low = low * 10 + static_cast<uint32_t>(digits[k]);
    double mantissa = static_cast<double>(high) * 1e9 + static_cast<double>(low);

    if (*p == 'e' || *p == 'E') {
        ++p;
        bool negativeExponent = false;
        if (*p == '-' || *p == '+') {
            negativeExponent = *p == '-';
            ++p;
        }
        int64_t e = 0;
        while (*p >= '0' && *p <= '9') {
            if (e < 100000) e = e * 10 + (*p - '0');
            ++p;
        }
        exponent += negativeExponent ? -e : e;
    }
    if (exponent > 511 || exponent < -511) return 0;

    static const double kPowers[] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
    uint64_t bits = static_cast<uint64_t>(exponent < 0 ? -exponent : exponent);
    double scale = 1.0;
    for (int k = 0; bits != 0; ++k, bits >>= 1)
        if (bits & 1) scale *= kPowers[k];
    double result = mantissa == 0 ? 0.0 : exponent < 0 ? mantissa / scale : mantissa * scale;
    // A finite text never reads as infinity: too large a number is a failure, not a value.
    if (!std::isfinite(result)) return 0;
    if (value) *value = negative ? -result : result;
    return 1;
}
