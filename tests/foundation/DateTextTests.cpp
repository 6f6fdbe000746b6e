#include <gtest/gtest.h>

#include <cmath>

#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"
#include "support/DebugCapture.h"
#include "support/TestText.h"
#include "support/TimeZone.h"

namespace {

constexpr double kNov1994 = 784111777;    // Sun, 06 Nov 1994 08:49:37 GMT
constexpr double kMay2014 = 1398938400;   // 2014-05-01T10:00:00Z
constexpr double kReference = 978307200;  // 2001-01-01 in Unix time

TEST(DateRFC1123, ReadsTheRealInstant) {
    TimeZone zone("EST5EDT");  // the zone of the machine plays no part
    double seconds = 0;
    ASSERT_EQ(NDate::parseRFC1123(S("Sun, 06 Nov 1994 08:49:37 GMT").get(), &seconds), 0);
    EXPECT_EQ(seconds, kNov1994);
    NRef<NDate> date = NDate::dateWithRFC1123String(S("Thu, 1 Jan 1970 00:00:00 GMT").get());
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->timeIntervalSince1970(), 0);
    EXPECT_EQ(NDate::parseRFC1123(S("Sat, 29 Feb 2020 23:59:59 GMT").get(), &seconds), 0);
    EXPECT_EQ(seconds, 1583020799);
    EXPECT_EQ(NDate::parseRFC1123(S("Tue, 29 Feb 2000 12:00:00 GMT").get(), &seconds), 0);
    EXPECT_EQ(seconds, 951825600);
    EXPECT_EQ(NDate::parseRFC1123(S("Fri, 31 Dec 1999 23:59:59 GMT").get(), &seconds), 0);
    EXPECT_EQ(seconds, 946684799);
    EXPECT_EQ(NDate::parseRFC1123(S("Xyz,   06 Nov 1994 08:49:37 GMT  ").get(), nullptr),
              0);  // weekday unchecked
}

TEST(DateRFC1123, RejectsOtherForms) {
    const char* rejected[] = {
        "Sun, 06 nov 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:37 +0000",
        "Sun, 32 Nov 1994 08:49:37 GMT",
        "Sun, 06  Nov 1994 08:49:37 GMT",
        "Sun 06 Nov 1994 08:49:37 GMT",
        "Sunday, 06-Nov-94 08:49:37 GMT",
        "Sun, 06 Nov 1994 24:00:00 GMT",
        "Sun, 06 Nov 1994 08:60:00 GMT",
        "Sun, 06 Nov 1994 08:49 GMT",
        "Sun, 00 Nov 1994 08:49:37 GMT",
        "Sun, 06 Nov 2200 08:49:37 GMT",
        "Sun, 06 Nov abcd 08:49:37 GMT",
        "Sun, xx Nov 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 aa:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:37 UTC",
        "Sun, 06 Nov 1994, 08:49:37 GMT",
        // Days the month does not have, which would otherwise read as a day of the next month.
        "Mon, 29 Feb 2021 00:00:00 GMT",
        "Thu, 31 Apr 2020 12:00:00 GMT",
        "Thu, 29 Feb 1900 12:00:00 GMT",
        "",
        "Sun,",
    };
    for (const char* text : rejected) {
        double seconds = 42;
        EXPECT_EQ(NDate::parseRFC1123(S(text).get(), &seconds), -1) << text;
        EXPECT_EQ(seconds, 42) << text;
        EXPECT_EQ(NDate::dateWithRFC1123String(S(text).get()), nullptr) << text;
    }
    EXPECT_EQ(NDate::dateWithRFC1123String(nullptr), nullptr);
}

TEST(DateRFC1123, WritesAndReadsBack) {
    TimeZone zone("EST5EDT");
    EXPECT_EQ(utf8(NDate::dateWithTimeIntervalSince1970(0)->rfc1123String().get()),
              "Thu, 1 Jan 1970 00:00:00 GMT");
    NRef<NString> text = NDate::dateWithTimeIntervalSince1970(kNov1994)->rfc1123String();
    EXPECT_EQ(utf8(text.get()), "Sun, 6 Nov 1994 08:49:37 GMT");
    NRef<NDate> back = NDate::dateWithRFC1123String(text.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->timeIntervalSince1970(), kNov1994);
}

TEST(DateISO8601, Reads) {
    TimeZone zone("EST5EDT");
    struct Case {
        const char* text;
        double unixTime;
    } cases[] = {
        {"2014-05-01T10:00:00Z", kMay2014},
        {"2014-05-01 10:00:00Z", kMay2014},
        {"2014-05-01T10:00:00.250Z", kMay2014 + 0.25},
        {"2014-05-01T12:00:00+02:00", kMay2014},
        {"2014-05-01T05:00:00-05:00", kMay2014},  // west of UTC
        {"2014-05-01T15:30:00+05:30", kMay2014},
        {"2014-05-01T10:00:00+00:00", kMay2014},
        {"2001-01-01T00:00:00Z", kReference},
        {"2000-02-29T12:00:00Z", 951825600},  // a leap day
        {"2020-04-30T00:00:00Z", 1588204800},
    };
    for (const Case& c : cases) {
        double seconds = 0;
        ASSERT_EQ(NDate::parseISO8601(S(c.text).get(), &seconds), 0) << c.text;
        EXPECT_DOUBLE_EQ(seconds, c.unixTime - kReference) << c.text;
        NRef<NDate> date = NDate::dateWithISO8601String(S(c.text).get());
        ASSERT_NE(date, nullptr);
        EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), c.unixTime) << c.text;
    }
}

