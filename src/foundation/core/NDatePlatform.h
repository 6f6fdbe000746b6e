// The private interface of the calendar conversions behind NDate, implemented for this OS by
// posix/NDatePosix.cpp: instants as seconds since the reference date
// (2001-01-01 00:00:00 UTC) to and from calendar fields, in UTC or in local time (the TZ rules of
// the C library).
#pragma once

#include <cstdint>

class NString;

class NDatePosix {
public:
    // The instant of the calendar fields (month 1 to 12), in local time unless `utc` is set, as
    // seconds since the reference date. Fields out of their range carry over into the next larger one
    // (month 13 is January of the next year, day 0 the last day of the month before).
    static double timeIntervalWithComponents(int32_t day, int32_t month, int32_t year, int32_t hour,
                                             int32_t minute, int32_t second, bool utc);
    // Fills each location that is not null with the field of the instant (seconds since the reference
    // date; month 1 to 12; weekday 0 for Sunday), in UTC when `utc` is set, else in local time.
    static void componentsOfTimeInterval(double seconds, bool utc, int32_t* day, int32_t* month,
                                         int32_t* year, int32_t* hour, int32_t* minute, int32_t* second,
                                         int32_t* weekday);
    // The same with the milliseconds of the instant (0 to 999, counted within its second).
    static void componentsOfTimeInterval(double seconds, bool utc, int32_t* day, int32_t* month,
                                         int32_t* year, int32_t* hour, int32_t* minute, int32_t* second,
                                         int32_t* weekday, int32_t* millisecond);
    // The instant of UTC calendar fields (month index 0 for January) as seconds since 1970; the zone
    // text is the one the caller accepted ("GMT").
    static double timeIntervalWithGMTComponents(int32_t day, int32_t monthIndex, int32_t year, int32_t hour,
                                                int32_t minute, int32_t second, NString* zone);
};
