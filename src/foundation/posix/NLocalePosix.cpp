#include "foundation/posix/NLocalePosix.h"

#include <cstdlib>
#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"

void* NLocalePosix::cast(const char* token) {
    N_CAST_AS(NLocalePosix)
    return NLocale::cast(token);
}

NRef<NString> NLocalePosix::languageTagForLocaleName(const char* name) {
    if (!name) return nullptr;
    std::string tag(name);
    // "language_TERRITORY.codeset@modifier": the codeset and the modifier name no language.
    size_t cut = tag.find_first_of(".@");
    if (cut != std::string::npos) tag.erase(cut);
    if (tag.empty() || tag == "C" || tag == "POSIX") return nullptr;
    for (char& c : tag)
        if (c == '_') c = '-';
    return NString::stringWithUTF8String(tag.c_str());
}

NRef<NArray> NLocalePosix::languagesFromEnvironment(const char* language, const char* lcAll,
                                                    const char* lcMessages, const char* lang) {
    NRef<NMutableArray> languages = NMutableArray::array();
    auto add = [&](const std::string& name) {
        NRef<NString> tag = languageTagForLocaleName(name.c_str());
        if (tag && !languages->containsObject(tag.get())) languages->addObject(tag.get());
    };
    if (language) {
        std::string list(language);
        size_t start = 0;
        for (;;) {
            size_t colon = list.find(':', start);
            add(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value && *value) {
            add(value);
            break;
        }
    }
    return languages;
}

NRef<NArray> NLocalePosix::preferredLanguages() {
    return languagesFromEnvironment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                    std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

NRef<NString> NLocalePosix::languageCode() {
    NRef<NArray> languages = preferredLanguages();
    if (languages->count() == 0) return NString::stringWithUTF8String("en");
    NRef<NString> first = ncast<NString>(languages->firstObject());
    NRange dash = first->rangeOfString(NSTR("-"));
    if (dash.location == NNotFound) return first;
    return first->substringToIndex(dash.location);
}
