#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include <cerrno>
#include <cmath>
#include <thread>
#include <vector>

#include <QLocale>

#include "foundation/NCPUInfo.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NDatePlatform.h"
#include "foundation/core/NDebug.h"
#include "foundation/posix/NDLLPosix.h"
#include "foundation/posix/WinHelper.h"
#include "foundation/qt/NTextServicesQt.h"
#include "foundation/text/NString.h"
#include "support/DebugCapture.h"
#include "support/TimeZone.h"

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
        return nnew<NTextServicesQt>()->compareBuffers(a.data(), static_cast<int32_t>(a.size()), options,
                                                       b.data(), static_cast<int32_t>(b.size()));
    };
    EXPECT_EQ(compare(u"same", u"same", 0), 0);
    EXPECT_EQ(compare(u"apple", u"banana", 0), -1);
    EXPECT_EQ(compare(u"banana", u"apple", 0), 1);
    EXPECT_EQ(compare(u"", u"a", 0), -1);
    EXPECT_NE(compare(u"ABC", u"abc", 0), 0);
    EXPECT_EQ(compare(u"ABC", u"abc", NTextServices::kCompareIgnoreCase), 0);
    EXPECT_EQ(compare(u"\x00C9t\x00C9", u"\x00E9t\x00E9", NTextServices::kCompareIgnoreCase), 0);
    // Only the counted units take part.
    EXPECT_EQ(nnew<NTextServicesQt>()->compareBuffers(u"abcX", 3, 0, u"abcY", 3), 0);
}

// A collation key orders two texts as the comparison of the whole texts does, with and without case,
// in the C locale (units as numbers) and in a language's collation (accents after letters); the
// built-in services' keys order as their own comparison does.
TEST(LinguisticCompare, CollationKeysOrderAsTheTextsCompare) {
    const std::vector<std::u16string> texts = {u"",
                                               u"a",
                                               u"A",
                                               u"ab",
                                               u"Ab",
                                               u"abc",
                                               u"b",
                                               u"B",
                                               u"\x00E9t\x00E9",
                                               u"\x00C9T\x00C9",
                                               u"ete",
                                               u"\x00E5",
                                               u"z",
                                               u"Server 1",
                                               u"server 10",
                                               u"Server 2",
                                               u"\x00E1"
                                               u"b",
                                               u"abx",
                                               u"\xD83D\xDE00",
                                               u"\xFFFD",
                                               u"a-b",
                                               u"a b",
                                               u"\x0001",
                                               u"\x00DF",
                                               u"ss",
                                               u"\x03A3",
                                               u"\x03C2",
                                               u"\x03C3"};
    auto check = [&texts](NTextServices* services, const char* where) {
        for (uint32_t options : {0u, uint32_t(NTextServices::kCompareIgnoreCase)}) {
            std::vector<std::unique_ptr<NCollationKey>> keys;
            for (const std::u16string& text : texts)
                keys.push_back(
                    services->collationKey(text.data(), static_cast<int32_t>(text.size()), options));
            for (size_t i = 0; i < texts.size(); ++i)
                for (size_t j = 0; j < texts.size(); ++j) {
                    const int32_t expected = services->compareBuffers(
                        texts[i].data(), static_cast<int32_t>(texts[i].size()), options, texts[j].data(),
                        static_cast<int32_t>(texts[j].size()));
                    EXPECT_EQ(keys[i]->compare(*keys[j]), expected)
                        << where << ", options " << options << ", texts " << i << " and " << j;
                }
        }
    };
    NRef<NTextServicesQt> qt = nnew<NTextServicesQt>();
    NRef<NTextServices> builtIn = nnew<NTextServices>();
    const QLocale before;
    for (const char* name : {"C", "sv_SE", "de_DE"}) {
        // A thread's collation follows the locale in use when it first compares.
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        std::thread([&] {
            check(qt.get(), name);
            check(builtIn.get(), "built in");
        }).join();
    }
    QLocale::setDefault(before);
    // In the C locale the units are numbers (a capital before every small letter); in Swedish the
    // ring-a sorts after z.
    auto order = [&](const char* name, const std::u16string& a, const std::u16string& b) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        int32_t result = 2;
        std::thread([&] {
            result = qt->collationKey(a.data(), int32_t(a.size()), 0)
                         ->compare(*qt->collationKey(b.data(), int32_t(b.size()), 0));
        }).join();
        QLocale::setDefault(before);
        return result;
    };
    EXPECT_EQ(order("C", u"B", u"a"), -1);
    EXPECT_EQ(order("de_DE", u"B", u"a"), 1);
    EXPECT_EQ(order("sv_SE", u"\x00E5", u"z"), 1);
    EXPECT_EQ(order("de_DE", u"\x00E5", u"z"), -1);
}

