#include "foundation/qt/NDateFormatterQt.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cmath>

#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"

namespace {

struct Fields {
    int32_t day, month, year, hour, minute, second, weekday;
};

QString number(int32_t value, int width) {
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

bool isTimeLetter(QChar c) {
    return c == 'h' || c == 'H' || c == 'm' || c == 's' || c == 't';
}

// The text of one run of a picture letter.
QString field(QChar letter, int count, const Fields& f, const QLocale& locale) {
    int qtWeekday = f.weekday == 0 ? 7 : f.weekday;  // Qt counts Monday as 1 and Sunday as 7
    int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
    switch (letter.unicode()) {
        case 'd':
            if (count <= 2) return number(f.day, count);
            return locale.dayName(qtWeekday, count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        case 'M':
            if (count <= 2) return number(f.month, count);
            return locale.monthName(f.month, count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        case 'y':
            if (count == 1) return QString::number(f.year % 100);
            if (count == 2) return number(f.year % 100, 2);
            return number(f.year, 4);
        case 'g':
            return QString();
        case 'h':
            return number(hour12, count >= 2 ? 2 : 1);
        case 'H':
            return number(f.hour, count >= 2 ? 2 : 1);
        case 'm':
            return number(f.minute, count >= 2 ? 2 : 1);
        case 's':
            return number(f.second, count >= 2 ? 2 : 1);
        case 't': {
            QString marker = f.hour < 12 ? locale.amText() : locale.pmText();
            return count == 1 ? marker.left(1) : marker;
        }
        default:
            return QString(count, letter);
    }
}

QString render(const QString& picture, const Fields& f, bool formatsTime, const QLocale& locale) {
    QString out;
    int n = picture.size();
    for (int i = 0; i < n;) {
        QChar c = picture.at(i);
        if (c == '\'') {
            // Quoted text up to the closing quote; two quotes stand for one.
            ++i;
            while (i < n) {
                if (picture.at(i) == '\'') {
                    if (i + 1 < n && picture.at(i + 1) == '\'') {
                        out += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += picture.at(i++);
            }
            continue;
        }
        int run = 1;
        while (i + run < n && picture.at(i + run) == c) ++run;
        bool letter = c == 'd' || c == 'M' || c == 'y' || c == 'g' || isTimeLetter(c);
        if (!letter || (isTimeLetter(c) && !formatsTime))
            out += QString(run, c);
        else
            out += field(c, run, f, locale);
        i += run;
    }
    return out;
}

}  // namespace

void* NDateFormatterQt::cast(const char* token) {
    N_CAST_AS(NDateFormatterQt)
    return NDateFormatter::cast(token);
}

void NDateFormatterQt::setDateFormat(NString* pattern) {
    if (!pattern) {
        pattern_ = nullptr;
        return;
    }
    pattern_ = pattern->stringByReplacingOccurrencesOfString(NSTR("Y"), NSTR("y"))->copyString();
}

NRef<NString> NDateFormatterQt::stringFromDate(NDate* date) {
    if (!date) return nullptr;
    QLocale locale = QLocale::system();
    if (!pattern_) {
        double ms = std::floor(date->timeIntervalSince1970() * 1000.0);
        QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::LocalTime);
        if (!when.isValid()) return nullptr;
        return NStringQt::stringWithQString(formatsTime_
                                                ? locale.toString(when, QLocale::ShortFormat)
                                                : locale.toString(when.date(), QLocale::ShortFormat));
    }
    Fields f{};
    date->getComponents(false, &f.day, &f.month, &f.year, &f.hour, &f.minute, &f.second, &f.weekday);
    return NStringQt::stringWithQString(
        render(NStringQt::toQString(pattern_.get()), f, formatsTime_, locale));
}
