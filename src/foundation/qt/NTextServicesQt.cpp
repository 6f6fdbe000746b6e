#include "foundation/qt/NTextServicesQt.h"

#include <QChar>
#include <QString>

#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"

namespace {
QString view(const char16_t* units, int32_t count) {
    if (!units || count <= 0) return QString();
    return QString::fromRawData(reinterpret_cast<const QChar*>(units), count);
}
}  // namespace

void* NTextServicesQt::cast(const char* token) {
    N_CAST_AS(NTextServicesQt)
    return NTextServices::cast(token);
}

int32_t NTextServicesQt::compareBuffers(const char16_t* first, int32_t firstCount, uint32_t options,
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

int32_t NTextServicesQt::uppercaseBuffer(char16_t* units, int32_t count) {
    mapUnits(units, count, [](uint u) { return QChar::toUpper(u); });
    return 0;
}

int32_t NTextServicesQt::lowercaseBuffer(char16_t* units, int32_t count) {
    mapUnits(units, count, [](uint u) { return QChar::toLower(u); });
    return 0;
}

uint32_t NTextServicesQt::foldCase(uint32_t codePoint) {
    return QChar::toCaseFolded(codePoint);
}

NRef<NString> NTextServicesQt::translate(const char* text) {
    if (!text) return nullptr;
    return NStringQt::stringWithQString(nlocalizeQString(text, nullptr));
}
