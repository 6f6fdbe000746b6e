// The user's language settings. The platform's implementation registers with the class factory under
// "NLocale"; every call makes a new locale object, nothing is cached.
#pragma once

#include "foundation/core/NObject.h"

class NArray;
class NString;

class NLocale : public NObject {
    N_OBJECT(NLocale)
public:
    void* cast(const char* token) override;

    // A new locale from the class factory's preferred implementation, retained; null when none is
    // registered.
    static NRef<NLocale> create();
    // The language code of a new locale ("en"); null when there is no implementation.
    static NRef<NString> currentLanguageCode();
    // The name other parts of the system use for the language code.
    static NRef<NString> currentLocale() { return currentLanguageCode(); }
    // The first of the user's preferred languages ("de-DE"), logged; null when there is none or no
    // implementation.
    static NRef<NString> preferredLanguageIdentifier();

    // The part before the first "-" of the first preferred language, "en" when there is none.
    virtual NRef<NString> languageCode() = 0;
    // The user's preferred interface languages, most preferred first (language tags such as "de-DE").
    virtual NRef<NArray> preferredLanguages() = 0;

protected:
    NLocale() = default;
    ~NLocale() override = default;
};
