// The reader of the program's version resource: the names under which the system presents and stores
// itself (company and product, internal name, legal copyright, the identifier that names the settings
// folder) are read once from the string table of the program file's version information, language
// 0409 with code page 04e4 ("\StringFileInfo\040904e4\<key>"). No other table is tried.
//
// One reader serves the process: `shared` hands out the class factory's singleton, built on the first
// request. Construction reads the block and keeps five values; a key missing from the block reads as
// the empty string, and a missing or empty company name as "Vostrel". When the block cannot be read
// every value is null. Other keys are read on demand through `valueForKey` and cached. Failures are
// only logged (tag "RCParser"): the accessors answer what the reader holds.
#pragma once

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"

class NData;
class NMutableDictionary;
class NString;

class NRCParser : public NObject {
    N_OBJECT(NRCParser)
public:
    // The process-wide reader, retained; null when the class is not registered.
    static NRef<NRCParser> shared();
    // The factory function of the class registration: a new reader with the count 0.
    static NObject* create();

    void* cast(const char* token) override;

    // The values read at construction, retained (null when the block could not be read). They never
    // change, so no lock is taken.
    NRef<NString> companyName();
    NRef<NString> productName();
    NRef<NString> internalName();
    NRef<NString> legalCopyright();
    NRef<NString> legalNotice() { return legalCopyright(); }
    NRef<NString> settingsIdentifier();

    // The value of any key of the same table, retained. The first reading of a key is cached: a
    // missing key answers the empty string the first time and null afterwards. Null for a null key
    // and on a reader whose block could not be read.
    NRef<NString> valueForKey(NString* key);

    // Reads one key from a version block; the empty string (never null) when it is missing.
    static NRef<NString> versionString(NString* key, NData* versionData);

protected:
    NRCParser();
    ~NRCParser() override;

private:
    void load();

    NRecursiveLock lock_;
    NRef<NData> versionData_;
    NRef<NString> companyName_;
    NRef<NString> productName_;
    NRef<NString> internalName_;
    NRef<NString> legalCopyright_;
    NRef<NString> settingsIdentifier_;
    NRef<NMutableDictionary> valueCache_;
};
