#include "platform/keyboard/qt/KeyboardHookX11Startup.h"

#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "platform/keyboard/qt/NKeyboardHookX11.h"

void nstartupOfferKeyboardHookX11(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.offer(NKeyboardHookX11::kClass, &nclassFactoryCreate<NKeyboardHookX11>, NKeyboardHook::kClass);
}
