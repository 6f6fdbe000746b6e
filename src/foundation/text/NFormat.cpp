#include "foundation/text/NFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/NResult.h"
#include "foundation/core/NVector.h"
#include "foundation/text/MTextOutput.h"
#include "foundation/text/NASCII.h"
#include "foundation/text/NString.h"
#include "foundation/text/NUTF8.h"

namespace {

enum : int {
    kFlagZero = 1,
    kFlagLeft = 2,
    kFlagPlus = 4,
    kFlagSpace = 8,
    kFlagLowerHex = 16,
};

enum class LengthModifier { none, hh, h, l, ll };

// ---- sinks: the same engine writes into a mutable string or a text output ----

// Collects the text in a buffer on the stack and hands it to the string in few appends: each
// append of the string checks, grows and terminates it, which cost more than the text itself when
// a format is cut into many short pieces. `s` may start null for a string being created; it is
// made when the text outgrows the buffer, so a short result is allocated once at its final size.
struct StringSink {
    static constexpr bool kBuffered = true;
    static constexpr uint64_t kRoom = 512;
    // The buffer is left uninitialised: clearing it would cost as much as a short format.
    explicit StringSink(NMutableString* sink) : s(sink) {}

    NMutableString* s;
    uint64_t used = 0;
    char16_t buffer[kRoom];

