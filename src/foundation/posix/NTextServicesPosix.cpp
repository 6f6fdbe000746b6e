// The start-up offer of this OS's locale, and the C library's case mapping behind the built-in text
// services (text/NTextServices.h).
#include <locale.h>
#include <wctype.h>

#include "foundation/NStartup.h"
#include "foundation/posix/NLocalePosix.h"
#include "foundation/text/NString.h"
#include "foundation/text/NTextServices.h"

void nstartupOfferTextServices(NStartupCatalog& catalog) {
    catalog.offer(NLocalePosix::kClass, &nclassFactoryCreate<NLocalePosix>, NLocale::kClass);
}

namespace {

// The C library maps case by the character type of a locale. The process's own locale may be "C",
// which maps ASCII only, so a fixed UTF-8 locale is used whatever the user's settings; where it
// cannot be made, ASCII and Latin-1 are mapped here.
locale_t caseLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

uint32_t latinUppercase(uint32_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    return c;
}

uint32_t latinLowercase(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c == 0x178) return 0xFF;
    return c;
}

}  // namespace

uint32_t NTextServices::simpleUppercase(uint32_t codePoint) {
    locale_t locale = caseLocale();
    if (!locale) return latinUppercase(codePoint);
    return static_cast<uint32_t>(towupper_l(static_cast<wint_t>(codePoint), locale));
}

uint32_t NTextServices::simpleLowercase(uint32_t codePoint) {
    locale_t locale = caseLocale();
    if (!locale) return latinLowercase(codePoint);
    return static_cast<uint32_t>(towlower_l(static_cast<wint_t>(codePoint), locale));
}
