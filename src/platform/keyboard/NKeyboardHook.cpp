#include "platform/keyboard/NKeyboardHook.h"

#include "foundation/NClassFactory.h"

NRef<NKeyboardHook> NKeyboardHook::create() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    NRef<NObject> object = factory->createObject(kNClassFactoryName, kClass);
    return NRef<NKeyboardHook>(ncast<NKeyboardHook>(object.get()));
}

void* NKeyboardHook::cast(const char* token) {
    N_CAST_AS(NKeyboardHook)
    return NObject::cast(token);
}
