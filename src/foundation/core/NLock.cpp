#include "foundation/core/NLock.h"

void* NMutex::cast(const char* token) {
    N_CAST_AS(NMutex)
    return NObject::cast(token);
}
