#include "foundation/posix/NDatePosix.h"

#include <time.h>

#include <cmath>

#include "foundation/NClock.h"

double NDatePosix::timeIntervalWithComponents(int day, int month, int year, int hour, int minute, int second,
                                              bool utc) {
    struct tm fields {};
    fields.tm_mday = day;
    fields.tm_mon = month - 1;
    fields.tm_year = year - 1900;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;  // let the zone rules decide
    time_t t = utc ? timegm(&fields) : mktime(&fields);
    return static_cast<double>(t) - kNTimeIntervalSince1970To2001;
}

void NDatePosix::componentsOfTimeInterval(double interval, bool utc, int* day, int* month, int* year,
                                          int* hour, int* minute, int* second, int* weekday) {
    double seconds = std::floor(interval + kNTimeIntervalSince1970To2001);
    time_t t = static_cast<time_t>(seconds);
    struct tm fields {};
    if (utc)
        gmtime_r(&t, &fields);
    else
        localtime_r(&t, &fields);
    if (day) *day = fields.tm_mday;
    if (month) *month = fields.tm_mon + 1;
    if (year) *year = fields.tm_year + 1900;
    if (hour) *hour = fields.tm_hour;
    if (minute) *minute = fields.tm_min;
    if (second) *second = fields.tm_sec;
    if (weekday) *weekday = fields.tm_wday;
}
