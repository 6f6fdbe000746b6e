// The bridges between strings and Qt strings.
#pragma once

#include <QString>

#include "foundation/text/NString.h"

class NStringQt {
public:
    // A new string with the UTF-16 units of a Qt string; the Qt string is consumed.
    static NRef<NString> stringWithQString(QString&& text);
    // A Qt string with the same units; null gives a null Qt string.
    static QString toQString(const NString* s);
};