    NMutableString* target() {
        if (!s) s = new NMutableStringPosix(true);
        return s;
    }
    void flush() {
        if (used == 0) return;
        target()->appendCharacters(buffer, used);
        used = 0;
    }
    void units(const char16_t* units, uint64_t n) {
        if (n > kRoom - used) {
            flush();
            if (n > kRoom) {
                target()->appendCharacters(units, n);
                return;
            }
        }
        std::memcpy(buffer + used, units, n * sizeof(char16_t));
        used += n;
    }
    // Bytes known to be ASCII, widened in runs as the buffer takes them.
    void ascii(const char* bytes, uint64_t n) {
        while (n > 0) {
            if (used == kRoom) flush();
            uint64_t step = n < kRoom - used ? n : kRoom - used;
            (void)nwidenASCII(bytes, step, buffer + used);  // all of them: they are ASCII
            used += step;
            bytes += step;
            n -= step;
        }
    }
    // Widens the bytes when every one is ASCII (checking and widening in one pass when they fit the
    // buffer); false, with nothing added, when one is not.
    bool asciiIfAll(const char* bytes, uint64_t n) {
        if (n <= kRoom - used) {
            if (nwidenASCII(bytes, n, buffer + used) != n) return false;  // the units past used are scratch
            used += n;
            return true;
        }
        if (nasciiPrefixLength(bytes, n) != n) return false;
        ascii(bytes, n);
        return true;
    }
    // A literal run is ASCII in nearly every format; anything else goes through the string's own
    // decoder, which also decides what happens to bytes that are not UTF-8.
    void literal(const char* bytes, uint64_t n) {
        if (asciiIfAll(bytes, n)) return;
        flush();
        target()->appendUTF8Bytes(bytes, n);
    }
    void literal(const char16_t* text, uint64_t n) { units(text, n); }
    void unit(char16_t u) {
        if (used == kRoom) flush();
        buffer[used++] = u;
    }
    void spaces(uint64_t n) {
        while (n > 0) {
            if (used == kRoom) flush();
            uint64_t step = n < kRoom - used ? n : kRoom - used;
            std::fill(buffer + used, buffer + used + step, u' ');
            used += step;
            n -= step;
        }
    }
    // The description may read the very string being appended to: it sees every unit before it.
    void beforeDescription() {
        if (s) flush();
    }
    void string(NString* text) { units(text->characters(), text->length()); }
    void null() { ascii("(null)", 6); }
};

// The formatter answers the number of conversions, not the sink's results: a sink that fails
// drops text, as the sink's owner sees on its own writes.
struct OutputSink {
    static constexpr bool kBuffered = false;
    MTextOutput* o;
    void literal(const char* bytes, uint64_t n) { (void)o->writeUTF8Bytes(bytes, n); }
    void literal(const char16_t* units, uint64_t n) { (void)o->writeCharacters(units, n); }
    void units(const char16_t* units, uint64_t n) { (void)o->writeCharacters(units, n); }
    void unit(char16_t u) { (void)o->writeCharacter(u); }
    void spaces(uint64_t n) { (void)o->writeCharacterRepeated(u' ', n); }
    void beforeDescription() {}
    void string(NString* text) { (void)o->writeString(text); }
    void null() { (void)o->writeCString("(null)", NStringEncodingUTF8); }
};

// Writes `count` copies of a unit in runs (for padding too long for the stack buffers).
template <class Sink>
void repeatUnit(Sink& sink, char16_t unit, uint64_t count) {
    char16_t run[64];
    for (char16_t& u : run) u = unit;
    while (count > 0) {
        uint64_t step = count > 64 ? 64 : count;
        sink.units(run, step);
        count -= step;
    }
}

// Writes [spaces][sign][zeros][body] in one call when it fits the stack buffer.
template <class Sink>
void writeField(Sink& sink, uint64_t spaces, char16_t sign, uint64_t zeros, const char16_t* body,
                uint64_t bodyLength) {
    if (spaces == 0 && zeros == 0 && !sign) {
        sink.units(body, bodyLength);
        return;
    }
    uint64_t total = spaces + (sign ? 1 : 0) + zeros + bodyLength;
    char16_t buffer[400];
    if (total <= sizeof buffer / sizeof buffer[0]) {
        uint64_t n = 0;
        for (uint64_t i = 0; i < spaces; ++i) buffer[n++] = u' ';
        if (sign) buffer[n++] = sign;
        for (uint64_t i = 0; i < zeros; ++i) buffer[n++] = u'0';
        std::memcpy(buffer + n, body, bodyLength * sizeof(char16_t));
        n += bodyLength;
        sink.units(buffer, n);
        return;
    }
    repeatUnit(sink, u' ', spaces);
    if (sign) sink.units(&sign, 1);
    repeatUnit(sink, u'0', zeros);
    sink.units(body, bodyLength);
}

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Digits of value in base, right to left, ending just before `end`; answers the first digit. Decimal
// goes two digits per division and the powers of two by shifts: integers are most of a format's work.
char16_t* nformatWriteDigits(uint64_t value, unsigned base, int flags, char16_t* end) {
    char16_t* p = end;
    if (base == 10) {
        while (value >= 100) {
            unsigned pair = static_cast<unsigned>(value % 100) * 2;
            value /= 100;
            *--p = static_cast<char16_t>(kDigitPairs[pair + 1]);
            *--p = static_cast<char16_t>(kDigitPairs[pair]);
        }
        if (value >= 10) {
            unsigned pair = static_cast<unsigned>(value) * 2;
            *--p = static_cast<char16_t>(kDigitPairs[pair + 1]);
            *--p = static_cast<char16_t>(kDigitPairs[pair]);
        } else {
            *--p = static_cast<char16_t>(u'0' + value);
        }
        return p;
    }
    const char* table = (flags & kFlagLowerHex) ? "0123456789abcdef" : "0123456789ABCDEF";
    unsigned shift = base == 16 ? 4 : base == 8 ? 3 : 1;
    uint64_t mask = base - 1;
    do {
        *--p = static_cast<char16_t>(table[value & mask]);
        value >>= shift;
    } while (value != 0);
    return p;
}

char16_t signFor(bool negative, int flags) {
    if (negative) return u'-';
    if (flags & kFlagPlus) return u'+';
    if (flags & kFlagSpace) return u' ';
    return 0;
}

// Numbers are always right-aligned; '-' only suppresses zero padding.
template <class Sink>
void nformatWriteInteger(Sink& sink, uint64_t magnitude, unsigned base, bool negative, int64_t width,
                         int flags) {
    char16_t digits[65];
    char16_t* first = nformatWriteDigits(magnitude, base, flags, digits + 65);
    uint64_t count = static_cast<uint64_t>(digits + 65 - first);
    char16_t sign = signFor(negative, flags);
    uint64_t zeros = 0;
    if ((flags & kFlagZero) && !(flags & kFlagLeft) && width > static_cast<int64_t>(count)) {
        zeros = static_cast<uint64_t>(width) - count;
        if (sign) --zeros;  // the sign takes the place of the leftmost zero
    }
    uint64_t body = count + zeros + (sign ? 1 : 0);
    uint64_t spaces = width > static_cast<int64_t>(body) ? static_cast<uint64_t>(width) - body : 0;
    writeField(sink, spaces, sign, zeros, first, count);
}

// ---- fixed point ----

// Exact decimal digits of a finite non-negative double, rounded half up to `precision` fraction
// digits. Used where the scaled value does not fit 64 bits.
void exactDecimal(double a, uint64_t precision, std::string* integerDigits, std::string* fractionDigits) {
    const uint32_t kBase = 1000000000;
    std::vector<uint32_t> limbs;  // base 1e9, least significant first
    auto multiply = [&](uint32_t factor) {
        uint64_t carry = 0;
        for (uint32_t& limb : limbs) {
            uint64_t v = static_cast<uint64_t>(limb) * factor + carry;
            limb = static_cast<uint32_t>(v % kBase);
            carry = v / kBase;
        }
        while (carry) {
            limbs.push_back(static_cast<uint32_t>(carry % kBase));
            carry /= kBase;
        }
    };
    int exponent = 0;
    double fraction = std::frexp(a, &exponent);
    uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
    int e = exponent - 53;
    while (mantissa != 0 && (mantissa & 1) == 0 && e < 0) {
        mantissa >>= 1;
        ++e;
    }
    if (mantissa == 0) e = 0;
    limbs.push_back(static_cast<uint32_t>(mantissa % kBase));
    if (mantissa >= kBase) limbs.push_back(static_cast<uint32_t>((mantissa / kBase) % kBase));
    if (mantissa >= uint64_t(kBase) * kBase) limbs.push_back(static_cast<uint32_t>(mantissa / kBase / kBase));
    // value = mantissa * 2^e = (mantissa * 5^k) / 10^k with k = -e
    uint64_t k = 0;
    if (e >= 0) {
        for (int left = e; left > 0; left -= 31) multiply(1u << (left > 31 ? 31 : left));
    } else {
        k = static_cast<uint64_t>(-e);
        uint64_t left = k;
        for (; left >= 13; left -= 13) multiply(1220703125u);  // 5^13
        uint32_t rest = 1;
        for (; left > 0; --left) rest *= 5;
        multiply(rest);
    }
    std::string digits;
    for (size_t i = limbs.size(); i-- > 0;) {
        char chunk[10];
        uint32_t v = limbs[i];
        for (int j = 8; j >= 0; --j) {
            chunk[j] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        digits.append(chunk, 9);
    }
    size_t firstNonZero = digits.find_first_not_of('0');
    digits.erase(0, firstNonZero == std::string::npos ? digits.size() : firstNonZero);
    if (digits.size() < k + 1) digits.insert(0, k + 1 - digits.size(), '0');
    std::string integerPart = digits.substr(0, digits.size() - k);
    std::string fractionPart = digits.substr(digits.size() - k);
    bool roundUp = false;
    if (precision < fractionPart.size()) {
        roundUp = fractionPart[precision] >= '5';
        fractionPart.resize(precision);
    }
    if (roundUp) {
        std::string all = integerPart + fractionPart;
        size_t i = all.size();
        while (i > 0) {
            --i;
            if (all[i] == '9') {
                all[i] = '0';
            } else {
                ++all[i];
                break;
            }
            if (i == 0) all.insert(0, 1, '1');
        }
        integerPart = all.substr(0, all.size() - fractionPart.size());
        fractionPart = all.substr(all.size() - fractionPart.size());
    }
    *integerDigits = integerPart;
    *fractionDigits = fractionPart;
}

template <class Sink>
void nformatWriteDouble(Sink& sink, double x, int64_t width, int64_t precision, int flags) {
    int64_t w = width < 256 ? width : 256;
    // Most values fit 64 bits once scaled and are written into `buffer`; only the rest take `text`.
    std::u16string text;
    char16_t buffer[48];
    const char16_t* body = nullptr;
    uint64_t length = 0;
    bool finite = std::isfinite(x);
    if (!finite) {
        body = std::isnan(x) ? u"nan" : u"inf";
        length = 3;
    } else {
        uint64_t p = precision < 0 ? 6 : static_cast<uint64_t>(precision);
        double a = std::fabs(x);
        static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                         1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
        double t = p <= 19 ? a * kPowers[p] : 0;
        if (p <= 19 && t < 18446744073709551616.0) {
            // Round the scaled value half up, then split it into integer and fraction.
            double r = std::floor(t);
            if (t - r >= 0.5) r = std::ceil(t);
            uint64_t rounded = static_cast<uint64_t>(r);
            uint64_t scale = 1;
            for (uint64_t i = 0; i < p; ++i) scale *= 10;
            char16_t* end = buffer + 48;
            char16_t* start = end;
            if (p > 0) {
                char16_t* fractionStart = nformatWriteDigits(rounded % scale, 10, 0, end);
                while (static_cast<uint64_t>(end - fractionStart) < p) *--fractionStart = u'0';
                start = fractionStart;
                *--start = u'.';
            }
            start = nformatWriteDigits(rounded / scale, 10, 0, start);
            body = start;
            length = static_cast<uint64_t>(end - start);
        } else {
            std::string integerDigits, fractionDigits;
            exactDecimal(a, p, &integerDigits, &fractionDigits);
            text.assign(integerDigits.begin(), integerDigits.end());
            if (p > 0) {
                text.push_back(u'.');
                text.append(fractionDigits.begin(), fractionDigits.end());
                if (fractionDigits.size() < p) text.append(p - fractionDigits.size(), u'0');
            }
            body = text.data();
            length = text.size();
        }
    }
    uint64_t zeros = 0;
    if (finite && (flags & kFlagZero) && w - 1 > static_cast<int64_t>(length))
        zeros = static_cast<uint64_t>(w - 1) - length;
    char16_t sign = signFor(x < 0, flags);
    uint64_t fieldLength = length + zeros + (sign ? 1 : 0);
    uint64_t spaces = w > static_cast<int64_t>(fieldLength) ? static_cast<uint64_t>(w) - fieldLength : 0;
    writeField(sink, spaces, sign, zeros, body, length);
}

// ---- strings ----

template <class Sink>
void pad(Sink& sink, uint64_t length, int64_t width) {
    if (width > static_cast<int64_t>(length)) sink.spaces(static_cast<uint64_t>(width) - length);
}

template <class Sink>
void nformatWriteWideString(Sink& sink, const char16_t* text, int64_t width, int flags) {
    if (!text) return;
    uint64_t length = 0;
    while (text[length] != 0) ++length;
    if (!(flags & kFlagLeft)) pad(sink, length, width);
    sink.units(text, length);
    if (flags & kFlagLeft) pad(sink, length, width);
}

template <class Sink>
void nformatWriteUTF8String(Sink& sink, const char* text, int64_t width, int flags) {
    if (!text) return;
    uint64_t count = std::strlen(text);
    if constexpr (Sink::kBuffered) {
        // ASCII text needs no decoding and cannot fail to decode: widen it straight into the sink.
        // Without padding in front (nearly always), the check and the widening are one pass.
        if ((flags & kFlagLeft) || width <= static_cast<int64_t>(count)) {
            if (sink.asciiIfAll(text, count)) {
                pad(sink, count, width);
                return;
            }
        } else if (nasciiPrefixLength(text, count) == count) {
            pad(sink, count, width);
            sink.ascii(text, count);
            return;
        }
    }
    char16_t stackUnits[4096];
    char16_t* units = count <= 4095 ? stackUnits : static_cast<char16_t*>(nmalloc(count * sizeof(char16_t)));
    uint64_t length = 0;
    if (nutf8ToUTF16(text, count, units, &length)) {
        if (!(flags & kFlagLeft)) pad(sink, length, width);
        sink.units(units, length);
        if (flags & kFlagLeft) pad(sink, length, width);
    }
    if (units != stackUnits) nfree(units);
}

// ---- the engine ----

inline char16_t unitOf(char c) {
    return static_cast<unsigned char>(c);
}
inline char16_t unitOf(char16_t c) {
    return c;
}

template <class Char>
int64_t parseCount(const Char* format, uint64_t length, uint64_t* i, int maxDigits) {
    int64_t value = 0;
    for (int n = 0; n < maxDigits && *i < length; ++n) {
        char16_t c = unitOf(format[*i]);
        if (c < u'0' || c > u'9') break;
        value = value * 10 + (c - u'0');
        ++*i;
    }
    return value > 0x7FFFFFFF ? 0x7FFFFFFF : value;
}

template <class Sink>
void readSigned(Sink& sink, va_list* arguments, LengthModifier lengthModifier, int64_t width, int flags) {
    int64_t value;
    if (lengthModifier == LengthModifier::ll) {
        value = va_arg(*arguments, long long);
    } else if (lengthModifier == LengthModifier::l) {
        // A long is read whole, but only its low 32 bits are printed.
        long wide = va_arg(*arguments, long);
        value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(wide)));
    } else {
        value = va_arg(*arguments, int);
    }
    bool negative = value < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    nformatWriteInteger(sink, magnitude, 10, negative, width, flags);
}

