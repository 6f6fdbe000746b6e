#include "foundation/NRandomStream.h"

#include "foundation/core/NClassFactory.h"

void* NRandomStream::cast(const char* token) {
    N_CAST_AS(NRandomStream)
    return NInputStream::cast(token);
}

NRef<NRandomStream> NRandomStream::create() {
    return NClassFactory::shared()->createObjectAs<NRandomStream>(NRandomStream::kClass);
}
