// The date formatter's shared part: the platform implementation comes from the class registry.
#include "foundation/core/NClassRegistry.h"
#include "foundation/time/NDate.h"

void* NDateFormatter::cast(const char* token) {
    N_CAST_AS(NDateFormatter)
    return NObject::cast(token);
}

NRef<NDateFormatter> NDateFormatter::create() {
    return NClassRegistry::shared()->createObjectAs<NDateFormatter>(NDateFormatter::kClass);
}

NRef<NDateFormatter> NDateFormatter::createWithFormat(NString* pattern) {
    NRef<NDateFormatter> formatter = create();
    if (formatter) formatter->setDateFormat(pattern);
    return formatter;
}
