#include "foundation/qt/NStringQt.h"

NRef<NString> NStringQt::stringWithQString(QString&& text) {
    QString consumed = std::move(text);
    return NString::stringWithCharacters(reinterpret_cast<const char16_t*>(consumed.utf16()),
                                         static_cast<uint64_t>(consumed.size()));
}

QString NStringQt::toQString(const NString* s) {
    if (!s) return QString();
    return QString::fromUtf16(s->characters(), static_cast<int>(s->length()));
}
