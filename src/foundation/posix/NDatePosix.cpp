#include "foundation/core/NDatePlatform.h"

#include <time.h>

#include <cmath>
#include <ctime>

#include "foundation/core/NClock.h"

namespace {

std::tm fieldsOf(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute, int32_t second) {
    std::tm fields{};
    fields.tm_mday = day;
    fields.tm_mon = month - 1;
    fields.tm_year = year - 1900;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;  // the zone's rules decide
    return fields;
}

}  // namespace

double NDatePosix::timeIntervalWithComponents(int32_t day, int32_t month, int32_t year, int32_t hour,
                                              int32_t minute, int32_t second, bool utc) {
    std::tm fields = fieldsOf(day, month, year, hour, minute, second);
    time_t t = utc ? timegm(&fields) : mktime(&fields);
    return static_cast<double>(t) - kNTimeIntervalSince1970To2001;
}

void NDatePosix::componentsOfTimeInterval(double seconds, bool utc, int32_t* day, int32_t* month,
                                          int32_t* year, int32_t* hour, int32_t* minute, int32_t* second,
                                          int32_t* weekday) {
    componentsOfTimeInterval(seconds, utc, day, month, year, hour, minute, second, weekday, nullptr);
}

void NDatePosix::componentsOfTimeInterval(double seconds, bool utc, int32_t* day, int32_t* month,
                                          int32_t* year, int32_t* hour, int32_t* minute, int32_t* second,
                                          int32_t* weekday, int32_t* millisecond) {
    double unixSeconds = std::floor(seconds + kNTimeIntervalSince1970To2001);
    // Outside about +-200 million years the C library's year no longer fits; such instants read as 1970.
    if (!(std::fabs(unixSeconds) < 6.0e15)) unixSeconds = 0;
    time_t t = static_cast<time_t>(unixSeconds);
    std::tm fields{};
    if (!(utc ? gmtime_r(&t, &fields) : localtime_r(&t, &fields))) fields = std::tm{};
    if (day) *day = fields.tm_mday;
    if (month) *month = fields.tm_mon + 1;
    if (year) *year = fields.tm_year + 1900;
    if (hour) *hour = fields.tm_hour;
    if (minute) *minute = fields.tm_min;
    if (second) *second = fields.tm_sec;
    if (weekday) *weekday = fields.tm_wday;
    if (millisecond) {
        // The seconds were rounded toward the past, so the fraction is in [0, 1).
        double fraction = seconds + kNTimeIntervalSince1970To2001 - unixSeconds;
        int32_t ms = std::isfinite(fraction) ? static_cast<int32_t>(fraction * 1000.0) : 0;
        *millisecond = ms < 0 ? 0 : (ms > 999 ? 999 : ms);
    }
}

double NDatePosix::timeIntervalWithGMTComponents(int32_t day, int32_t monthIndex, int32_t year, int32_t hour,
                                                 int32_t minute, int32_t second, NString* zone) {
    std::tm fields = fieldsOf(day, monthIndex + 1, year, hour, minute, second);
    return static_cast<double>(timegm(&fields));
}
