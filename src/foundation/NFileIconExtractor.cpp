#include "foundation/NFileIconExtractor.h"

#include "foundation/NClassFactory.h"

void* NFileIconExtractor::cast(const char* token) {
    N_CAST_AS(NFileIconExtractor)
    return NObject::cast(token);
}

NRef<NFileIconExtractor> NFileIconExtractor::create() {
    return NClassFactory::shared()->createObjectAs<NFileIconExtractor>(NFileIconExtractor::kClass, 0);
}
