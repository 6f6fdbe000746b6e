// The translation of user-visible texts, through the text services (NTextServices.h). With the Qt
// layer, every English source text is looked up in the installed Qt translators under the one context
// "nlocalize" (foundation/qt/NLocalizeQt.h); without it nothing is translated. The translator comment
// only guides the people who translate ("[qt] Main Window - menu item") and takes no part in the
// lookup. A text without a translation comes back unchanged.
#pragma once

#include "foundation/core/NObject.h"

class NString;

// A new string with the translation; null for a null text.
NRef<NString> nlocalize(const char* text, const char* comment);
// The translation of a string's text; null for null.
NRef<NString> nlocalizeString(NString* text, const char* comment);
// The translation of the text; the identifier (a scanner type name, for example) is not used.
NRef<NString> nlocalizeKeyed(const char* identifier, const char* text);
