// The translation of user-visible texts. Every English source text is looked up in the installed Qt
// translators under the one context "nlocalize"; the translator comment only guides the people who
// translate ("[qt] Main Window - menu item") and takes no part in the lookup. A text without a
// translation comes back unchanged.
#pragma once

#include "foundation/core/NObject.h"

class NString;
class QString;

// A new string with the translation; null for a null text.
NRef<NString> nlocalize(const char* text, const char* comment);
// The same as a Qt string (include <QString>); a null Qt string for a null text.
QString nlocalizeQString(const char* text, const char* comment);
// The translation of a string's text; null for null.
NRef<NString> nlocalizeString(NString* text, const char* comment);
// The translation of the text; the identifier (a scanner type name, for example) is not used.
NRef<NString> nlocalizeKeyed(const char* identifier, const char* text);
