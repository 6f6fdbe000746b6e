#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTranslator>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/NLocale.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/posix/NLocalePosix.h"
#include "foundation/qt/NDateFormatterQt.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/text/NLocalize.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"
#include "support/DebugCapture.h"
#include "support/TestText.h"
#include "support/TimeZone.h"

namespace {

std::vector<std::string> strings(NArray* array) {
    std::vector<std::string> out;
    for (uint64_t i = 0; array && i < array->count(); ++i)
        out.push_back(utf8(ncast<NString>(array->objectAtIndexNoRetain(i))));
    return out;
}

// Sets the four language variables for a scope (null unsets one) and restores them afterwards.
class LanguageEnvironment {
public:
    LanguageEnvironment(const char* language, const char* lcAll, const char* lcMessages, const char* lang) {
        const char* values[4] = {language, lcAll, lcMessages, lang};
        for (int i = 0; i < 4; ++i) {
            const char* old = std::getenv(kNames[i]);
            saved_[i] = old ? std::make_unique<std::string>(old) : nullptr;
            if (values[i])
                setenv(kNames[i], values[i], 1);
            else
                unsetenv(kNames[i]);
        }
    }
    ~LanguageEnvironment() {
        for (int i = 0; i < 4; ++i) {
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::unique_ptr<std::string> saved_[4];
};

// ---- locale ----

TEST(Locale, LanguagesFromTheEnvironment) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::vector<std::string> languages;
    } cases[] = {
        {nullptr, nullptr, nullptr, "en_US.UTF-8", {"en-US"}},
        {"de_DE:fr", nullptr, nullptr, "en_US.UTF-8", {"de-DE", "fr", "en-US"}},
        {nullptr, "it_IT", "fr_FR", "en_US", {"it-IT"}},  // LC_ALL before LC_MESSAGES before LANG
        {nullptr, nullptr, "fr_FR", "en_US", {"fr-FR"}},
        {nullptr, "", "", "ja_JP.eucJP", {"ja-JP"}},  // empty values count as unset
        {"", nullptr, nullptr, "de_DE@euro", {"de-DE"}},
        {"es::es_ES", nullptr, nullptr, "es_ES.UTF-8", {"es", "es-ES"}},  // no repeats, no empty names
        {nullptr, nullptr, nullptr, "C.UTF-8", {}},
        {nullptr, nullptr, nullptr, "POSIX", {}},
        {nullptr, nullptr, nullptr, nullptr, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            strings(NLocalePosix::languagesFromEnvironment(c.language, c.lcAll, c.lcMessages, c.lang).get()),
            c.languages)
            << (c.lang ? c.lang : "(no LANG)");
}

TEST(Locale, MadeThroughTheClassFactory) {
    LanguageEnvironment env(nullptr, nullptr, nullptr, "en_US.UTF-8");
    NRef<NLocale> first = NLocale::create();
    NRef<NLocale> second = NLocale::create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());  // nothing is cached
    EXPECT_NE(ncast<NLocalePosix>(first.get()), nullptr);
    EXPECT_EQ(utf8(first->languageCode().get()), "en");
    EXPECT_EQ(strings(first->preferredLanguages().get()), std::vector<std::string>{"en-US"});
    EXPECT_EQ(utf8(NLocale::currentLanguageCode().get()), "en");
    EXPECT_EQ(utf8(NLocale::currentLocale().get()), "en");
}

TEST(Locale, PreferredLanguageAndTheEnglishFallback) {
    {
        LanguageEnvironment env("de_DE:fr", nullptr, nullptr, "en_US.UTF-8");
        NRef<NLogger> logger = NLogger::sharedLogger();
        logger->setMemoryOutputCapacity(16);
        EXPECT_EQ(utf8(NLocale::currentLanguageCode().get()), "de");
        EXPECT_EQ(utf8(NLocale::preferredLanguageIdentifier().get()), "de-DE");
        NRef<NArray> lines = logger->memoryLogLines();
        std::string text;
        for (uint64_t i = 0; lines && i < lines->count(); ++i)
            text += utf8(ncast<NString>(lines->objectAtIndexNoRetain(i)));
        EXPECT_NE(text.find("preferred UI languages:"), std::string::npos) << text;
        logger->setMemoryOutputCapacity(0);
    }
    {
        LanguageEnvironment env(nullptr, nullptr, nullptr, "C");
        EXPECT_EQ(utf8(NLocale::currentLanguageCode().get()), "en");
        EXPECT_EQ(NLocale::preferredLanguageIdentifier(), nullptr);
    }
}

// ---- localisation ----

class Localisation : public testing::Test {
protected:
    void SetUp() override {
        if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        ASSERT_TRUE(translator_.load(QString::fromUtf8(QUENDAL_TEST_QM))) << QUENDAL_TEST_QM;
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator_));
    }
    void TearDown() override {
        QCoreApplication::removeTranslator(&translator_);
        app_.reset();
    }

private:
    int argc_ = 1;
    char name_[16] = "foundation";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
    QTranslator translator_;
};

