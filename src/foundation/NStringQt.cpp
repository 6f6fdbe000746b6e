// The bridges between strings and Qt strings.
#include <QString>

#include "foundation/text/NString.h"

NRef<NString> NString::stringWithQString(QString&& text) {
    QString consumed = std::move(text);
    return stringWithCharacters(reinterpret_cast<const char16_t*>(consumed.utf16()),
                                static_cast<uint64_t>(consumed.size()));
}

QString NString::toQString() const {
    return QString::fromUtf16(characters(), static_cast<int>(length_));
}

QString NString::toQString(NString* s) {
    return s ? s->toQString() : QString();
}
