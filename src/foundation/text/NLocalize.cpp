#include "foundation/text/NLocalize.h"

#include "foundation/text/NString.h"
#include "foundation/text/NTextServices.h"

NRef<NString> nlocalize(const char* text, const char* comment) {
    if (!text) return nullptr;
    return NTextServices::shared()->translate(text);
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
