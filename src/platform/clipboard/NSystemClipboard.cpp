#include "platform/clipboard/NSystemClipboard.h"

#include "foundation/NClassFactory.h"

NRef<NSystemClipboard> NSystemClipboard::create() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    NRef<NObject> object = factory->createObject(kNClassFactoryName, kClass);
    return NRef<NSystemClipboard>(ncast<NSystemClipboard>(object.get()));
}

void* NSystemClipboard::cast(const char* token) {
    N_CAST_AS(NSystemClipboard)
    return NObject::cast(token);
}