TEST_F(Localisation, LooksTextsUpInTheOneContext) {
    EXPECT_EQ(utf8(nlocalize("Connect", "[qt] Main Window - menu item").get()), "Verbinden");
    // The comment takes no part in the lookup.
    EXPECT_EQ(utf8(nlocalize("Connect", "[Desktop] somewhere else").get()), "Verbinden");
    EXPECT_EQ(utf8(nlocalize("Delete %1 files?", nullptr).get()), "%1 Dateien l\xC3\xB6schen?");
    EXPECT_EQ(utf8(nlocalize("Gr\xC3\xB6\xC3\x9F"
                             "e",
                             "[Desktop] Test")
                       .get()),
              "Size");
    EXPECT_EQ(nlocalizeQString("Connect", "[qt] Main Window - menu item"), QStringLiteral("Verbinden"));
    EXPECT_EQ(utf8(nlocalizeString(S("Connect").get(), nullptr).get()), "Verbinden");
    EXPECT_EQ(utf8(nlocalizeKeyed("scanner.bonjour", "Connect").get()), "Verbinden");
}

TEST_F(Localisation, UntranslatedTextsAndNull) {
    // A text translated only under another context, and one no catalogue holds, come back unchanged.
    EXPECT_EQ(utf8(nlocalize("Cancel", "[qt] Dialog - button").get()), "Cancel");
    NRef<NString> source = S("Not in any catalogue");
    NRef<NString> same = nlocalizeString(source.get(), nullptr);
    EXPECT_EQ(utf8(same.get()), "Not in any catalogue");
    EXPECT_NE(same.get(), source.get());  // a new string
    EXPECT_EQ(nlocalize(nullptr, "comment"), nullptr);
    EXPECT_TRUE(nlocalizeQString(nullptr, "comment").isNull());
    EXPECT_EQ(nlocalizeString(nullptr, nullptr), nullptr);
    EXPECT_EQ(nlocalizeKeyed("id", nullptr), nullptr);
}

// ---- date formatter ----

constexpr double kLocaleNov1994 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

std::string formatted(const char* pattern, double unixTime, bool formatsTime = true) {
    NRef<NDateFormatter> formatter = NDateFormatter::createWithFormat(S(pattern).get());
    if (!formatter) return "(no formatter)";
    if (NDateFormatterQt* posix = ncast<NDateFormatterQt>(formatter.get()))
        posix->setFormatsTime(formatsTime);
    return utf8(formatter->stringFromDate(NDate::dateWithTimeIntervalSince1970(unixTime).get()).get());
}

TEST(DateFormatter, PicturesInLocalTime) {
    TimeZone zone("UTC0");
    QLocale locale = QLocale::system();
    EXPECT_EQ(formatted("dd.MM.yyyy HH:mm:ss", kLocaleNov1994), "06.11.1994 08:49:37");
    EXPECT_EQ(formatted("d/M/yy H:m:s", kLocaleNov1994), "6/11/94 8:49:37");
    EXPECT_EQ(formatted("YYYY-MM-dd", kLocaleNov1994), "1994-11-06");  // "Y" reads as "y"
    EXPECT_EQ(formatted("'dd' dd 'o''clock'", kLocaleNov1994), "dd 06 o'clock");
    EXPECT_EQ(formatted("hh:mm tt", kLocaleNov1994 + 6 * 3600), "02:49 " + locale.pmText().toStdString());
    EXPECT_EQ(formatted("h t", kLocaleNov1994), "8 " + locale.amText().left(1).toStdString());
    EXPECT_EQ(formatted("dddd, d MMMM", kLocaleNov1994),
              (locale.dayName(7, QLocale::LongFormat) + ", 6 " + locale.monthName(11, QLocale::LongFormat))
                  .toStdString());
    EXPECT_EQ(formatted("ddd MMM", kLocaleNov1994),
              (locale.dayName(7, QLocale::ShortFormat) + " " + locale.monthName(11, QLocale::ShortFormat))
                  .toStdString());
    {
        TimeZone east("XYZ-2");  // two hours east of UTC
        EXPECT_EQ(formatted("HH:mm", kLocaleNov1994), "10:49");
    }
}

TEST(DateFormatter, TimeLettersStayWhenTimeIsOff) {
    TimeZone zone("UTC0");
    EXPECT_EQ(formatted("dd MM HH:mm", kLocaleNov1994, false), "06 11 HH:mm");
}

TEST(DateFormatter, DefaultStyleAndNull) {
    TimeZone zone("UTC0");
    NRef<NDateFormatter> formatter = NDateFormatter::create();
    ASSERT_NE(formatter, nullptr);
    EXPECT_EQ(formatter->stringFromDate(nullptr), nullptr);
    EXPECT_EQ(formatter->unavailableOperation(), nullptr);
    NRef<NString> text =
        formatter->stringFromDate(NDate::dateWithTimeIntervalSince1970(kLocaleNov1994).get());
    QDateTime when =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(kLocaleNov1994) * 1000, Qt::LocalTime);
    EXPECT_EQ(utf8(text.get()), QLocale::system().toString(when, QLocale::ShortFormat).toStdString());
    NRef<NDateFormatterQt> posix = ncast<NDateFormatterQt>(formatter);
    ASSERT_NE(posix, nullptr);
    posix->setFormatsTime(false);
    EXPECT_EQ(
        utf8(formatter->stringFromDate(NDate::dateWithTimeIntervalSince1970(kLocaleNov1994).get()).get()),
        QLocale::system().toString(when.date(), QLocale::ShortFormat).toStdString());
}

}  // namespace
