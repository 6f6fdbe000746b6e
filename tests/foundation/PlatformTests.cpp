#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "foundation/NClock.h"
#include "foundation/posix/NDatePosix.h"
#include "foundation/posix/NStringPosix.h"
#include "support/DebugCapture.h"

namespace {

TEST(Clock, SystemTimeInThreeForms) {
    double now = NClock::unixTime();
    EXPECT_NEAR(now, static_cast<double>(std::time(nullptr)), 2.0);
    EXPECT_NEAR(static_cast<double>(NClock::unixTimeMicroseconds()) / 1e6, now, 1.0);
    // Fractions of a second are kept.
    double a = NClock::unixTime();
    while (NClock::unixTime() == a) {
    }
    EXPECT_LT(NClock::unixTime() - a, 0.5);

    int64_t first = NClock::monotonicMicroseconds();
    struct timespec pause = {0, 2000000};
    nanosleep(&pause, nullptr);
    int64_t second = NClock::monotonicMicroseconds();
    EXPECT_GE(second - first, 2000);
    EXPECT_LT(second - first, 5000000);
}

TEST(CalendarFields, UTCAndLocalTime) {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0, weekday = -1;
    NDatePosix::componentsOfTimeInterval(0.0, true, &day, &month, &year, &hour, &minute, &second, &weekday);
    EXPECT_EQ(day, 1);
    EXPECT_EQ(month, 1);
    EXPECT_EQ(year, 2001);
    EXPECT_EQ(hour, 0);
    EXPECT_EQ(weekday, 1);  // a Monday
    NDatePosix::componentsOfTimeInterval(-0.5, true, &day, &month, &year, &hour, &minute, &second, nullptr);
    EXPECT_EQ(year, 2000);
    EXPECT_EQ(second, 59);

    EXPECT_EQ(NDatePosix::timeIntervalWithComponents(1, 1, 2001, 0, 0, 0, true), 0.0);
    EXPECT_EQ(NDatePosix::timeIntervalWithComponents(29, 2, 2024, 13, 14, 15, true),
              1709212455.0 - kNTimeIntervalSince1970To2001);

    TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(NDatePosix::timeIntervalWithComponents(1, 1, 2001, 1, 0, 0, false), 0.0);
    EXPECT_EQ(NDatePosix::timeIntervalWithComponents(1, 7, 2021, 2, 0, 0, false),
              NDatePosix::timeIntervalWithComponents(1, 7, 2021, 0, 0, 0, true));  // summer time
    NDatePosix::componentsOfTimeInterval(0.0, false, nullptr, nullptr, nullptr, &hour, &minute, nullptr,
                                         nullptr);
    EXPECT_EQ(hour, 1);
    EXPECT_EQ(minute, 0);
}

TEST(LinguisticCompare, OrderAndCase) {
    auto compare = [](const std::u16string& a, const std::u16string& b, uint32_t options) {
        return NStringPosix::compareBuffers(a.data(), static_cast<int32_t>(a.size()), options, b.data(),
                                            static_cast<int32_t>(b.size()));
    };
    EXPECT_EQ(compare(u"same", u"same", 0), 0);
    EXPECT_EQ(compare(u"apple", u"banana", 0), -1);
    EXPECT_EQ(compare(u"banana", u"apple", 0), 1);
    EXPECT_EQ(compare(u"", u"a", 0), -1);
    EXPECT_NE(compare(u"ABC", u"abc", 0), 0);
    EXPECT_EQ(compare(u"ABC", u"abc", NStringPosix::kCompareIgnoreCase), 0);
    EXPECT_EQ(compare(u"\x00C9t\x00C9", u"\x00E9t\x00E9", NStringPosix::kCompareIgnoreCase), 0);
    // Only the counted units take part.
    EXPECT_EQ(NStringPosix::compareBuffers(u"abcX", 3, 0, u"abcY", 3), 0);
}

TEST(CaseMapping, UnitByUnitWithoutChangingTheLength) {
    std::u16string text =
        u"stra\x00DF"
        u"e \x00E9t\x00E9 \xD83D\xDE00 i";
    std::u16string upper = text;
    EXPECT_EQ(NStringPosix::uppercaseBuffer(&upper[0], static_cast<int32_t>(upper.size())), 0);
    EXPECT_EQ(upper,
              u"STRA\x00DF"
              u"E \x00C9T\x00C9 \xD83D\xDE00 I");  // ß has no one-unit capital here
    std::u16string lower = upper;
    EXPECT_EQ(NStringPosix::lowercaseBuffer(&lower[0], static_cast<int32_t>(lower.size())), 0);
    EXPECT_EQ(lower,
              u"stra\x00DF"
              u"e \x00E9t\x00E9 \xD83D\xDE00 i");
    EXPECT_EQ(NStringPosix::uppercaseBuffer(nullptr, 0), 0);
}

}  // namespace
