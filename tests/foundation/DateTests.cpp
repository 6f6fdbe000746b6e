#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/NClassFactory.h"
#include "foundation/core/NDatePlatform.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"
#include "support/TestText.h"
#include "support/TimeZone.h"

namespace {

// Runs a test in a fixed time zone (Central European rules, written out so no zone files are needed).
class InZone : public testing::Test {
protected:
    // Another zone for the rest of the test.
    static void setZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    TimeZone zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

TEST(Date, EpochsConvert) {
    NRef<NDate> reference = NDate::dateWithTimeIntervalSinceReferenceDate(0);
    EXPECT_EQ(reference->timeIntervalSince1970(), 978307200.0);
    EXPECT_EQ(reference->secondsSinceReferenceDate(), 0.0);
    EXPECT_EQ(reference->timeIntervalSince1904(), 978307200.0 + 2082844800.0);
    NRef<NDate> mac = NDate::dateWithTimeIntervalSince1904(2082844800.0);
    EXPECT_EQ(mac->timeIntervalSince1970(), 0.0);
    EXPECT_EQ(NDate::timeIntervalBetween1970AndReferenceDate(), 978307200.0);
    NRef<NDate> plain = NRef<NDate>::adoptNew(new NDate);
    EXPECT_EQ(plain->timeIntervalSince1970(), -1.0);
}

TEST(Date, TheClockAgreesWithItself) {
    double before = NDate::timeIntervalSinceReferenceDate();
    NRef<NDate> now = NDate::date();
    int64_t micros = NDate::currentMicrosecondsSinceReferenceDate();
    double after = NDate::timeIntervalSinceReferenceDate();
    EXPECT_LE(before, now->secondsSinceReferenceDate());
    EXPECT_LE(now->secondsSinceReferenceDate(), after);
    // Each reading lies between the ones around it, however long the machine took between them; the
    // slack covers only the rounding of the seconds to whole microseconds and of the doubles.
    const double slack = 2e-6;
    EXPECT_GE(double(micros) / 1e6, before - slack);
    EXPECT_LE(double(micros) / 1e6, after + slack);
    double start = NDate::timeIntervalSinceReferenceDate();
    NRef<NDate> inAMinute = NDate::dateWithTimeIntervalSinceNow(60);
    double remaining = inAMinute->timeIntervalSinceNow();
    double end = NDate::timeIntervalSinceReferenceDate();
    EXPECT_LE(remaining, 60.0 + slack);
    EXPECT_GE(remaining, 60.0 - (end - start) - slack);
    EXPECT_GT(NDate::distantFuture()->timeIntervalSinceNow(), 9e20);
}

TEST(Date, MicrosecondsTruncateTowardZero) {
    EXPECT_EQ(NDate::microsecondsFromSeconds(1.5), 1500000);
    EXPECT_EQ(NDate::microsecondsFromSeconds(0.0000019), 1);
    EXPECT_EQ(NDate::microsecondsFromSeconds(-0.0000019), -1);
}

TEST(Date, Rfc1123OfTimeZero) {
    EXPECT_EQ(text(NDate::dateWithTimeIntervalSince1970(0)->rfc1123String().get()),
              "Thu, 1 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(text(NDate::dateWithTimeIntervalSince1970(784111777)->rfc1123String().get()),
              "Sun, 6 Nov 1994 08:49:37 GMT");
}

TEST(Date, EqualDatesHashAlikeAndCompare) {
    NRef<NDate> a = NDate::dateWithTimeIntervalSince1970(12.25);
    NRef<NDate> b = NDate::dateWithTimeIntervalSince1970(12.25);
    NRef<NDate> later = a->dateByAddingTimeInterval(1);
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_TRUE(a->isEqualToDate(b.get()));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(later.get()));
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_FALSE(a->isEqual(NSTR("12.25")));
    EXPECT_EQ(a->compare(later.get()), -1);
    EXPECT_EQ(later->compare(a.get()), 1);
    EXPECT_EQ(a->compare(b.get()), 0);
    EXPECT_EQ(later->timeIntervalSinceDate(a.get()), 1.0);
    NRef<NDate> nan = NDate::dateWithTimeIntervalSince1970(std::nan(""));
    EXPECT_EQ(nan->compare(a.get()), 0);
    EXPECT_FALSE(a->copy());
    EXPECT_TRUE(ncast<NDate>(a.get()));
}

TEST_F(InZone, ComponentsRoundTripInUTC) {
    struct Case {
        int day, month, year, hour, minute, second, weekday;
    } cases[] = {
        {1, 1, 1970, 0, 0, 0, 4},    {29, 2, 2000, 23, 59, 59, 2}, {31, 12, 1999, 12, 30, 1, 5},
        {6, 11, 1994, 8, 49, 37, 0}, {1, 1, 2001, 0, 0, 0, 1},     {31, 3, 2024, 2, 30, 0, 0},
        {15, 6, 2199, 6, 7, 8, 6},
    };
    for (const Case& c : cases) {
        NRef<NDate> date =
            NDate::dateWithComponents(c.day, c.month, c.year, c.hour, c.minute, c.second, true);
        int32_t d, mo, y, h, mi, s, w;
        date->getComponents(true, &d, &mo, &y, &h, &mi, &s, &w);
        EXPECT_EQ(d, c.day);
        EXPECT_EQ(mo, c.month);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(h, c.hour);
        EXPECT_EQ(mi, c.minute);
        EXPECT_EQ(s, c.second);
        EXPECT_EQ(w, c.weekday) << c.year << "-" << c.month << "-" << c.day;
    }
    EXPECT_EQ(NDate::dateWithComponents(1, 1, 2001, 0, 0, 0, true)->secondsSinceReferenceDate(), 0.0);
}

TEST_F(InZone, ComponentsRoundTripInLocalTime) {
    // Winter (UTC+1) and summer (UTC+2) time.
    NRef<NDate> winter = NDate::dateWithComponents(15, 1, 2020, 10, 0, 0, false);
    EXPECT_EQ(winter->timeIntervalSince1970(),
              NDate::dateWithComponents(15, 1, 2020, 9, 0, 0, true)->timeIntervalSince1970());
    NRef<NDate> summer = NDate::dateWithComponents(15, 7, 2020, 10, 0, 0, false);
    EXPECT_EQ(summer->timeIntervalSince1970(),
              NDate::dateWithComponents(15, 7, 2020, 8, 0, 0, true)->timeIntervalSince1970());
    for (NDate* date : {winter.get(), summer.get()}) {
        int32_t d, mo, y, h, mi, s;
        date->getComponents(false, &d, &mo, &y, &h, &mi, &s, nullptr);
        EXPECT_EQ(h, 10);
        EXPECT_EQ(d, 15);
        EXPECT_EQ(y, 2020);
        EXPECT_EQ(mi + s, 0);
        NRef<NDate> back = NDate::dateWithComponents(d, mo, y, h, mi, s, false);
        EXPECT_TRUE(back->isEqual(date));
    }
    // Only the locations asked for are filled.
    int32_t hour = -1;
    summer->getComponents(true, nullptr, nullptr, nullptr, &hour, nullptr, nullptr, nullptr);
    EXPECT_EQ(hour, 8);
}

TEST_F(InZone, DescriptionIsInLocalTime) {
    EXPECT_EQ(text(NDate::dateWithTimeIntervalSince1970(0)->description().get()),
              "NDate: Thu 1 Jan 1970 01:00:00");
    setZone("UTC0");
    EXPECT_EQ(text(NDate::dateWithTimeIntervalSince1970(0)->description().get()),
              "NDate: Thu 1 Jan 1970 00:00:00");
    EXPECT_EQ(text(NDate::dateWithComponents(5, 3, 812, 4, 5, 6, true)->description().get()),
              "NDate: Mon 5 Mar 0812 04:05:06");
}

TEST(Date, FieldsOutOfRangeCarryOver) {
    double january = NDatePosix::timeIntervalWithComponents(1, 13, 2019, 0, 0, 0, true);
    EXPECT_EQ(january, NDatePosix::timeIntervalWithComponents(1, 1, 2020, 0, 0, 0, true));
    EXPECT_EQ(NDatePosix::timeIntervalWithGMTComponents(6, 10, 1994, 8, 49, 37, NSTR("GMT")), 784111777.0);
}

TEST(Date, FormatterComesFromTheClassFactory) {
    // Start-up registers the Qt layer's formatter (qt/NDateFormatterQt.h) as the only implementation.
    EXPECT_EQ(NClassFactory::shared()->implementationCount(NDateFormatter::kClass), 1);
    NRef<NDateFormatter> first = NDateFormatter::create();
    NRef<NDateFormatter> second = NDateFormatter::createWithFormat(NSTR("yyyy"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first.get(), second.get());
}

}  // namespace
