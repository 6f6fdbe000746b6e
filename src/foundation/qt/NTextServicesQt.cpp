#include "foundation/qt/NTextServicesQt.h"

#include <QChar>
#include <QCollator>
#include <QLocale>
#include <QString>

#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"

namespace {
QString view(const char16_t* units, int32_t count) {
    if (!units || count <= 0) return QString();
    return QString::fromRawData(reinterpret_cast<const QChar*>(units), count);
}

// The collation of the locale in use when the thread first compares (a collator is not shared between
// threads). In the C locale Qt compares the units as numbers.
struct NTextServicesQtCollation {
    QCollator collator;
    bool byUnits = collator.locale().language() == QLocale::C;
};

NTextServicesQtCollation& threadCollation() {
    thread_local NTextServicesQtCollation collation;
    return collation;
}

QString foldedIfAsked(QString text, uint32_t options) {
    return (options & NTextServices::kCompareIgnoreCase) ? text.toCaseFolded() : text;
}

// The collator's key; an empty text sorts before any other, as the collator compares it (a text of
// ignorable characters alone may have the empty text's key).
class NCollationKeyQt final : public NCollationKey {
public:
    NCollationKeyQt(QCollatorSortKey key, bool empty) : key_(std::move(key)), empty_(empty) {}
    int32_t compare(const NCollationKey& other) const override {
        const NCollationKeyQt& theirs = static_cast<const NCollationKeyQt&>(other);
        if (empty_ || theirs.empty_) return empty_ == theirs.empty_ ? 0 : (empty_ ? -1 : 1);
        const int order = key_.compare(theirs.key_);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }

private:
    QCollatorSortKey key_;
    bool empty_;
};
}  // namespace

void* NTextServicesQt::cast(const char* token) {
    N_CAST_AS(NTextServicesQt)
    return NTextServices::cast(token);
}

int32_t NTextServicesQt::compareBuffers(const char16_t* first, int32_t firstCount, uint32_t options,
                                        const char16_t* second, int32_t secondCount) {
    const QString a = foldedIfAsked(view(first, firstCount), options);
    const QString b = foldedIfAsked(view(second, secondCount), options);
    const int order = threadCollation().collator.compare(a, b);
    if (order == 0) return 0;
    return order < 0 ? -1 : 1;
}

std::unique_ptr<NCollationKey> NTextServicesQt::collationKey(const char16_t* units, int32_t count,
                                                             uint32_t options) {
    const QString text = foldedIfAsked(view(units, count), options);
    NTextServicesQtCollation& collation = threadCollation();
    if (collation.byUnits)
        return unitCollationKey(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    return std::make_unique<NCollationKeyQt>(collation.collator.sortKey(text), text.isEmpty());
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
