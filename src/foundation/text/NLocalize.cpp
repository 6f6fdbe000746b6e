#include "foundation/text/NLocalize.h"

#include <QCoreApplication>
#include <QString>

#include "foundation/text/NString.h"

namespace {
const char kContext[] = "nlocalize";
}

QString nlocalizeQString(const char* text, const char* comment) {
    if (!text) return QString();
    return QCoreApplication::translate(kContext, text, nullptr, -1);
}

NRef<NString> nlocalize(const char* text, const char* comment) {
    if (!text) return nullptr;
    return NString::stringWithQString(nlocalizeQString(text, comment));
}

NRef<NString> nlocalizeString(NString* text, const char* comment) {
    if (!text) return nullptr;
    const char* utf8 = text->UTF8String();
    if (!utf8) return text->copyString();  // a lone surrogate has no catalogue entry
    return nlocalize(utf8, comment);
}

NRef<NString> nlocalizeKeyed(const char* identifier, const char* text) {
    return nlocalize(text, nullptr);
}
