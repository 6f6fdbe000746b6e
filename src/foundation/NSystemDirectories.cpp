#include "foundation/NSystemDirectories.h"

#include "foundation/NClassFactory.h"

void* NSystemDirectories::cast(const char* token) {
    N_CAST_AS(NSystemDirectories)
    return NObject::cast(token);
}

NRef<NSystemDirectories> NSystemDirectories::create() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    return factory->createObjectAs<NSystemDirectories>(NSystemDirectories::kClass, 0);
}
