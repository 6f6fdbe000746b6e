#include "keyboard/KeyboardStartup.h"

#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"
#include "keyboard/QDKeyMapper.h"
#include "keyboard/QDKeyboardManager.h"
#include "keyboard/QDKeyboardManagerPosix.h"
#include "keyboard/QDKeymap.h"
#include "keyboard/RFBKeymapStrings.h"

void nstartupOfferKeyboard(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationIO);
    catalog.offer(QDKeyMapper::kClass, &QDKeyMapper::create);
    catalog.offer(QDKeymap::kClass, &QDKeymap::create);
    catalog.offer(RFBKeymapStrings::kClass, &RFBKeymapStrings::create);
    catalog.offer(QDKeyboardManagerPosix::kClass, &QDKeyboardManagerPosix::create, QDKeyboardManager::kClass);
}
