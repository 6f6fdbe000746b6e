#include "foundation/qt/NLocalizeQt.h"

#include <QCoreApplication>

namespace {
const char kContext[] = "nlocalize";
}

QString nlocalizeQString(const char* text, const char* comment) {
    if (!text) return QString();
    return QCoreApplication::translate(kContext, text, nullptr, -1);
}
