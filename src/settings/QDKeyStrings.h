// The titles of the identifiers that settings forms carry: settings keys (field titles), values of
// choices (choice titles), validation error identifiers (messages) and placeholder identifiers (prompt
// texts). The settings editor looks up every identifier that comes without a text of its own here.
//
// One process-wide table, made by the class factory (registered under its own name) on the first
// request and kept for the life of the process. Each title is translated once, when the table is
// filled, under the translation loaded then; "promptQDPPort" is the same number in every language.
// An identifier without an entry is its own title. Filled once, then only read: no lock.
#pragma once

#include <cstdint>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class QDKeyStrings : public NObject {
    N_OBJECT(QDKeyStrings)
public:
    QDKeyStrings();
    static NObject* create();
    void* cast(const char* token) override;

    // The factory's shared table (null: the process-wide factory); null when none is registered.
    static NRef<QDKeyStrings> shared(NClassFactory* factory = nullptr);
    // The title of the identifier: the shared table's entry, else the identifier itself.
    static NRef<NString> localizedStringForKey(NString* key);

    // The entry of the key, else the key itself.
    NRef<NString> lookup(NString* key);
    // Empties the table and inserts every row again.
    void fillTable();
    uint64_t count() const { return titles_->count(); }

protected:
    ~QDKeyStrings() override;

private:
    NMutableDictionary* titles_;  // retained, never null
};