TEST(CaseMapping, UnitByUnitWithoutChangingTheLength) {
    std::u16string text =
        u"stra\x00DF"
        u"e \x00E9t\x00E9 \xD83D\xDE00 i";
    NRef<NTextServicesQt> services = nnew<NTextServicesQt>();
    std::u16string upper = text;
    EXPECT_EQ(services->uppercaseBuffer(&upper[0], static_cast<int32_t>(upper.size())), 0);
    EXPECT_EQ(upper,
              u"STRA\x00DF"
              u"E \x00C9T\x00C9 \xD83D\xDE00 I");  // ß has no one-unit capital here
    std::u16string lower = upper;
    EXPECT_EQ(services->lowercaseBuffer(&lower[0], static_cast<int32_t>(lower.size())), 0);
    EXPECT_EQ(lower,
              u"stra\x00DF"
              u"e \x00E9t\x00E9 \xD83D\xDE00 i");
    EXPECT_EQ(services->uppercaseBuffer(nullptr, 0), 0);
}

TEST(CalendarFields, MillisecondsWithinTheSecond) {
    int32_t second = -1, millisecond = -1;
    NDatePosix::componentsOfTimeInterval(12.345, true, nullptr, nullptr, nullptr, nullptr, nullptr, &second,
                                         nullptr, &millisecond);
    EXPECT_EQ(second, 12);
    EXPECT_EQ(millisecond, 345);
    // Before the reference date the fraction still counts up from the second's start.
    NDatePosix::componentsOfTimeInterval(-0.25, true, nullptr, nullptr, nullptr, nullptr, nullptr, &second,
                                         nullptr, &millisecond);
    EXPECT_EQ(second, 59);
    EXPECT_EQ(millisecond, 750);
}

TEST(CPUInfo, TheSharedInstanceNamesTheBuildsArchitecture) {
    NRef<NCPUInfo> info = NCPUInfo::sharedInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info.get(), NCPUInfo::sharedInfo().get());
    EXPECT_STREQ(info->className(), "NCPUInfoPosix");
#if defined(__x86_64__)
    EXPECT_EQ(info->architecture(), 2);
#elif defined(__aarch64__)
    EXPECT_EQ(info->architecture(), 4);
#endif
}

TEST(DynamicLibrary, LoadsARealLibraryAndFindsItsSymbols) {
    NRef<NDLL> library = NDLL::create();
    ASSERT_TRUE(library);
    EXPECT_FALSE(library->isLoaded());
    EXPECT_EQ(library->symbol("cos"), nullptr);
    EXPECT_EQ(library->load(NSTR("libm.so.6")), NResultOK);
    EXPECT_NE(library->symbolWithName(NSTR("cos")), nullptr);
    auto cosine = library->function<double (*)(double)>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(library->symbol("no_such_function_here"), nullptr);
    EXPECT_EQ(library->symbolWithName(nullptr), nullptr);
}

TEST(DynamicLibrary, MissingLibrariesAndRefusedPathsFail) {
    NRef<NDLL> library = NDLL::create();
    EXPECT_EQ(library->load(NSTR("libquendal-missing-library.so")), NResultFail);
    EXPECT_EQ(library->load(NSTR("d3d11.dll")), NResultFail);
    EXPECT_EQ(library->load(nullptr), NResultFail);
    const char16_t withZero[] = {u'l', u'i', u'b', u'm', u'.', u's', u'o', u'.', u'6', 0, u'x'};
    EXPECT_EQ(library->load(NString::stringWithCharacters(withZero, 11).get()), NResultFail);
    EXPECT_FALSE(library->isLoaded());

    // Searching the system folders only: a relative path is refused, a bare name or absolute path is not.
    library->setSearchesSystemDirectory(true);
    EXPECT_EQ(library->load(NSTR("./libm.so.6")), NResultFail);
    EXPECT_EQ(library->load(NSTR("libm.so.6")), NResultOK);
    EXPECT_TRUE(library->isLoaded());
}

TEST(WinHelper, GUIDTextInUpperCaseGroups) {
    // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT as stored in a wave header.
    const uint8_t stored[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    NRef<NString> text = WinHelper::guidString(WinGUID::fromBytes(stored));
    EXPECT_EQ(text->stdString(NStringEncodingUTF8), "00000003-0000-0010-8000-00AA00389B71");
    WinGUID guid{0xDEADBEEF, 0xABCD, 0x0123, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
    EXPECT_EQ(WinHelper::guidString(guid)->stdString(NStringEncodingUTF8),
              "DEADBEEF-ABCD-0123-FEDC-BA9876543210");
}

TEST(DebugPrinter, LastSystemErrorText) {
    DebugCapture capture;
    errno = ENOENT;
    ndebugPrintLastError();
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"No such file or directory\n"});
}

}  // namespace
