#include "keyboard/QDKeyboardManager.h"

#include "foundation/NClassFactory.h"

NRef<QDKeyboardManager> QDKeyboardManager::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    return factory->singletonAs<QDKeyboardManager>(QDKeyboardManager::kClass);
}

void* QDKeyboardManager::cast(const char* token) {
    N_CAST_AS(QDKeyboardManager)
    return NObject::cast(token);
}
