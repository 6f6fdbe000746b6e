#include "keyboard/qt/KeyboardQtStartup.h"

#include "foundation/NStartup.h"
#include "keyboard/KeyboardStartup.h"
#include "keyboard/QDKeyboardManager.h"
#include "keyboard/QDKeyboardManagerPosix.h"
#include "keyboard/qt/QDEventsHelperQt.h"
#include "platform/keyboard/qt/KeyboardHookX11Startup.h"

void nstartupOfferKeyboardQt(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferKeyboard);
    catalog.include(nstartupOfferKeyboardHookX11);
    catalog.offer(QDEventsHelperQt::kClass, &nclassFactoryCreate<QDEventsHelperQt>, QDEventsHelper::kClass);
}

bool qdkeyboardInstallHook() {
    NRef<QDKeyboardManager> manager = QDKeyboardManager::shared();
    if (!manager) return false;
    manager->installHook();
    QDKeyboardManagerPosix* posix = ncast<QDKeyboardManagerPosix>(manager.get());
    return !posix || posix->hasHook();
}
