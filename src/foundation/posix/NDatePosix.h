// Calendar fields of an instant, in local time (by the system's time-zone rules) or in UTC.
#pragma once

class NDatePosix {
public:
    // The instant of a calendar date as seconds since 2001-01-01 00:00:00 UTC. The components are
    // local time unless `utc` is set. Month 1 to 12.
    static double timeIntervalWithComponents(int day, int month, int year, int hour, int minute, int second,
                                             bool utc);
    // Fills each location that is not null with the calendar field of the instant (seconds since
    // 2001-01-01 UTC): month 1 to 12, weekday 0 = Sunday.
    static void componentsOfTimeInterval(double interval, bool utc, int* day, int* month, int* year,
                                         int* hour, int* minute, int* second, int* weekday);
};
