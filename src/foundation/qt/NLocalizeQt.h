// The translation of user-visible texts as Qt strings: the installed Qt translators under the one
// context "nlocalize" (see text/NLocalize.h).
#pragma once

#include <QString>

// The translation as a Qt string; a null Qt string for a null text.
QString nlocalizeQString(const char* text, const char* comment);
