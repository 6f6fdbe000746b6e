#include "foundation/NRandomStream.h"

#include "foundation/core/NClassRegistry.h"

void* NRandomStream::cast(const char* token) {
    N_CAST_AS(NRandomStream)
    return NInputStream::cast(token);
}

NRef<NRandomStream> NRandomStream::create() {
    return NClassRegistry::shared()->createObjectAs<NRandomStream>(NRandomStream::kClass);
}
