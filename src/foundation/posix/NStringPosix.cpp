#include "foundation/posix/NStringPosix.h"

#include <QChar>
#include <QString>

namespace {
QString view(const char16_t* units, int32_t count) {
    if (!units || count <= 0) return QString();
    return QString::fromRawData(reinterpret_cast<const QChar*>(units), count);
}
}  // namespace

int32_t NStringPosix::compareBuffers(const char16_t* first, int32_t firstCount, uint32_t options,
                                     const char16_t* second, int32_t secondCount) {
    QString a = view(first, firstCount);
    QString b = view(second, secondCount);
    if (options & kCompareIgnoreCase) {
        a = a.toCaseFolded();
        b = b.toCaseFolded();
    }
    int order = QString::localeAwareCompare(a, b);
    if (order == 0) return 0;
    return order < 0 ? -1 : 1;
}

namespace {
// A unit whose mapping would leave the 16-bit range (or that is half of a pair) stays as it is.
template <class Map>
void mapUnits(char16_t* units, int32_t count, Map map) {
    for (int32_t i = 0; i < count; ++i) {
        uint mapped = map(static_cast<uint>(units[i]));
        if (mapped <= 0xFFFF) units[i] = static_cast<char16_t>(mapped);
    }
}
}  // namespace

NResult NStringPosix::uppercaseBuffer(char16_t* units, int32_t count) {
    mapUnits(units, count, [](uint u) { return QChar::toUpper(u); });
    return 0;
}

NResult NStringPosix::lowercaseBuffer(char16_t* units, int32_t count) {
    mapUnits(units, count, [](uint u) { return QChar::toLower(u); });
    return 0;
}
