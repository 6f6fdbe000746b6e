#include "keyboard/QDEventsHelper.h"

#include "foundation/NClassFactory.h"
#include "keyboard/QDKeyboardManager.h"

NRef<QDEventsHelper> QDEventsHelper::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    return factory->singletonAs<QDEventsHelper>(QDEventsHelper::kClass);
}

void* QDEventsHelper::cast(const char* token) {
    N_CAST_AS(QDEventsHelper)
    return NObject::cast(token);
}

void QDEventsHelper::lockGlobalInput() {
    if (NRef<QDKeyboardManager> manager = QDKeyboardManager::shared()) manager->requestLock(true);
}

void QDEventsHelper::unlockGlobalInput() {
    if (NRef<QDKeyboardManager> manager = QDKeyboardManager::shared()) manager->requestLock(false);
}

bool QDEventsHelper::capsLockState() {
    NRef<QDKeyboardManager> manager = QDKeyboardManager::shared();
    return manager && manager->capsLockState();
}
