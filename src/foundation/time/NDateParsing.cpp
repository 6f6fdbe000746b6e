// The two text forms of dates: RFC 1123 (HTTP date headers) and ISO 8601.
//
// Every numeric field must be written in decimal digits; a field that is not a number rejects the
// text instead of reading as 0, and a day the month lacks (30 February) instead of reading as a day
// of the next month.
#include <cmath>
#include <cstring>

#include "foundation/containers/NArray.h"
#include "foundation/core/NDatePlatform.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"

namespace {

// The pieces of the text between separators (a literal, interned by its address).
NRef<NMutableArray> split(NString* text, const char* separatorLiteral) {
    return text->componentsSeparatedByString(NString::constantStringNoRetain(separatorLiteral));
}

NString* pieceAt(NArray* pieces, uint64_t i) {
    return ncast<NString>(pieces->objectAtIndexNoRetain(i));
}

// One to nine decimal digits, nothing else, with the value in [low, high].
bool decimalField(NString* piece, int32_t low, int32_t high, int32_t* value) {
    uint64_t n = piece->length();
    if (n == 0 || n > 9) return false;
    int32_t v = 0;
    for (uint64_t i = 0; i < n; ++i) {
        char16_t u = piece->characterAtIndex(i);
        if (u < u'0' || u > u'9') return false;
        v = v * 10 + (u - u'0');
    }
    if (v < low || v > high) return false;
    *value = v;
    return true;
}

// The days of the month (1 to 12) in the Gregorian calendar. The calendar functions would carry a
// day past the end into the next month, so "31 Apr" must be refused before they see it.
int32_t daysInMonth(int32_t year, int32_t month) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Digits, optionally followed by "." and more digits; at least 0 and below 60.
bool secondsField(NString* piece, double* value) {
    uint64_t n = piece->length();
    uint64_t i = 0, digits = 0;
    while (i < n && piece->characterAtIndex(i) >= u'0' && piece->characterAtIndex(i) <= u'9') ++i, ++digits;
    if (digits == 0) return false;
    if (i < n && piece->characterAtIndex(i) == u'.') {
        ++i;
        while (i < n && piece->characterAtIndex(i) >= u'0' && piece->characterAtIndex(i) <= u'9') ++i;
    }
    if (i != n) return false;
    double seconds = 0;
    if (piece->getDoubleValue(&seconds) != NResultOK) return false;
    if (!(seconds >= 0 && seconds < 60)) return false;
    *value = seconds;
    return true;
}

// "HH:MM:SS" with whole seconds.
bool clockFields(NString* piece, int32_t* hour, int32_t* minute, int32_t* second) {
    NRef<NMutableArray> parts = split(piece, ":");
    if (parts->count() != 3) return false;
    return decimalField(pieceAt(parts.get(), 0), 0, 23, hour) &&
           decimalField(pieceAt(parts.get(), 1), 0, 59, minute) &&
           decimalField(pieceAt(parts.get(), 2), 0, 59, second);
}

}  // namespace

int32_t NDate::parseRFC1123(NString* text, double* secondsSince1970) {
    if (!text) return NResultFail;
    NRef<NMutableArray> halves = split(text, ",");
    if (halves->count() != 2) return NResultFail;
    NRef<NMutableString> rest = pieceAt(halves.get(), 1)->stringByTrimmingWhitespace();
    NRef<NMutableArray> fields = split(rest.get(), " ");
    if (fields->count() != 5) return NResultFail;
    int32_t day, year, hour, minute, second;
    if (!decimalField(pieceAt(fields.get(), 0), 1, 31, &day)) return NResultFail;
    int32_t monthIndex = -1;
    for (int32_t m = 0; m < 12; ++m)
        if (pieceAt(fields.get(), 1)->compareCString(kMonthNames[m], NStringEncodingUTF8) == 0)
            monthIndex = m;
    if (monthIndex < 0) return NResultFail;
    if (!decimalField(pieceAt(fields.get(), 2), 0, 2199, &year)) return NResultFail;
    if (day > daysInMonth(year, monthIndex + 1)) return NResultFail;
    if (!clockFields(pieceAt(fields.get(), 3), &hour, &minute, &second)) return NResultFail;
    NString* zone = pieceAt(fields.get(), 4);
    if (zone->compareCString("GMT", NStringEncodingUTF8) != 0) return NResultFail;
    double seconds =
        NDatePosix::timeIntervalWithGMTComponents(day, monthIndex, year, hour, minute, second, zone);
    if (secondsSince1970) *secondsSince1970 = seconds;
    return NResultOK;
}