TEST(DateISO8601, Rejects) {
    const char* rejected[] = {
        "2014-05-01T10:00:00",         // no Z and no offset
        "2014-05-01T12:00:00+02",      // offset without minutes
        "2014-05-01T10:00:00Z+02:00",  // Z and an offset
        "2014-05-01T10:00:00+02:00-01:00",
        "2014-05-01",
        "2014-05T10:00:00Z",
        "2014-13-01T10:00:00Z",
        "2014-05-32T10:00:00Z",
        "2014-04-31T10:00:00Z",  // days the month does not have, not the next month's first
        "2021-02-29T10:00:00Z",
        "1900-02-29T10:00:00Z",
        "2000-02-30T10:00:00Z",
        "2014-05-01T24:00:00Z",
        "2014-05-01T10:60:00Z",
        "2014-05-01T10:00:60Z",
        "2014-05-01T10:00Z",
        "2014-05-01Txx:00:00Z",  // not a number: no silent midnight
        "2014-05-01T10:00:aaZ",
        "abcd-05-01T10:00:00Z",
        "2014-05-01T10:00:00.Z5",
        "2014-05-01 T10:00:00Z",
        "",
    };
    for (const char* text : rejected) {
        double seconds = 42;
        EXPECT_EQ(NDate::parseISO8601(S(text).get(), &seconds), -1) << text;
        EXPECT_EQ(seconds, 42) << text;
    }
    EXPECT_EQ(NDate::parseISO8601(nullptr, nullptr), -1);
    EXPECT_EQ(NDate::dateWithISO8601String(S("2014-05-01T10:00:00").get()), nullptr);
}

TEST(DateISO8601, WritesAndReadsBack) {
    TimeZone zone("EST5EDT");
    struct Case {
        double unixTime;
        const char* text;
    } cases[] = {
        {kMay2014, "2014-05-01T10:00:00Z"},
        {kMay2014 + 0.25, "2014-05-01T10:00:00.250Z"},
        {kMay2014 + 59.9996, "2014-05-01T10:01:00Z"},  // rounds to the millisecond, never to second 60
        {0, "1970-01-01T00:00:00Z"},
        {-0.5, "1969-12-31T23:59:59.500Z"},
    };
    for (const Case& c : cases) {
        NRef<NString> text = NDate::dateWithTimeIntervalSince1970(c.unixTime)->iso8601String();
        EXPECT_EQ(utf8(text.get()), c.text);
        NRef<NDate> back = NDate::dateWithISO8601String(text.get());
        ASSERT_NE(back, nullptr) << c.text;
        EXPECT_NEAR(back->timeIntervalSince1970(), c.unixTime, 0.0005);
    }
}

TEST(DateText, InstantsOutsideTheYears0To9999WriteNothing) {
    TimeZone zone("EST5EDT");
    // These used to be written as 1970 (a date meant never to expire read as long expired) or, for a
    // NaN, with a garbage fraction.
    NRef<NDate> refused[] = {
        NDate::distantFuture(),
        NDate::dateWithTimeIntervalSince1970(std::nan("")),
        NDate::dateWithTimeIntervalSince1970(HUGE_VAL),
        NDate::dateWithTimeIntervalSince1970(-HUGE_VAL),
        NDate::dateWithTimeIntervalSince1970(253402300800.0),  // 10000-01-01
        NDate::dateWithTimeIntervalSince1970(-62167219201.0),  // the last second before the year 0
        NDate::dateWithTimeIntervalSince1970(-1e300),
    };
    for (const NRef<NDate>& date : refused) {
        EXPECT_EQ(date->iso8601String(), nullptr) << date->timeIntervalSince1970();
        EXPECT_EQ(date->rfc1123String(), nullptr) << date->timeIntervalSince1970();
    }
    NRef<NDate> last = NDate::dateWithTimeIntervalSince1970(253402300799.0);
    EXPECT_EQ(utf8(last->iso8601String().get()), "9999-12-31T23:59:59Z");
    EXPECT_EQ(utf8(last->rfc1123String().get()), "Fri, 31 Dec 9999 23:59:59 GMT");
    NRef<NDate> first = NDate::dateWithTimeIntervalSince1970(-62167219200.0);
    EXPECT_EQ(utf8(first->iso8601String().get()), "0000-01-01T00:00:00Z");
    // A fraction that rounds into the year 10000 is refused too.
    EXPECT_EQ(NDate::dateWithTimeIntervalSince1970(253402300799.9996)->iso8601String(), nullptr);
}

}  // namespace