uint64_t readUnsigned(va_list* arguments, LengthModifier lengthModifier) {
    if (lengthModifier == LengthModifier::ll) return va_arg(*arguments, unsigned long long);
    if (lengthModifier == LengthModifier::l) return static_cast<uint32_t>(va_arg(*arguments, unsigned long));
    return va_arg(*arguments, unsigned int);
}

template <class Char, class Sink>
int formatEngine(Sink& sink, const Char* format, uint64_t length, va_list* arguments) {
    int conversions = 0;
    uint64_t i = 0;
    uint64_t runStart = 0;
    auto at = [&](uint64_t k) -> char16_t { return k < length ? unitOf(format[k]) : 0; };
    while (i < length && format[i] != 0) {
        if (unitOf(format[i]) != u'%') {
            ++i;
            continue;
        }
        if (i > runStart) sink.literal(format + runStart, i - runStart);
        ++i;
        int flags = 0;
        for (;; ++i) {
            char16_t c = at(i);
            if (c == u'0')
                flags |= kFlagZero;
            else if (c == u'-')
                flags |= kFlagLeft;
            else if (c == u'+')
                flags |= kFlagPlus;
            else if (c == u' ')
                flags |= kFlagSpace;
            else
                break;
        }
        int64_t width = -1;
        if (at(i) >= u'1' && at(i) <= u'9') width = parseCount(format, length, &i, 10);
        int64_t precision = -1;
        if (at(i) == u'.') {
            ++i;
            precision = parseCount(format, length, &i, 10);  // no digit: precision 0
        }
        LengthModifier lengthModifier = LengthModifier::none;
        if (at(i) == u'h') {
            lengthModifier = at(i + 1) == u'h' ? LengthModifier::hh : LengthModifier::h;
            i += lengthModifier == LengthModifier::hh ? 2 : 1;
        } else if (at(i) == u'l') {
            lengthModifier = at(i + 1) == u'l' ? LengthModifier::ll : LengthModifier::l;
            i += lengthModifier == LengthModifier::ll ? 2 : 1;
        }
        char16_t conversion = at(i);
        if (conversion == 0) {  // the format ends inside a specification: drop it
            runStart = i;
            break;
        }
        ++i;
        runStart = i;
        switch (conversion) {
            case u'd':
            case u'i':
                readSigned(sink, arguments, lengthModifier, width, flags);
                break;
            case u'u':
                nformatWriteInteger(sink, readUnsigned(arguments, lengthModifier), 10, false, width, flags);
                break;
            case u'o':
                nformatWriteInteger(sink, readUnsigned(arguments, lengthModifier), 8, false, width, flags);
                break;
            case u'x':
                nformatWriteInteger(sink, readUnsigned(arguments, lengthModifier), 16, false, width,
                                    flags | kFlagLowerHex);
                break;
            case u'X':
                nformatWriteInteger(sink, readUnsigned(arguments, lengthModifier), 16, false, width, flags);
                break;
            case u'b':
                nformatWriteInteger(sink, readUnsigned(arguments, lengthModifier), 2, false, width, flags);
                break;
            case u'p': {
                const void* pointer = va_arg(*arguments, const void*);
                nformatWriteInteger(sink, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)), 16,
                                    false, width, flags | kFlagLowerHex);
                break;
            }
            case u'f':
                nformatWriteDouble(sink, va_arg(*arguments, double), width, precision, flags);
                break;
            case u's':
                if (lengthModifier == LengthModifier::l)
                    nformatWriteWideString(sink, va_arg(*arguments, const char16_t*), width, flags);
                else
                    nformatWriteUTF8String(sink, va_arg(*arguments, const char*), width, flags);
                break;
            case u'S':
                nformatWriteWideString(sink, va_arg(*arguments, const char16_t*), width, flags);
                break;
            case u'c':
                // The byte is a character of Latin-1: 0xE9 is U+00E9.
                sink.unit(static_cast<char16_t>(va_arg(*arguments, int) & 0xFF));
                break;
            case u'C':
                sink.unit(static_cast<char16_t>(va_arg(*arguments, int) & 0xFFFF));
                break;
            case u'N':
            case u'O':
            case u'n': {
                NObject* object = static_cast<NObject*>(va_arg(*arguments, void*));
                if (!object) {
                    sink.null();
                } else {
                    sink.beforeDescription();
                    NRef<NString> description = object->description();
                    if (description) sink.string(description.get());
                }
                break;
            }
            case u'@':
                (void)va_arg(*arguments, void*);
                break;
            case u'%':
                sink.unit(u'%');
                break;
            default:
                continue;  // unknown: nothing printed, no argument taken, not counted
        }
        ++conversions;
    }
    if (i > runStart) sink.literal(format + runStart, i - runStart);
    return conversions;
}

