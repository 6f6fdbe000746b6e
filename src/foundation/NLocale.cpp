#include "foundation/NLocale.h"

#include "foundation/containers/NArray.h"
#include "foundation/core/NClassRegistry.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"

void* NLocale::cast(const char* token) {
    N_CAST_AS(NLocale)
    return NObject::cast(token);
}

NRef<NLocale> NLocale::create() {
    return NClassRegistry::shared()->createObjectAs<NLocale>(NLocale::kClass);
}

NRef<NString> NLocale::currentLanguageCode() {
    NRef<NLocale> locale = create();
    if (!locale) return nullptr;
    return locale->languageCode();
}

NRef<NString> NLocale::preferredLanguageIdentifier() {
    NRef<NLocale> locale = create();
    if (!locale) return nullptr;
    NRef<NArray> languages = locale->preferredLanguages();
    if (!languages) return nullptr;
    nlog("NLocale", nullptr, kNLogLevelDebug, "preferred UI languages: %N.", languages.get());
    if (languages->count() == 0) return nullptr;
    return ncast<NString>(languages->firstObject());
}