NRef<NDate> NDate::dateWithRFC1123String(NString* text) {
    double seconds = 0;
    if (parseRFC1123(text, &seconds) != NResultOK) return nullptr;
    return dateWithTimeIntervalSince1970(seconds);
}

int32_t NDate::parseISO8601(NString* text, double* secondsSinceReferenceDate) {
    if (!text) return NResultFail;
    bool hasT = text->rangeOfString(NSTR("T")).location != NNotFound;
    NRef<NMutableArray> halves = split(text, hasT ? "T" : " ");
    if (halves->count() != 2) return NResultFail;

    NRef<NMutableArray> dateParts = split(pieceAt(halves.get(), 0), "-");
    if (dateParts->count() != 3) return NResultFail;
    int32_t year, month, day;
    if (!decimalField(pieceAt(dateParts.get(), 0), 0, 2199, &year) ||
        !decimalField(pieceAt(dateParts.get(), 1), 1, 12, &month) ||
        !decimalField(pieceAt(dateParts.get(), 2), 1, 31, &day) || day > daysInMonth(year, month))
        return NResultFail;

    // The zone offset follows one "+" (east of UTC) or one "-" (west of it).
    NString* time = pieceAt(halves.get(), 1);
    uint64_t signAt = NNotFound;
    for (uint64_t i = 0; i < time->length(); ++i) {
        char16_t u = time->characterAtIndex(i);
        if (u != u'+' && u != u'-') continue;
        if (signAt != NNotFound) return NResultFail;
        signAt = i;
    }
    double offset = 0;
    NRef<NString> clock;
    if (signAt != NNotFound) {
        NRef<NMutableArray> offsetParts = split(time->substringFromIndex(signAt + 1).get(), ":");
        int32_t offsetHours, offsetMinutes;
        if (offsetParts->count() != 2 || !decimalField(pieceAt(offsetParts.get(), 0), 0, 23, &offsetHours) ||
            !decimalField(pieceAt(offsetParts.get(), 1), 0, 59, &offsetMinutes))
            return NResultFail;
        offset = offsetHours * 3600.0 + offsetMinutes * 60.0;
        if (time->characterAtIndex(signAt) == u'-') offset = -offset;
        clock = time->substringToIndex(signAt);
    } else {
        clock = time->copyString();
    }

    NRef<NMutableArray> clockParts = split(clock.get(), ":");
    if (clockParts->count() != 3) return NResultFail;
    int32_t hour, minute;
    if (!decimalField(pieceAt(clockParts.get(), 0), 0, 23, &hour) ||
        !decimalField(pieceAt(clockParts.get(), 1), 0, 59, &minute))
        return NResultFail;
    NRef<NString> secondsText(pieceAt(clockParts.get(), 2));
    if (signAt == NNotFound) {
        if (!secondsText->hasSuffix(NSTR("Z"))) return NResultFail;
        secondsText = secondsText->substringToIndex(secondsText->length() - 1);
    }
    double seconds;
    if (!secondsField(secondsText.get(), &seconds)) return NResultFail;
    double whole = std::floor(seconds);
    double instant = NDatePosix::timeIntervalWithComponents(day, month, year, hour, minute,
                                                            static_cast<int32_t>(whole), true) +
                     (seconds - whole) - offset;
    if (secondsSinceReferenceDate) *secondsSinceReferenceDate = instant;
    return NResultOK;
}

NRef<NDate> NDate::dateWithISO8601String(NString* text) {
    double seconds = 0;
    if (parseISO8601(text, &seconds) != NResultOK) return nullptr;
    return dateWithTimeIntervalSinceReferenceDate(seconds);
}

NRef<NString> NDate::iso8601String() {
    // Whole milliseconds, so that a fraction never rounds up to a 60th second.
    double totalMilliseconds = std::round(timeIntervalSince1970() * 1000.0);
    double wholeSeconds = std::floor(totalMilliseconds / 1000.0);
    if (!isInWritableYears(wholeSeconds)) return nullptr;
    int32_t milliseconds = static_cast<int32_t>(totalMilliseconds - wholeSeconds * 1000.0);
    int32_t day, month, year, hour, minute, second;
    NDatePosix::componentsOfTimeInterval(wholeSeconds - kNTimeIntervalBetween1970AndReferenceDate, true, &day,
                                         &month, &year, &hour, &minute, &second, nullptr);
    if (milliseconds == 0)
        return NString::stringWithCFormat("%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute,
                                          second);
    return NString::stringWithCFormat("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day, hour, minute,
                                      second, milliseconds);
}