template <class Char, class Sink>
int runFormat(Sink& sink, const Char* format, uint64_t length, va_list arguments) {
    if (!format) return 0;
    va_list copy;
    va_copy(copy, arguments);
    int conversions = formatEngine(sink, format, length, &copy);
    va_end(copy);
    return conversions;
}

}  // namespace

namespace {

template <class Char>
int formatIntoString(NMutableString* sink, const Char* format, uint64_t length, va_list arguments) {
    if (!sink) return 0;
    StringSink s(sink);
    int conversions = runFormat(s, format, length, arguments);
    s.flush();
    return conversions;
}

template <class Char>
NMutableStringPosix* formatNewString(bool mutableFlag, const Char* format, uint64_t length,
                                     va_list arguments) {
    StringSink s(nullptr);
    if (format) (void)runFormat(s, format, length, arguments);  // creators do not report the count
    if (!s.s) {
        // The capacity is the one appending the text to a new empty string would have given: 16
        // units at least, else the power of two above the length. An immutable string holds its
        // text in the object's own block (one allocation); a mutable one may grow, so apart.
        const uint64_t capacity = std::max<uint64_t>(16, nroundCapacity(s.used + 1));
        if (!mutableFlag) return NMutableStringPosix::immutableWithUnits(s.buffer, s.used, capacity);
        if (s.used < 16) {
            NMutableStringPosix* small = new NMutableStringPosix(true);
            small->appendCharacters(s.buffer, s.used);
            return small;
        }
        return new NMutableStringPosix(true, s.buffer, s.used);
    }
    s.flush();
    return static_cast<NMutableStringPosix*>(s.s);  // the caller makes it immutable where asked
}

}  // namespace

