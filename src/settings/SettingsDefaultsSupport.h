// The default values of a settings class as a table of keys and makers (private to the settings
// library): each value is made when it is asked for, so callers may change what they get.
#pragma once

#include <cstdint>

#include "foundation/containers/NNumber.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

namespace settingsdefaults {

struct Default {
    NString* key;
    NRef<NObject> (*value)();
};

inline NRef<NObject> yes() {
    return NNumber::trueNumber();
}

inline NRef<NObject> no() {
    return NNumber::falseNumber();
}

// The value the table gives `key`, made now; null for a key the table does not hold.
inline NRef<NObject> valueForKey(const Default* table, uint64_t count, NString* key) {
    if (!key) return nullptr;
    for (uint64_t i = 0; i < count; ++i)
        if (table[i].key->isEqual(key)) return table[i].value();
    return nullptr;
}

}  // namespace settingsdefaults
