// This OS's locale: the preferred languages come from the environment, as the message catalogues of
// the C library read them: the list in LANGUAGE ("de_DE:fr"), then the first of LC_ALL, LC_MESSAGES
// and LANG that is set. Locale names become language tags ("de_DE.UTF-8@euro" is "de-DE"); "C" and
// "POSIX" name no language.
#pragma once

#include "foundation/NLocale.h"

class NLocalePosix : public NLocale {
    N_OBJECT(NLocalePosix)
public:
    NLocalePosix() = default;
    void* cast(const char* token) override;

    NRef<NString> languageCode() override;
    NRef<NArray> preferredLanguages() override;

    // The languages named by the four variables' values (each may be null), without repeats.
    static NRef<NArray> languagesFromEnvironment(const char* language, const char* lcAll,
                                                 const char* lcMessages, const char* lang);
    // The language tag of a locale name; null for "C", "POSIX" and empty names.
    static NRef<NString> languageTagForLocaleName(const char* name);

protected:
    ~NLocalePosix() override = default;
};
