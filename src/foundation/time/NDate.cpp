#include "foundation/time/NDate.h"

#include <cmath>
#include <cstring>

#include "foundation/core/NClock.h"
#include "foundation/core/NDatePlatform.h"
#include "foundation/text/NString.h"

const char* const NDate::kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const NDate::kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {
const char* weekdayName(int32_t i) {
    return i >= 0 && i < 7 ? NDate::kWeekdayNames[i] : "?";
}
const char* monthName(int32_t month) {
    return month >= 1 && month <= 12 ? NDate::kMonthNames[month - 1] : "?";
}
}  // namespace

// ---- creation ----

NRef<NDate> NDate::date() {
    return NRef<NDate>::adoptNew(new NDate(NClock::unixTime()));
}

NRef<NDate> NDate::dateWithTimeIntervalSince1970(double seconds) {
    return NRef<NDate>::adoptNew(new NDate(seconds));
}

NRef<NDate> NDate::dateWithTimeIntervalSinceReferenceDate(double seconds) {
    return NRef<NDate>::adoptNew(new NDate(seconds + kNTimeIntervalBetween1970AndReferenceDate));
}

NRef<NDate> NDate::dateWithTimeIntervalSince1904(double seconds) {
    return NRef<NDate>::adoptNew(new NDate(seconds - kNTimeIntervalBetween1904And1970));
}

NRef<NDate> NDate::dateWithTimeIntervalSinceNow(double seconds) {
    return NRef<NDate>::adoptNew(new NDate(NClock::unixTime() + seconds));
}

NRef<NDate> NDate::distantFuture() {
    return NRef<NDate>::adoptNew(new NDate(NClock::unixTime() + kNDistantFutureInterval));
}

NRef<NDate> NDate::dateWithComponents(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute,
                                      int32_t second, bool utc) {
    double sinceReference =
        NDatePosix::timeIntervalWithComponents(day, month, year, hour, minute, second, utc);
    return NRef<NDate>::adoptNew(new NDate(sinceReference + kNTimeIntervalBetween1970AndReferenceDate));
}

// ---- the clock ----

double NDate::timeIntervalSinceReferenceDate() {
    return NClock::unixTime() - kNTimeIntervalBetween1970AndReferenceDate;
}

int64_t NDate::currentMicrosecondsSinceReferenceDate() {
    return NClock::unixTimeMicroseconds() - int64_t(kNTimeIntervalSince1970To2001) * 1000000;
}

int64_t NDate::microsecondsFromSeconds(double seconds) {
    return static_cast<int64_t>(seconds * 1000000.0);
}

// ---- object operations ----

void* NDate::cast(const char* token) {
    N_CAST_AS(NDate)
    return NObject::cast(token);
}

bool NDate::isEqual(MObject* other) {
    NDate* date = ncast<NDate>(other);
    return date && date->time_ == time_;
}

uint64_t NDate::hash() {
    uint64_t bits;
    std::memcpy(&bits, &time_, sizeof(bits));
    return bits;
}

NRef<NString> NDate::description() {
    int32_t day, month, year, hour, minute, second, weekday;
    getComponents(false, &day, &month, &year, &hour, &minute, &second, &weekday);
    return NString::stringWithCFormat("NDate: %s %d %s %04d %02d:%02d:%02d", weekdayName(weekday), day,
                                      monthName(month), year, hour, minute, second);
}

// ---- reading ----

NRef<NDate> NDate::dateByAddingTimeInterval(double seconds) {
    return NRef<NDate>::adoptNew(new NDate(time_ + seconds));
}

bool NDate::isEqualToDate(NDate* other) {
    return other && other->time_ == time_;
}

double NDate::timeIntervalSinceNow() {
    return time_ - NClock::unixTime();
}

void NDate::getComponents(bool utc, int32_t* day, int32_t* month, int32_t* year, int32_t* hour,
                          int32_t* minute, int32_t* second, int32_t* weekday) {
    NDatePosix::componentsOfTimeInterval(time_ - kNTimeIntervalBetween1970AndReferenceDate, utc, day, month,
                                         year, hour, minute, second, weekday);
}

int NDate::compare(NDate* other) {
    if (time_ < other->time_) return -1;
    if (time_ > other->time_) return 1;
    return 0;
}

bool NDate::isInWritableYears(double wholeSecondsSince1970) {
    // 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z; false for a NaN as well.
    return wholeSecondsSince1970 >= -62167219200.0 && wholeSecondsSince1970 <= 253402300799.0;
}

NRef<NString> NDate::rfc1123String() {
    if (!isInWritableYears(std::floor(time_))) return nullptr;
    int32_t day, month, year, hour, minute, second, weekday;
    getComponents(true, &day, &month, &year, &hour, &minute, &second, &weekday);
    return NString::stringWithCFormat("%s, %d %s %d %02d:%02d:%02d GMT", weekdayName(weekday), day,
                                      monthName(month), year, hour, minute, second);
}
