#include "foundation/thread/NSocketPoll.h"

#include "foundation/core/NClassRegistry.h"

void* NSocketPoll::cast(const char* token) {
    N_CAST_AS(NSocketPoll)
    return NObject::cast(token);
}

NRef<NSocketPoll> NSocketPoll::create() {
    return NClassRegistry::shared()->createObjectAs<NSocketPoll>(NSocketPoll::kClass, 0);
}
