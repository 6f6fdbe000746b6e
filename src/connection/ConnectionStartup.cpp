#include "connection/ConnectionStartup.h"

#include "clipboard/ClipboardStartup.h"
#include "connection/NSSHSession.h"
#include "connection/QDConnectorSSHImpl.h"
#include "foundation/NStartup.h"
#include "keyboard/KeyboardStartup.h"
#include "net/NetStartup.h"
#include "settings/SettingsStartup.h"

void nstartupOfferConnection(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferNet);
    catalog.include(nstartupOfferClipboard);
    catalog.include(nstartupOfferKeyboard);
    catalog.include(nstartupOfferSettings);
    catalog.offer(NSSHHelper::kClass, &nclassFactoryCreate<NSSHHelper>);
    catalog.offer(QDConnectorSSHImpl::kClass, &nclassFactoryCreate<QDConnectorSSHImpl>,
                  QDConnectorSSH::kClass);
}
