#include "settings/QDSessionTitles.h"

#include "foundation/containers/NDictionary.h"

NRef<NString> qdSessionUserTitle(NDictionary* session) {
    NRef<NString> domain = session->stringForKey(NSTR("domain"));
    NRef<NString> user = session->stringForKey(NSTR("username"));
    NRef<NString> longUser = session->stringForKey(NSTR("longUsername"));
    const bool withLong = longUser && !(user && longUser->isEqual(user.get()));
    NRef<NMutableString> built = NMutableString::string();
    if (withLong) {
        built->appendString(longUser.get());
        built->appendString(NSTR(" ("));
    }
    if (user) {
        if (domain) {
            built->appendString(domain.get());
            built->appendString(NSTR("\\"));
        }
        built->appendString(user.get());
    }
    if (withLong) built->appendString(NSTR(")"));
    return built;
}