int nformatToString(NMutableString* sink, const char* format, uint64_t byteCount, va_list arguments) {
    return formatIntoString(sink, format, byteCount, arguments);
}

int nformatWideToString(NMutableString* sink, const char16_t* format, uint64_t unitCount, va_list arguments) {
    return formatIntoString(sink, format, unitCount, arguments);
}

NMutableStringPosix* nformatToNewString(bool mutableFlag, const char* format, uint64_t byteCount,
                                        va_list arguments) {
    return formatNewString(mutableFlag, format, byteCount, arguments);
}

NMutableStringPosix* nformatWideToNewString(bool mutableFlag, const char16_t* format, uint64_t unitCount,
                                            va_list arguments) {
    return formatNewString(mutableFlag, format, unitCount, arguments);
}

int nformatToTextOutput(MTextOutput* sink, const char* format, uint64_t byteCount, va_list arguments) {
    if (!sink) return 0;
    OutputSink s{sink};
    return runFormat(s, format, byteCount, arguments);
}

int nformatWideToTextOutput(MTextOutput* sink, const char16_t* format, uint64_t unitCount,
                            va_list arguments) {
    if (!sink) return 0;
    OutputSink s{sink};
    return runFormat(s, format, unitCount, arguments);
}

// ---- the text outputs' formatted writes (shared implementations of MTextOutput) ----

NResult MTextOutput::writeCFormat(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int32_t result = writeCFormatV(format, arguments);
    va_end(arguments);
    return result;
}

NResult MTextOutput::writeFormat(NString* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int32_t result = writeFormatV(format, arguments);
    va_end(arguments);
    return result;
}

// Failures of single writes inside the formatter are not reported: a caller that must know writes
// with writeCharacters or writeUTF8Bytes.
NResult MTextOutput::writeCFormatV(const char* format, va_list arguments) {
    if (format) nformatToTextOutput(this, format, std::strlen(format), arguments);
    return NResultOK;
}

NResult MTextOutput::writeFormatV(NString* format, va_list arguments) {
    if (format) nformatWideToTextOutput(this, format->characters(), format->length(), arguments);
    return NResultOK;
}
