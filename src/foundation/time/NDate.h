// Dates: an immutable point in time, one double of seconds since 1970-01-01 00:00:00 UTC.
//
// Three epochs meet here: 1970-01-01 (Unix time, what an NDate stores), 2001-01-01 (the reference
// date of the property lists, the calendar functions and the system's time stamps, 978307200 seconds
// later) and 1904-01-01 (2082844800 seconds earlier). Dates read the wall clock; intervals and
// time-outs are measured with the monotonic clock (NClock) instead.
#pragma once

#include <cstdint>

#include "foundation/core/NClock.h"
#include "foundation/core/NObject.h"

class NString;

constexpr double kNTimeIntervalBetween1970AndReferenceDate = kNTimeIntervalSince1970To2001;
constexpr double kNTimeIntervalBetween1904And1970 = 2082844800.0;
constexpr double kNDistantFutureInterval = 1e21;

class NDate : public NObject {
    N_OBJECT(NDate)
public:
    // The plain constructor holds -1.0; the other stores the given seconds since 1970.
    NDate() : time_(-1.0) {}
    explicit NDate(double secondsSince1970) : time_(secondsSince1970) {}

    // ---- creation: each hands back a retained date ----
    static NRef<NDate> date();  // now
    static NRef<NDate> dateWithTimeIntervalSince1970(double seconds);
    static NRef<NDate> dateWithTimeIntervalSinceReferenceDate(double seconds);
    static NRef<NDate> dateWithTimeIntervalSince1904(double seconds);
    static NRef<NDate> dateWithTimeIntervalSinceNow(double seconds);
    static NRef<NDate> distantFuture();  // now + 1e21 seconds
    // Calendar fields (month 1 to 12) in local time, or in UTC with the flag.
    static NRef<NDate> dateWithComponents(int32_t day, int32_t month, int32_t year, int32_t hour,
                                          int32_t minute, int32_t second, bool utc);

    // ---- the clock ----
    // The current time in seconds since the reference date (wall clock).
    static double timeIntervalSinceReferenceDate();
    // The current time in whole microseconds since the reference date.
    static int64_t currentMicrosecondsSinceReferenceDate();
    // seconds x 1000000, truncated toward zero.
    static int64_t microsecondsFromSeconds(double seconds);
    static double timeIntervalBetween1970AndReferenceDate() {
        return kNTimeIntervalBetween1970AndReferenceDate;
    }

    // ---- object operations ----
    void* cast(const char* token) override;
    // False for null or a non-date; otherwise the times compare equal as doubles.
    bool isEqual(MObject* other) override;
    // The 64 bits of the stored double.
    uint64_t hash() override;
    // "NDate: Thu 1 Jan 1970 01:00:00" in local time.
    NRef<NString> description() override;

    // ---- reading ----
    virtual NRef<NDate> dateByAddingTimeInterval(double seconds);
    virtual bool isEqualToDate(NDate* other);
    virtual double timeIntervalSince1970() { return time_; }
    virtual double secondsSinceReferenceDate() { return time_ - kNTimeIntervalBetween1970AndReferenceDate; }
    virtual double timeIntervalSince1904() { return time_ + kNTimeIntervalBetween1904And1970; }
    virtual double timeIntervalSinceNow();
    virtual double timeIntervalSinceDate(NDate* other) { return time_ - other->time_; }
    // Fills each location that is not null with the calendar field (month 1 to 12, weekday 0 for
    // Sunday), in UTC with the flag, else in local time.
    virtual void getComponents(bool utc, int32_t* day, int32_t* month, int32_t* year, int32_t* hour,
                               int32_t* minute, int32_t* second, int32_t* weekday);
    // -1 when this date is earlier, 1 when later, 0 otherwise (equal, or a NaN on either side).
    int compare(NDate* other);
    // "Thu, 1 Jan 1970 00:00:00 GMT": the form of HTTP date headers, in UTC. Null for an instant
    // that is not finite or lies outside the years 0 to 9999 (distantFuture() among them).
    NRef<NString> rfc1123String();

    // ---- text forms (NDateParsing.cpp) ----
    // "Sun, 06 Nov 1994 08:49:37 GMT" (the weekday is not checked): 0 with the seconds since 1970
    // written when a place is given, or NResultFail.
    static int32_t parseRFC1123(NString* text, double* secondsSince1970);
    static NRef<NDate> dateWithRFC1123String(NString* text);
    // "2014-05-01T10:00:00.250Z", "2014-05-01 12:00:00+02:00" or "...-05:00": 0 with the seconds since
    // the reference date written when a place is given, or NResultFail.
    static int32_t parseISO8601(NString* text, double* secondsSinceReferenceDate);
    static NRef<NDate> dateWithISO8601String(NString* text);
    // "2014-05-01T10:00:00Z" in UTC; with ".250" milliseconds when the time has a fraction. Null like
    // rfc1123String.
    NRef<NString> iso8601String();

    // Weekday names (index 0 is Sunday) and month names (index 0 is January).
    static const char* const kWeekdayNames[7];
    static const char* const kMonthNames[12];

protected:
    ~NDate() override = default;

private:
    // Whether the whole seconds since 1970 fall in the years 0 to 9999, the instants the text forms
    // can write: the calendar conversions read anything much further out as 1970.
    static bool isInWritableYears(double wholeSecondsSince1970);

    double time_;
};

// The interface of the locale-aware date formatter; the platform's implementation registers with the
// class factory under "NDateFormatter".
class NDateFormatter : public NObject {
    N_OBJECT(NDateFormatter)
public:
    void* cast(const char* token) override;

    // The preferred implementation from the class factory; null when none is registered.
    static NRef<NDateFormatter> create();
    // The same, with the pattern set.
    static NRef<NDateFormatter> createWithFormat(NString* pattern);

    virtual void setDateFormat(NString* pattern) = 0;
    virtual NRef<NObject> unavailableOperation() { return nullptr; }
    virtual NRef<NString> stringFromDate(NDate* date) = 0;

protected:
    NDateFormatter() = default;
    ~NDateFormatter() override = default;
};
